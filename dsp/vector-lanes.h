// SPDX-License-Identifier: GPL-3.0-or-later
// The lane types of the DSP, declared here and nowhere else, and the operations its rules are
// written with once for every width: `double` (one lane, the scalar form every rule is held to),
// `Lanes2` (two doubles in an SSE2 register, every x86-64 target; `StereoSample` when the lanes are
// the two channels of a stereo signal) and `Lanes4` (four doubles, only in functions compiled for
// AVX, where dsp/lane-widths.h says they may run), plus the float lanes of the meters. Every lane
// gets exactly the arithmetic of the one-value form, in the same order, so its result is bit for
// bit the scalar one. Masks are `bool` for one lane; combine them with & and |, and negate them
// with lanesNot (~ of a bool is no mask). Pure, inline, audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"

#include <emmintrin.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Makes a lambda always inline: GCC takes the attribute after noexcept, clang (the fuzzing builds)
// before it.
#if defined(__clang__)
#define VKX_INLINE_LAMBDA __attribute__((always_inline)) noexcept
#else
#define VKX_INLINE_LAMBDA noexcept __attribute__((always_inline))
#endif

namespace VandrelKX {

typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef long long Mask2 __attribute__((vector_size(16)));
typedef long long Mask4 __attribute__((vector_size(32)));

// Both channels of a stereo signal side by side, and its masks.
using StereoSample = Lanes2;
using StereoMask = Mask2;

// Single-precision lanes: two (the half of an SSE2 register a pair of doubles converts to), four in
// an SSE2 register, eight in an AVX one.
typedef float Floats2 __attribute__((vector_size(8)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints4 __attribute__((vector_size(16)));
typedef int Ints8 __attribute__((vector_size(32)));

template <class V>
constexpr int kLaneCount = static_cast<int>(sizeof(V) / sizeof(double));

template <class V>
constexpr bool kOneLane = std::is_same_v<V, double>;

// The lane types of doubles the rules are written for.
template <class V>
concept DoubleLanes = kOneLane<V> || std::is_same_v<V, Lanes2> || std::is_same_v<V, Lanes4>;

// The mask type of a lane type: what its comparisons give.
template <class V>
using LaneMask = decltype(V{} < V{});

template <class V>
[[gnu::always_inline]] inline LaneMask<V> lanesNot(LaneMask<V> m) noexcept {
    if constexpr (kOneLane<V>) return !m;
    else return ~m;
}

// Lane i of v, and setting it.
template <class V>
[[gnu::always_inline]] inline double laneOf(V v, int i) noexcept {
    if constexpr (kOneLane<V>) return (void)i, v;
    else return v[i];
}
template <class V>
[[gnu::always_inline]] inline void setLane(V& v, int i, double x) noexcept {
    if constexpr (kOneLane<V>) (void)i, v = x;
    else v[i] = x;
}

// A mask of V from consecutive masks of one lane each (all bits set or none).
template <class V>
[[gnu::always_inline]] inline LaneMask<V> lanesMaskLoad(const long long* p) noexcept {
    if constexpr (kOneLane<V>) {
        return *p != 0;
    } else {
        LaneMask<V> m;
        __builtin_memcpy(&m, p, sizeof m);
        return m;
    }
}

// A vector of V from consecutive doubles, and back.
template <class V>
[[gnu::always_inline]] inline V lanesLoad(const double* p) noexcept {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
[[gnu::always_inline]] inline void lanesStore(double* p, V v) noexcept {
    __builtin_memcpy(p, &v, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline V lanesBroadcast(double v) noexcept {
    if constexpr (kOneLane<V>) return v;
    else return V{} + v;
}

// a where the mask is set, b elsewhere.
template <class V>
[[gnu::always_inline]] inline V lanesSelect(LaneMask<V> mask, V a, V b) noexcept {
    // The vector conditional: a blend where the target has one.
    return mask ? a : b;
}

// v where the mask is set, +0 elsewhere.
template <class V>
[[gnu::always_inline]] inline V lanesKeep(LaneMask<V> mask, V v) noexcept {
    if constexpr (kOneLane<V>) return mask ? v : 0.0;
    else return (V)((LaneMask<V>)v & mask);
}

template <class V>
[[gnu::always_inline]] inline V lanesAbsolute(V v) noexcept {
    if constexpr (kOneLane<V>) return std::fabs(v);
    else return (V)((LaneMask<V>)v & 0x7fffffffffffffffLL);
}

// std::max(a, b) and std::min(a, b) of each lane, with their answers for NaN and signed zeros:
// SSE2's max and min give their second operand unless the first compares greater (less).
template <class V>
[[gnu::always_inline]] inline V lanesMax(V a, V b) noexcept {
    if constexpr (kLaneCount<V> == 2) return (V)_mm_max_pd((__m128d)b, (__m128d)a);
    else return a < b ? b : a;
}
template <class V>
[[gnu::always_inline]] inline V lanesMin(V a, V b) noexcept {
    if constexpr (kLaneCount<V> == 2) return (V)_mm_min_pd((__m128d)b, (__m128d)a);
    else return b < a ? b : a;
}

template <class V>
[[gnu::always_inline]] inline bool lanesAny(LaneMask<V> m) noexcept {
    if constexpr (kOneLane<V>) {
        return m;
    } else if constexpr (kLaneCount<V> == 2) {
        return _mm_movemask_pd((__m128d)m) != 0;
    } else {
        const auto low = __builtin_shufflevector(m, m, 0, 1);
        const auto high = __builtin_shufflevector(m, m, 2, 3);
        return _mm_movemask_pd((__m128d)(low | high)) != 0;
    }
}

template <class V>
[[gnu::always_inline]] inline bool lanesAll(LaneMask<V> m) noexcept {
    return !lanesAny<V>(lanesNot<V>(m));
}

// std::sqrt of each lane (SSE2's square root is the correctly rounded one, as std::sqrt's).
template <class V>
[[gnu::always_inline]] inline V lanesSqrt(V v) noexcept {
    if constexpr (kOneLane<V>) {
        return std::sqrt(v);
    } else if constexpr (kLaneCount<V> == 2) {
        return (V)_mm_sqrt_pd((__m128d)v);
    } else {
        const Lanes2 low = (Lanes2)_mm_sqrt_pd((__m128d)__builtin_shufflevector(v, v, 0, 1));
        const Lanes2 high = (Lanes2)_mm_sqrt_pd((__m128d)__builtin_shufflevector(v, v, 2, 3));
        return __builtin_shufflevector(low, high, 0, 1, 2, 3);
    }
}

// fastLog of each lane, for lanes within [1e-300, 1e300] (the caller sees to it).
template <class V>
[[gnu::always_inline]] inline V lanesLogWithin(V x) noexcept {
    using M = LaneMask<V>;
    constexpr int n = kLaneCount<V>;
    // x is positive here, so its bits shift as unsigned ones (which SSE2 and AVX shift directly).
    typedef unsigned long long Bits __attribute__((vector_size(sizeof(V))));
    const Bits bits = (Bits)x;
    // The biased exponent, at most 2047, placed in the mantissa of 2^52 gives it exactly as a double.
    constexpr unsigned long long kTwoTo52Bits = 0x4330000000000000ULL;
    const V biased = (V)((bits >> 52) | kTwoTo52Bits) - 4503599627370496.0;
    const V e = biased - 1023.0;
    const V m = (V)((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const M index = (M)((bits >> 45) & 127);
    V reciprocal;
    V negLogReciprocal;
    for (int i = 0; i < n; ++i) {
        const detail::LogSlice& slice = detail::kLogSlices[static_cast<std::size_t>(index[i])];
        reciprocal[i] = slice.reciprocal;
        negLogReciprocal[i] = slice.negLogReciprocal;
    }
    const V t = m * reciprocal - 1.0;
    const V t2 = t * t;
    const V series =
        t + t2 * ((-1.0 / 2 + t * (1.0 / 3)) + t2 * ((-1.0 / 4 + t * (1.0 / 5)) + t2 * (-1.0 / 6 + t * (1.0 / 7))));
    constexpr double kLn2High = 0.693145751953125;
    constexpr double kLn2Low = 1.4286068203094173e-06;
    return (e * kLn2High + negLogReciprocal) + (e * kLn2Low + series);
}

// fastLog of each lane; a lane outside the range of the reduction sends all of them to the scalar form.
template <class V>
[[gnu::always_inline]] inline V lanesLog(V x) noexcept {
    if constexpr (kOneLane<V>) {
        return fastLog(x);
    } else {
        if (!lanesAll<V>((x >= 1e-300) & (x <= 1e300))) [[unlikely]] {
            V out;
            for (int i = 0; i < kLaneCount<V>; ++i) out[i] = fastLog(x[i]);
            return out;
        }
        return lanesLogWithin(x);
    }
}

// fastExp of each lane, for lanes within [-700, 700] (the caller sees to it).
template <class V>
[[gnu::always_inline]] inline V lanesExpWithin(V x) noexcept {
    using M = LaneMask<V>;
    constexpr int n = kLaneCount<V>;
    constexpr double kSlicesPerLn2 = 92.33248261689366;
    constexpr double kSliceHigh = 0.01083042469326756;
    constexpr double kSliceLow = 2.9815858269852933e-12;
    const V shifted = x * kSlicesPerLn2 + detail::kRoundingShift;
    const V k = shifted - detail::kRoundingShift;
    const V r = (x - k * kSliceHigh) - k * kSliceLow;
    const V r2 = r * r;
    const V p = (1.0 + r) + r2 * ((1.0 / 2 + r * (1.0 / 6)) + r2 * (1.0 / 24 + r * (1.0 / 120)));
    const M whole = (M)shifted - std::bit_cast<long long>(detail::kRoundingShift) + 1023 * 64;
    V slice;
    for (int i = 0; i < n; ++i) slice[i] = detail::kExp2Slices[static_cast<std::size_t>(whole[i] & 63)];
    typedef unsigned long long Bits __attribute__((vector_size(sizeof(V))));
    const V scale = (V)(((Bits)whole >> 6) << 52);
    return p * (slice * scale);
}

// fastExp of each lane; a lane outside the range of the reduction sends all of them to the scalar form.
template <class V>
[[gnu::always_inline]] inline V lanesExp(V x) noexcept {
    if constexpr (kOneLane<V>) {
        return fastExp(x);
    } else {
        if (!lanesAll<V>((x >= -700.0) & (x <= 700.0))) [[unlikely]] {
            V out;
            for (int i = 0; i < kLaneCount<V>; ++i) out[i] = fastExp(x[i]);
            return out;
        }
        return lanesExpWithin(x);
    }
}

// flushNonNegative of each lane: the comparison also sends NaN to 0.
template <class V>
[[gnu::always_inline]] inline V lanesFlushNonNegative(V v) noexcept {
    if constexpr (kOneLane<V>) return flushNonNegative(v);
    else return lanesKeep<V>(v >= kDenormalFloor, v);
}

// envelopeStep of each lane: towards the input with the attack coefficient while it is above the
// state, with the release coefficient otherwise.
template <class V>
[[gnu::always_inline]] inline V lanesEnvelopeStep(V state, V input, V attack, V release) noexcept {
    const V k = lanesSelect<V>(input > state, attack, release);
    return input + (state - input) * k;
}

}  // namespace VandrelKX
