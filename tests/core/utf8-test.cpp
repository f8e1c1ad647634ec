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

}  // namespace
}  // namespace VandrelKX
