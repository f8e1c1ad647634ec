// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/style-envelope.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {

void StyleEnvelope::prepare(double newRate) noexcept {
    rate = sanitizeSampleRate(newRate);
    updateCoefficients();
    history.fill(0.0);
}

namespace {

// "Punch" lets transients pass for 5 ms before its gain reduction follows.
constexpr double kPunchDelaySeconds = 0.005;

// The weight of the fast envelope in "Classic".
constexpr double kClassicBlend = 0.5120777299164172;

}  // namespace

void StyleEnvelope::updateCoefficients() noexcept {
    coefficients.attack = onePoleCoefficient(attackMs, rate);
    coefficients.optoRise = rate > 0.0 ? std::exp(-1.0 / rate) : 0.0;
    // Limited before rounding: at an enormous rate the product does not fit a long, and lround of
    // it would give an unspecified value instead of the longest delay the history holds.
    const double delay = std::clamp(kPunchDelaySeconds * rate, 0.0, static_cast<double>(kHistoryMask));
    ring.punchDelay = static_cast<int>(std::lround(delay));
    coefficients.classicBlend = kClassicBlend;
    coefficients.classicRest = 1.0 - kClassicBlend;
    updateReleaseCoefficients();
}

void StyleEnvelope::updateReleaseCoefficients() noexcept {
    coefficients.release = onePoleCoefficient(releaseMs, rate);
    coefficients.classicFastRelease = onePoleCoefficient(0.3 * releaseMs, rate);
    coefficients.classicSlowRelease = onePoleCoefficient(3.0 * releaseMs, rate);
    coefficients.optoFall = onePoleCoefficient(6.0 * releaseMs, rate);
    coefficients.punchRelease = onePoleCoefficient(0.5 * releaseMs, rate);
}

void StyleEnvelope::setAttack(double ms) noexcept {
    attackMs = ms > 0.0 ? ms : 0.0;
    coefficients.attack = onePoleCoefficient(attackMs, rate);
}

void StyleEnvelope::setRelease(double ms) noexcept {
    releaseMs = ms > 0.0 ? ms : 0.0;
    updateReleaseCoefficients();
}

void StyleEnvelope::setStyle(int newStyle) noexcept {
    if (newStyle == envelopeStyle) return;
    // Carrying the last output over keeps the gain reduction from jumping; "Opto" rebuilds its slow
    // envelope from nothing.
    state.env1 = state.output;
    state.env2 = newStyle == kStyleOpto ? 0.0 : state.output;
    envelopeStyle = newStyle;
}

void StyleEnvelope::reset() noexcept {
    state = EnvelopeState<double>{};
    history.fill(0.0);
    ring.writeIndex = 0;
}

}  // namespace VandrelKX
