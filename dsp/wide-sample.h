// SPDX-License-Identifier: GPL-3.0-or-later
// Four doubles in one AVX2 register, with fastLog and fastExp of dsp-primitives.h done lane by lane
// in the same order (no fused multiply-adds), so every lane gives the bits of the one-lane and
// two-lane forms. Callers call these only where lanesMayRun(4) (dsp/lane-widths.h).
#pragma once

#include "dsp/lane-widths.h"

#ifdef VKX_FOUR_LANES

#include "dsp/dsp-primitives.h"
#include "dsp/stereo-sample.h"

#include <immintrin.h>

#include <bit>

namespace VandrelKX::wide {

// Computes the exponential and the natural logarithm of four doubles at once, each from a table
// slice, a power of two and a short polynomial. fastExp and fastLog first test the whole register
// with allWithin; if one lane fails, lowHalf and highHalf split the register, the two-lane forms
// compute all four lanes, and join puts the halves back together. Otherwise the steps mirror
// lanesExpWithin and lanesLogWithin of dsp/vector-lanes.h, so a changed constant or grouping here
// must be changed there too, or the widths stop agreeing bit for bit.
__attribute__((target("avx2"), always_inline)) inline __m256d join(StereoSample low, StereoSample high) noexcept {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256((__m128d)low), (__m128d)high, 1);
}

__attribute__((target("avx2"), always_inline)) inline StereoSample lowHalf(__m256d v) noexcept {
    return (StereoSample)_mm256_castpd256_pd128(v);
}

__attribute__((target("avx2"), always_inline)) inline StereoSample highHalf(__m256d v) noexcept {
    return (StereoSample)_mm256_extractf128_pd(v, 1);
}

__attribute__((target("avx2"), always_inline)) inline bool allWithin(__m256d x, double low, double high) noexcept {
    // Both comparisons are ordered, so a NaN lane gives false and counts as outside.
    const __m256d within = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(low), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(high), _CMP_LE_OQ));
    // The move gathers one sign bit per lane, so 15 (binary 1111) means that all four lanes
    // passed.
    return _mm256_movemask_pd(within) == 15;
}

__attribute__((target("avx2"), always_inline)) inline __m256d plus(__m256d a, double c) noexcept {
    return _mm256_add_pd(_mm256_set1_pd(c), a);
}

__attribute__((target("avx2"), always_inline)) inline __m256d times(__m256d a, double c) noexcept {
    return _mm256_mul_pd(a, _mm256_set1_pd(c));
}

// fastExp of four lanes; outside the reduction's range the two-lane form decides, as it would alone.
__attribute__((target("avx2"), always_inline)) inline __m256d fastExp(__m256d x) noexcept {
    // The limit keeps the exponent built below in the normal range: x = 700 gives a biased
    // exponent of 2032 and x = -700 gives 13, both between 1 and 2046.
    if (!allWithin(x, -700.0, 700.0)) [[unlikely]]
        return join(VandrelKX::fastExp(lowHalf(x)), VandrelKX::fastExp(highHalf(x)));
    constexpr double kSlicesPerLn2 = 92.33248261689366;
    // The two constants add up to ln 2 / 64. Subtracting k times each in turn keeps low bits of r
    // that a single rounded product would lose.
    constexpr double kSliceHigh = 0.01083042469326756;
    constexpr double kSliceLow = 2.9815858269852933e-12;
    const __m256d roundingShift = _mm256_set1_pd(detail::kRoundingShift);
    // Adding the large shift rounds the product to an integer held in the low mantissa bits, and
    // subtracting it again gives that integer as a double. Floating-point options that let the
    // compiler reorder sums would cancel the pair and break this.
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kSlicesPerLn2)), roundingShift);
    const __m256d k = _mm256_sub_pd(shifted, roundingShift);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(kSliceHigh))),
                                    _mm256_mul_pd(k, _mm256_set1_pd(kSliceLow)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p = _mm256_add_pd(
        plus(r, 1.0), _mm256_mul_pd(r2, _mm256_add_pd(plus(times(r, 1.0 / 6), 1.0 / 2),
                                                      _mm256_mul_pd(r2, plus(times(r, 1.0 / 120), 1.0 / 24)))));
    // Adding the bias times 64 before the split keeps the integer positive for negative x too. For
    // x = 1, k is 92 and whole is 65564: the low six bits give slice 28, the rest gives 1024, a
    // scale of 2.
    const __m256i whole =
        _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(shifted),
                                          _mm256_set1_epi64x(std::bit_cast<long long>(detail::kRoundingShift))),
                         _mm256_set1_epi64x(1023 * 64));
    const __m256d slice =
        _mm256_i64gather_pd(detail::kExp2Slices.data(), _mm256_and_si256(whole, _mm256_set1_epi64x(63)), 8);
    const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(whole, 6), 52));
    return _mm256_mul_pd(p, _mm256_mul_pd(slice, scale));
}

