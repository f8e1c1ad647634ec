// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace VandrelKX {
namespace {

// The byte forms at each length's edges (RFC 3629's table), and the lone surrogate that the page
// bridge leaves for strict serialisation to refuse.
TEST(Utf8, EncodesEachLengthUpToItsEdges) {
    const struct {
        std::uint32_t codePoint;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string output = "x";
        appendUtf8(output, c.codePoint);
        EXPECT_EQ(output, "x" + c.bytes) << std::hex << c.codePoint;
    }
}

// Each malformation at its edge beside the nearest well-formed form; the bytes every encoded code
// point above gives are checked too.
TEST(Utf8, AcceptsOnlyWellFormedUtf8) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"Caf\xc3\xa9", true},
        {"bad-utf8-\xff\xfe", false},
        {"\x80", false},                 // a continuation byte alone
        {"\xc3", false},                 // truncated
        {"\xe2\x82", false},            // truncated
        {"\xc0\xaf", false},            // overlong "/"
        {"\xc1\xbf", false},            // overlong
        {"\xe0\x9f\xbf", false},       // overlong U+07FF
        {"\xf0\x8f\xbf\xbf", false},  // overlong U+FFFF
        {"\xed\x9f\xbf", true},        // U+D7FF
        {"\xed\xa0\x80", false},       // U+D800, a surrogate
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xf4\x90\x80\x80", false},  // U+110000
        {"\xf5\x80\x80\x80", false},
        {"\xc3\x28", false},            // a second byte that is not a continuation
        {"\xe2\x82\x28", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    for (std::uint32_t codePoint : {0x41u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string encoded;
        appendUtf8(encoded, codePoint);
        EXPECT_TRUE(isValidUtf8(encoded)) << std::hex << codePoint;
    }
}

}  // namespace
}  // namespace VandrelKX
