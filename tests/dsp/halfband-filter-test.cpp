// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/halfband-filter.h"

#include "dsp/lane-widths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

// H(z) = (A(z^2) + z^-1 B(z^2)) / 2 run plainly at the higher rate, section by section: the
// reference the polyphase stage must reproduce.
class PlainHalfband {
public:
    explicit PlainHalfband(const HalfbandDesign& d) : design(d) {}
    double process(double x) {
        double a = x;
        for (std::size_t i = 0; i < design.sectionsA; ++i) a = section(stateA[i], design.pathA[i], a);
        double b = previous;
        for (std::size_t i = 0; i < design.sectionsB; ++i) b = section(stateB[i], design.pathB[i], b);
        previous = x;
        return (a + b) / 2;
    }

private:
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    static double section(State& s, double c, double x) {
        const double y = c * (x - s.y2) + s.x2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
    HalfbandDesign design;
    State stateA[HalfbandDesign::kMaxSectionsPerPath], stateB[HalfbandDesign::kMaxSectionsPerPath];
    double previous = 0;
};

// H's impulse response at the higher rate, from the way up: (even, odd) output pairs of an
// impulse, halved for the gain of 2 of the zero stuffing.
std::vector<double> impulseResponse(const HalfbandDesign& design, int length) {
    HalfbandStage stage(design);
    std::vector<double> h;
    for (int n = 0; n < length / 2; ++n) {
        double even, odd;
        stage.up(n == 0 ? 1.0 : 0.0, even, odd);
        h.push_back(even / 2);
        h.push_back(odd / 2);
    }
    return h;
}

// |H| in dB at f (a fraction of the filter's own rate), by a direct Fourier sum of the impulse response.
double responseDb(const std::vector<double>& h, double f) {
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(n));
    return 20 * std::log10(std::abs(sum));
}

TEST(HalfbandDesign, OrdersAndCoefficientsOfTheTwoOversamplingOctaves) {
    const HalfbandDesign first = designHalfband(0.05, -80);
    EXPECT_EQ(first.order, 13);
    ASSERT_EQ(first.sectionsA, 3u);
    ASSERT_EQ(first.sectionsB, 3u);
    const double a1[] = {0.06, 0.41, 0.77}, b1[] = {0.22, 0.60, 0.92};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(first.pathA[i], a1[i], 0.005) << i;
        EXPECT_NEAR(first.pathB[i], b1[i], 0.005) << i;
    }
    const HalfbandDesign second = designHalfband(0.1, -80);
    EXPECT_EQ(second.order, 11);
    ASSERT_EQ(second.sectionsA, 3u);
    ASSERT_EQ(second.sectionsB, 2u);
    const double a2[] = {0.05, 0.40, 0.86}, b2[] = {0.20, 0.62};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(second.pathA[i], a2[i], 0.005) << i;
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(second.pathB[i], b2[i], 0.005) << i;
}

TEST(HalfbandStage, MeetsItsStopbandAttenuationAndIsFlatInThePassband) {
    for (double transition : {0.05, 0.1}) {
        const std::vector<double> h = impulseResponse(designHalfband(transition, -80), 8192);
        const double passEdge = 0.25 - transition / 2, stopEdge = 0.25 + transition / 2;
        double worstStop = -300, worstPass = 0;
        for (double f = 0; f <= passEdge; f += passEdge / 200)
            worstPass = std::max(worstPass, std::fabs(responseDb(h, f)));
        for (double f = stopEdge; f <= 0.5; f += (0.5 - stopEdge) / 200)
            worstStop = std::max(worstStop, responseDb(h, f));
        EXPECT_LT(worstStop, -80.0) << transition;
        EXPECT_LT(worstPass, 1e-5) << transition;                       // power complementary: ripple ~ 10^(-80/10) / 2
        EXPECT_NEAR(responseDb(h, 0.25), -3.0103, 0.01) << transition;  // half power at a quarter
    }
}

TEST(HalfbandStage, UpAndDownMatchTheFilterRunAtTheHigherRate) {
    // Up: zero stuffing with a gain of 2, then H(z). Down: H(z), then every second sample kept.
    for (double transition : {0.05, 0.1}) {
        const HalfbandDesign design = designHalfband(transition, -80);
        HalfbandStage stage(design);
        PlainHalfband plainUp(design), plainDown(design);
        for (int n = 0; n < 3000; ++n) {
            const double x = std::sin(0.37 * n) + 0.3 * std::cos(2.1 * n) + (n == 17 ? 2.0 : 0.0);
            double even, odd;
            stage.up(x, even, odd);
            ASSERT_NEAR(even, plainUp.process(2 * x), 1e-13) << n;
            ASSERT_NEAR(odd, plainUp.process(0.0), 1e-13) << n;
            const double e = std::sin(0.11 * n), o = std::cos(0.53 * n);
            plainDown.process(e);
            ASSERT_NEAR(stage.down(e, o), plainDown.process(o), 1e-13) << n;
        }
    }
}

