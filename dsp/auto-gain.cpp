// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/auto-gain.h"

#include "dsp/stereo-sample.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {
namespace {

double speedSeconds(int speed) noexcept {
    switch (speed) {
    case kAutoGainSlow: return 2.0;
    case kAutoGainFast: return 0.25;
    default: return 1.0;
    }
}

constexpr double kMinGain = 0.06309573444801933;  // -24 dB
constexpr double kMaxGain = 15.848931924611133;   // +24 dB

}  // namespace

void AutoGain::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    designKWeighting();
    updateSpeedCoefficients();
    gateCoefficient = 1.0 - std::exp(-2.5 / sampleRate);
    releaseCoefficient = 1.0 - std::exp(-20.0 / sampleRate);
    // -70 LKFS as the sum of the two channels' mean squares: 10^((-70 + 0.691) / 10).
    gateThreshold = 1.1724653045822981e-07;
    reset();
}

void AutoGain::designKWeighting() noexcept {
    const double r = sampleRate;
    {
        const double k = std::tan(5284.078578647628 / r);
        const double vh = 1.5848647011308556, vb = 1.7799278940417869, q = 1.414076664088621;
        const double a0 = 1.0 + q * k + k * k;
        shelf.b0 = (vh + vb * k + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - q * k + k * k) / a0;
    }
    {
        const double k = std::tan(119.8061151453059 / r);
        const double q = 1.9986927057725021;
        const double a0 = 1.0 + q * k + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - q * k + k * k) / a0;
    }
}

void AutoGain::setSpeed(int value) noexcept {
    speed = std::clamp(value, 0, 2);
    updateSpeedCoefficients();
}

void AutoGain::updateSpeedCoefficients() noexcept {
    const double t = speedSeconds(speed);
    loudnessCoefficient = 1.0 - std::exp(-1.0 / (3.0 * t * sampleRate));
    gainCoefficient = 1.0 - std::exp(-1.0 / (0.4 * t * sampleRate));
}

void AutoGain::setEnabled(bool on) noexcept {
    if (on && !enabled) {
        // The measurement starts afresh; the gain carries on from where it is.
        const double present = gain;
        reset();
        gain = target = present;
        enabled = true;
        return;
    }
    enabled = on;
    if (!on) target = 1.0;
}

void AutoGain::reset() noexcept {
    for (auto& channel : filterStates) channel = {BiquadState{}, BiquadState{}};
    dryPower = processedPower = gatePower = 0.0;
    gain = target = 1.0;
    countdown = 0;
}

double AutoGain::weightedPower(int channel, double sample) noexcept {
    auto& states = filterStates[static_cast<std::size_t>(channel)];
    const double shelved = processBiquad(shelf, states[0], finiteOrZero(sample));
    const double weighted = processBiquad(highPass, states[1], shelved);
    const double power = weighted * weighted;
    // A finite sample can still be loud enough to overflow the square (or the filter states); an
    // infinite power would turn the loudness ratio into NaN for good, so it counts as silence.
    if (!std::isfinite(power)) {
        states = {};
        return 0.0;
    }
    return power;
}

double AutoGain::process(double dryLeft, double dryRight, double processedLeft, double processedRight) noexcept {
    if (!enabled) {
        if (gain == 1.0) return 1.0;
        gain += (1.0 - gain) * releaseCoefficient;
        if (std::fabs(gain - 1.0) < 1e-6) gain = 1.0;
        return gain;
    }
    const double pd = weightedPower(0, dryLeft) + weightedPower(1, dryRight);
    const double pp = weightedPower(2, processedLeft) + weightedPower(3, processedRight);
    gatePower += (pd - gatePower) * gateCoefficient;
    if (gatePower > gateThreshold) {
        dryPower += (pd - dryPower) * loudnessCoefficient;
        processedPower += (pp - processedPower) * loudnessCoefficient;
    }
    if (--countdown <= 0) {
        countdown = 32;
        if (dryPower > 1e-12 && processedPower > 1e-12)
            target = std::clamp(std::sqrt(dryPower / processedPower), kMinGain, kMaxGain);
    }
    gain += (target - gain) * gainCoefficient;
    return gain;
}

