// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

using Members = std::map<std::string, std::string>;

// Puts the innermost text inside the given number of square brackets, so nested(2, "1") gives
// [[1]]. The opening and closing counts are equal, which leaves depth as the only thing a test
// varies.
std::string nested(int levels, const std::string& innermost) {
    return std::string(levels, '[') + innermost + std::string(levels, ']');
}

// Refused texts are checked for the result alone. What a refused text leaves in the map is not
// fixed by this test.
TEST(ParseFlatJsonObject, AcceptsOneObjectAndKeepsOnlyItsStringMembers) {
    struct Case {
        std::string text;
        bool accepted;
        Members members;
    };
    // A member whose value is no string is passed over but must still be well formed, so
    // {"version":1.3} is accepted with an empty map while [1,] spoils the whole text. The later of
    // two equal names wins. Around the object, space, tab, CR and LF are skipped but a form feed
    // is not. A raw control byte inside a name or string is refused, whereas its escaped form is
    // decoded.
    const std::vector<Case> cases = {
        {"{}", true, {}},
        {" \t\r\n{ \n } \r\n\t", true, {}},
        {R"({"version":"1.3.0","notes":"n"})", true, {{"version", "1.3.0"}, {"notes", "n"}}},
        {R"({"a":1,"b":-2.5e+3,"c":true,"d":null,"e":[1,[2,{"x":"y"}]],"f":{"g":{}},"h":"s"})", true, {{"h", "s"}}},
        {R"({"version":"1","version":"2"})", true, {{"version", "2"}}},
        {R"({"version":1.3})", true, {}},
        {R"({"":"empty name"})", true, {{"", "empty name"}}},
        {R"({"a":"1",})", false, {}},
        {R"({"a":[1,]})", false, {}},
        {R"({"a":"1"} x)", false, {}},
        {R"({"a":"1"}})", false, {}},
        {R"({"a":"1")", false, {}},
        {R"({"a" "1"})", false, {}},
        {R"({a:"1"})", false, {}},
        {R"(["a"])", false, {}},
        {"", false, {}},
        {"  ", false, {}},
        {"\f{}", false, {}},
        {"{\"a\":\"x\ty\"}", false, {}},
        {"{\"a\ta\":\"x\"}", false, {}},
        {"{\"a\":\"x\ny\"}", false, {}},
        {R"({"a":"x\ty\nz"})", true, {{"a", "x\ty\nz"}}},
        {R"({"a":,})", false, {}},
        {R"({"a":})", false, {}},
        {R"({"a":}"b")", false, {}},
    };
    for (const Case& c : cases) {
        // A fresh map for each case keeps members of an earlier text out of the comparison, which
        // covers the whole map and so also fails on a surplus member.
        Members members;
        EXPECT_EQ(parseFlatJsonObject(c.text, members), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(members, c.members) << c.text;
        }
    }
}

TEST(ParseFlatJsonObject, SkipsNestingUpToThirtyTwoLevelsInsideAMemberValue) {
    Members members;
    // The value's own bracket is depth 0; the 33rd bracket sits at depth 32 and may only be empty.
    EXPECT_TRUE(parseFlatJsonObject("{\"a\":" + nested(33, "") + ",\"v\":\"1\"}", members));
    // The nested value leaves no entry, and reading goes on correctly behind it to the next
    // member.
    EXPECT_EQ(members, (Members{{"v", "1"}}));
    // The 33 brackets take depths 0 to 32, so the 1 inside them would sit at depth 33, one too
    // deep.
    EXPECT_FALSE(parseFlatJsonObject("{\"a\":" + nested(33, "1") + "}", members));
    // Here the 34th bracket itself is at depth 33, so it is refused although it is empty.
    EXPECT_FALSE(parseFlatJsonObject("{\"a\":" + nested(34, "") + "}", members));
    // With 32 brackets at depths 0 to 31 the 1 lands on depth 32, the deepest one allowed.
    EXPECT_TRUE(parseFlatJsonObject("{\"a\":" + nested(32, "1") + "}", members));
}

