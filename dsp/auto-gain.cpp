// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/auto-gain.h"

#include "dsp/lane-widths.h"
#include "dsp/stereo-sample.h"
#include "dsp/vector-lanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace VandrelKX {
namespace {

// Measures the loudness of a dry and a processed stereo pair and steers one gain that brings the
// second to the first. Each channel passes a shelf and a high-pass and is squared; advanceGain
// then gates on the dry power, averages both pairs and glides the gain towards their ratio. The
// per-frame, two-lane and four-lane paths share that function and keep their filter memory in
// filterStates, so one can take over from another between calls. prepare has to come first: until
// then the gate coefficient is 0 and the gate stays shut. Once disabled, the gain eases back to
// exactly 1.
double speedSeconds(int speed) noexcept {
    switch (speed) {
    case kAutoGainSlow: return 2.0;
    case kAutoGainFast: return 0.25;
    default: return 1.0;
    }
}

constexpr double kMinGain = 0.06309573444801933;  // -24 dB
constexpr double kMaxGain = 15.848931924611133;   // +24 dB

// The steps of process past the weighting, from the summed dry and processed powers of a frame:
// the gate, the loudness, the target every 32 frames and the gain's glide.
[[gnu::always_inline]] inline void advanceGain(AutoGain& a, double pd, double pp) noexcept {
    // Only the dry pair drives the gate. While it is shut both averages hold, so during a pause
    // the gain keeps to the last measured ratio instead of chasing background noise.
    a.gatePower += (pd - a.gatePower) * a.gateCoefficient;
    if (a.gatePower > a.gateThreshold) {
        a.dryPower += (pd - a.dryPower) * a.loudnessCoefficient;
        a.processedPower += (pp - a.processedPower) * a.loudnessCoefficient;
    }
    // reset leaves the countdown at 0, so the first frame afterwards tries for a target at once;
    // later ones follow every 32 frames, which spares the square root and the division in between.
    if (--a.countdown <= 0) {
        a.countdown = 32;
        // With either average near zero the ratio would be meaningless or divide by zero, so the
        // old target stays. The root turns a power ratio into an amplitude factor: dry 0.04
        // against processed 0.01 gives sqrt(4) = 2, about +6 dB.
        if (a.dryPower > 1e-12 && a.processedPower > 1e-12)
            a.target = std::clamp(std::sqrt(a.dryPower / a.processedPower), kMinGain, kMaxGain);
    }
    a.gain += (a.target - a.gain) * a.gainCoefficient;
}

#ifdef VKX_FOUR_LANES
// The four weighted channels (dry left and right, processed left and right) run side by side in
// one AVX register where four lanes may run: the same arithmetic per channel.

using Quad = Lanes4;
using QuadMask = Mask4;

// One filter section with each coefficient repeated in all four lanes, as every channel gets the
// same filter.
struct QuadSection {
    Quad b0, b1, b2, a1, a2;
};

// Clears each lane's sign bit. A NaN stays NaN, so comparing the result with DBL_MAX fails for NaN
// and infinity alike.
[[gnu::always_inline]] inline Quad quadAbsolute(Quad v) noexcept {
    return (Quad)((QuadMask)v & 0x7fffffffffffffffLL);
}

// processBiquad of each lane.
[[gnu::always_inline]] inline Quad quadBiquad(const QuadSection& c, Quad& z1, Quad& z2, Quad x) noexcept {
    return biquadStep(c.b0, c.b1, c.b2, c.a1, c.a2, z1, z2, x);
}

// Adding a scalar to a zero vector copies it into every lane.
[[gnu::always_inline]] inline QuadSection quadSection(const BiquadCoefficients& c) noexcept {
    return QuadSection{Quad{} + c.b0, Quad{} + c.b1, Quad{} + c.b2, Quad{} + c.a1, Quad{} + c.a2};
}

// AutoGain::processBlock while enabled, the four channels in one register.
__attribute__((target("avx"))) void weighQuad(AutoGain& a, const double* dryLeft, const double* dryRight,
                                              double* processedLeft, double* processedRight, int count) noexcept {
    const QuadSection shelf = quadSection(a.shelf);
    const QuadSection highPass = quadSection(a.highPass);
    // Indexed by stage, then z1 or z2, with one lane per channel: filterStates turned around for
    // the duration of the block.
    Quad z[2][2];
    for (int stage = 0; stage < 2; ++stage) {
        for (int state = 0; state < 2; ++state) {
            for (int channel = 0; channel < 4; ++channel) {
                const BiquadState& s =
                    a.filterStates[static_cast<std::size_t>(channel)][static_cast<std::size_t>(stage)];
                z[stage][state][channel] = state == 0 ? s.z1 : s.z2;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        Quad x{dryLeft[i], dryRight[i], processedLeft[i], processedRight[i]};
        // The comparison yields all ones or all zeros per lane, so a non-finite sample becomes 0
        // before it can enter the filter memory.
        x = (Quad)((QuadMask)x & (quadAbsolute(x) <= DBL_MAX));
        const Quad shelved = quadBiquad(shelf, z[0][0], z[0][1], x);
        const Quad weighted = quadBiquad(highPass, z[1][0], z[1][1], shelved);
        Quad power = weighted * weighted;
        const QuadMask finite = quadAbsolute(power) <= DBL_MAX;
        if (!(finite[0] & finite[1] & finite[2] & finite[3])) [[unlikely]] {
            // Overflowed: that channel's filters start again and its power counts as silence.
            for (auto& stage : z) {
                stage[0] = (Quad)((QuadMask)stage[0] & finite);
                stage[1] = (Quad)((QuadMask)stage[1] & finite);
            }
            power = (Quad)((QuadMask)power & finite);
        }
        // Lanes 0 and 1 are dry, 2 and 3 processed. The measurement uses the processed samples
        // from before the scaling below; the gain would otherwise measure its own effect.
        advanceGain(a, power[0] + power[1], power[2] + power[3]);
        processedLeft[i] *= a.gain;
        processedRight[i] *= a.gain;
    }
    // The memory goes back to filterStates, or the next call would resume from values a block old.
    for (int stage = 0; stage < 2; ++stage) {
        for (int channel = 0; channel < 4; ++channel)
            a.filterStates[static_cast<std::size_t>(channel)][static_cast<std::size_t>(stage)] =
                BiquadState{z[stage][0][channel], z[stage][1][channel]};
    }
}

#endif

}  // namespace

// The rate is settled first because all the coefficients derive from it. The closing reset also
// puts the gain back to 1, so a running correction does not survive a new prepare.
void AutoGain::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    designKWeighting();
    updateSpeedCoefficients();
    // A time constant of 1 / 2.5 = 0.4 s for the gate; the release below has 1 / 20 = 0.05 s,
    // whatever the speed setting.
    gateCoefficient = 1.0 - std::exp(-2.5 / sampleRate);
    releaseCoefficient = 1.0 - std::exp(-20.0 / sampleRate);
    // -70 LKFS as the sum of the two channels' mean squares: 10^((-70 + 0.691) / 10).
    gateThreshold = 1.1724653045822981e-07;
    reset();
}

// Works out both filters for the present rate, so it must run again whenever sampleRate changes.
// Dividing by a0 scales the feedback side to a leading 1, the form the biquad step takes.
void AutoGain::designKWeighting() noexcept {
    const double r = sampleRate;
    {
        const double k = std::tan(5284.078578647628 / r);
        const double vh = 1.5848647011308556, vb = 1.7799278940417869, q = 1.414076664088621;
        const double a0 = 1.0 + q * k + k * k;
        // These coefficients give a gain of exactly 1 at zero frequency and of vh, about +4 dB, at
        // the top of the band.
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
        // The numerator sums to 0, so a constant offset adds nothing to the measured power.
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

// With t = 1 the averages take 3 s and the gain 0.4 s; the slow setting doubles both times and the
// fast one quarters them. Depends on speed and sampleRate, so both setSpeed and prepare call it.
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
        // reset has just put both to 1. Restoring them avoids a jump in level, and an equal target
        // holds the gain still until a measurement is available.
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
        // Memory that has overflowed would keep feeding infinities or NaN into later samples, so
        // both stages of this channel start from zero.
        states = {};
        return 0.0;
    }
    return power;
}

double AutoGain::process(double dryLeft, double dryRight, double processedLeft, double processedRight) noexcept {
    if (!enabled) {
        if (gain == 1.0) return 1.0;
        gain += (1.0 - gain) * releaseCoefficient;
        // The snap ends an approach that only creeps closer, and isIdle tests for exactly 1.
        if (std::fabs(gain - 1.0) < 1e-6) gain = 1.0;
        return gain;
    }
    const double pd = weightedPower(0, dryLeft) + weightedPower(1, dryRight);
    const double pp = weightedPower(2, processedLeft) + weightedPower(3, processedRight);
    advanceGain(*this, pd, pp);
    return gain;
}

int AutoGain::processBlock(const double* dryLeft, const double* dryRight, double* processedLeft, double* processedRight,
                           int count) noexcept {
    if (!enabled) {
        for (int i = 0; i < count; ++i) {
            const double g = process(dryLeft[i], dryRight[i], processedLeft[i], processedRight[i]);
            processedLeft[i] *= g;
            processedRight[i] *= g;
            // If the gain lands on 1 at index 9 the answer is 10, and the remaining frames stay
            // untouched, which equals a gain of 1.
            if (isIdle()) return i + 1;
        }
        return count;
    }
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) {
        weighQuad(*this, dryLeft, dryRight, processedLeft, processedRight, count);
        return count;
    }
#endif
    // [dry, processed][shelf, high-pass], both channels of a pair in one register.
    const StereoBiquadCoefficients shelfC(shelf);
    const StereoBiquadCoefficients highPassC(highPass);
    StereoBiquadState states[2][2];
    // Pair 0 holds channels 0 and 1 (dry), pair 1 channels 2 and 3 (processed).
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
        advanceGain(*this, dry[0] + dry[1], processed[0] + processed[1]);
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

// Reports the gain applied now, not the target; the lower clamp on the target keeps the
// logarithm's argument above 0.
double AutoGain::gainDb() const noexcept {
    return 20.0 * std::log10(gain);
}

}  // namespace VandrelKX
