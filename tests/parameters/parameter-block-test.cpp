// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/parameter-block.h"

#include "tests/support/allocation-counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace VandrelKX {
namespace {

// Tests the block of normalized parameter values and its conversion to and from
// CompressorSettings. Values go in by parameter id, are clamped and kept as 32-bit floats, and
// settingsFromParameters turns them into plain fields; normalizedParamValue leads back from a
// field to a normalized value. Because of the float slots, expectations are either cast through
// float and compared exactly or compared with a tolerance. The tests walk hostParameterIds and the
// catalogue's descriptions, so a parameter added there is picked up by the loops, whereas the
// literal ids and counts need care by hand.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lists the values in host order, so that two snapshots of a block can be compared as a whole with
// one EXPECT_EQ.
std::vector<double> allNormalized(const ParameterBlock& block) {
    std::vector<double> values;
    for (ParameterId id : hostParameterIds) values.push_back(block.getNormalizedParam(id));
    return values;
}

// Relative agreement of a value that passed a 32-bit slot.
void expectNearFloat(double actual, double expected, const char* what) {
    // The tolerance is relative for large values and absolute below magnitude 1: 20000 Hz may be
    // off by 0.02, an attack of 0.05 ms by 0.000001.
    EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << what;
}

// expectSettingsNear below compares every field of both records. These bindings name each field in
// declaration order, so they stop compiling when a field is added, removed or moved: the comparison
// must then be brought in line, and a new field can never be skipped unnoticed.
[[maybe_unused]] void comparedFieldsAreAllFields(const CompressorSettings& settings, const BandSettings& band) {
    [[maybe_unused]] const auto& [threshold, ratio, attack, release, knee, range, style, lookahead, mix, autoMakeup,
                                  makeupGain, stereoLink, externalSidechain, sidechainFilter, sidechainFilterFreq,
                                  outputGain, characterOn, characterMode, characterDrive, characterMix,
                                  characterRouting, spectralOn, spectralThreshold, spectralRatio, spectralAttack,
                                  spectralRelease, spectralRange, spectralLow, spectralHigh, spectralWidth,
                                  spectralQuality, multibandOn, bandCount, multibandPhase, bands, autoGainOn,
                                  autoGainSpeed] = settings;
    // Both bindings share one scope, so band fields whose names are already taken by the settings
    // carry a band prefix here, such as bandThreshold beside threshold.
    [[maybe_unused]] const auto& [active, crossover, bandThreshold, bandRatio, bandAttack, bandRelease, bandRange, gain,
                                  mode, solo] = band;
}

// Continuous fields are compared with the float tolerance. Switches, list choices and counts must
// match exactly, because decoding them yields whole values that rounding in a slot should not
// blur.
void expectSettingsNear(const CompressorSettings& a, const CompressorSettings& b) {
    expectNearFloat(a.threshold, b.threshold, "threshold");
    expectNearFloat(a.ratio, b.ratio, "ratio");
    expectNearFloat(a.attack, b.attack, "attack");
    expectNearFloat(a.release, b.release, "release");
    expectNearFloat(a.knee, b.knee, "knee");
    expectNearFloat(a.range, b.range, "range");
    EXPECT_EQ(a.style, b.style);
    expectNearFloat(a.lookahead, b.lookahead, "lookahead");
    expectNearFloat(a.mix, b.mix, "mix");
    EXPECT_EQ(a.autoMakeup, b.autoMakeup);
    expectNearFloat(a.makeupGain, b.makeupGain, "makeupGain");
    EXPECT_EQ(a.stereoLink, b.stereoLink);
    EXPECT_EQ(a.externalSidechain, b.externalSidechain);
    EXPECT_EQ(a.sidechainFilter, b.sidechainFilter);
    expectNearFloat(a.sidechainFilterFreq, b.sidechainFilterFreq, "sidechainFilterFreq");
    expectNearFloat(a.outputGain, b.outputGain, "outputGain");
    EXPECT_EQ(a.characterOn, b.characterOn);
    EXPECT_EQ(a.characterMode, b.characterMode);
    expectNearFloat(a.characterDrive, b.characterDrive, "characterDrive");
    expectNearFloat(a.characterMix, b.characterMix, "characterMix");
    EXPECT_EQ(a.characterRouting, b.characterRouting);
    EXPECT_EQ(a.spectralOn, b.spectralOn);
    expectNearFloat(a.spectralThreshold, b.spectralThreshold, "spectralThreshold");
    expectNearFloat(a.spectralRatio, b.spectralRatio, "spectralRatio");
    expectNearFloat(a.spectralAttack, b.spectralAttack, "spectralAttack");
    expectNearFloat(a.spectralRelease, b.spectralRelease, "spectralRelease");
    expectNearFloat(a.spectralRange, b.spectralRange, "spectralRange");
    expectNearFloat(a.spectralLow, b.spectralLow, "spectralLow");
    expectNearFloat(a.spectralHigh, b.spectralHigh, "spectralHigh");
    expectNearFloat(a.spectralWidth, b.spectralWidth, "spectralWidth");
    EXPECT_EQ(a.spectralQuality, b.spectralQuality);
    EXPECT_EQ(a.multibandOn, b.multibandOn);
    EXPECT_EQ(a.bandCount, b.bandCount);
    EXPECT_EQ(a.multibandPhase, b.multibandPhase);
    // Goes through every entry of bands whatever bandCount says, so a difference in a band that is
    // not in use is found as well.
    for (std::size_t i = 0; i < a.bands.size(); ++i) {
        SCOPED_TRACE("band " + std::to_string(i + 1));
        const BandSettings& x = a.bands[i];
        const BandSettings& y = b.bands[i];
        EXPECT_EQ(x.active, y.active);
        expectNearFloat(x.crossover, y.crossover, "crossover");
        expectNearFloat(x.threshold, y.threshold, "threshold");
        expectNearFloat(x.ratio, y.ratio, "ratio");
        expectNearFloat(x.attack, y.attack, "attack");
        expectNearFloat(x.release, y.release, "release");
        expectNearFloat(x.range, y.range, "range");
        expectNearFloat(x.gain, y.gain, "gain");
        EXPECT_EQ(x.mode, y.mode);
        EXPECT_EQ(x.solo, y.solo);
    }
    EXPECT_EQ(a.autoGainOn, b.autoGainOn);
    EXPECT_EQ(a.autoGainSpeed, b.autoGainSpeed);
}

TEST(ParamSlotIndex, FollowsTheHostOrderWithOneGapForBandOneCrossover) {
    // Slots run along the host order; from band 1's Active on they are one further on, because the
    // slot after it would belong to band 1's crossover, which does not exist.
    std::vector<int> expected(2201, -1);
    // Host index 36 is band 1's Active (id 2000) and keeps slot 36. Index 37 is its Threshold (id
    // 2002) and moves to slot 38, which leaves slot 37 empty; the last parameter, index 94, ends
    // up in slot 95.
    for (std::size_t i = 0; i < hostParameterIds.size(); ++i)
        expected[hostParameterIds[i]] = static_cast<int>(i < 37 ? i : i + 1);
    // Tries every id from 0 to 2200, so the ids between the groups are shown to give -1 too.
    // ASSERT stops at the first mismatch instead of printing one for each id that follows.
    for (ParameterId id = 0; id <= 2200; ++id) ASSERT_EQ(paramSlotIndex(id), expected[id]) << "id " << id;
    // The ids with the top bit set would turn negative as a signed int, so they catch a lookup
    // that checks only the upper bound after such a conversion.
    for (ParameterId id : {2201u, 3000u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(paramSlotIndex(id), -1) << id;
}

TEST(ParameterBlock, UnknownIdsAreRefusedAndChangeNothing) {
    ParameterBlock block;
    const std::vector<double> before = allNormalized(block);
    // Each id sits just outside a valid run: 2001 is the missing crossover of band 1, 2010 follows
    // band 1's last field, 2144 = 2000 + 24 * 6 would open a seventh band, and 99, 116 and 505
    // border the fixed groups.
    for (ParameterId id : {2001u, 2010u, 116u, 2144u, 99u, 505u}) EXPECT_FALSE(block.setNormalizedParam(id, 0.5)) << id;
    EXPECT_EQ(allNormalized(block), before);
    EXPECT_EQ(block.getNormalizedParam(2001), 0.0);
}

TEST(ParameterBlock, StoresValuesClampedToTheUnitRange) {
    ParameterBlock block;
    // NaN has to be given an explicit result, as it fails every ordinary range comparison; here it
    // becomes 0. The value 0.25 is exact in binary, so it survives the float slot unchanged and
    // can be compared with EXPECT_EQ.
    const std::pair<double, double> cases[] = {
        {1.5, 1.0}, {-0.2, 0.0}, {kNaN, 0.0}, {0.25, 0.25}, {std::numeric_limits<double>::infinity(), 1.0}};
    for (const auto& [value, stored] : cases) {
        EXPECT_TRUE(block.setNormalizedParam(ids::threshold, value)) << value;
        EXPECT_EQ(block.getNormalizedParam(ids::threshold), stored) << value;
    }
    // A value close to 1 that rounds up in float is still at most 1.
    EXPECT_TRUE(block.setNormalizedParam(2129, 0.99999999));
    // 0.99999999 is only 1e-8 below 1, less than half the float spacing there (about 3e-8), so the
    // slot holds 1.0f.
    EXPECT_LE(block.getNormalizedParam(2129), 1.0);
}

TEST(ParameterBlock, DefaultsConvertToTheDefaultSettings) {
    ParameterBlock block;
    // The defaults are stated twice, as field initializers in CompressorSettings and as rows of
    // the catalogue. This comparison ties the two together.
    expectSettingsNear(settingsFromParameters(block), CompressorSettings{});
    // And each slot holds its parameter's default, as the controller registers it.
    for (const ParameterDescription& d : parameterDescriptions())
        EXPECT_EQ(block.getNormalizedParam(d.id), static_cast<double>(static_cast<float>(d.defaultNormalized())))
            << d.id;
}

TEST(ParameterBlock, GroupResetsRestoreOnlyTheirGroup) {
    using Reset = std::function<void(ParameterBlock&)>;
    const std::pair<ParameterGroup, Reset> cases[] = {
        {ParameterGroup::character, [](ParameterBlock& b) { b.resetCharacterDefaults(); }},
        {ParameterGroup::spectral, [](ParameterBlock& b) { b.resetSpectralDefaults(); }},
        {ParameterGroup::multiband, [](ParameterBlock& b) { b.resetMultibandDefaults(); }},
    };
    const ParameterBlock defaults;
    for (const auto& [group, reset] : cases) {
        ParameterBlock block;
        // The fill value must differ from every default, or a slot that a reset missed would go
        // unnoticed. The nearest default is band 5's Crossover at about 0.89966, still distinct
        // from 0.9f under exact comparison.
        for (ParameterId id : hostParameterIds) block.setNormalizedParam(id, 0.9);
        reset(block);
        for (ParameterId id : hostParameterIds) {
            // Parameters outside the group must still hold the fill value as the slot rounded it;
            // the double 0.9 would not compare equal to it.
            const double expected =
                parameterGroupOf(id) == group ? defaults.getNormalizedParam(id) : static_cast<double>(0.9f);
            EXPECT_EQ(block.getNormalizedParam(id), expected) << "group " << static_cast<int>(group) << " id " << id;
        }
    }
}

TEST(ParameterBlock, SetAllDefaultsRestoresEverySlotAndRaisesTheSettingsFlag) {
    ParameterBlock block;
    EXPECT_TRUE(block.takeSettingsDirty()) << "a new block asks for a first conversion";
    EXPECT_FALSE(block.takeSettingsDirty()) << "taking the flag clears it";
    const std::vector<double> defaults = allNormalized(block);
    // No parameter has 0.1 as its default, so the comparison below succeeds only if every slot was
    // written back.
    for (ParameterId id : hostParameterIds) block.setNormalizedParam(id, 0.1);
    block.setAllDefaults();
    EXPECT_EQ(allNormalized(block), defaults);
    EXPECT_TRUE(block.takeSettingsDirty());
}

// The normalized values worth trying for a parameter: a grid, and for lists every boundary k/N
// with the float just below it (slots are floats), for switches the 0.5 edge.
std::vector<float> probeValues(const ParameterDescription& d) {
    std::vector<float> values = {0.0f, 0.1f, 0.2f, 0.33f, 0.4999f, 0.5f, 0.61f, 0.9f, 1.0f};
    if (d.kind == ParameterKind::list) {
        const int n = d.entryCount();
        for (int k = 1; k <= n; ++k) {
            // Rounding to float can move an edge off k/N: 1/3 becomes about 0.33333334, slightly
            // above. That does no harm, since the test derives the expected entry from the float
            // itself. For k = N the edge is 1, which belongs to the last entry.
            const float edge = static_cast<float>(static_cast<double>(k) / n);
            values.push_back(edge);
            values.push_back(std::nextafter(edge, 0.0f));
        }
    }
    if (d.kind == ParameterKind::toggle) values.push_back(std::nextafter(0.5f, 0.0f));
    return values;
}

TEST(ParameterBlock, NormalizedParamValueInvertsTheConversionForEveryField) {
    // The baseline takes the same way through the block as the probed settings do. Untouched
    // fields therefore go through identical arithmetic and can later be compared exactly.
    const CompressorSettings defaultSettings = settingsFromParameters(ParameterBlock{});
    std::vector<double> defaultValues;
    for (ParameterId id : hostParameterIds) defaultValues.push_back(normalizedParamValue(id, defaultSettings));

    for (const ParameterDescription& d : parameterDescriptions()) {
        for (float p : probeValues(d)) {
            SCOPED_TRACE("id " + std::to_string(d.id) + " at " + std::to_string(p));
            ParameterBlock block;
            block.setNormalizedParam(d.id, p);
            const CompressorSettings settings = settingsFromParameters(block);

            double expected = p;
            if (d.kind == ParameterKind::list) {
                // Entry k covers [k/N, (k+1)/N); the last entry also takes 1.
                const int n = d.entryCount();
                // For p = 0.61 and five entries the loop passes 0.2, 0.4 and 0.6 and stops at
                // index 3. The bound index + 1 < n keeps p = 1 on the last entry.
                int index = 0;
                while (index + 1 < n && static_cast<double>(p) >= static_cast<double>(index + 1) / n) ++index;
                // Reading uses N equal intervals, but writing spreads the entries evenly from 0 to
                // 1, so index 3 of 5 comes back as 3/4 = 0.75 and not as the 0.61 that was put in.
                // The division needs at least two entries.
                expected = static_cast<double>(index) / (n - 1);
            } else if (d.kind == ParameterKind::toggle) {
                expected = p >= 0.5f ? 1.0 : 0.0;
            }
            // After the float slot everything is computed in double, so the way there and back may
            // lose only a few last bits. This allows a far tighter bound than expectNearFloat
            // uses.
            EXPECT_NEAR(normalizedParamValue(d.id, settings), expected, 1e-12);

            // No other field moved.
            for (std::size_t i = 0; i < hostParameterIds.size(); ++i) {
                if (hostParameterIds[i] != d.id) {
                    ASSERT_EQ(normalizedParamValue(hostParameterIds[i], settings), defaultValues[i])
                        << "field of id " << hostParameterIds[i];
                }
            }
        }
    }
}

TEST(ParameterBlock, ChoiceFieldsAtTheirEdges) {
    struct Case {
        ParameterId id;
        float p;
        std::function<int(const CompressorSettings&)> field;
        int expected;
    };
    const auto style = [](const CompressorSettings& s) { return s.style; };
    const auto bands = [](const CompressorSettings& s) { return s.bandCount; };
    const auto phase = [](const CompressorSettings& s) { return s.multibandPhase; };
    const auto link = [](const CompressorSettings& s) { return static_cast<int>(s.stereoLink); };
    // The band count is the list index plus 2: 0.25 of five entries is index 1, hence 3 bands, and
    // 1.0 is index 4, hence 6. For Style, 0.74 is still below the last edge at 0.75 and stays on
    // the third entry.
    const Case cases[] = {
        {ids::style, 1.0f, style, kStylePunch},
        {ids::style, 0.74f, style, kStyleOpto},
        {ids::multibandBands, 0.0f, bands, 2},
        {ids::multibandBands, 0.25f, bands, 3},
        {ids::multibandBands, 1.0f, bands, 6},
        {ids::multibandPhase, 0.5f, phase, kMultibandLinear},
        {ids::multibandPhase, 0.4999f, phase, kMultibandMinimum},
        {ids::stereoLink, 0.5f, link, 1},
        {ids::stereoLink, 0.4999f, link, 0},
    };
    for (const Case& c : cases) {
        ParameterBlock block;
        block.setNormalizedParam(c.id, c.p);
        EXPECT_EQ(c.field(settingsFromParameters(block)), c.expected) << c.id << " at " << c.p;
    }
}

TEST(ParameterBlock, MixesAreFractionsAndBandOneStartsAt20Hz) {
    ParameterBlock block;
    block.setNormalizedParam(ids::mix, 0.35);
    block.setNormalizedParam(ids::characterMix, 0.6);
    const CompressorSettings s = settingsFromParameters(block);
    // The catalogue shows mixes as 0 to 100 %, but the settings hold the fraction. Exact equality
    // with the widened float shows that no scaling by 100 and back has touched it.
    EXPECT_EQ(s.mix, static_cast<double>(0.35f));
    EXPECT_EQ(s.characterMix, static_cast<double>(0.6f));
    // Band 1's crossover has no parameter behind it, so the conversion has to supply this value
    // itself.
    EXPECT_EQ(s.bands[0].crossover, 20.0);
    // Plain values follow the curves of the catalogue: 0.5 on 20..20000 Hz is the geometric mean.
    block.setNormalizedParam(ids::sidechainFilterFreq, 0.5);
    EXPECT_NEAR(settingsFromParameters(block).sidechainFilterFreq, std::sqrt(20.0 * 20000.0), 1e-9);
}

TEST(NormalizedParamValue, ClampsFieldsAndAnswersZeroForIdsWithoutAField) {
    CompressorSettings s;
    struct Case {
        std::function<void(CompressorSettings&)> edit;
        ParameterId id;
        double expected;
    };
    // Out-of-range fields land on the nearest end: a ratio of 0.5 is under the minimum of 1 and
    // gives 0, a speed of 7 is past the last entry and gives 1. A band count of 4 is index 2 of
    // five entries, so 2/4 = 0.5. The rows with an empty edit ask for ids that have no field.
    const Case cases[] = {
        {[](CompressorSettings& x) { x.autoGainSpeed = kAutoGainNormal; }, ids::autoGainSpeed, 0.5},
        {[](CompressorSettings& x) { x.autoGainSpeed = kAutoGainFast; }, ids::autoGainSpeed, 1.0},
        {[](CompressorSettings& x) { x.autoGainSpeed = 7; }, ids::autoGainSpeed, 1.0},
        {[](CompressorSettings& x) { x.mix = 0.35; }, ids::mix, 0.35},
        {[](CompressorSettings& x) { x.ratio = 0.5; }, ids::ratio, 0.0},
        {[](CompressorSettings& x) { x.threshold = kNaN; }, ids::threshold, 0.0},
        {[](CompressorSettings& x) { x.style = -3; }, ids::style, 0.0},
        {[](CompressorSettings& x) { x.style = 9; }, ids::style, 1.0},
        {[](CompressorSettings& x) { x.bandCount = 1; }, ids::multibandBands, 0.0},
        {[](CompressorSettings& x) { x.bandCount = 4; }, ids::multibandBands, 0.5},
        {[](CompressorSettings& x) { x.bandCount = 9; }, ids::multibandBands, 1.0},
        {[](CompressorSettings& x) { x.bands[3].crossover = 200000.0; }, bandParameterId(3, kBandCrossover), 1.0},
        {[](CompressorSettings& x) { x.bands[5].solo = true; }, bandParameterId(5, kBandSolo), 1.0},
        {[](CompressorSettings&) {}, 2001, 0.0},
        {[](CompressorSettings&) {}, 2010, 0.0},
        {[](CompressorSettings&) {}, 2144, 0.0},
        {[](CompressorSettings&) {}, 116, 0.0},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so an edit cannot leak into the next case.
        CompressorSettings edited = s;
        c.edit(edited);
        EXPECT_EQ(normalizedParamValue(c.id, edited), c.expected) << c.id;
    }
}

TEST(ParameterBlock, ConversionAllocatesNothing) {
    ParameterBlock block;
    CompressorSettings s;
    {
        // The inner scope limits the counter to the conversion; block and s are built before it
        // starts.
        testing::AllocationCounter counter;
        s = settingsFromParameters(block);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    // Default Multiband Bands is index 1 of the entries "2" to "6", so 3 shows that the conversion
    // really filled s.
    EXPECT_EQ(s.bandCount, 3);
}

}  // namespace
}  // namespace VandrelKX
