// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/sidechain-filter.h"

#include <algorithm>
#include <numbers>

namespace VandrelKX {

void SidechainFilter::design() noexcept {
    if (filterType != kSidechainHighPass && filterType != kSidechainLowPass) {
        section = BiquadCoefficients{};
        return;
    }
    // Written so that a NaN frequency designs at the lower limit rather than filling the section with NaN.
    double f = frequency > 10.0 ? frequency : 10.0;
    f = std::min(f, 0.45 * rate);
    const double omega = 2.0 * std::numbers::pi * f / rate;
    const double cosOmega = std::cos(omega);
    const double alpha = std::sin(omega) * 0.7071067811865475;
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    if (filterType == kSidechainHighPass) {
        c.b0 = c.b2 = (1.0 + cosOmega) / 2.0 / a0;
        c.b1 = -(1.0 + cosOmega) / a0;
    } else {
        c.b0 = c.b2 = (1.0 - cosOmega) / 2.0 / a0;
        c.b1 = (1.0 - cosOmega) / a0;
    }
    c.a1 = -2.0 * cosOmega / a0;
    c.a2 = (1.0 - alpha) / a0;
    section = c;
}

void SidechainFilter::setType(int value) noexcept {
    const int newType = (value == kSidechainHighPass || value == kSidechainLowPass) ? value : kSidechainFilterOff;
    if (newType == filterType) return;
    filterType = newType;
    design();
    reset();
}

void SidechainFilter::setFrequency(double hz) noexcept {
    if (hz == frequency) return;
    frequency = hz;
    design();
}

void SidechainFilter::prepare(double newRate) noexcept {
    // An infinite rate would collapse the design to a degenerate section; keep the old one instead.
    if (!(newRate > 0.0) || !std::isfinite(newRate) || newRate == rate) return;
    rate = newRate;
    design();
    reset();
}

void SidechainFilter::reset() noexcept {
    states[0] = BiquadState{};
    states[1] = BiquadState{};
}

}  // namespace VandrelKX
