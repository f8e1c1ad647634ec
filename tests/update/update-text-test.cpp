// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VandrelKX {
namespace {

// U+2026 in UTF-8. Its three bytes are not counted in maxBytes, so a cut text can be up to three
// bytes longer than the limit.
const std::string kEllipsis = "\xE2\x80\xA6";

TEST(SanitizeText, CollapsesBlankRunsTrimsAndCutsOnCharacterBoundaries) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // The second text is given its length of 6 because a plain C string would end at the zero
    // byte, and its literal is split so that the b is not read as another hex digit of \x7F.
    // Control bytes count as blanks: the four between a and b become one space. An ellipsis
    // appears only when something was cut, so "abc" with a limit of 3 stays as it is, and with a
    // limit of 0 only the ellipsis remains.
    const std::vector<Case> cases = {
        {" \t\n a \t\r\n  b\n\t ", 100, "a b"},
        {std::string("a\x00\x01\x1F\x7F"
                     "b",
                     6),
         100, "a b"},
        {"", 10, ""},
        {" \t\n", 10, ""},
        {"abcdef", 3, "abc" + kEllipsis},
        {"abc", 3, "abc"},
        // The space in front of the cut is dropped before the ellipsis.
        {"ab cd", 3, "ab" + kEllipsis},
        // é is C3 A9: a cut after four bytes would split it, so the cut moves back.
        {"abc\xC3\xA9", 4, "abc" + kEllipsis},
        {"abc\xC3\xA9", 5, "abc\xC3\xA9"},
        // A three-byte character (€, E2 82 AC) is never split either.
        {"a\xE2\x82\xAC"
         "b",
         2, "a" + kEllipsis},
        {"a\xE2\x82\xAC"
         "b",
         3, "a" + kEllipsis},
        {"abc", 0, kEllipsis},
        // Bytes from 0x80 up are content and pass unvalidated.
        {"\xFF \x80", 10, "\xFF \x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeText(c.text, c.maxBytes), c.expected) << "text '" << c.text << "' max " << c.maxBytes;
}

TEST(SanitizeText, LongTextIsAtMostMaxBytesPlusEllipsis) {
    const std::string notes(1000, 'x');
    const std::string cut = sanitizeText(notes, 300);
    // 300 bytes of text plus the three of the ellipsis.
    EXPECT_EQ(cut.size(), 303u);
    EXPECT_EQ(cut.substr(300), kEllipsis);
}

TEST(IsHttpsUrl, AcceptsOnlyLowerCaseHttpsWithoutUnsafeBytes) {
    // The scheme has 8 bytes, so 2040 more reach the longest accepted length, 2048.
    const std::string longest = "https://" + std::string(2040, 'a');
    struct Case {
        std::string text;
        bool expected;
    };
    // The scheme is compared by case and needs at least one byte behind it. Nothing is trimmed, so
    // a leading space refuses the address. Blanks, quotes, angle brackets, backslashes and control
    // bytes are refused, while bytes from 0x80 up pass.
    const std::vector<Case> cases = {
        {"https://a", true},
        {"https://", false},
        {"HTTPS://a", false},
        {"Https://example.example/", false},
        {"http://example.example/", false},
        {"https://example.example/a b", false},
        {"https://example.example/\"", false},
        {"https://example.example/<x>", false},
        {"https://example.example\\x", false},
        {"https://example.example/\t", false},
        {"https://example.example/\x7F", false},
        {"https://example.example/\xC3\xA9", true},
        {longest, true},
        {longest + "a", false},
        {" https://example.example/", false},
    };
    // Without this length the last two long cases would no longer lie on either side of the limit.
    ASSERT_EQ(longest.size(), 2048u);
    for (const Case& c : cases)
        EXPECT_EQ(isHttpsUrl(c.text), c.expected) << "'" << c.text.substr(0, 40) << "' size " << c.text.size();
}

TEST(ParseVersion, ReadsOneToSixComponentsOfAtMostNineDigits) {
    struct Case {
        std::string text;
        bool valid;
        std::vector<int> components;
    };
    // Digits are counted before the value matters: 0000000001 is only 1 but has ten digits and is
    // refused, while 007 is read as 7. Nine digits give at most 999999999, which fits a 32-bit
    // int. Unlike a reply's version, the text is not trimmed here.
    const std::vector<Case> cases = {
        {"1", true, {1}},
        {"1.2.1.0", true, {1, 2, 1, 0}},
        {"007.1", true, {7, 1}},
        {"999999999.0", true, {999999999, 0}},
        {"1.2.3.4.5.6", true, {1, 2, 3, 4, 5, 6}},
        {"", false, {}},
        {"1.", false, {}},
        {".1", false, {}},
        {"1..2", false, {}},
        {"1.2-beta", false, {}},
        {" 1.2", false, {}},
        {"1.2 ", false, {}},
        {"1.2.3.4.5.6.7", false, {}},
        {"1234567890", false, {}},
        {"1.0000000001", false, {}},
        {"V2", false, {}},
        {"-1", false, {}},
    };
    for (const Case& c : cases) {
        // The 42 shows whether old content is replaced: appending would give {42, 1} instead of
        // {1}.
        std::vector<int> components = {42};
        EXPECT_EQ(parseVersion(c.text, components), c.valid) << "'" << c.text << "'";
        // Both functions must agree on every text, since either may be used to judge a version.
        EXPECT_EQ(isValidVersion(c.text), c.valid) << "'" << c.text << "'";
        if (c.valid) {
            EXPECT_EQ(components, c.components) << "'" << c.text << "'";
        }
    }
}

TEST(IsVersionNewer, ComparesNumericallyWithMissingComponentsAsZero) {
    struct Case {
        std::string candidate;
        std::string reference;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"1.10", "1.9", true},       {"1.9", "1.10", false},        {"1.2.1.0", "1.2.1", false},
        {"1.2.1", "1.2.1.0", false}, {"1.2", "1.2.0", false},       {"1.2.0.1", "1.2", true},
        {"2", "1.99.99", true},      {"1.3.0", "1.2.1.0", true},    {"2", "not a version", false},
        {"1.2-beta", "1.0", false},  {"1.2.1.0", "1.2.1.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVersionNewer(c.candidate, c.reference), c.expected) << c.candidate << " vs " << c.reference;
}

}  // namespace
}  // namespace VandrelKX
