// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/halfband-filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace VandrelKX {
namespace {

std::vector<double> impulseResponse(const HalfbandDesign& design, int length) {
    HalfbandFilter filter(design);
    std::vector<double> h(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        h[static_cast<std::size_t>(n)] = filter.process(n == 0 ? 1.0 : 0.0);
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
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(second.pathA[i], a2[i], 0.005) << i;
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(second.pathB[i], b2[i], 0.005) << i;
}

TEST(HalfbandFilter, MeetsItsStopbandAttenuationAndIsFlatInThePassband) {
    for (double transition : {0.05, 0.1}) {
        const std::vector<double> h = impulseResponse(designHalfband(transition, -80), 8192);
        const double passEdge = 0.25 - transition / 2, stopEdge = 0.25 + transition / 2;
        double worstStop = -300, worstPass = 0;
        for (double f = 0; f <= passEdge; f += passEdge / 200)
            worstPass = std::max(worstPass, std::fabs(responseDb(h, f)));
        for (double f = stopEdge; f <= 0.5; f += (0.5 - stopEdge) / 200)
            worstStop = std::max(worstStop, responseDb(h, f));
        EXPECT_LT(worstStop, -80.0) << transition;
        EXPECT_LT(worstPass, 1e-5) << transition;  // power complementary: ripple ~ 10^(-80/10) / 2
        EXPECT_NEAR(responseDb(h, 0.25), -3.0103, 0.01) << transition;  // half power at a quarter
    }
}

TEST(HalfbandFilter, ClearForgetsEveryState) {
    const HalfbandDesign design = designHalfband(0.05, -80);
    HalfbandFilter used(design), fresh(design);
    for (int n = 0; n < 100; ++n)
        used.process(std::sin(n * 0.4));
    used.clear();
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ(used.process(n % 3), fresh.process(n % 3));
}

}  // namespace
}  // namespace VandrelKX
