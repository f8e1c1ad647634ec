// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/processor-latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace VandrelKX {
namespace {

TEST(ProcessorLatency, SumsLookaheadAndTheStagesThatAreOn) {
    struct Case {
        const char* what;
        std::vector<std::pair<ParameterId, double>> values;
        double sampleRate;
        int latency;
    };
    // Expected sums: lookahead ms x rate / 1000, plus 4 for Character, the FFT size for Spectral
    // (1024 for "Normal" at 48 kHz) and 2560 x rate class - 1 for linear-phase Multiband.
    const Case cases[] = {
        {"defaults", {}, 48000, 0},
        {"full lookahead", {{ids::lookahead, 1.0}}, 48000, 480},
        {"half lookahead at 44.1 kHz", {{ids::lookahead, 0.5}}, 44100, 221},
        {"character, either routing",
         {{ids::lookahead, 1.0}, {ids::character, 1.0}, {ids::characterRouting, 0.0}},
         48000,
         484},
        {"character switch edge", {{ids::character, 0.4999}}, 48000, 0},
        {"spectral normal", {{ids::spectral, 1.0}}, 48000, 1024},
        {"spectral max at 96 kHz", {{ids::spectral, 0.5}, {ids::spectralQuality, 1.0}}, 96000, 8192},
        {"spectral quality just below fine", {{ids::spectral, 1.0}, {ids::spectralQuality, 0.4999}}, 48000, 1024},
        {"spectral quality fine", {{ids::spectral, 1.0}, {ids::spectralQuality, 0.5}}, 48000, 2048},
        {"multiband minimum phase", {{ids::multiband, 1.0}}, 48000, 0},
        {"multiband phase just below linear", {{ids::multiband, 1.0}, {ids::multibandPhase, 0.4999}}, 48000, 0},
        {"multiband linear phase", {{ids::multiband, 1.0}, {ids::multibandPhase, 0.5}}, 48000, 2559},
        {"linear phase while multiband is off", {{ids::multibandPhase, 1.0}}, 48000, 0},
        {"everything at 192 kHz",
         {{ids::lookahead, 1.0},
          {ids::character, 1.0},
          {ids::spectral, 1.0},
          {ids::multiband, 1.0},
          {ids::multibandPhase, 1.0}},
         192000,
         1920 + 4 + 4096 + 10239},
        {"invalid rate counts as 48 kHz for the lookahead", {{ids::lookahead, 1.0}}, 0, 480},
    };
    for (const Case& c : cases) {
        ParameterBlock block;
        for (const auto& [id, value] : c.values) block.setNormalizedParam(id, value);
        EXPECT_EQ(processorLatencySamples(block, c.sampleRate), c.latency) << c.what;
    }
}

// The controller's restart rule and the reported latency come from one list: with every stage on
// (so that each of those parameters matters), a change of any of the 95 parameters that moves the
// latency is one changesLatency reports, and for switches and lists only such changes are.
TEST(ProcessorLatency, ChangesLatencyNamesExactlyTheChangesThatMoveIt) {
    const std::pair<double, double> changes[] = {
        {0.0, 1.0}, {1.0, 0.0}, {0.2, 0.3}, {0.49, 0.51}, {0.24, 0.26}, {0.74, 0.76}, {0.6, 0.6},
    };
    auto latencyWith = [](ParameterId id, double value) {
        ParameterBlock block;
        for (ParameterId on : {ids::character, ids::spectral, ids::multiband, ids::multibandPhase})
            block.setNormalizedParam(on, 1.0);
        block.setNormalizedParam(ids::lookahead, 0.5);
        block.setNormalizedParam(id, value);
        return processorLatencySamples(block, 48000.0);
    };
    for (ParameterId id : hostParameterIds) {
        const bool listed =
            std::find(kLatencyParameterIds.begin(), kLatencyParameterIds.end(), id) != kLatencyParameterIds.end();
        for (const auto& [before, after] : changes) {
            const bool moved = latencyWith(id, before) != latencyWith(id, after);
            const bool reported = changesLatency(id, before, after);
            if (moved) {
                EXPECT_TRUE(reported) << id << ": " << before << " to " << after;
            }
            if (!listed) {
                EXPECT_FALSE(reported) << id;
            }
            if (findParameter(id)->kind != ParameterKind::range) {
                EXPECT_EQ(reported, moved) << id << ": " << before << " to " << after;
            }
        }
    }
    // A NaN on either side of a lookahead change counts as no change.
    EXPECT_FALSE(changesLatency(ids::lookahead, std::nan(""), 0.5));
    EXPECT_FALSE(changesLatency(ids::lookahead, 0.5, std::nan("")));
}

}  // namespace
}  // namespace VandrelKX
