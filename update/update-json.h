// SPDX-License-Identifier: GPL-3.0-or-later
// A small reader for the update service's reply: one flat JSON object of which only the string
// members are kept. Deliberately strict (no trailing commas, no raw control bytes, bounded nesting
// and size) because the reply comes from the network. Pure functions, any thread, never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace VandrelKX {

// Longest reply text the reader accepts.
inline constexpr std::size_t kMaxJsonReplyBytes = 65536;
// Deepest nesting skipJsonValue accepts inside a member value.
inline constexpr int kMaxJsonSkipDepth = 32;

// True when the whole text is one JSON object; its string members (decoded to UTF-8) go into
// members, a repeated name keeping the last value. On failure members may hold a partial result.
bool parseFlatJsonObject(std::string_view text, std::map<std::string, std::string>& members);

// Reads the string literal that starts at position, decodes it into output and moves position
// behind the closing quotation mark.
bool parseJsonString(std::string_view text, std::size_t& position, std::string& output);

// Moves position over one value of any kind; fails beyond kMaxJsonSkipDepth levels of nesting.
bool skipJsonValue(std::string_view text, std::size_t& position, int depth);

// Moves position over spaces, tabs, CR and LF.
void skipJsonWhitespace(std::string_view text, std::size_t& position);

}  // namespace VandrelKX
