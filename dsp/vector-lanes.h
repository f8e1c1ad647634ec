// SPDX-License-Identifier: GPL-3.0-or-later
// Several values side by side in one vector of doubles, for code written once for two lanes (SSE2,
// every x86-64 target) and four (AVX, compiled into functions with that target only): the masks,
// selects and the forms of fastLog, fastExp and std::sqrt that the Multiband bands, the crossovers
// and the two-lane stereo forms (stereo-sample.h) run on. Every lane gets exactly the arithmetic of
// the one-value form, in the same order, so its result is bit for bit the scalar one. Pure, inline,
// audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

// These helpers take and give vectors by value and are meant to be inlined into the function that
// runs a width (four lanes only in functions compiled for AVX), so how an out-of-line call would
// pass them never matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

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

template <class V>
constexpr int kLaneCount = static_cast<int>(sizeof(V) / sizeof(double));

// The mask type of a lane vector: what its comparisons give.
template <class V>
using LaneMask = decltype(V{} < V{});

template <class V>
[[gnu::always_inline]] inline V lanesBroadcast(double v) noexcept {
    return V{} + v;
}

// a where the mask is set, b elsewhere.
template <class V>
[[gnu::always_inline]] inline V lanesSelect(LaneMask<V> mask, V a, V b) noexcept {
    return (V)(((LaneMask<V>)a & mask) | ((LaneMask<V>)b & ~mask));
}

// v where the mask is set, +0 elsewhere.
template <class V>
[[gnu::always_inline]] inline V lanesKeep(LaneMask<V> mask, V v) noexcept {
    return (V)((LaneMask<V>)v & mask);
}

template <class V>
[[gnu::always_inline]] inline V lanesAbsolute(V v) noexcept {
    return (V)((LaneMask<V>)v & 0x7fffffffffffffffLL);
}

// std::max(a, b) and std::min(a, b) of each lane, with their answers for NaN and signed zeros.
template <class V>
[[gnu::always_inline]] inline V lanesMax(V a, V b) noexcept {
    return lanesSelect<V>(a < b, b, a);
}
template <class V>
[[gnu::always_inline]] inline V lanesMin(V a, V b) noexcept {
    return lanesSelect<V>(b < a, b, a);
}

// flushNonNegative of each lane: the comparison also sends NaN to 0.
template <class V>
[[gnu::always_inline]] inline V lanesFlushNonNegative(V v) noexcept {
    return lanesKeep<V>(v >= kDenormalFloor, v);
}

template <class V>
[[gnu::always_inline]] inline bool lanesAny(LaneMask<V> m) noexcept {
    if constexpr (kLaneCount<V> == 2) {
        return _mm_movemask_pd((__m128d)m) != 0;
    } else {
        const auto low = __builtin_shufflevector(m, m, 0, 1);
        const auto high = __builtin_shufflevector(m, m, 2, 3);
        return _mm_movemask_pd((__m128d)(low | high)) != 0;
    }
}

template <class V>
[[gnu::always_inline]] inline bool lanesAll(LaneMask<V> m) noexcept {
    return !lanesAny<V>(~m);
}

// std::sqrt of each lane (SSE2's square root is the correctly rounded one, as std::sqrt's).
template <class V>
[[gnu::always_inline]] inline V lanesSqrt(V v) noexcept {
    if constexpr (kLaneCount<V> == 2) {
        return (V)_mm_sqrt_pd((__m128d)v);
    } else {
        const Lanes2 low = (Lanes2)_mm_sqrt_pd((__m128d)__builtin_shufflevector(v, v, 0, 1));
        const Lanes2 high = (Lanes2)_mm_sqrt_pd((__m128d)__builtin_shufflevector(v, v, 2, 3));
        return __builtin_shufflevector(low, high, 0, 1, 2, 3);
    }
}

// fastLog of each lane; a lane outside the range of the reduction sends all of them to the scalar form.
template <class V>
[[gnu::always_inline]] inline V lanesLog(V x) noexcept {
    using M = LaneMask<V>;
    constexpr int n = kLaneCount<V>;
    if (!lanesAll<V>((x >= 1e-300) & (x <= 1e300))) [[unlikely]] {
        V out;
        for (int i = 0; i < n; ++i) out[i] = fastLog(x[i]);
        return out;
    }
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

// fastExp of each lane, likewise.
template <class V>
[[gnu::always_inline]] inline V lanesExp(V x) noexcept {
    using M = LaneMask<V>;
    constexpr int n = kLaneCount<V>;
    if (!lanesAll<V>((x >= -700.0) & (x <= 700.0))) [[unlikely]] {
        V out;
        for (int i = 0; i < n; ++i) out[i] = fastExp(x[i]);
        return out;
    }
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

}  // namespace VandrelKX

#pragma GCC diagnostic pop
