// SPDX-License-Identifier: GPL-3.0-or-later
// The stages of the broadband chain that have no feedback, run over a stretch of samples at once:
// the static curve with its logarithm, the exponential of the smoothed gain reduction, and the
// gains on the delayed signal. Each gives, sample for sample, exactly what its one-sample form
// gives (same operations in the same order), several samples per vector step: four on a processor
// with AVX2 (chosen when the module loads), two with SSE2 elsewhere. Pure,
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

// The two-lane forms, which run wherever the four-lane ones do not; the tests hold both against the
// one-sample forms.
namespace baseline {
void staticGainReductions(const double* levels, double* reductions, int count, double noReductionBelow,
                          const GainCurve& curve) noexcept;
void reductionGains(const double* reductions, double* gains, int count) noexcept;
void applyReductionGains(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                         double output, float* out, int count) noexcept;
}  // namespace baseline

// Whether the four-lane forms run on this processor.
bool wideGainStages() noexcept;

}  // namespace VandrelKX
