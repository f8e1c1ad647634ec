// SPDX-License-Identifier: GPL-3.0-or-later
// The stretch forms of the static curve, the exponential and the gains against their one-sample
// forms, four lanes (where they may run) and two: every result must be bit
// for bit the same (tolerance zero), for every stretch length (the vector steps and the tail),
// around every branch of the curve and with the values the fast logarithm and exponential do not
// cover.
#include "dsp/gain-stages.h"

#include "dsp/lane-widths.h"
#include "dsp/level-detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

template <typename T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Form {
    const char* name;
    int width;
};

const Form kForms[] = {{"four lanes", 4}, {"two lanes", 2}};

// Every length up to a few vector steps, and two whole chunks, starting at every offset of the
// values.
template <typename Check>
void forEachStretch(std::size_t size, Check check) {
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64, 128}) {
        for (std::size_t first = 0; first + static_cast<std::size_t>(count) <= size; first += 3) check(first, count);
    }
}

TEST(GainStages, TheStaticCurveMatchesTheOneSampleFormForEveryCurve) {
    const GainComputerParams curves[] = {
        {-18.0, 4.0, 6.0, 40.0},    // the defaults: a soft knee
        {-30.0, 20.0, 0.0, 60.0},   // a sharp knee
        {-6.0, 1.5, 24.0, 3.0},     // a wide knee, a small range
        {-18.0, 4.0, 6.0, 0.0},     // no range
        {-18.0, 1.0, 6.0, 40.0},    // ratio 1: no slope
        {-125.0, 4.0, 12.0, 40.0},  // a knee below the level floor: nothing skips the logarithm
        {-18.0, 4.0, std::numeric_limits<double>::quiet_NaN(), 40.0},
        {-18.0, 4.0, 6.0, 1e9},  // a range no level reaches: the logarithm's last bits show
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<double> exponent(-9.0, 1.0);
    for (const GainComputerParams& p : curves) {
        SCOPED_TRACE(::testing::Message() << "threshold " << p.threshold << " ratio " << p.ratio << " knee " << p.knee
                                          << " range " << p.range);
        const GainCurve curve = makeGainCurve(p);
        const double bound = levelWithoutReduction(p);
        std::vector<double> levels(200);
        for (double& level : levels) level = std::pow(10.0, exponent(random));
        // The edges: silence, the level floor, the bound, unity, values the logarithm hands to the
        // library (one stretch only, so that the others keep the vector steps).
        const double edges[] = {
            0.0, kLevelFloorAmplitude, std::nextafter(kLevelFloorAmplitude, 1.0), 1.0, 5e-324, kInfinity, 1e301};
        for (std::size_t e = 0; e < std::size(edges); ++e) levels[5 * e + 1] = edges[e];
        if (std::isfinite(bound) && bound > 0.0) {
            levels[60] = bound;
            levels[61] = std::nextafter(bound, 1.0);
        }
        std::vector<double> expected(levels.size()), got(levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) expected[i] = gainReductionForLevel(levels[i], bound, curve);
        for (const Form& form : kForms) {
            if (!lanesMayRun(form.width)) continue;
            const LaneWidthLimit limit(form.width);
            SCOPED_TRACE(form.name);
            forEachStretch(levels.size(), [&](std::size_t first, int count) {
                staticGainReductions(levels.data() + first, got.data(), count, bound, curve);
                for (int i = 0; i < count; ++i)
                    ASSERT_TRUE(
                        sameBits(got[static_cast<std::size_t>(i)], expected[first + static_cast<std::size_t>(i)]))
                        << "level " << levels[first + static_cast<std::size_t>(i)] << " gives "
                        << got[static_cast<std::size_t>(i)] << " against "
                        << expected[first + static_cast<std::size_t>(i)];
            });
        }
    }
}

TEST(GainStages, GainsAndTheirApplicationMatchTheOneSampleForms) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> reduction(0.0, 60.0);
    std::uniform_real_distribution<double> signal(-2.0, 2.0);
    std::vector<double> reductions(200), delayed(200);
    for (std::size_t i = 0; i < reductions.size(); ++i) {
        reductions[i] = i % 7 == 0 ? 0.0 : reduction(random);
        delayed[i] = signal(random);
    }
    // -0, a trace, and reductions whose exponent the fast exponential hands to the library.
    reductions[11] = -0.0;
    reductions[12] = 1e-300;
    reductions[150] = 7000.0;
    reductions[151] = kInfinity;
    std::vector<double> expectedGains(reductions.size()), gains(reductions.size());
    for (std::size_t i = 0; i < reductions.size(); ++i) expectedGains[i] = gainReductionToGain(reductions[i]);
    const double mixes[] = {1.0, 0.0, 0.35, 1.5, std::numeric_limits<double>::quiet_NaN()};
    std::vector<float> out(reductions.size());
    for (const Form& form : kForms) {
        if (!lanesMayRun(form.width)) continue;
        const LaneWidthLimit limit(form.width);
        SCOPED_TRACE(form.name);
        forEachStretch(reductions.size(), [&](std::size_t first, int count) {
            reductionGains(reductions.data() + first, gains.data(), count);
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(
                    sameBits(gains[static_cast<std::size_t>(i)], expectedGains[first + static_cast<std::size_t>(i)]))
                    << "reduction " << reductions[first + static_cast<std::size_t>(i)];
        });
        for (const double mix : mixes) {
            SCOPED_TRACE(::testing::Message() << "mix " << mix);
            const double makeup = 1.7, output = 0.6;
            forEachStretch(delayed.size(), [&](std::size_t first, int count) {
                applyReductionGains(delayed.data() + first, expectedGains.data() + first, makeup, mix, output, out.data(),
                           count);
                for (int i = 0; i < count; ++i) {
                    const std::size_t at = first + static_cast<std::size_t>(i);
                    const double dry = delayed[at];
                    const auto expected =
                        static_cast<float>(output * crossfade(dry, dry * (makeup * expectedGains[at]), mix));
                    ASSERT_TRUE(sameBits(out[static_cast<std::size_t>(i)], expected)) << "frame " << at;
                }
            });
        }
    }
}

}  // namespace
}  // namespace VandrelKX
