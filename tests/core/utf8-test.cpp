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

TEST(Utf8, EveryScalarValueIsWellFormedAndNoSurrogateIs) {
    for (std::uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        std::string bytes;
        appendUtf8(bytes, codePoint);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        ASSERT_EQ(isWellFormedUtf8(bytes), !surrogate) << std::hex << codePoint;
        ASSERT_EQ(isWellFormedUtf8("a" + bytes + "z"), !surrogate) << std::hex << codePoint;
    }
}

TEST(Utf8, MalformedBytesAreNotWellFormed) {
    for (const char* bytes : {
             "\x80",              // a continuation byte without a lead
             "\xC3",              // a lead at the end
             "\xC3(",             // a lead without its continuation
             "\xE2\x82",          // one continuation short
             "\xC0\xAF",          // overlong "/"
             "\xC1\xBF",          // overlong, the other lead that never occurs
             "\xE0\x9F\xBF",      // overlong three-byte form
             "\xF0\x8F\xBF\xBF",  // overlong four-byte form
             "\xF4\x90\x80\x80",  // above U+10FFFF
             "\xF5\x80\x80\x80",  // a lead that never occurs
             "\xFF\xFE",
         })
        EXPECT_FALSE(isWellFormedUtf8(std::string("ok ") + bytes)) << ::testing::PrintToString(bytes);
    EXPECT_TRUE(isWellFormedUtf8(""));
    EXPECT_TRUE(isWellFormedUtf8(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace VandrelKX
