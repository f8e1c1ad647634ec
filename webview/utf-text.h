// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 <-> UTF-8 for the texts the bridge passes between the SDK and the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webbridge {

// Converts up to the first zero unit (or `size` units). A surrogate without its partner is written
// as its own three-byte form, which is not valid UTF-8, so strict serialisation refuses it instead
// of guessing a replacement.
std::string utf16ToUtf8(const char16_t* text, std::size_t size);
// The input is expected to be valid UTF-8 (the JSON parser guarantees it for page strings);
// malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace webbridge