// fastLog of four lanes, likewise.
__attribute__((target("avx2"), always_inline)) inline __m256d fastLog(__m256d x) noexcept {
    if (!allWithin(x, 1e-300, 1e300)) [[unlikely]]
        return join(VandrelKX::fastLog(lowHalf(x)), VandrelKX::fastLog(highHalf(x)));
    const __m256i bits = _mm256_castpd_si256(x);
    // AVX2 has no conversion from 64-bit integers to doubles, so the exponent is placed in the
    // mantissa of 2^52 and 2^52 is subtracted, which is exact. For x = 8 this gives 1026, and e
    // becomes 3.
    const __m256d biased = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x4330000000000000LL))),
        _mm256_set1_pd(4503599627370496.0));
    const __m256d e = _mm256_sub_pd(biased, _mm256_set1_pd(1023.0));
    const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffLL)), _mm256_set1_epi64x(0x3ff0000000000000LL)));
    // Each slice holds its reciprocal and the negated logarithm of it, side by side.
    static_assert(sizeof(detail::LogSlice) == 2 * sizeof(double));
    // The top seven mantissa bits pick one of 128 slices. The index is doubled because the gathers
    // count in doubles and a slice is two of them: m = 1.5 gives slice 64 and index 128.
    const __m256i at = _mm256_slli_epi64(_mm256_and_si256(_mm256_srli_epi64(bits, 45), _mm256_set1_epi64x(127)), 1);
    const double* slices = &detail::kLogSlices[0].reciprocal;
    const __m256d reciprocal = _mm256_i64gather_pd(slices, at, 8);
    // Starting one double later reads the second member of the same slice. This rests on the order
    // of the members in LogSlice, which the size check above does not cover.
    const __m256d negLogReciprocal = _mm256_i64gather_pd(slices + 1, at, 8);
    const __m256d t = _mm256_sub_pd(_mm256_mul_pd(m, reciprocal), _mm256_set1_pd(1.0));
    const __m256d t2 = _mm256_mul_pd(t, t);
    const __m256d series = _mm256_add_pd(
        t,
        _mm256_mul_pd(
            t2, _mm256_add_pd(plus(times(t, 1.0 / 3), -1.0 / 2),
                              _mm256_mul_pd(t2, _mm256_add_pd(plus(times(t, 1.0 / 5), -1.0 / 4),
                                                              _mm256_mul_pd(t2, plus(times(t, 1.0 / 7), -1.0 / 6)))))));
    // The high part of ln 2 is a multiple of 2^-16, so its product with the exponent is exact; the
    // low part joins the small series before the two sums meet.
    constexpr double kLn2High = 0.693145751953125;
    constexpr double kLn2Low = 1.4286068203094173e-06;
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(kLn2High)), negLogReciprocal),
                         _mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(kLn2Low)), series));
}

}  // namespace VandrelKX::wide

#endif
