// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <limits>

namespace VandrelKX {
namespace {

// Builds a new detector on every call, so no state carries from one test case to the next. The
// default rate is what the window lengths of 480 and 1200 samples below rest on: 10 ms and 25 ms
// at 48 kHz.
LevelDetector detectorFor(int style, double rate = 48000) {
    LevelDetector d;
    d.prepare(rate);
    d.setStyle(style);
    return d;
}

TEST(LevelDetector, SilenceReadsAsTheFloor) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        LevelDetector d = detectorFor(style);
        // The logarithm of zero would be minus infinity, so the level has to stop at exactly -120
        // dB, and it must stay there over repeated samples in all four styles.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(d.process(0.0), -120.0);
        EXPECT_EQ(d.meanSquare(), 0.0);
    }
}

TEST(LevelDetector, FirstSampleFromAClearedStateMixesPeakAndRmsByStyle) {
    // After one step the mean square is (1 - c) x^2 with c = exp(-1 / window samples).
    const auto expected = [](double peakWeight, double windowSamples, double x) {
        // Worked for a window of 480 samples and x = 0.5: 1 - c is about 0.00208, the RMS about
        // 0.0228, and 0.0323 once scaled by sqrt 2. Half of that plus half the peak is 0.2661, or
        // -11.50 dB.
        const double rms = std::sqrt((1 - std::exp(-1 / windowSamples)) * x * x);
        return 20 * std::log10(peakWeight * x + (1 - peakWeight) * rms * std::sqrt(2.0));
    };
    struct Case {
        int style;
        double dB;
    };
    // Clean and Punch expect the peak alone, -6.02 dB. Style 17 matches none of the named styles
    // and must read like Clean.
    const Case cases[] = {
        {kStyleClean, 20 * std::log10(0.5)},
        {kStylePunch, 20 * std::log10(0.5)},
        {kStyleClassic, expected(0.5, 480, 0.5)},
        {kStyleOpto, expected(0.25, 1200, 0.5)},
        {17, 20 * std::log10(0.5)},
    };
    for (const Case& c : cases) {
        LevelDetector d = detectorFor(c.style);
        // The input is negative while the expected level is worked out from +0.5, so this also
        // holds the detector to the sample's magnitude.
        EXPECT_NEAR(d.process(-0.5), c.dB, 1e-9) << "style " << c.style;
    }
    // A plain number, independent of the formula in the lambda, so an error shared by that formula
    // and the detector would still show.
    EXPECT_NEAR(detectorFor(kStyleClassic).process(0.5), -11.50, 0.01);
}

TEST(LevelDetector, MeanSquareHasTheStylesWindowAsTimeConstant) {
    struct Case {
        int style;
        double windowMs;
        double rate;
    };
    // Clean takes its level from the peak alone, yet its mean square still has to run, with a 10
    // ms window.
    for (const Case& c : {Case{kStyleClassic, 10, 48000}, Case{kStyleOpto, 25, 48000}, Case{kStyleOpto, 25, 96000},
                          Case{kStyleClean, 10, 44100}}) {
        LevelDetector d = detectorFor(c.style, c.rate);
        const int n = static_cast<int>(std::lround(c.windowMs * 0.001 * c.rate));
        for (int i = 0; i < n; ++i) d.process(1.0);
        // After n steps of a unit input the mean square is 1 - c^n. With c = exp(-1 / n) that is 1
        // - 1/e, about 0.632, whatever the rate: n is 480 at 10 ms and 48 kHz, 2400 at 25 ms and
        // 96 kHz.
        EXPECT_NEAR(d.meanSquare(), 1 - std::exp(-1.0), 1e-3) << "style " << c.style;
    }
}

