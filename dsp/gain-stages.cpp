// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gain-stages.h"

#include "dsp/dsp-primitives.h"
#include "dsp/level-detector.h"
#include "dsp/processor-features.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// On x86-64 each stage also has a four-lane form compiled for AVX2, taken when the processor has it.
// It does the same IEEE operations on wider vectors (no fused multiply-adds), so both forms give
// the same samples. The clang fuzzing build keeps to the two-lane form.
#if defined(__x86_64__) && !defined(__clang__)
#define VKX_WIDE_STAGES 1
#endif

// The helpers below take and return vectors by value, always inlined into the stages: no call
// crosses the vector ABI the compiler warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace VandrelKX {
namespace {

// The vector types of a stage with N lanes of doubles.
template <int N>
struct Lanes {
    typedef double Vector __attribute__((vector_size(8 * N)));
    typedef long long Mask __attribute__((vector_size(8 * N)));
    typedef unsigned long long Bits __attribute__((vector_size(8 * N)));
};

template <int N>
using Vec = typename Lanes<N>::Vector;
template <int N>
using Mask = typename Lanes<N>::Mask;
template <int N>
using Bits = typename Lanes<N>::Bits;

template <int N>
[[gnu::always_inline]] inline Vec<N> splat(double v) noexcept {
    return Vec<N>{} + v;
}

template <int N>
[[gnu::always_inline]] inline Vec<N> load(const double* p) noexcept {
    Vec<N> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int N>
[[gnu::always_inline]] inline void store(double* p, Vec<N> v) noexcept {
    __builtin_memcpy(p, &v, sizeof v);
}

// a where the mask is set, b elsewhere.
template <int N>
[[gnu::always_inline]] inline Vec<N> select(Mask<N> mask, Vec<N> a, Vec<N> b) noexcept {
    return (Vec<N>)(((Mask<N>)a & mask) | ((Mask<N>)b & ~mask));
}

template <int N>
[[gnu::always_inline]] inline bool anyLane(Mask<N> mask) noexcept {
    long long any = 0;
    for (int j = 0; j < N; ++j) any |= mask[j];
    return any != 0;
}

// fastLog of each lane, for lanes within [1e-300, 1e300] (the caller checks).
template <int N>
[[gnu::always_inline]] inline Vec<N> logOf(Vec<N> x) noexcept {
    const Bits<N> bits = (Bits<N>)x;
    // The biased exponent (the sign bit is clear) in the mantissa of 2^52 gives it exactly as a double.
    const Vec<N> biased = (Vec<N>)((bits >> 52) | 0x4330000000000000ULL) - 4503599627370496.0;
    const Vec<N> e = biased - 1023.0;
    const Vec<N> m = (Vec<N>)((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const Bits<N> index = (bits >> 45) & 127;
    Vec<N> reciprocal;
    Vec<N> negLogReciprocal;
    for (int j = 0; j < N; ++j) {
        const detail::LogSlice& slice = detail::kLogSlices[static_cast<std::size_t>(index[j])];
        reciprocal[j] = slice.reciprocal;
        negLogReciprocal[j] = slice.negLogReciprocal;
    }
    const Vec<N> t = m * reciprocal - 1.0;
    const Vec<N> t2 = t * t;
    const Vec<N> series =
        t + t2 * ((-1.0 / 2 + t * (1.0 / 3)) + t2 * ((-1.0 / 4 + t * (1.0 / 5)) + t2 * (-1.0 / 6 + t * (1.0 / 7))));
    constexpr double kLn2High = 0.693145751953125;
    constexpr double kLn2Low = 1.4286068203094173e-06;
    return (e * kLn2High + negLogReciprocal) + (e * kLn2Low + series);
}

// fastExp of each lane, for lanes within [-700, 700] (the caller checks).
template <int N>
[[gnu::always_inline]] inline Vec<N> expOf(Vec<N> x) noexcept {
    constexpr double kSlicesPerLn2 = 92.33248261689366;
    constexpr double kSliceHigh = 0.01083042469326756;
    constexpr double kSliceLow = 2.9815858269852933e-12;
    const Vec<N> shifted = x * kSlicesPerLn2 + detail::kRoundingShift;
    const Vec<N> k = shifted - detail::kRoundingShift;
    const Vec<N> r = (x - k * kSliceHigh) - k * kSliceLow;
    const Vec<N> r2 = r * r;
    const Vec<N> p = (1.0 + r) + r2 * ((1.0 / 2 + r * (1.0 / 6)) + r2 * (1.0 / 24 + r * (1.0 / 120)));
    const Bits<N> whole =
        (Bits<N>)shifted - std::bit_cast<std::uint64_t>(detail::kRoundingShift) + std::uint64_t{1023 * 64};
    Vec<N> slice;
    for (int j = 0; j < N; ++j) slice[j] = detail::kExp2Slices[static_cast<std::size_t>(whole[j] & 63)];
    const Vec<N> scale = (Vec<N>)((whole >> 6) << 52);
    return p * (slice * scale);
}

template <int N>
[[gnu::always_inline]] inline void staticGainReductionsOver(const double* levels, double* reductions, int count,
                                                            double noReductionBelow, const GainCurve& curve) noexcept {
    int i = 0;
    if (!(curve.slope <= 0.0)) {
        const Vec<N> bound = splat<N>(noReductionBelow);
        const Vec<N> threshold = splat<N>(curve.threshold);
        const Vec<N> slope = splat<N>(curve.slope);
        const double k = curve.knee;
        const Vec<N> knee = splat<N>(k);
        const Vec<N> negativeKnee = splat<N>(-k);
        const Vec<N> halfKnee = splat<N>(k / 2.0);
        const Vec<N> curvature = splat<N>(curve.kneeCurvature);
        const Vec<N> range = splat<N>(curve.range);
        const bool sharpKnee = k == 0.0;
        const bool rangeOn = curve.range > 0.0;
        const Vec<N> floorAmplitude = splat<N>(kLevelFloorAmplitude);
        const Vec<N> floorDb = splat<N>(kLevelFloorDb);
        Mask<N> outOfRange{};
        for (; i + N <= count; i += N) {
            const Vec<N> level = load<N>(levels + i);
            // levelToDb: the logarithm of a level at or below the floor is not used.
            const Mask<N> audible = level > floorAmplitude;
            const Vec<N> x = select<N>(audible, level, floorAmplitude);
            outOfRange |= ~(x <= 1e300);
            const Vec<N> db = select<N>(audible, kNeperToDb * logOf<N>(x), floorDb);
            // curveGainReduction with selects for its branches.
            const Vec<N> over = db - threshold;
            const Mask<N> none = (2.0 * over <= negativeKnee) | (level <= bound);
            const Vec<N> straight = slope * over;
            const Vec<N> intoKnee = over + halfKnee;
            const Vec<N> bent = intoKnee * intoKnee * curvature;
            Vec<N> gr = sharpKnee ? straight : select<N>(2.0 * over >= knee, straight, bent);
            gr = rangeOn ? select<N>(range < gr, range, gr) : splat<N>(0.0);
            store<N>(reductions + i, (Vec<N>)((Mask<N>)gr & ~none));
        }
        // A level the fast logarithm does not cover (above 1e300) sends the stretch to the
        // one-sample form.
        if (anyLane<N>(outOfRange)) i = 0;
    }
    for (; i < count; ++i) reductions[i] = gainReductionForLevel(levels[i], noReductionBelow, curve);
}

template <int N>
[[gnu::always_inline]] inline void reductionGainsOver(const double* reductions, double* gains, int count) noexcept {
    int i = 0;
    Mask<N> outOfRange{};
    for (; i + N <= count; i += N) {
        const Vec<N> x = -load<N>(reductions + i) * kDbToNeper;
        outOfRange |= ~((x >= -700.0) & (x <= 700.0));
        // The exponential of -0 and of 0 is exactly the 1 gainReductionToGain gives for none.
        store<N>(gains + i, expOf<N>(x));
    }
    if (anyLane<N>(outOfRange)) i = 0;
    for (; i < count; ++i) gains[i] = gainReductionToGain(reductions[i]);
}

template <int N>
[[gnu::always_inline]] inline void applyReductionGainsOver(const double* delayed, const double* reductionGainsIn,
                                                           double makeup, double mix, double output, float* out,
                                                           int count) noexcept {
    typedef float Floats __attribute__((vector_size(4 * N)));
    // crossfade's three cases, decided once for the stretch.
    const int blend = mix >= 1.0 ? 2 : mix > 0.0 ? 1 : 0;
    int i = 0;
    for (; i + N <= count; i += N) {
        const Vec<N> dry = load<N>(delayed + i);
        const Vec<N> wet = dry * (makeup * load<N>(reductionGainsIn + i));
        const Vec<N> mixed = blend == 2 ? wet : blend == 1 ? dry + (wet - dry) * mix : dry;
        const Floats result = __builtin_convertvector(output * mixed, Floats);
        __builtin_memcpy(out + i, &result, sizeof result);
    }
    for (; i < count; ++i) {
        const double dry = delayed[i];
        out[i] = static_cast<float>(output * crossfade(dry, dry * (makeup * reductionGainsIn[i]), mix));
    }
}

#ifdef VKX_WIDE_STAGES
__attribute__((target("avx2"))) void staticGainReductionsWide(const double* levels, double* reductions, int count,
                                                              double noReductionBelow,
                                                              const GainCurve& curve) noexcept {
    staticGainReductionsOver<4>(levels, reductions, count, noReductionBelow, curve);
}

__attribute__((target("avx2"))) void reductionGainsWide(const double* reductions, double* gains, int count) noexcept {
    reductionGainsOver<4>(reductions, gains, count);
}

__attribute__((target("avx2"))) void applyReductionGainsWide(const double* delayed, const double* reductionGainsIn,
                                                             double makeup, double mix, double output, float* out,
                                                             int count) noexcept {
    applyReductionGainsOver<4>(delayed, reductionGainsIn, makeup, mix, output, out, count);
}

#endif

}  // namespace

namespace baseline {

void staticGainReductions(const double* levels, double* reductions, int count, double noReductionBelow,
                          const GainCurve& curve) noexcept {
    staticGainReductionsOver<2>(levels, reductions, count, noReductionBelow, curve);
}

void reductionGains(const double* reductions, double* gains, int count) noexcept {
    reductionGainsOver<2>(reductions, gains, count);
}

void applyReductionGains(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                         double output, float* out, int count) noexcept {
    applyReductionGainsOver<2>(delayed, reductionGainsIn, makeup, mix, output, out, count);
}

}  // namespace baseline

bool wideGainStages() noexcept {
#ifdef VKX_WIDE_STAGES
    return kProcessorHasAvx2;
#else
    return false;
#endif
}

void staticGainReductions(const double* levels, double* reductions, int count, double noReductionBelow,
                          const GainCurve& curve) noexcept {
#ifdef VKX_WIDE_STAGES
    if (kProcessorHasAvx2) return staticGainReductionsWide(levels, reductions, count, noReductionBelow, curve);
#endif
    baseline::staticGainReductions(levels, reductions, count, noReductionBelow, curve);
}

void reductionGains(const double* reductions, double* gains, int count) noexcept {
#ifdef VKX_WIDE_STAGES
    if (kProcessorHasAvx2) return reductionGainsWide(reductions, gains, count);
#endif
    baseline::reductionGains(reductions, gains, count);
}

void applyReductionGains(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                         double output, float* out, int count) noexcept {
#ifdef VKX_WIDE_STAGES
    if (kProcessorHasAvx2) return applyReductionGainsWide(delayed, reductionGainsIn, makeup, mix, output, out, count);
#endif
    baseline::applyReductionGains(delayed, reductionGainsIn, makeup, mix, output, out, count);
}

}  // namespace VandrelKX
