// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/stage-latencies.h"

#include <gtest/gtest.h>

#include <limits>

namespace VandrelKX {
namespace {

// Checks two size rules against tables. The FFT size is 512, doubled once per quality step with
// quality clamped to 0 to 3, then doubled again at 64000 and at 128000: quality 3 at 192000 gives
// 512 x 8 x 4 = 16384. Zero, negative and NaN rates count as the lowest class.
TEST(StageLatencies, SpectralFftSizeByQualityAndRateClass) {
    struct Case {
        int quality;
        double sampleRate;
        int size;
    };
    const Case cases[] = {
        {0, 44100, 512},
        {1, 48000, 1024},
        {2, 48000, 2048},
        {3, 48000, 4096},
        {3, 96000, 8192},
        {0, 192000, 2048},
        {3, 192000, 16384},
        {1, 63999, 1024},
        {1, 64000, 2048},
        {1, 127999.9, 2048},
        {1, 128000, 4096},
        {7, 48000, 4096},
        {-1, 48000, 512},
        {std::numeric_limits<int>::min(), 48000, 512},
        {1, 0, 1024},
        {1, -96000, 1024},
        {1, std::numeric_limits<double>::quiet_NaN(), 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spectralFftSize(c.quality, c.sampleRate), c.size) << c.quality << " at " << c.sampleRate;
}

// The latency is 2560 times 1, 2 or 4, less one, with the same rate limits: 96000 gives 2 x 2560 -
// 1 = 5119.
TEST(StageLatencies, LinearPhaseLatencyByRateClass) {
    const std::pair<double, int> cases[] = {
        {44100, 2559},   {48000, 2559},   {63999, 2559}, {64000, 5119}, {96000, 5119},
        {128000, 10239}, {192000, 10239}, {0, 2559},     {-1, 2559},
    };
    for (const auto& [rate, latency] : cases) EXPECT_EQ(linearPhaseLatency(rate), latency) << rate;
}

}  // namespace
}  // namespace VandrelKX