TEST(ParseFlatJsonObject, RejectsTextsLongerThanTheReplyLimit) {
    const std::string prefix = "{\"notes\":\"";
    const std::string suffix = "\"}";
    // The frame takes 10 + 2 bytes, which leaves 65524 for the filler.
    const std::string filler(kMaxJsonReplyBytes - prefix.size() - suffix.size(), 'x');
    Members members;
    const std::string exact = prefix + filler + suffix;
    // Pins the limit's value too: a changed constant stops the test here.
    ASSERT_EQ(exact.size(), 65536u);
    EXPECT_TRUE(parseFlatJsonObject(exact, members));
    EXPECT_EQ(members["notes"].size(), filler.size());
    // Blanks behind the object are otherwise accepted, so only the length can cause this refusal.
    EXPECT_FALSE(parseFlatJsonObject(exact + " ", members));
}

TEST(ParseJsonString, DecodesEscapesAndSurrogatePairsToUtf8) {
    struct Case {
        std::string literal;
        bool accepted;
        std::string decoded;
    };
    // U+07FF is the last two-byte character and U+0800 the first with three. A surrogate pair is
    // joined: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex, four bytes in UTF-8. Half a
    // pair is refused in either order, but raw bytes from 0x80 up pass unvalidated.
    const std::vector<Case> cases = {
        {R"("plain")", true, "plain"},
        {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
        {R"("\u00e9")", true, "\xC3\xA9"},
        {R"("\u00E9")", true, "\xC3\xA9"},
        {R"("\u0041\u07FF\u0800\uFFFF")", true, "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {R"("\uD83D\uDE00")", true, "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", true, "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", true, std::string(1, '\0')},
        {"\"\xC3\xA9\xFF\"", true, "\xC3\xA9\xFF"},
        {R"("\uDE00")", false, ""},
        {R"("\uD83D")", false, ""},
        {R"("\uD83Dx")", false, ""},
        {R"("\uD83D\n")", false, ""},
        {R"("\uD83D\u0041")", false, ""},
        {R"("\uD83D\uD83D")", false, ""},
        {R"("\u12")", false, ""},
        {R"("\u12G4")", false, ""},
        {R"("\x")", false, ""},
        {R"("\')", false, ""},
        {"\"\\", false, ""},
        {"\"open", false, ""},
        {"\"\x01\"", false, ""},
        {"\"\x1F\"", false, ""},
        {"x\"", false, ""},
    };
    for (const Case& c : cases) {
        // The position is both input and output: it starts on the opening quote and ends behind
        // the closing one.
        std::size_t position = 0;
        std::string output;
        EXPECT_EQ(parseJsonString(c.literal, position, output), c.accepted) << c.literal;
        if (c.accepted) {
            EXPECT_EQ(output, c.decoded) << c.literal;
            EXPECT_EQ(position, c.literal.size()) << c.literal;
        }
    }
}

TEST(SkipJsonValue, PassesOneValueAndStopsBehindIt) {
    struct Case {
        std::string text;
        bool accepted;
        std::size_t end;
    };
    // In the first case two blanks and four letters give 6, and the comma is left for the caller.
    // Bare words are passed over without a check of their spelling, as nonsense42 shows.
    const std::vector<Case> cases = {
        {"  true,", true, 6},      {"-1.5e+3]", true, 7},
        {"nonsense42 ", true, 10}, {"[1, \"a\", {\"k\": [ ]}] x", true, 20},
        {"{ }", true, 3},          {"\"s\"", true, 3},
        {",", false, 0},           {"]", false, 0},
        {":", false, 0},           {"", false, 0},
        {"[1 2]", false, 0},       {"{\"k\" 1}", false, 0},
        {"{1: 2}", false, 0},      {"[1,", false, 0},
    };
    for (const Case& c : cases) {
        std::size_t position = 0;
        EXPECT_EQ(skipJsonValue(c.text, position, 0), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(position, c.end) << c.text;
        }
    }
    std::size_t position = 0;
    // The depth is checked even for a plain number, which is why nested(33, "1") fails above.
    EXPECT_FALSE(skipJsonValue("1", position, kMaxJsonSkipDepth + 1));
}

}  // namespace
}  // namespace VandrelKX
