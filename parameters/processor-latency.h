// SPDX-License-Identifier: GPL-3.0-or-later
// The latency the processor reports to the host, from its parameter block and sample rate alone (not
// from the settings the engine runs with), so the host can ask at any time; and which parameter
// changes move it, for the controller's restart rule. Any thread; reads the block's atomics,
// allocates nothing.
#pragma once

#include "parameters/parameter-block.h"

#include <array>

namespace VandrelKX {

// Exactly the parameters whose values enter processorLatencySamples.
inline constexpr std::array<ParameterId, 6> kLatencyParameterIds = {
    ids::lookahead, ids::character, ids::spectral, ids::spectralQuality, ids::multiband, ids::multibandPhase,
};

// Lookahead, plus the Character latency when Character is on, the Spectral FFT size when Spectral is
// on and the linear-phase crossover delay when Multiband runs with linear phase. The slots are read
// as the settings conversion reads them, and the delays are the DSP stages' own.
int processorLatencySamples(const ParameterBlock& block, double sampleRate) noexcept;

// Whether a change of the parameter from one normalized value to another can move that latency: for
// a parameter of kLatencyParameterIds, a switch that crosses 0.5, a list that changes its entry, or a
// range value that changes at all (a NaN on either side counts as no change).
bool changesLatency(ParameterId id, double before, double after) noexcept;

}  // namespace VandrelKX
