// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric building blocks of every DSP block: a second-order section and its designs, one-pole
// time constants, decibel conversions, guards against denormal and non-finite values, a parameter
// smoother, blend curves and the sample-rate helpers. All of it may run on the audio thread: nothing
// here allocates, locks or throws.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>
#include <cstddef>
#include <cstdint>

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

enum class BiquadKind : int { lowPass = 0, highPass = 1, allPass = 2 };

// ln(10) / 20: decibels to the exponent of a natural exponential.
constexpr double kDbToNeper = 0.11512925464970228;
// Below this magnitude filter and envelope states are stored as exactly 0, out of the denormal range.
constexpr double kDenormalFloor = 1e-30;

inline double finiteOrZero(double x) noexcept {
    return std::isfinite(x) ? x : 0.0;
}

inline double flushToZero(double x) noexcept {
    return std::fabs(x) < kDenormalFloor ? 0.0 : x;
}

// For quantities that cannot be negative (mean squares, envelopes); the comparison also sends NaN
// to 0.
inline double flushNonNegative(double x) noexcept {
    return x >= kDenormalFloor ? x : 0.0;
}

// flushToZero of a double or of each lane of a vector of doubles (vector-lanes.h), with bit
// operations for the lanes.
template <class V>
[[gnu::always_inline]] inline V flushToZeroLanes(V v) noexcept {
    if constexpr (std::is_same_v<V, double>) {
        return flushToZero(v);
    } else {
        using Mask = decltype(v < v);
        const V magnitude = (V)((Mask)v & 0x7fffffffffffffffLL);
        return (V)((Mask)v & ~(magnitude < kDenormalFloor));
    }
}

// One step of a second-order section in transposed direct form II, for a double or a section per
// lane of a vector of doubles (every form of every section in the tree takes this one): the
// states below 1e-30 in magnitude are stored as exactly 0.
template <class V>
[[gnu::always_inline]] inline V biquadStep(V b0, V b1, V b2, V a1, V a2, V& z1, V& z2, V x) noexcept {
    const V y = b0 * x + z1;
    z1 = flushToZeroLanes(b1 * x - a1 * y + z2);
    z2 = flushToZeroLanes(b2 * x - a2 * y);
    return y;
}

inline double processBiquad(const BiquadCoefficients& c, BiquadState& s, double x) noexcept {
    return biquadStep(c.b0, c.b1, c.b2, c.a1, c.a2, s.z1, s.z2, x);
}

// Butterworth-quality (1/sqrt 2) low-pass, high-pass or all-pass section. The frequency is limited
// to 1 Hz .. 0.49 x rate; a NaN frequency takes the upper limit.
BiquadCoefficients designBiquad(BiquadKind kind, double frequencyHz, double sampleRate) noexcept;

// exp(-1 / (t x rate)): a one-pole follower reaches 1 - 1/e of a step after t. A coefficient of 0
// makes the follower jump to its input.
inline double onePoleCoefficient(double timeMs, double sampleRate) noexcept {
    if (timeMs > 0.0 && sampleRate > 0.0) return std::exp(-1.0 / (timeMs * 0.001 * sampleRate));
    return 0.0;
}

// The step fraction of a smoother that approaches its target with the time constant timeMs.
inline double smoothingCoefficient(double sampleRate, double timeMs) noexcept {
    return 1.0 - std::exp(-1.0 / (timeMs * 0.001 * sampleRate));
}

// The gain, mix and band smoothers glide with a 10 ms time constant: 100 time constants a second.
constexpr double kParameterSmoothingPerSecond = 100.0;

// The smoothers' step fraction at a rate; an invalid rate counts as 48 kHz (see sanitizeSampleRate),
// since a NaN step would make every smoothed value NaN.
inline double parameterSmoothingCoefficient(double sampleRate) noexcept;

// Spectral and Multiband reconfigure behind a fade of the output of this length each way, and each
// fades its own input in over the same time after a reset.
constexpr double kModeFadeSeconds = 0.005;

// Attack while the input rises above the state, release otherwise.
inline double envelopeStep(double state, double input, double attackCoefficient, double releaseCoefficient) noexcept {
    const double k = input > state ? attackCoefficient : releaseCoefficient;
    return input + (state - input) * k;
}

namespace detail {

// g++ (native and mingw-w64, the tree's two compilers) evaluates std::log and std::exp2 at compile
// time, correctly rounded, so the tables cost nothing at start-up. clang, used only for the fuzzing
// build, cannot: there they are built when the program starts.
#if defined(__clang__)
#define VKX_MATH_TABLE_FUNCTION inline
#define VKX_MATH_TABLE inline const
#else
#define VKX_MATH_TABLE_FUNCTION constexpr
#define VKX_MATH_TABLE inline constexpr
#endif

// ln(m) for m near the centre of each of 128 equal slices of [1, 2), through the rounded reciprocal
// of the centre, so that m times it lies within 1/128 of 1.
struct LogSlice {
    double reciprocal;
    double negLogReciprocal;
};

VKX_MATH_TABLE_FUNCTION std::array<LogSlice, 128> makeLogSlices() noexcept {
    std::array<LogSlice, 128> t{};
    for (int j = 0; j < 128; ++j) {
        // The first slice is left uncentred, so that a power of two needs no series and a level of
        // 1 reads exactly 0 dB.
        const double reciprocal = j == 0 ? 1.0 : 1.0 / (1.0 + (j + 0.5) / 128.0);
        t[static_cast<std::size_t>(j)] = {reciprocal, -std::log(reciprocal)};
    }
    return t;
}

VKX_MATH_TABLE_FUNCTION std::array<double, 64> makeExp2Slices() noexcept {
    std::array<double, 64> t{};
    for (int j = 0; j < 64; ++j) t[static_cast<std::size_t>(j)] = std::exp2(j / 64.0);
    return t;
}

VKX_MATH_TABLE std::array<LogSlice, 128> kLogSlices = makeLogSlices();
VKX_MATH_TABLE std::array<double, 64> kExp2Slices = makeExp2Slices();

// 1.5 * 2^52: adding it rounds to a whole number and leaves that number in the low mantissa bits.
constexpr double kRoundingShift = 6755399441055744.0;

}  // namespace detail