TEST(LevelDetector, SteadySineReadsNearItsPeakInTheRmsStyles) {
    for (int style : {kStyleClassic, kStyleOpto}) {
        LevelDetector d = detectorFor(style);
        double sumMeanSquare = 0;
        const int n = 48000;
        for (int i = 0; i < 2 * n; ++i) {
            d.process(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
            // The first second is left out so that the window, 25 ms at most, has settled. The
            // second one spans 1000 whole periods of 48 samples, so the ripple averages out and
            // leaves 0.125, the mean square of a sine with peak 0.5.
            if (i >= n) sumMeanSquare += d.meanSquare();
        }
        // The RMS term alone, scaled by sqrt 2, reads the peak of 0.5.
        EXPECT_NEAR(std::sqrt(sumMeanSquare / n) * std::sqrt(2.0), 0.5, 1e-3) << style;
    }
}

TEST(LevelDetector, NonFiniteSamplesCountAsSilence) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int style : {kStyleClean, kStyleOpto}) {
        LevelDetector d = detectorFor(style);
        EXPECT_EQ(d.process(nan), -120.0);
        EXPECT_EQ(d.process(-inf), -120.0);
        EXPECT_EQ(d.meanSquare(), 0.0);
        d.process(1.0);
        // A NaN or infinity that entered the running mean would stay in it. Counted as silence,
        // the sample just lets the mean decay, hence a finite value strictly below this one.
        const double before = d.meanSquare();
        d.process(inf);
        EXPECT_TRUE(std::isfinite(d.meanSquare()));
        EXPECT_LT(d.meanSquare(), before);
    }
}

// The engine and the bands skip the logarithm for levels at or below this bound, so no level there
// may get a reduction from the exact path; and the bound must not give up the skip needlessly.
TEST(LevelWithoutReduction, NoLevelAtOrBelowTheBoundIsReducedByTheCurve) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        GainComputerParams p;
        double expectedBound;  // 0: a finite bound just below the knee's start
    } cases[] = {
        {"defaults", {-18.0, 4.0, 6.0, 40.0}, 0.0},
        {"hard knee", {-40.0, 2.0, 0.0, 40.0}, 0.0},
        {"knee starting at the floor", {-117.0, 4.0, 6.0, 40.0}, 0.0},
        {"knee starting below the floor", {-118.0, 4.0, 6.0, 40.0}, -1.0},
        {"ratio 1", {-18.0, 1.0, 6.0, 40.0}, kInf},
        {"range 0", {-18.0, 4.0, 6.0, 0.0}, kInf},
        {"ratio not a number", {-18.0, kNaN, 6.0, 40.0}, kInf},
        {"threshold not a number", {kNaN, 4.0, 6.0, 40.0}, -1.0},
        {"threshold infinite", {kInf, 4.0, 6.0, 40.0}, kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double bound = levelWithoutReduction(c.p);
        // Zero can serve as the marker because none of the fixed bounds is zero. A bound of -1
        // lies below every level and so turns the skip off; an infinite one means that nothing is
        // ever reduced.
        if (c.expectedBound != 0.0) {
            EXPECT_EQ(bound, c.expectedBound);
        } else {
            // For the defaults the knee starts at -18 - 3 = -21 dB, a level of about 0.0891. The
            // bound has to lie strictly below that, but by less than one part in 10^8.
            const double kneeStart = std::pow(10.0, (c.p.threshold - c.p.knee / 2) / 20);
            EXPECT_LT(bound, kneeStart);
            EXPECT_GT(bound, kneeStart * (1 - 1e-8));
        }
        const GainCurve curve = makeGainCurve(c.p);
        for (double level : {bound, bound * 0.999, 1e-7, 0.0}) {
            // Drops the probes that the bound doesn't cover. With a bound of -1 none remain; with
            // an infinite one only 1e-7 and 0 do.
            if (!(level >= 0.0 && level <= bound) || std::isinf(level)) continue;
            EXPECT_EQ(curveGainReduction(levelToDb(level), curve), 0.0) << level;
        }
        // Above the bound the shortcut gives the curve's own answer.
        for (double level : {0.001, 0.1, 1.0}) {
            const double exact = curveGainReduction(levelToDb(level), curve);
            const double shortcut = gainReductionForLevel(level, bound, curve);
            // NaN compares unequal even to itself, so these cases need their own check: either the
            // level falls under the skip or the shortcut yields NaN too.
            if (std::isnan(exact))
                EXPECT_TRUE(level <= bound || std::isnan(shortcut)) << level;
            else
                EXPECT_EQ(shortcut, exact) << level;
        }
    }
}

TEST(LevelDetector, InvalidRateCountsAs48k) {
    // NaN fails every ordered comparison, so a test for rates at or below zero would not catch it.
    // It stands here as a case of its own.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        LevelDetector d = detectorFor(kStyleOpto, bad);
        EXPECT_EQ(d.sampleRate(), 48000.0);
        EXPECT_DOUBLE_EQ(d.meanSquareCoefficient(), std::exp(-1.0 / 1200));
    }
}

}  // namespace
}  // namespace VandrelKX