// The two-lane stage the Character stage runs does each lane's arithmetic of the one-channel stage.
TEST(StereoHalfbandStage, EachLaneIsTheOneChannelStageBitForBit) {
    for (double transition : {0.05, 0.1}) {
        const HalfbandDesign design = designHalfband(transition, -80.0);
        HalfbandStage left(design), right(design);
        StereoHalfbandStage stereo(design);
        std::mt19937 random(9);
        std::uniform_real_distribution<double> sample(-1.0, 1.0);
        for (int n = 0; n < 5000; ++n) {
            // Quiet stretches drive the states into the flushed range.
            const double scale = n % 1000 < 500 ? 1.0 : 1e-28;
            const double l = scale * sample(random), r = scale * sample(random);
            double evenL, oddL, evenR, oddR;
            left.up(l, evenL, oddL);
            right.up(r, evenR, oddR);
            StereoSample even, odd;
            stereo.up(StereoSample{l, r}, even, odd);
            ASSERT_EQ(even[0], evenL) << n;
            ASSERT_EQ(odd[1], oddR) << n;
            ASSERT_EQ(even[1], evenR) << n;
            ASSERT_EQ(odd[0], oddL) << n;
            const double downL = left.down(evenL, oddL), downR = right.down(evenR, oddR);
            const StereoSample down = stereo.down(even, odd);
            ASSERT_EQ(down[0], downL) << n;
            ASSERT_EQ(down[1], downR) << n;
        }
    }
}

// The block forms the oversampler runs, with the chains side by side in four lanes (where the
// processor has AVX) and without, against the sample forms bit for bit: both designs (3 + 3 and
// 3 + 2 sections), blocks of varying length and quiet stretches in the flushed range.
TEST(StereoHalfbandStage, BlockFormsAreTheSampleFormsBitForBit) {
    const auto same = [](StereoSample a, StereoSample b) {
        return std::bit_cast<std::uint64_t>(a[0]) == std::bit_cast<std::uint64_t>(b[0]) &&
               std::bit_cast<std::uint64_t>(a[1]) == std::bit_cast<std::uint64_t>(b[1]);
    };
    for (const int width : {2, 4}) {
        if (!lanesMayRun(width)) continue;
        const LaneWidthLimit limit(width);
        const bool wide = width == 4;
        for (double transition : {0.05, 0.1}) {
            const HalfbandDesign design = designHalfband(transition, -80.0);
            StereoHalfbandStage bySample(design), byBlock(design);
            std::mt19937 random(5);
            std::uniform_real_distribution<double> sample(-1.0, 1.0);
            std::uniform_int_distribution<int> length(0, 70);
            for (int block = 0; block < 200; ++block) {
                const int n = length(random);
                const double scale = block % 40 < 20 ? 1.0 : 1e-28;
                std::vector<StereoSample> in(static_cast<std::size_t>(n)), up(2 * in.size()), down(in.size());
                std::vector<StereoSample> expectedUp(up.size()), expectedDown(in.size());
                for (StereoSample& x : in) x = StereoSample{scale * sample(random), scale * sample(random)};
                // The way down takes something other than what came up, so that its states differ.
                std::vector<StereoSample> toDown(up.size());
                for (StereoSample& x : toDown) x = StereoSample{scale * sample(random), scale * sample(random)};
                for (int k = 0; k < n; ++k) {
                    bySample.up(in[k], expectedUp[2 * k], expectedUp[2 * k + 1]);
                    expectedDown[k] = bySample.down(toDown[2 * k], toDown[2 * k + 1]);
                }
                byBlock.upBlock(in.data(), up.data(), n);
                byBlock.downBlock(toDown.data(), down.data(), n);
                for (int k = 0; k < 2 * n; ++k)
                    ASSERT_TRUE(same(up[k], expectedUp[k])) << "wide " << wide << " block " << block << " up " << k;
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE(same(down[k], expectedDown[k]))
                        << "wide " << wide << " block " << block << " down " << k;
            }
        }
    }
}

TEST(HalfbandStage, ClearForgetsEveryState) {
    const HalfbandDesign design = designHalfband(0.05, -80);
    HalfbandStage used(design), fresh(design);
    double a, b, c, d;
    for (int n = 0; n < 100; ++n) {
        used.up(std::sin(n * 0.4), a, b);
        used.down(a, b);
    }
    used.clear();
    for (int n = 0; n < 50; ++n) {
        used.up(n % 3, a, b);
        fresh.up(n % 3, c, d);
        ASSERT_EQ(a, c);
        ASSERT_EQ(b, d);
        ASSERT_EQ(used.down(a, b), fresh.down(c, d));
    }
}

}  // namespace
}  // namespace VandrelKX
