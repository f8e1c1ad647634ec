// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/utf-text.h"

#include "core/utf8.h"

#include <cstdint>

namespace webbridge {

namespace {

bool isHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string utf16ToUtf8(const char16_t* text, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && text[i] != 0; ++i) {
        uint32_t unit = text[i];
        // The bound is checked before the next unit is read, so a high surrogate in the last place
        // stays alone and is passed on as it is.
        if (isHighSurrogate(unit) && i + 1 < size && isLowSurrogate(text[i + 1])) {
            const uint32_t low = text[++i];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        VandrelKX::appendUtf8(out, unit);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow; -1 marks a continuation byte (0x80 to 0xBF)
        // where a lead belongs.
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0 && lead < 0xF8;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + k >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so the rest of a broken sequence is judged afresh: a text
        // ending in E2 82 gives two U+FFFD.
        if (!valid || code > 0x10FFFF) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        // 0x1F600 leaves 0xF600, whose upper ten bits (0x3D) and lower ten (0x200) give D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

}  // namespace webbridge
