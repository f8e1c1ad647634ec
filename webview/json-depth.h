// SPDX-License-Identifier: GPL-3.0-or-later
// A look at how deeply a JSON text nests its arrays and objects, before it is parsed. Building,
// copying and writing a JSON value recurse once per level, so a text nested far deeper than any
// message of ours (a page or helper that sends "[[[[…" a few hundred thousand times) is refused
// first. Portable; allocates nothing, throws nothing.
#pragma once

#include <string_view>

namespace webbridge {

// The deepest nesting a page message or a browser protocol line may have: our own nest a few levels.
inline constexpr int kMaxJsonDepth = 64;

// Whether the text nests arrays and objects deeper than maxDepth, counting brackets outside JSON
// strings. Looks at each byte once; says nothing else about the text (it may still not be JSON).
inline bool nestsDeeperThan(std::string_view text, int maxDepth) noexcept {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace webbridge
