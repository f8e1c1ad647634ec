// SPDX-License-Identifier: GPL-3.0-or-later
// The stages of the broadband chain that have no feedback, run over a stretch of samples at once:
// the static curve with its logarithm, the exponential of the smoothed gain reduction, and the
// gains on the delayed signal. Each gives, sample for sample, exactly what its one-sample form
// gives (same operations in the same order), several samples per vector step: four on a processor
// where four lanes may run (dsp/lane-widths.h), two with SSE2 elsewhere. Pure,
// audio-thread safe, no allocation.
#pragma once

#include "dsp/gain-computer.h"

namespace VandrelKX {

// gainReductionForLevel(levels[i], noReductionBelow, curve) for i in [0, count).
void staticGainReductions(const double* levels, double* reductions, int count, double noReductionBelow,
                          const GainCurve& curve) noexcept;

// gainReductionToGain(reductions[i]) for i in [0, count), for reductions that are not negative.
void reductionGains(const double* reductions, double* gains, int count) noexcept;

// The broadband chain's last step for one channel: output * crossfade(dry, dry * (makeup *
// reduction), mix) of each delayed sample, as 32-bit samples.
void applyReductionGains(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                         double output, float* out, int count) noexcept;

}  // namespace VandrelKX