// Natural logarithm and exponential within a few units in the last place of std::log and std::exp,
// inline and without a library call: the detectors and gain stages take one of each per sample
// and channel. Arguments outside the range the reductions are exact for (logarithm: below 1e-300,
// above 1e300, not finite; exponential: beyond +-700, NaN) go to the library.
[[gnu::always_inline]] inline double fastLog(double x) noexcept {
    if (!(x >= 1e-300 && x <= 1e300)) [[unlikely]]
        return std::log(x);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const double e = static_cast<double>(static_cast<int>(bits >> 52) - 1023);
    const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);  // 1 <= m < 2
    const detail::LogSlice& slice = detail::kLogSlices[(bits >> 45) & 127];
    // |t| <= 1/128: the series of ln(1 + t) to t^7 leaves less than 1e-17.
    const double t = m * slice.reciprocal - 1.0;
    const double t2 = t * t;
    const double series =
        t + t2 * ((-1.0 / 2 + t * (1.0 / 3)) + t2 * ((-1.0 / 4 + t * (1.0 / 5)) + t2 * (-1.0 / 6 + t * (1.0 / 7))));
    // ln 2 in two parts; the first has trailing zero bits, so that e times it is exact.
    constexpr double kLn2High = 0.693145751953125;
    constexpr double kLn2Low = 1.4286068203094173e-06;
    return (e * kLn2High + slice.negLogReciprocal) + (e * kLn2Low + series);
}

[[gnu::always_inline]] inline double fastExp(double x) noexcept {
    if (!(x >= -700.0 && x <= 700.0)) [[unlikely]]
        return std::exp(x);
    // x = (64 n + j) ln 2 / 64 + r with j in 0..63 and |r| <= ln 2 / 128; the shifted sum holds
    // 64 n + j in its low bits.
    constexpr double kSlicesPerLn2 = 92.33248261689366;  // 64 / ln 2
    constexpr double kSliceHigh = 0.01083042469326756;   // ln 2 / 64 to 32 bits
    constexpr double kSliceLow = 2.9815858269852933e-12;
    const double shifted = x * kSlicesPerLn2 + detail::kRoundingShift;
    const double k = shifted - detail::kRoundingShift;
    const double r = (x - k * kSliceHigh) - k * kSliceLow;
    // Taylor series of e^r to r^5: the remainder is below 4e-17 for |r| <= 0.0055.
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((1.0 / 2 + r * (1.0 / 6)) + r2 * (1.0 / 24 + r * (1.0 / 120)));
    // 64 n + j, offset by 64 x 1023 so that it is positive (n >= -1010 here) and n + 1023 is its
    // top part.
    const std::uint64_t whole =
        std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(detail::kRoundingShift) + 1023 * 64;
    // The power of two scales the slice exactly, so that product is ready before the series.
    return p * (detail::kExp2Slices[whole & 63] * std::bit_cast<double>((whole >> 6) << 52));
}

inline double dbToGain(double db) noexcept {
    return std::exp(db * kDbToNeper);
}

// 0 dB must be an exact unity gain, so that a neutral make-up or output gain leaves samples bit-exact.
inline double dbToGainOrUnity(double db) noexcept {
    return std::fabs(db) < 1e-4 ? 1.0 : dbToGain(db);
}

inline double gainReductionToGain(double gainReductionDb) noexcept {
    return gainReductionDb == 0.0 ? 1.0 : fastExp(-gainReductionDb * kDbToNeper);
}


inline double crossfade(double dry, double wet, double amount) noexcept {
    if (amount >= 1.0) return wet;
    if (amount > 0.0) return dry + (wet - dry) * amount;
    return dry;
}

// Blend curve with zero slope at both ends, for x in 0..1.
inline double smoothstep(double x) noexcept {
    return (3.0 - 2.0 * x) * x * x;
}

// An invalid sample rate (not positive, not finite) counts as 48 kHz.
inline double sanitizeSampleRate(double sampleRate) noexcept {
    return (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : 48000.0;
}

inline double parameterSmoothingCoefficient(double sampleRate) noexcept {
    return 1.0 - std::exp(-kParameterSmoothingPerSecond / sanitizeSampleRate(sampleRate));
}

// The length of a mode fade in whole samples, at least 1.
inline int modeFadeSamples(double sampleRate) noexcept {
    const double n = std::round(kModeFadeSeconds * sanitizeSampleRate(sampleRate));
    return n >= 1.0 ? static_cast<int>(n) : 1;
}

// Scales FFT sizes and the linear-phase latency with the rate: 1, 2 from 64 kHz, 4 from 128 kHz.
inline int rateFactor(double sampleRate) noexcept {
    if (sampleRate >= 128000.0) return 4;
    if (sampleRate >= 64000.0) return 2;
    return 1;
}

}  // namespace VandrelKX
