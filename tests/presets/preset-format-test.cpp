// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset-format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/comma-locale.h"

using namespace VandrelKX;

// Checks the text form of presets: how values and lines are written, how a line is read back, and
// which ids and values count as valid. Writing goes through formatPresetValue, beginPresetText and
// writePresetLines. parsePresetLine reports id and value as read, so clampPresetValue and
// isCanonicalParameterId are tested as separate steps for range and id. The number syntax is
// expected to stay the same whatever locale the host has set.
TEST(PresetFormat, ValuesAreWrittenWithNineSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {1.0, "1"},
        {0.0, "0"},
        {1.0 / 3.0, "0.333333333"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {0.2006866641, "0.200686664"},
        {0.123456789012, "0.123456789"},
        {2.0 / 3.0, "0.666666667"},
    };
    // Fixed notation lasts down to 0.0001, and 0.00001 becomes 1e-05; trailing zeros are dropped,
    // so 1.0 is written as 1.
    for (const auto& [value, text] : cases) EXPECT_EQ(formatPresetValue(value), text) << value;
    std::ostringstream text;
    beginPresetText(text);
    const ParameterId ids[] = {504, 100, 301};
    // Lines follow the order in which ids are given, not their numeric order, and the callback
    // supplies the value for each.
    writePresetLines(text, ids, [](ParameterId id) { return id == 504 ? 0.5 : id == 100 ? 1.0 / 3.0 : 0.00001; });
    EXPECT_EQ(text.str(), "# VandrelKX preset\n504=0.5\n100=0.333333333\n301=1e-05\n");
    EXPECT_EQ(kPresetFileExtension, ".vandrelkxpreset");
}

