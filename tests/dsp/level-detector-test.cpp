// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VandrelKX {
namespace {

LevelDetector detectorFor(int style, double rate = 48000) {
    LevelDetector d;
    d.prepare(rate);
    d.setStyle(style);
    return d;
}

TEST(LevelDetector, SilenceReadsAsTheFloor) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        LevelDetector d = detectorFor(style);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(d.process(0.0), -120.0);
        EXPECT_EQ(d.meanSquare, 0.0);
    }
}

TEST(LevelDetector, FirstSampleFromAClearedStateMixesPeakAndRmsByStyle) {
    // After one step the mean square is (1 - c) x^2 with c = exp(-1 / window samples).
    const auto expected = [](double peakWeight, double windowSamples, double x) {
        const double rms = std::sqrt((1 - std::exp(-1 / windowSamples)) * x * x);
        return 20 * std::log10(peakWeight * x + (1 - peakWeight) * rms * std::sqrt(2.0));
    };
    struct Case {
        int style;
        double dB;
    };
    const Case cases[] = {
        {kStyleClean, 20 * std::log10(0.5)},
        {kStylePunch, 20 * std::log10(0.5)},
        {kStyleClassic, expected(0.5, 480, 0.5)},
        {kStyleOpto, expected(0.25, 1200, 0.5)},
        {17, 20 * std::log10(0.5)},
    };
    for (const Case& c : cases) {
        LevelDetector d = detectorFor(c.style);
        EXPECT_NEAR(d.process(-0.5), c.dB, 1e-9) << "style " << c.style;
    }
    EXPECT_NEAR(detectorFor(kStyleClassic).process(0.5), -11.50, 0.01);
}

TEST(LevelDetector, MeanSquareHasTheStylesWindowAsTimeConstant) {
    struct Case {
        int style;
        double windowMs;
        double rate;
    };
    for (const Case& c : {Case{kStyleClassic, 10, 48000}, Case{kStyleOpto, 25, 48000}, Case{kStyleOpto, 25, 96000},
                          Case{kStyleClean, 10, 44100}}) {
        LevelDetector d = detectorFor(c.style, c.rate);
        const int n = static_cast<int>(std::lround(c.windowMs * 0.001 * c.rate));
        for (int i = 0; i < n; ++i) d.process(1.0);
        EXPECT_NEAR(d.meanSquare, 1 - std::exp(-1.0), 1e-3) << "style " << c.style;
    }
}

TEST(LevelDetector, SteadySineReadsNearItsPeakInTheRmsStyles) {
    for (int style : {kStyleClassic, kStyleOpto}) {
        LevelDetector d = detectorFor(style);
        double sumMeanSquare = 0;
        const int n = 48000;
        for (int i = 0; i < 2 * n; ++i) {
            d.process(0.5 * std::sin(2 * 3.141592653589793 * 1000 * i / 48000.0));
            if (i >= n) sumMeanSquare += d.meanSquare;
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
        EXPECT_EQ(d.meanSquare, 0.0);
        d.process(1.0);
        const double before = d.meanSquare;
        d.process(inf);
        EXPECT_TRUE(std::isfinite(d.meanSquare));
        EXPECT_LT(d.meanSquare, before);
    }
}

TEST(LevelDetector, InvalidRateCountsAs48k) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        LevelDetector d = detectorFor(kStyleOpto, bad);
        EXPECT_EQ(d.sampleRate, 48000.0);
        EXPECT_DOUBLE_EQ(d.msCoefficient, std::exp(-1.0 / 1200));
    }
}

}  // namespace
}  // namespace VandrelKX
