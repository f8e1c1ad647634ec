// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/processor-latency.h"

#include "dsp/dsp-engine.h"
#include "dsp/lookahead-delay.h"
#include "dsp/stage-latencies.h"

#include <algorithm>

namespace VandrelKX {

// Sums the delays of the stages that are switched on, and tells whether one parameter's change can
// move that sum. A parameter that newly enters the sum must also join kLatencyParameterIds, or
// changesLatency answers false for it.
int processorLatencySamples(const ParameterBlock& block, double sampleRate) noexcept {
    const SlotReader read(block);
    int latency = lookaheadSamples(sampleRate, read.plain(ids::lookahead), kMaxLookaheadMs);
    if (read.on(ids::character)) latency += kCharacterLatencySamples;
    if (read.on(ids::spectral)) latency += spectralFftSize(read.index(ids::spectralQuality), sampleRate);
    if (read.on(ids::multiband) && read.index(ids::multibandPhase) == kMultibandLinear)
        latency += linearPhaseLatency(sampleRate);
    return latency;
}

bool changesLatency(ParameterId id, double before, double after) noexcept {
    if (std::find(kLatencyParameterIds.begin(), kLatencyParameterIds.end(), id) == kLatencyParameterIds.end())
        return false;
    // Needs no null check: each id that got past the search above is in the catalogue.
    const ParameterDescription& parameter = *findParameter(id);
    switch (parameter.kind) {
    case ParameterKind::toggle: return toggleIsOn(before) != toggleIsOn(after);
    case ParameterKind::list:
        // With three entries, 0.40 and 0.60 both select entry 1 (floor of 1.2 and of 1.8), so that
        // move changes nothing.
        return listIndexOf(before, parameter.entryCount()) != listIndexOf(after, parameter.entryCount());
    case ParameterKind::range: return before != after && before == before && after == after;
    }
    return false;
}

}  // namespace VandrelKX
