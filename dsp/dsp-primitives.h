// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric building blocks of every DSP block: a second-order section and its designs, one-pole
// time constants, decibel conversions, guards against denormal and non-finite values, a parameter
// smoother, blend curves and the sample-rate helpers. All of it may run on the audio thread: nothing
// here allocates, locks or throws.
#pragma once

#include <cmath>

namespace VandrelKX {

// Second-order section normalised to a0 = 1. A default section passes its input unchanged; a
// section built from one value is a plain gain.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The two states of one channel of a transposed direct form II section.
struct BiquadState {
    double z1 = 0.0;
    double z2 = 0.0;
};

enum class BiquadKind : int { LowPass = 0, HighPass = 1, AllPass = 2 };

// ln(10) / 20: decibels to the exponent of a natural exponential.
constexpr double kDbToNeper = 0.11512925464970228;
// Below this magnitude filter and envelope states are stored as exactly 0, out of the denormal range.
constexpr double kDenormalFloor = 1e-30;

inline double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

inline double flushToZero(double x) noexcept { return std::fabs(x) < kDenormalFloor ? 0.0 : x; }

// For quantities that cannot be negative (mean squares, envelopes); the comparison also sends NaN
// to 0.
inline double flushNonNegative(double x) noexcept { return x >= kDenormalFloor ? x : 0.0; }

inline double processBiquad(const BiquadCoefficients& c, BiquadState& s, double x) noexcept {
    const double y = c.b0 * x + s.z1;
    s.z1 = flushToZero(c.b1 * x - c.a1 * y + s.z2);
    s.z2 = flushToZero(c.b2 * x - c.a2 * y);
    return y;
}

// Butterworth-quality (1/sqrt 2) low-pass, high-pass or all-pass section. The frequency is limited
// to 1 Hz .. 0.49 x rate; a NaN frequency takes the upper limit.
BiquadCoefficients designBiquad(BiquadKind kind, double frequencyHz, double sampleRate) noexcept;

// exp(-1 / (t x rate)): a one-pole follower reaches 1 - 1/e of a step after t. A coefficient of 0
// makes the follower jump to its input.
inline double onePoleCoefficient(double timeMs, double sampleRate) noexcept {
    if (timeMs > 0.0 && sampleRate > 0.0)
        return std::exp(-1.0 / (timeMs * 0.001 * sampleRate));
    return 0.0;
}

// The step fraction of a smoother that approaches its target with the time constant timeMs.
inline double smoothingCoefficient(double sampleRate, double timeMs) noexcept {
    return 1.0 - std::exp(-1.0 / (timeMs * 0.001 * sampleRate));
}

// Attack while the input rises above the state, release otherwise.
inline double envelopeStep(double state, double input, double attackCoefficient,
                           double releaseCoefficient) noexcept {
    const double k = input > state ? attackCoefficient : releaseCoefficient;
    return input + (state - input) * k;
}

inline double dbToGain(double db) noexcept { return std::exp(db * kDbToNeper); }

// 0 dB must be an exact unity gain, so that a neutral make-up or output gain leaves samples bit-exact.
inline double dbToGainOrUnity(double db) noexcept {
    return std::fabs(db) < 1e-4 ? 1.0 : dbToGain(db);
}

inline double gainReductionToGain(double gainReductionDb) noexcept {
    return gainReductionDb == 0.0 ? 1.0 : std::exp(-gainReductionDb * kDbToNeper);
}

// Glides towards its target by a fixed fraction per step; a coefficient of 1 jumps.
struct Smoother {
    double coefficient = 1.0;
    double current = 1.0;
    double target = 1.0;

    void setTarget(double value) noexcept { target = value; }

    double next() noexcept {
        if (target != current) {
            current += (target - current) * coefficient;
            if (std::fabs(target - current) < 1e-9)
                current = target;
        }
        return current;
    }
};

inline double crossfade(double dry, double wet, double amount) noexcept {
    if (amount >= 1.0)
        return wet;
    if (amount > 0.0)
        return dry + (wet - dry) * amount;
    return dry;
}

// Blend curve with zero slope at both ends, for x in 0..1.
inline double smoothstep(double x) noexcept { return (3.0 - 2.0 * x) * x * x; }

// An invalid sample rate (not positive, not finite) counts as 48 kHz.
inline double sanitizeSampleRate(double sampleRate) noexcept {
    return (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
}

// Scales FFT sizes and the linear-phase latency with the rate: 1, 2 from 64 kHz, 4 from 128 kHz.
inline int rateFactor(double sampleRate) noexcept {
    if (sampleRate >= 128000.0)
        return 4;
    if (sampleRate >= 64000.0)
        return 2;
    return 1;
}

}  // namespace VandrelKX
