// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dsp-primitives.h"

#include <numbers>

namespace VandrelKX {

// Low-pass, high-pass and all-pass sections at one frequency share the same poles, so only the
// feedforward coefficients depend on the kind.
BiquadCoefficients designBiquad(BiquadKind kind, double frequencyHz, double sampleRate) noexcept {
    double f = frequencyHz;
    // Written as a negated comparison so that NaN takes the upper limit.
    if (!(f <= 0.49 * sampleRate))
        f = 0.49 * sampleRate;
    else if (f < 1.0)
        f = 1.0;
    const double omega = 2.0 * std::numbers::pi * f / sampleRate;
    const double cosOmega = std::cos(omega);
    // sin(omega) / (2Q) with Q = 1/sqrt 2.
    const double alpha = std::sin(omega) * 0.7071067811865475;
    const double a0 = 1.0 + alpha;

    BiquadCoefficients c;
    switch (kind) {
    case BiquadKind::lowPass:
        // At a quarter of the rate cosOmega is 0 and a0 is 1.7071, so b0 = b2 = 0.2929 and b1 =
        // 0.5858.
        c.b0 = c.b2 = (1.0 - cosOmega) / 2.0 / a0;
        c.b1 = (1.0 - cosOmega) / a0;
        break;
    case BiquadKind::highPass:
        c.b0 = c.b2 = (1.0 + cosOmega) / 2.0 / a0;
        c.b1 = -(1.0 + cosOmega) / a0;
        break;
    case BiquadKind::allPass:
        // The feedback coefficients in reverse order, which keeps the gain at 1 for every
        // frequency and turns only the phase.
        c.b0 = (1.0 - alpha) / a0;
        c.b1 = -2.0 * cosOmega / a0;
        c.b2 = (1.0 + alpha) / a0;
        break;
    }
    // Stored with the sign that biquadStep subtracts.
    c.a1 = -2.0 * cosOmega / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

}  // namespace VandrelKX
