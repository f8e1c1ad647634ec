// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/utf8.h"

namespace VandrelKX {

// The size of the code point picks the sequence length; the lead byte then takes the top bits and
// each continuation byte the next six, so 0x20AC becomes the three bytes E2 82 AC.
void appendUtf8(std::string& output, std::uint32_t codePoint) {
    auto put = [&output](std::uint32_t byte) { output.push_back(static_cast<char>(byte)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace VandrelKX
