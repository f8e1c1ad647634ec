// SPDX-License-Identifier: GPL-3.0-or-later
// The one UTF-8 encoder of the tree, for the update reply's JSON strings and the page bridge's
// UTF-16 texts alike, and the check of UTF-8 that comes from outside (file names). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VandrelKX {

// Appends the code point's UTF-8 form: one to four bytes. The callers decide what reaches here: a
// lone surrogate comes out as its own three-byte form, which is not valid UTF-8.
void appendUtf8(std::string& output, std::uint32_t codePoint);

// Whether the bytes are well-formed UTF-8 (RFC 3629): no stray continuation bytes, no truncated,
// overlong or surrogate forms, nothing beyond U+10FFFF. What strict JSON writing accepts.
bool isValidUtf8(std::string_view bytes);

}  // namespace VandrelKX
