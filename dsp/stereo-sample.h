// SPDX-License-Identifier: GPL-3.0-or-later
// Both channels of a stereo signal side by side in one SSE2 register (the x86-64 baseline, so every
// target has it; the type is Lanes2 of vector-lanes.h): two-lane forms of the primitives of
// dsp-primitives.h. Each two-lane function does in every lane exactly the arithmetic of its
// one-channel form, in the same order, so a lane's result is bit for bit the scalar result. Pure,
// inline, audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"
#include "dsp/vector-lanes.h"

#include <emmintrin.h>

#include <bit>
#include <cfloat>
#include <cstdint>

namespace VandrelKX {

// The states of one section for both channels, side by side, so that a section computes both
// channels with one instruction per step.
struct StereoBiquadState {
    StereoSample z1{0.0, 0.0};
    StereoSample z2{0.0, 0.0};
};

// flushToZero of both channels, with bit operations instead of branches.
inline StereoSample flushToZero(StereoSample v) noexcept {
    return flushToZeroLanes(v);
}

// A section's coefficients, each repeated for both channels.
struct StereoBiquadCoefficients {
    StereoSample b0, b1, b2, a1, a2;

    StereoBiquadCoefficients() noexcept = default;
    explicit StereoBiquadCoefficients(const BiquadCoefficients& c) noexcept
        : b0{c.b0, c.b0}, b1{c.b1, c.b1}, b2{c.b2, c.b2}, a1{c.a1, c.a1}, a2{c.a2, c.a2} {}
};

// processBiquad for both channels at once, with the same arithmetic per channel.
inline StereoSample processStereoBiquad(const StereoBiquadCoefficients& c, StereoBiquadState& s,
                                        StereoSample x) noexcept {
    return biquadStep(c.b0, c.b1, c.b2, c.a1, c.a2, s.z1, s.z2, x);
}

inline StereoSample broadcast(double v) noexcept {
    return StereoSample{v, v};
}

// a where the mask is set, b elsewhere.
inline StereoSample select(StereoMask mask, StereoSample a, StereoSample b) noexcept {
    return (StereoSample)(((StereoMask)a & mask) | ((StereoMask)b & ~mask));
}

inline StereoSample absolute(StereoSample v) noexcept {
    constexpr long long kAllButSign = 0x7fffffffffffffffLL;
    return (StereoSample)((StereoMask)v & kAllButSign);
}

// Set where the lane is neither infinite nor NaN.
inline StereoMask finiteMask(StereoSample v) noexcept {
    return absolute(v) <= DBL_MAX;
}

// flushNonNegative of both lanes: the comparison also sends NaN to 0.
inline StereoSample flushNonNegative(StereoSample v) noexcept {
    return (StereoSample)((StereoMask)v & (v >= kDenormalFloor));
}

// std::sqrt of both lanes (SSE2's square root is the correctly rounded one, as std::sqrt's).
inline StereoSample squareRoot(StereoSample v) noexcept {
    return (StereoSample)_mm_sqrt_pd((__m128d)v);
}

// std::max(a, b) and std::min(a, b) of each lane, with their answers for NaN and signed zeros:
// SSE2's max and min give their second operand unless the first compares greater (less).
inline StereoSample maxOf(StereoSample a, StereoSample b) noexcept {
    return (StereoSample)_mm_max_pd((__m128d)b, (__m128d)a);
}
inline StereoSample minOf(StereoSample a, StereoSample b) noexcept {
    return (StereoSample)_mm_min_pd((__m128d)b, (__m128d)a);
}

// envelopeStep of both lanes.
inline StereoSample envelopeStep(StereoSample state, StereoSample input, StereoSample attackCoefficient,
                                 StereoSample releaseCoefficient) noexcept {
    const StereoSample k = select(input > state, attackCoefficient, releaseCoefficient);
    return input + (state - input) * k;
}

// crossfade of both lanes with one amount.
inline StereoSample crossfade(StereoSample dry, StereoSample wet, double amount) noexcept {
    if (amount >= 1.0) return wet;
    if (amount > 0.0) return dry + (wet - dry) * amount;
    return dry;
}

// fastLog and fastExp of both lanes: the forms written once for every width.
inline StereoSample fastLog(StereoSample x) noexcept {
    return lanesLog(x);
}

inline StereoSample fastExp(StereoSample x) noexcept {
    return lanesExp(x);
}

}  // namespace VandrelKX
