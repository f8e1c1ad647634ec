// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/parameter-catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

// Compares unequal to everything, itself included, so the tests pass it in as input and expect an
// ordinary number back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The catalogue as the product documents it, written out independently of the code's tables.
// Lists give their entries and the default entry index in "defaultValue"; switches 1 for on.
struct ExpectedRow {
    // One expected parameter. The tables below fill it by position, so the order of these fields
    // must not change without them.
    ParameterId id;
    std::string title;
    ParameterKind kind;
    std::string units;
    // The minimum and maximum are compared for range rows only; lists and switches carry 0 there.
    // Both defaults are compared for every row.
    double minimum, maximum, defaultValue, defaultNormalized;
    // Compared for range rows only, like the shape below.
    int precision;
    CurveShape shape;
    std::vector<std::string> entries;
};

constexpr auto kRange = ParameterKind::range;
constexpr auto kList = ParameterKind::list;
constexpr auto kToggle = ParameterKind::toggle;
constexpr auto kLinear = CurveShape::linear;
constexpr auto kLogarithmic = CurveShape::logarithmic;

// The 36 parameters that belong to no band, in host order. Normalized defaults follow from the
// other columns: linear Threshold gives (-18 + 60) / 60 = 0.7, logarithmic Ratio gives ln 4 / ln
// 20 = 0.4628, and a list gives index / (entries - 1), so entry 1 of the five band counts is 0.25.
// The rows are built on the first call and live until the program ends, so the reference stays
// valid.
const std::vector<ExpectedRow>& expectedFixedRows() {
    static const std::vector<ExpectedRow> rows = {
        {100, "Threshold", kRange, "dB", -60, 0, -18, 0.7, 1, kLinear, {}},
        {101, "Ratio", kRange, ":1", 1, 20, 4, 0.46275642631951835, 2, kLogarithmic, {}},
        {102, "Attack", kRange, "ms", 0.05, 250, 10, 0.6220731698193442, 2, kLogarithmic, {}},
        {103, "Release", kRange, "ms", 5, 2500, 100, 0.48204685253034196, 1, kLogarithmic, {}},
        {104, "Knee", kRange, "dB", 0, 24, 6, 0.25, 1, kLinear, {}},
        {105, "Range", kRange, "dB", 0, 40, 40, 1, 1, kLinear, {}},
        {106, "Style", kList, "", 0, 0, 0, 0, 0, kLinear, {"Clean", "Classic", "Opto", "Punch"}},
        {107, "Lookahead", kRange, "ms", 0, 10, 0, 0, 2, kLinear, {}},
        {108, "Mix", kRange, "%", 0, 100, 100, 1, 0, kLinear, {}},
        {109, "Auto Makeup", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {110, "Makeup Gain", kRange, "dB", -12, 24, 0, 0.3333333333333333, 1, kLinear, {}},
        {111, "Stereo Link", kToggle, "", 0, 0, 1, 1, 0, kLinear, {}},
        {112, "External Sidechain", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {113, "Sidechain Filter", kList, "", 0, 0, 0, 0, 0, kLinear, {"Off", "High Pass", "Low Pass"}},
        {114, "Sidechain Filter Freq", kRange, "Hz", 20, 20000, 100, 0.2329900014453396, 0, kLogarithmic, {}},
        {115, "Output Gain", kRange, "dB", -24, 24, 0, 0.5, 1, kLinear, {}},
        {300, "Character", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {301, "Character Mode", kList, "", 0, 0, 0, 0, 0, kLinear, {"Tube", "Tape"}},
        {302, "Character Drive", kRange, "dB", 0, 24, 6, 0.25, 1, kLinear, {}},
        {303, "Character Mix", kRange, "%", 0, 100, 100, 1, 0, kLinear, {}},
        {304, "Character Routing", kList, "", 0, 0, 1, 1, 0, kLinear, {"Pre", "Post"}},
        {400, "Spectral", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {401, "Spectral Threshold", kRange, "dB", -60, 0, -30, 0.5, 1, kLinear, {}},
        {402, "Spectral Ratio", kRange, ":1", 1, 20, 4, 0.46275642631951835, 2, kLogarithmic, {}},
        {403, "Spectral Attack", kRange, "ms", 1, 250, 10, 0.41702461128449714, 1, kLogarithmic, {}},
        {404, "Spectral Release", kRange, "ms", 10, 2500, 150, 0.49045900014279026, 0, kLogarithmic, {}},
        {405, "Spectral Range", kRange, "dB", 0, 24, 12, 0.5, 1, kLinear, {}},
        {406, "Spectral Low", kRange, "Hz", 20, 20000, 20, 0, 0, kLogarithmic, {}},
        {407, "Spectral High", kRange, "Hz", 20, 20000, 20000, 1, 0, kLogarithmic, {}},
        {408, "Spectral Width", kRange, "oct", 0.041666666666666664, 2, 0.3333333333333333, 0.537156695253124, 2,
         kLogarithmic, {}},
        {409, "Spectral Quality", kList, "", 0, 0, 1, 1.0 / 3.0, 0, kLinear, {"Fast", "Normal", "Fine", "Max"}},
        {500, "Multiband", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {501, "Multiband Bands", kList, "", 0, 0, 1, 0.25, 0, kLinear, {"2", "3", "4", "5", "6"}},
        {502, "Multiband Phase", kList, "", 0, 0, 0, 0, 0, kLinear, {"Minimum", "Linear"}},
        {503, "Auto Gain", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
        {504, "Auto Gain Speed", kList, "", 0, 0, 1, 0.5, 0, kLinear, {"Slow", "Normal", "Fast"}},
    };
    return rows;
}

// Band b's rows; the crossover default depends on the band.
std::vector<ExpectedRow> expectedBandRows(int band) {
    // Indexed by the zero-based band. The first entry of both arrays drops out with the row erased
    // below. For band 1, ln(150 / 20) / ln(20000 / 20) = 0.2917.
    const double crossoverHz[] = {20, 150, 2500, 6000, 10000, 14000};
    const double crossoverDn[] = {
        0, 0.29168708779723335, 0.6989700043360189, 0.8257070849065542, 0.8996566681120063, 0.9483660133380856};
    const std::string prefix = "Band " + std::to_string(band + 1) + " ";
    // Bands are 24 ids apart but use at most the first ten, so the last band starts at 2120 and
    // ends at 2129.
    const ParameterId base = 2000 + 24 * static_cast<ParameterId>(band);
    std::vector<ExpectedRow> rows = {
        {base + 0, prefix + "Active", kToggle, "", 0, 0, 1, 1, 0, kLinear, {}},
        {base + 1, prefix + "Crossover", kRange, "Hz", 20, 20000, crossoverHz[band], crossoverDn[band], 0,
         kLogarithmic, {}},
        {base + 2, prefix + "Threshold", kRange, "dB", -60, 0, -24, 0.6, 1, kLinear, {}},
        {base + 3, prefix + "Ratio", kRange, ":1", 1, 20, 2.5, 0.3058653605207225, 2, kLogarithmic, {}},
        {base + 4, prefix + "Attack", kRange, "ms", 0.05, 250, 10, 0.6220731698193442, 2, kLogarithmic, {}},
        {base + 5, prefix + "Release", kRange, "ms", 5, 2500, 150, 0.5472907265907363, 1, kLogarithmic, {}},
        {base + 6, prefix + "Range", kRange, "dB", 0, 40, 24, 0.6000000000000001, 1, kLinear, {}},
        {base + 7, prefix + "Gain", kRange, "dB", -24, 24, 0, 0.5, 1, kLinear, {}},
        {base + 8, prefix + "Mode", kList, "", 0, 0, 0, 0, 0, kLinear, {"Stereo", "M/S", "Mid", "Side"}},
        {base + 9, prefix + "Solo", kToggle, "", 0, 0, 0, 0, 0, kLinear, {}},
    };
    // The first band has no crossover, and its id 2001 stays a gap. The row is erased by position,
    // so Crossover must remain second in the list above.
    if (band == 0) rows.erase(rows.begin() + 1);
    return rows;
}

// Fixed rows, then the bands in rising order: 36 + 9 + 5 * 10 = 95. Moving out of the rows is
// fine, because the vector they come from is a temporary that the loop keeps alive until it ends.
std::vector<ExpectedRow> expectedRowsInHostOrder() {
    std::vector<ExpectedRow> rows = expectedFixedRows();
    for (int band = 0; band < 6; ++band)
        for (ExpectedRow& row : expectedBandRows(band)) rows.push_back(std::move(row));
    return rows;
}

// The name a host would show. A negative bandIndex marks a parameter outside the bands, whose
// title is already complete. The result is copied into a string before the local buffer goes away.
std::string fullTitle(const ParameterDescription& d) {
    if (d.bandIndex < 0) return d.title;
    char buffer[64];
    return bandParameterTitle(buffer, d.bandIndex, d.title);
}

TEST(ParameterCatalogue, EveryRowMatchesTheDocumentedTableInHostOrder) {
    const std::vector<ExpectedRow> expected = expectedRowsInHostOrder();
    // Guards the tables in this file: a row lost or added here stops the test before the index is
    // used on the catalogue.
    ASSERT_EQ(expected.size(), 95u);
    const auto& actual = parameterDescriptions();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedRow& e = expected[i];
        const ParameterDescription& d = actual[i];
        SCOPED_TRACE("host index " + std::to_string(i) + ", " + e.title);
        EXPECT_EQ(d.id, e.id);
        // Ties the separate id list to the same position as the description, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(hostParameterIds[i], e.id);
        EXPECT_EQ(fullTitle(d), e.title);
        EXPECT_EQ(d.kind, e.kind);
        EXPECT_EQ(std::string(d.units), e.units);
        // The plain default must match exactly, while the normalized one, which comes out of a
        // computation, may differ by a few units in the last place.
        EXPECT_EQ(d.defaultValue, e.defaultValue);
        EXPECT_DOUBLE_EQ(d.defaultNormalized(), e.defaultNormalized);
        // Compares addresses: the lookup has to return the element of this very table, not an
        // equal copy.
        EXPECT_EQ(findParameter(e.id), &d);
        if (e.kind == ParameterKind::range) {
            // An assertion that stops the test, since the next lines dereference the pointer.
            ASSERT_NE(d.curve, nullptr);
            EXPECT_EQ(d.curve->minimum, e.minimum);
            EXPECT_EQ(d.curve->maximum, e.maximum);
            EXPECT_EQ(d.curve->shape, e.shape);
            EXPECT_EQ(d.precision, e.precision);
        }
        // Checked for every kind, so a range or a switch that carries list entries fails too.
        std::vector<std::string> entries(d.entries.begin(), d.entries.end());
        EXPECT_EQ(entries, e.entries);
    }
}

TEST(ParameterCatalogue, CurvesMapEndsAndMidpointByTheirShape) {
    // Every distinct curve: the ends give min and max, the middle the arithmetic mean (linear) or the
    // geometric mean (logarithmic), and the way back lands on the normalized value.
    for (const ParameterDescription& d : parameterDescriptions()) {
        // The curve is dereferenced below, and the catalogue test requires one of range parameters
        // only.
        if (d.kind != ParameterKind::range) continue;
        SCOPED_TRACE(fullTitle(d));
        const ParameterCurve& c = *d.curve;
        const double span = c.maximum - c.minimum;
        EXPECT_NEAR(c.toPlain(0.0), c.minimum, 1e-12 * span);
        // The tolerance scales with the maximum. For a range that ends at 0, such as Threshold, it
        // is 0, so the upper end has to come out exactly.
        EXPECT_NEAR(c.toPlain(1.0), c.maximum, 1e-12 * c.maximum);
        // For Threshold the middle is -30 dB; for a 20 to 20000 Hz curve it is sqrt(400000), about
        // 632.5 Hz, where the arithmetic mean would be 10010.
        const double middle =
            c.shape == CurveShape::linear ? 0.5 * (c.minimum + c.maximum) : std::sqrt(c.minimum * c.maximum);
        EXPECT_NEAR(c.toPlain(0.5), middle, 1e-12 * span);
        for (double n : {0.0, 0.125, 0.3, 0.5, 0.77, 1.0}) EXPECT_NEAR(c.toNormalized(c.toPlain(n)), n, 1e-12) << n;
    }
}

// Input outside the range lands on the nearer end, and NaN on the lower one. NaN needs its own
// cases because every ordering comparison with it is false, so a plain min/max clamp can let it
// through.
TEST(ParameterCatalogue, CurvesClampOutOfRangeAndNaN) {
    const ParameterCurve& freq = *findParameter(ids::sidechainFilterFreq)->curve;
    EXPECT_EQ(freq.toPlain(kNaN), 20.0);
    EXPECT_EQ(freq.toPlain(-1.0), 20.0);
    // Compared with the curve's own upper end rather than with 20000, so rounding in the
    // logarithmic mapping does not matter here.
    EXPECT_EQ(freq.toPlain(7.0), freq.toPlain(1.0));
    EXPECT_EQ(freq.toNormalized(kNaN), 0.0);
    EXPECT_EQ(freq.toNormalized(30000.0), 1.0);
    EXPECT_EQ(freq.toNormalized(1.0), 0.0);

    // The same rules on a linear curve with a negative minimum, where NaN must give -60 and not 0,
    // the loudest setting.
    const ParameterCurve& threshold = *findParameter(ids::threshold)->curve;
    EXPECT_EQ(threshold.toPlain(kNaN), -60.0);
    EXPECT_EQ(threshold.toNormalized(kNaN), 0.0);
    EXPECT_EQ(threshold.toNormalized(6.0), 1.0);
}

// Pins exact bits, so these are EXPECT_EQ: EXPECT_DOUBLE_EQ would accept both results. For Band
// Range, 24 * (1 / 40) gives 0.6000000000000001, whereas 24 / 40 gives 0.6. Turning the product
// into a division would look harmless and fail here.
TEST(ParameterCatalogue, ReciprocalProductsDecideTheLastBit) {
    // The stored normalized values are products with the reciprocal, not quotients.
    EXPECT_EQ(findParameter(bandParameterId(0, kBandRange))->curve->toNormalized(24.0), 0.6000000000000001);
    EXPECT_EQ(findParameter(bandParameterId(0, kBandThreshold))->curve->toNormalized(-24.0), 0.6);
    EXPECT_EQ(findParameter(ids::threshold)->curve->toPlain(0.7), -18.0);
    const ParameterCurve& width = *findParameter(ids::spectralWidth)->curve;
    EXPECT_EQ(width.toPlain(0.0), 0.041666666666666664);
    // The lower end must be exact, but the upper end may be off by a few units in the last place.
    EXPECT_DOUBLE_EQ(width.toPlain(1.0), 2.0);
}

TEST(ParameterCatalogue, TheTwoOrdersDifferOnlyWhereAutoGainSpeedStands) {
    // Index 35 is the last of the 36 fixed parameters. The bands follow from 36, and 2002 comes
    // right after 2000 because the first band has no crossover. In the canonical order the same
    // parameter moves to the very end.
    EXPECT_EQ(hostParameterIds[35], ids::autoGainSpeed);
    EXPECT_EQ(hostParameterIds[36], 2000u);
    EXPECT_EQ(hostParameterIds[37], 2002u);
    EXPECT_EQ(hostParameterIds[94], 2129u);
    EXPECT_EQ(canonicalParameterIds[94], ids::autoGainSpeed);

    // Drops that one id and keeps the rest in sequence, so equal results mean the two orders agree
    // everywhere else.
    auto withoutAutoGainSpeed = [](const auto& order) {
        std::vector<ParameterId> rest(order.begin(), order.end());
        rest.erase(std::remove(rest.begin(), rest.end(), ids::autoGainSpeed), rest.end());
        return rest;
    };
    EXPECT_EQ(withoutAutoGainSpeed(hostParameterIds), withoutAutoGainSpeed(canonicalParameterIds));
    // 94 left out of 95 shows that the id stood in the order exactly once. The set below then
    // shows that no id in the canonical order is doubled.
    EXPECT_EQ(withoutAutoGainSpeed(hostParameterIds).size(), 94u);
    EXPECT_EQ(std::set<ParameterId>(canonicalParameterIds.begin(), canonicalParameterIds.end()).size(), 95u);
}

// An id is 2000 + 24 * band + field, both counted from zero: band 1, field 1 gives 2025, the
// crossover of the band titled "Band 2".
TEST(ParameterCatalogue, BandIdsAndTitles) {
    EXPECT_EQ(bandParameterId(0, 0), 2000u);
    EXPECT_EQ(bandParameterId(1, 1), 2025u);
    EXPECT_EQ(bandParameterId(5, 9), 2129u);
    // Ids next to valid ones: the missing first crossover, the first and last unused slot of the
    // first band, the id after the last parameter, where a seventh band would start, and both
    // sides of 100 to 115.
    for (ParameterId missing : {2001u, 2010u, 2023u, 2130u, 2144u, 116u, 99u, 0u})
        EXPECT_EQ(findParameter(missing), nullptr) << missing;
    EXPECT_EQ(findParameter(2025)->defaultValue, 150.0);

    char buffer[64];
    EXPECT_STREQ(bandParameterTitle(buffer, 2, "Threshold"), "Band 3 Threshold");
    const std::string longWord(100, 'w');
    // "Band 1 " and 100 letters make 107 characters, so the title is cut to 63 and the terminator
    // takes the last byte of the buffer.
    EXPECT_EQ(std::string(bandParameterTitle(buffer, 0, longWord.c_str())).size(), 63u);

    for (const ParameterDescription& d : parameterDescriptions()) {
        const std::string title = fullTitle(d);
        EXPECT_NE(title, "Band 1 Crossover");
        EXPECT_EQ(title.find("Band 7"), std::string::npos);
    }
}

TEST(ParameterCatalogue, ListIndexAndSwitchRules) {
    struct Case {
        double normalized;
        int entries;
        int index;
    };
    const Case cases[] = {
        {0.0, 2, 0},       {0.4999999, 2, 0}, {0.5, 2, 1},  {1.0, 2, 1},  {0.2499999, 4, 0}, {0.25, 4, 1},
        {0.5, 4, 2},       {0.74, 4, 2},      {0.75, 4, 3}, {1.0, 4, 3},  {1.0 / 3.0, 4, 1}, {0.5, 3, 1},
        {2.0 / 3.0, 3, 2}, {0.25, 5, 1},      {-0.5, 4, 0}, {kNaN, 4, 0}, {3.0, 4, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listIndexOf(c.normalized, c.entries), c.index) << c.normalized << " of " << c.entries;
    // Half is already on, and NaN counts as off.
    EXPECT_TRUE(toggleIsOn(0.5));
    EXPECT_FALSE(toggleIsOn(0.4999));
    EXPECT_FALSE(toggleIsOn(kNaN));
}

TEST(ParameterCatalogue, GroupsCoverTheirIds) {
    std::size_t counts[4] = {};
    // Dereferences the optional directly, so every host id must have a group. The group's numeric
    // value is the index, which ties the array's size to the four groups.
    for (ParameterId id : hostParameterIds) ++counts[static_cast<std::size_t>(*parameterGroupOf(id))];
    EXPECT_EQ(counts[static_cast<std::size_t>(ParameterGroup::main)], 16u);
    EXPECT_EQ(counts[static_cast<std::size_t>(ParameterGroup::character)], 5u);
    EXPECT_EQ(counts[static_cast<std::size_t>(ParameterGroup::spectral)], 10u);
    // The five fixed multiband parameters and the 59 of the bands.
    EXPECT_EQ(counts[static_cast<std::size_t>(ParameterGroup::multiband)], 64u);
    // An id in a gap has no group, even when it lies between ids that do: 2001 inside the first
    // band, and 505 just after the last fixed one.
    EXPECT_FALSE(parameterGroupOf(2001));
    EXPECT_FALSE(parameterGroupOf(505));

    // In the stored order each group is one run, Main first and Auto Gain Speed last.
    const ParameterId firstIds[4] = {ids::threshold, ids::character, ids::spectral, ids::multiband};
    // The size check reuses the counts from the host order, so both orders must put the same
    // number of parameters in each group.
    for (ParameterGroup group : kParameterGroups) {
        const auto index = static_cast<std::size_t>(group);
        EXPECT_EQ(storedGroupIds(group).size(), counts[index]) << index;
        EXPECT_EQ(storedGroupIds(group).front(), firstIds[index]) << index;
    }
    // The host order has this id before the bands, so this holds only if the group is taken from
    // the canonical order.
    EXPECT_EQ(storedGroupIds(ParameterGroup::multiband).back(), ids::autoGainSpeed);
}

}  // namespace
}  // namespace VandrelKX
