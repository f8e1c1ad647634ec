// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/style-envelope.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {

void StyleEnvelope::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    updateCoefficients();
    history.fill(0.0);
}

namespace {

// "Punch" lets transients pass for 5 ms before its gain reduction follows.
constexpr double kPunchDelaySeconds = 0.005;

}  // namespace

void StyleEnvelope::updateCoefficients() noexcept {
    attackCoefficient = onePoleCoefficient(attackMs, sampleRate);
    optoRiseCoefficient = sampleRate > 0.0 ? std::exp(-1.0 / sampleRate) : 0.0;
    // Limited before rounding: at an enormous rate the product does not fit a long, and lround of
    // it would give an unspecified value instead of the longest delay the history holds.
    const double delay = std::clamp(kPunchDelaySeconds * sampleRate, 0.0, static_cast<double>(kHistoryMask));
    punchDelay = static_cast<int>(std::lround(delay));
    classicBlend = 0.5120777299164172;
    updateReleaseCoefficients();
}

void StyleEnvelope::updateReleaseCoefficients() noexcept {
    releaseCoefficient = onePoleCoefficient(releaseMs, sampleRate);
    classicFastRelease = onePoleCoefficient(0.3 * releaseMs, sampleRate);
    classicSlowRelease = onePoleCoefficient(3.0 * releaseMs, sampleRate);
    optoFallCoefficient = onePoleCoefficient(6.0 * releaseMs, sampleRate);
    punchRelease = onePoleCoefficient(0.5 * releaseMs, sampleRate);
}

void StyleEnvelope::setAttack(double ms) noexcept {
    attackMs = ms > 0.0 ? ms : 0.0;
    attackCoefficient = onePoleCoefficient(attackMs, sampleRate);
}

void StyleEnvelope::setRelease(double ms) noexcept {
    releaseMs = ms > 0.0 ? ms : 0.0;
    updateReleaseCoefficients();
}

void StyleEnvelope::setStyle(int newStyle) noexcept {
    if (newStyle == style) return;
    // Carrying the last output over keeps the gain reduction from jumping; "Opto" rebuilds its slow
    // envelope from nothing.
    env1 = output;
    env2 = newStyle == kStyleOpto ? 0.0 : output;
    style = newStyle;
}

void StyleEnvelope::reset() noexcept {
    env1 = env2 = output = 0.0;
    history.fill(0.0);
    writeIndex = 0;
}

}  // namespace VandrelKX