// The id must be followed directly by the equals sign, while the value may be empty, partly
// numeric or out of range: "100=" reads as 0.0 and "100=1.7" stays 1.7, since parsing does not
// clamp.
TEST(PresetFormat, LinesAreReadAsStrtoulAndStrtodReadThem) {
    const struct {
        const char* line;
        bool read;
        // 64 bits wide, so that an id out of range stays recognisable: 4294967396 cut to 32 bits
        // would be 100.
        std::uint64_t id;
        double value;
    } cases[] = {
        {"100=0.5", true, 100, 0.5},
        {"  \t100=0.25", true, 100, 0.25},
        {"+100=1", true, 100, 1.0},
        {"100=0.5\r", true, 100, 0.5},
        {"100=0.25 and more", true, 100, 0.25},
        {"100=", true, 100, 0.0},
        {"100=abc", true, 100, 0.0},
        {"100=1e-05", true, 100, 0.00001},
        {"100=1.7", true, 100, 1.7},
        {"100=-3", true, 100, -3.0},
        {"100==0.5", true, 100, 0.0},
        // strtod's other notations, which a C library may lack: hexadecimal, infinities, numbers
        // out of double's range, and a prefix or sign without digits.
        {"100=0x1p-2", true, 100, 0.25},
        {"100= +1e-3", true, 100, 0.001},
        {"100=.5", true, 100, 0.5},
        {"100=inf", true, 100, std::numeric_limits<double>::infinity()},
        {"100=-Infinity", true, 100, -std::numeric_limits<double>::infinity()},
        {"100=1e400", true, 100, std::numeric_limits<double>::infinity()},
        {"100=1e-400", true, 100, 0.0},
        {"100=0x1p5000", true, 100, std::numeric_limits<double>::infinity()},
        {"100=0x1p-5000", true, 100, 0.0},
        {"100=0x", true, 100, 0.0},
        // After "0x" only hexadecimal digits count: an infinity or NaN there is no number.
        {"100=0xinf", true, 100, 0.0},
        {"100=0XNaN", true, 100, 0.0},
        {"100=--1", true, 100, 0.0},
        // strtoul negates in unsigned arithmetic and saturates; neither may become an accepted id.
        {"-100=1", true, 0 - std::uint64_t{100}, 1.0},
        {"99999999999999999999999=1", true, UINT64_MAX, 1.0},
        {"4294967396=1", true, 4294967396u, 1.0},  // 100 in its low 32 bits
        {"", false, 0, 0},
        {"# VandrelKX preset", false, 0, 0},
        {"#100=0.5", false, 0, 0},
        {"100 =0.5", false, 0, 0},
        {"=0.5", false, 0, 0},
        {"100.0=0.5", false, 0, 0},
        {"0x64=0.5", false, 0, 0},
        {"+=0.5", false, 0, 0},
        {"100", false, 0, 0},
        {"\r", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto line = parsePresetLine(c.line);
        ASSERT_EQ(line.has_value(), c.read) << c.line;
        if (line) {
            EXPECT_EQ(line->id, c.id) << c.line;
            // This comparison accepts equal infinities, but NaN equals nothing, so the NaN lines
            // have a loop of their own below.
            EXPECT_DOUBLE_EQ(line->value, c.value) << c.line;
        }
    }
    for (const char* line : {"100=nan", "100=NaN(abc)"}) {
        const auto notANumber = parsePresetLine(line);
        ASSERT_TRUE(notANumber);
        EXPECT_TRUE(std::isnan(notANumber->value)) << line;
    }
    // parsePresetLine hands both of these ids on as read, so this check is what turns them away;
    // it has to look at all 64 bits to do so.
    EXPECT_FALSE(isCanonicalParameterId(0 - std::uint64_t{100}));
    EXPECT_FALSE(isCanonicalParameterId(4294967396u));
}

// NaN fails every ordered comparison, so it needs a defined result and has to land on 0.0. Since
// -0.0 compares equal to 0.0, either sign of zero satisfies that row.
TEST(PresetFormat, ValuesAreClampedIntoTheNormalizedRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {{1.7, 1.0},  {1.0, 1.0}, {0.5, 0.5}, {0.0, 0.0}, {-0.0, 0.0},
                                               {-3.0, 0.0}, {nan, 0.0}, {inf, 1.0}, {-inf, 0.0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(clampPresetValue(in), out) << in;
}

TEST(PresetFormat, NumbersIgnoreACommaDecimalLocale) {
    // Declared first so that it covers the whole test; its destructor restores both locales even
    // when an ASSERT returns early.
    VandrelKX::testing::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "scripts/setup.sh installs de_DE.UTF-8";
    // The fault this guards against: the C library's own reading under the host's locale.
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0);
    EXPECT_EQ(formatPresetValue(0.5), "0.5");
    EXPECT_EQ(formatPresetValue(1.0 / 3.0), "0.333333333");
    std::ostringstream text;  // takes the comma locale as it is made
    beginPresetText(text);
    const ParameterId ids[] = {100};
    writePresetLines(text, ids, [](ParameterId) { return 0.5; });
    EXPECT_EQ(text.str(), "# VandrelKX preset\n100=0.5\n");
    const auto line = parsePresetLine("100=0.5");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->value, 0.5);
    // Reading stops at the comma and leaves the digit 0; the line itself is still accepted.
    EXPECT_EQ(parsePresetLine("100=0,5")->value, 0.0);  // a comma is not part of the number
}

// The rows take the edges of the ranges, such as 304 inside and 305 outside. Ids 100 and 115 are
// canonical without belonging to any of the three groups. The multiband ids have gaps: 2009 and
// 2024 belong, 2010 between them does not, so a lower and an upper bound alone would not be
// enough.
TEST(PresetFormat, GroupIdTests) {
    const struct {
        std::uint64_t id;
        bool character, spectral, multiband, canonical;
    } cases[] = {
        {100, false, false, false, true},   {115, false, false, false, true},
        {116, false, false, false, false},  {299, false, false, false, false},
        {300, true, false, false, true},    {304, true, false, false, true},
        {305, false, false, false, false},  {400, false, true, false, true},
        {409, false, true, false, true},    {410, false, false, false, false},
        {500, false, false, true, true},    {504, false, false, true, true},
        {505, false, false, false, false},  {2000, false, false, true, true},
        {2001, false, false, false, false},  // band 1 has no crossover
        {2009, false, false, true, true},   {2010, false, false, false, false},
        {2024, false, false, true, true},   {2025, false, false, true, true},
        {2129, false, false, true, true},   {2130, false, false, false, false},
        {2144, false, false, false, false}, {1999, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCharacterGroupId(c.id), c.character) << c.id;
        EXPECT_EQ(isSpectralGroupId(c.id), c.spectral) << c.id;
        EXPECT_EQ(isMultibandGroupId(c.id), c.multiband) << c.id;
        EXPECT_EQ(isCanonicalParameterId(c.id), c.canonical) << c.id;
    }
}
