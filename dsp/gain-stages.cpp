// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gain-stages.h"

#include "dsp/dsp-primitives.h"
#include "dsp/lane-widths.h"
#include "dsp/level-detector.h"
#include "dsp/vector-lanes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Each stage also has a four-lane form compiled for AVX2, taken where four lanes may run. It does
// the same IEEE operations on wider vectors (no fused multiply-adds), so both forms give the same
// samples.

namespace VandrelKX {
namespace {

// The lane types of a stage with N lanes of doubles (vector-lanes.h).
template <int N>
using Vec = std::conditional_t<N == 2, Lanes2, Lanes4>;
// Vec gives four lanes for every N other than 2, so 2 and 4 are the only values for which the
// loops' step of N matches the vector width.
template <int N>
using Mask = LaneMask<Vec<N>>;

// N cannot be deduced from an argument of type Vec<N>, because that is a conditional type; calls
// to these helpers therefore name N explicitly.
template <int N>
[[gnu::always_inline]] inline Vec<N> splat(double v) noexcept {
    return lanesBroadcast<Vec<N>>(v);
}

template <int N>
[[gnu::always_inline]] inline Vec<N> load(const double* p) noexcept {
    return lanesLoad<Vec<N>>(p);
}

template <int N>
[[gnu::always_inline]] inline void store(double* p, Vec<N> v) noexcept {
    lanesStore(p, v);
}

template <int N>
[[gnu::always_inline]] inline Vec<N> select(Mask<N> mask, Vec<N> a, Vec<N> b) noexcept {
    return lanesSelect<Vec<N>>(mask, a, b);
}

template <int N>
[[gnu::always_inline]] inline bool anyLane(Mask<N> mask) noexcept {
    return lanesAny<Vec<N>>(mask);
}

// fastLog and fastExp of each lane, for lanes the reductions cover (the callers check).
template <int N>
[[gnu::always_inline]] inline Vec<N> logOf(Vec<N> x) noexcept {
    return lanesLogWithin(x);
}

template <int N>
[[gnu::always_inline]] inline Vec<N> expOf(Vec<N> x) noexcept {
    return lanesExpWithin(x);
}

// Runs whole vectors first and leaves the rest to the one-sample loop. Out-of-range lanes are only
// noted on the way and checked once at the end, which keeps branches out of the vector loop.
template <int N>
[[gnu::always_inline]] inline void staticGainReductionsOver(const double* levels, double* reductions, int count,
                                                            double noReductionBelow, const GainCurve& curve) noexcept {
    int i = 0;
    // A ratio of 1 or less gives a slope of 0 in makeGainCurve; the vector loop is then skipped
    // and the last loop handles the whole stretch.
    if (!(curve.slope <= 0.0)) {
        const Vec<N> bound = splat<N>(noReductionBelow);
        const CurveLanes<Vec<N>> lanes = CurveLanes<Vec<N>>::of(curve);
        const Vec<N> floorAmplitude = splat<N>(kLevelFloorAmplitude);
        const Vec<N> floorDb = splat<N>(kLevelFloorDb);
        Mask<N> outOfRange{};
        for (; i + N <= count; i += N) {
            const Vec<N> level = load<N>(levels + i);
            // levelToDb: the logarithm of a level at or below the floor is not used.
            const Mask<N> audible = level > floorAmplitude;
            // Silent lanes take the floor amplitude so that the logarithm never sees zero or a
            // negative number; their result is replaced by floorDb below.
            const Vec<N> x = select<N>(audible, level, floorAmplitude);
            // Infinity sets the flag. A NaN level does not, since it fails the audible test and
            // has already become the floor.
            outOfRange |= ~(x <= 1e300);
            const Vec<N> db = select<N>(audible, kNeperToDb * logOf<N>(x), floorDb);
            // With the default curve (threshold -18, ratio 4, knee 6), -10 dB is 8 over and gives
            // 0.75 * 8 = 6 dB; -18 dB lies mid-knee and gives 3 * 3 * 0.0625 = 0.5625 dB.
            const Vec<N> gr = curveGainReduction(db, lanes);
            store<N>(reductions + i, lanesKeep<Vec<N>>(lanesNot<Vec<N>>(level <= bound), gr));
        }
        // A level the fast logarithm does not cover (above 1e300) sends the stretch to the
        // one-sample form.
        if (anyLane<N>(outOfRange)) i = 0;
    }
    // Normally just the tail: with four lanes and a count of 10, samples 8 and 9. After a reset to
    // 0 it reads every level again and overwrites the stored results, so reductions must not
    // overlap levels.
    for (; i < count; ++i) reductions[i] = gainReductionForLevel(levels[i], noReductionBelow, curve);
}

template <int N>
[[gnu::always_inline]] inline void reductionGainsOver(const double* reductions, double* gains, int count) noexcept {
    int i = 0;
    Mask<N> outOfRange{};
    for (; i + N <= count; i += N) {
        const Vec<N> x = -load<N>(reductions + i) * kDbToNeper;
        // Written as a negated range test so that NaN, which fails both comparisons, is flagged as
        // well.
        outOfRange |= ~((x >= -700.0) & (x <= 700.0));
        // The exponential of -0 and of 0 is exactly the 1 gainReductionToGain gives for none.
        store<N>(gains + i, expOf<N>(x));
    }
    // One flagged lane redoes the entire stretch from the reductions, which must therefore still
    // be intact: gains may not share their array.
    if (anyLane<N>(outOfRange)) i = 0;
    for (; i < count; ++i) gains[i] = gainReductionToGain(reductions[i]);
}

template <int N>
[[gnu::always_inline]] inline void applyReductionGainsOver(const double* delayed, const double* reductionGainsIn,
                                                           double makeup, double mix, double output, float* out,
                                                           int count) noexcept {
    using Floats = std::conditional_t<N == 2, Floats2, Floats4>;
    // crossfade's three cases, decided once for the stretch.
    const int blend = mix >= 1.0 ? 2 : mix > 0.0 ? 1 : 0;
    int i = 0;
    for (; i + N <= count; i += N) {
        const Vec<N> dry = load<N>(delayed + i);
        // The grouping matters: makeup times gain comes first, as in the one-sample line below,
        // because regrouping floating-point products can change the rounding.
        const Vec<N> wet = dry * (makeup * load<N>(reductionGainsIn + i));
        // Full wet is its own case because dry + (wet - dry) can round to something other than
        // wet. In between, dry 1.0, wet 0.5 and mix 0.25 give 1 - 0.5 * 0.25 = 0.875. A NaN mix
        // ends up as dry.
        const Vec<N> mixed = blend == 2 ? wet : blend == 1 ? dry + (wet - dry) * mix : dry;
        const Floats result = __builtin_convertvector(output * mixed, Floats);
        // Copies exactly N floats and asks no alignment of out.
        __builtin_memcpy(out + i, &result, sizeof result);
    }
    // Only ever the tail, as no sample value can send this stage back to the start.
    for (; i < count; ++i) {
        const double dry = delayed[i];
        out[i] = static_cast<float>(output * crossfade(dry, dry * (makeup * reductionGainsIn[i]), mix));
    }
}

#ifdef VKX_FOUR_LANES
// Contains AVX2 instructions, so it may be called only after lanesMayRun(4) has agreed. The
// templates are always inlined, which is what compiles their bodies for this function's target.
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

void staticGainReductionsTwoLanes(const double* levels, double* reductions, int count, double noReductionBelow,
                                  const GainCurve& curve) noexcept {
    staticGainReductionsOver<2>(levels, reductions, count, noReductionBelow, curve);
}

void reductionGainsTwoLanes(const double* reductions, double* gains, int count) noexcept {
    reductionGainsOver<2>(reductions, gains, count);
}

void applyReductionGainsTwoLanes(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                                 double output, float* out, int count) noexcept {
    applyReductionGainsOver<2>(delayed, reductionGainsIn, makeup, mix, output, out, count);
}

}  // namespace

// The width is chosen once per call, not per sample; without VKX_FOUR_LANES the two-lane form is
// the only one built.
void staticGainReductions(const double* levels, double* reductions, int count, double noReductionBelow,
                          const GainCurve& curve) noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) return staticGainReductionsWide(levels, reductions, count, noReductionBelow, curve);
#endif
    staticGainReductionsTwoLanes(levels, reductions, count, noReductionBelow, curve);
}

void reductionGains(const double* reductions, double* gains, int count) noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) return reductionGainsWide(reductions, gains, count);
#endif
    reductionGainsTwoLanes(reductions, gains, count);
}

// Makeup, mix and output hold for the whole stretch, so a change to them takes effect only at the
// next call.
void applyReductionGains(const double* delayed, const double* reductionGainsIn, double makeup, double mix,
                         double output, float* out, int count) noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) return applyReductionGainsWide(delayed, reductionGainsIn, makeup, mix, output, out, count);
#endif
    applyReductionGainsTwoLanes(delayed, reductionGainsIn, makeup, mix, output, out, count);
}

}  // namespace VandrelKX
