// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/utf8.h"

namespace VandrelKX {

// Encodes one code point as UTF-8 and, independently, checks whether a byte string is well formed.
// The encoder picks one of four lengths from the value's size and does no range check; the checker
// walks the text sequence by sequence, each lead byte fixing how many continuation bytes must
// follow.
void appendUtf8(std::string& output, std::uint32_t codePoint) {
    auto put = [&output](std::uint32_t byte) { output.push_back(static_cast<char>(byte)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        // For U+00E9 the upper bits are 0xE9 >> 6 = 3 and the lower six are 0x29, which gives the
        // bytes C3 A9.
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

bool isWellFormedUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The continuation bytes' count and the range of the first of them, which rules out the
        // overlong forms (E0, F0), the surrogates (ED) and what lies above U+10FFFF (F4).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms; a stray
        // continuation byte (80 to BF) falls through to the refusal.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The lead byte counts among the bytes left, so length + 1 are needed: E2 with one byte
        // after it leaves 2 <= 2 and is refused before the loop could read past the end.
        if (text.size() - i <= length) return false;
        for (std::size_t k = 1; k <= length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += length + 1;
    }
    return true;
}

}  // namespace VandrelKX
