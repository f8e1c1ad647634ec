// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/processor-latency.h"

#include "dsp/dsp-engine.h"
#include "dsp/lookahead-delay.h"
#include "dsp/stage-latencies.h"

namespace VandrelKX {

int processorLatencySamples(const ParameterBlock& block, double sampleRate) noexcept {
    auto p = [&](ParameterId id) { return clampNormalized(static_cast<double>(block.slotValue(paramSlotIndex(id)))); };
    auto on = [&](ParameterId id) { return block.slotValue(paramSlotIndex(id)) >= 0.5f; };

    // The lookahead slot's plain value is 10 ms times p; the maximum is the engine's.
    int latency = lookaheadSamples(sampleRate, 10.0 * p(ids::lookahead), kMaxLookaheadMs);
    if (on(ids::character)) latency += kCharacterLatencySamples;
    if (on(ids::spectral)) latency += spectralFftSize(listIndexOf(p(ids::spectralQuality), 4), sampleRate);
    if (on(ids::multiband) && listIndexOf(p(ids::multibandPhase), 2) == kMultibandLinear)
        latency += linearPhaseLatency(sampleRate);
    return latency;
}

}  // namespace VandrelKX