int AutoGain::processBlock(const double* dryLeft, const double* dryRight, double* processedLeft, double* processedRight,
                           int count) noexcept {
    if (!enabled) {
        for (int i = 0; i < count; ++i) {
            const double g = process(dryLeft[i], dryRight[i], processedLeft[i], processedRight[i]);
            processedLeft[i] *= g;
            processedRight[i] *= g;
            if (isIdle()) return i + 1;
        }
        return count;
    }
    // [dry, processed][shelf, high-pass], both channels of a pair in one register.
    const StereoBiquadCoefficients shelfC(shelf);
    const StereoBiquadCoefficients highPassC(highPass);
    StereoBiquadState states[2][2];
    for (int pair = 0; pair < 2; ++pair)
        for (int stage = 0; stage < 2; ++stage) {
            const BiquadState& l = filterStates[static_cast<std::size_t>(2 * pair)][static_cast<std::size_t>(stage)];
            const BiquadState& r =
                filterStates[static_cast<std::size_t>(2 * pair + 1)][static_cast<std::size_t>(stage)];
            states[pair][stage] = StereoBiquadState{StereoSample{l.z1, r.z1}, StereoSample{l.z2, r.z2}};
        }
    // weightedPower of both channels of a pair.
    const auto powers = [&](int pair, StereoSample x) noexcept {
        x = (StereoSample)((StereoMask)x & finiteMask(x));
        const StereoSample shelved = processStereoBiquad(shelfC, states[pair][0], x);
        const StereoSample weighted = processStereoBiquad(highPassC, states[pair][1], shelved);
        StereoSample power = weighted * weighted;
        const StereoMask finite = finiteMask(power);
        if (!(finite[0] & finite[1])) [[unlikely]] {
            // Overflowed: that channel's filters start again and its power counts as silence.
            for (auto& stage : states[pair]) {
                stage.z1 = (StereoSample)((StereoMask)stage.z1 & finite);
                stage.z2 = (StereoSample)((StereoMask)stage.z2 & finite);
            }
            power = (StereoSample)((StereoMask)power & finite);
        }
        return power;
    };
    for (int i = 0; i < count; ++i) {
        const StereoSample dry = powers(0, StereoSample{dryLeft[i], dryRight[i]});
        const StereoSample processed = powers(1, StereoSample{processedLeft[i], processedRight[i]});
        const double pd = dry[0] + dry[1];
        const double pp = processed[0] + processed[1];
        gatePower += (pd - gatePower) * gateCoefficient;
        if (gatePower > gateThreshold) {
            dryPower += (pd - dryPower) * loudnessCoefficient;
            processedPower += (pp - processedPower) * loudnessCoefficient;
        }
        if (--countdown <= 0) {
            countdown = 32;
            if (dryPower > 1e-12 && processedPower > 1e-12)
                target = std::clamp(std::sqrt(dryPower / processedPower), kMinGain, kMaxGain);
        }
        gain += (target - gain) * gainCoefficient;
        processedLeft[i] *= gain;
        processedRight[i] *= gain;
    }
    for (int pair = 0; pair < 2; ++pair)
        for (int stage = 0; stage < 2; ++stage) {
            const StereoBiquadState& s = states[pair][stage];
            filterStates[static_cast<std::size_t>(2 * pair)][static_cast<std::size_t>(stage)] =
                BiquadState{s.z1[0], s.z2[0]};
            filterStates[static_cast<std::size_t>(2 * pair + 1)][static_cast<std::size_t>(stage)] =
                BiquadState{s.z1[1], s.z2[1]};
        }
    // Enabled all through: it cannot go idle.
    return count;
}

double AutoGain::gainDb() const noexcept {
    return 20.0 * std::log10(gain);
}

}  // namespace VandrelKX
