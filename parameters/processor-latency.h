// SPDX-License-Identifier: GPL-3.0-or-later
// The latency the processor reports to the host, from its parameter block and sample rate alone (not
// from the settings the engine runs with), so the host can ask at any time. Any thread; reads the
// block's atomics, allocates nothing.
#pragma once

#include "parameters/parameter-block.h"

namespace VandrelKX {

// Lookahead, plus the Character latency when Character is on, the Spectral FFT size when Spectral is
// on and the linear-phase crossover delay when Multiband runs with linear phase.
int processorLatencySamples(const ParameterBlock& block, double sampleRate) noexcept;

}  // namespace VandrelKX
