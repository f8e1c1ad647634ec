// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-meters.h"

#include "dsp/lane-widths.h"
#include "dsp/vector-lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace VandrelKX {
namespace {

#define VKX_METER_INLINE __attribute__((always_inline)) inline

VKX_METER_INLINE Floats4 maxOf(Floats4 a, Floats4 b) noexcept {
    return (Floats4)_mm_max_ps((__m128)a, (__m128)b);
}

// Four consecutive sample levels of four runs (of eight in two halves) turned into four steps of
// every run.
VKX_METER_INLINE void transpose(Floats4 (&v)[4]) noexcept {
    const Floats4 ab0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const Floats4 ab1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const Floats4 cd0 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const Floats4 cd1 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

#ifdef VKX_FOUR_LANES
// Compiled where it is inlined, into the AVX2 code.
VKX_METER_INLINE Floats8 maxOf(const Floats8& a, const Floats8& b) noexcept {
    return a > b ? a : b;
}

// Four samples of run k in the low half and of run k + 4 in the high half.
VKX_METER_INLINE Floats8 loadRuns8(const float* at, int runLength) noexcept {
    Floats4 low;
    Floats4 high;
    __builtin_memcpy(&low, at, sizeof low);
    __builtin_memcpy(&high, at + 4 * runLength, sizeof high);
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

VKX_METER_INLINE void transpose(Floats8 (&v)[4]) noexcept {
    const Floats8 ab0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 ab1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats8 cd0 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 cd1 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
    v[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
    v[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
    v[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
    v[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
}
#endif

// log2(max(|x|, 1e-6)) of each lane in single precision (the meter's work is in these units, dB
// over kDbPerOctave); a sample that is not finite takes the floor, as in update. x = 2^e m with m
// in [sqrt 1/2, sqrt 2) (the split is done on the bits, offset by the bits of sqrt 1/2), and
// log2 m = s q(s) with s = m - 1 and q a polynomial, within 2.3e-5 dB.
template <class F, class I>
VKX_METER_INLINE F sampleLevels(const F& x) noexcept {
    I bits = (I)x & 0x7fffffff;
    // Infinities and NaNs have the highest bit patterns: they become 0, then the floor.
    bits &= bits < 0x7f800000;
    const F floor = F{} + static_cast<float>(kLevelFloorAmplitude);
    const I t = (I)maxOf((F)bits, floor) - 0x3f3504f3;
    const F e = __builtin_convertvector(t >> 23, F);
    const F s = (F)((t & 0x007fffff) + 0x3f3504f3) - 1.0f;
    F q = -0.20685812421497604f * s + 0.31840711837576396f;
    q = q * s + -0.36641325938477326f;
    q = q * s + 0.47979388415540286f;
    q = q * s + -0.7212084675554252f;
    q = q * s + 1.4427017997675256f;
    return e + s * q;
}

// The fold of a run of steps, one run per lane: m -> max(a, c^n m + b).
template <class F>
struct Fold {
    F a;
    F b;
};

template <class F>
VKX_METER_INLINE void step(Fold<F>& fold, const F& d, float c, float rest) noexcept {
    const F e = rest * d;
    const F fallen = c * fold.a + e;
    fold.a = maxOf(fallen, d);
    fold.b = c * fold.b + e;
}

VKX_METER_INLINE Floats4 loadRuns(const float* at, int) noexcept {
    Floats4 v;
    __builtin_memcpy(&v, at, sizeof v);
    return v;
}

constexpr double kDbPerOctave = 6.02059991327962390;

// Lanes runs of runLength samples each (a multiple of 4) from samples, folded and joined onto level
// (dB) in run order; runFall is the coefficient to the power runLength. The steps commute with a
// shift of every level, so the runs fold the sample levels less the level at the start: the single
// precision rounding then scales with how far the block strays from it, not with the level itself.
template <class F, class I, int Lanes, class Load>
VKX_METER_INLINE double foldRuns(const float* samples, int runLength, double level, double runFall, float c, float rest,
                                 Load load) noexcept {
    // Runs k and k + 4 share a load in the eight-lane form, so the loads of lanes 0..3 cover all.
    const float reference = static_cast<float>(level / kDbPerOctave);
    const double referenceDb = kDbPerOctave * static_cast<double>(reference);
    Fold<F> fold{F{} - __builtin_huge_valf(), F{}};
    for (int j = 0; j < runLength; j += 4) {
        F v[4];
        for (int k = 0; k < 4; ++k) v[k] = sampleLevels<F, I>(load(samples + k * runLength + j, runLength)) - reference;
        transpose(v);
        for (int k = 0; k < 4; ++k) step(fold, v[k], c, rest);
    }
    double relative = level - referenceDb;
    for (int lane = 0; lane < Lanes; ++lane)
        relative = std::max(kDbPerOctave * static_cast<double>(fold.a[lane]),
                            runFall * relative + kDbPerOctave * static_cast<double>(fold.b[lane]));
    return referenceDb + relative;
}

struct Quad {
    static constexpr int kLanes = 4;
    static VKX_METER_INLINE double fold(const float* samples, int runLength, double level, double runFall, float c,
                                        float rest) noexcept {
        return foldRuns<Floats4, Ints4, 4>(samples, runLength, level, runFall, c, rest, loadRuns);
    }
};

#ifdef VKX_FOUR_LANES
struct Octo {
    static constexpr int kLanes = 8;
    static VKX_METER_INLINE double fold(const float* samples, int runLength, double level, double runFall, float c,
                                        float rest) noexcept {
        return foldRuns<Floats8, Ints8, 8>(samples, runLength, level, runFall, c, rest, loadRuns8);
    }
};
#endif

}  // namespace

template <class Runs>
VKX_METER_INLINE void LevelMeters::updateRuns(double& level, const float* samples, int count) const noexcept {
    const float c = static_cast<float>(coefficient);
    const float rest = static_cast<float>(1.0 - coefficient);
    constexpr int kLanes = Runs::kLanes;
    int i = 0;
    for (; i + kLanes * kRunLength <= count; i += kLanes * kRunLength)
        level = Runs::fold(samples + i, kRunLength, level, runFalls.back(), c, rest);
    // What is left, in shorter runs of a multiple of four samples.
    const int shortRun = (count - i) / (4 * kLanes) * 4;
    if (shortRun > 0) {
        level = Runs::fold(samples + i, shortRun, level, runFalls[static_cast<std::size_t>(shortRun / 4)], c, rest);
        i += kLanes * shortRun;
    }
    // The last few samples one step at a time.
    for (; i < count; i += 4) {
        const int n = std::min(4, count - i);
        Floats4 x{};
        for (int k = 0; k < n; ++k) x[k] = samples[i + k];
        const Floats4 d = sampleLevels<Floats4, Ints4>(x);
        for (int k = 0; k < n; ++k) {
            const double sampleDb = kDbPerOctave * static_cast<double>(d[k]);
            level = sampleDb > level ? sampleDb : sampleDb + (level - sampleDb) * coefficient;
        }
    }
}

void LevelMeters::updateBlock(Channel channel, const float* samples, int count) noexcept {
    if (count <= 0) return;
    double& level = levelsDb[channel];
    if (samples == nullptr) {
        // Silence all through: every step falls towards the floor, which n steps do at once.
        if (count != silenceLength) {
            silenceLength = count;
            silenceFall = std::pow(coefficient, count);
        }
        level = kFloorDb + (level - kFloorDb) * silenceFall;
    } else {
#ifdef VKX_FOUR_LANES
        if (lanesMayRun(4)) {
            updateEightLanes(level, samples, count);
            levelCopies[channel] = static_cast<float>(level);
            return;
        }
#endif
        updateRuns<Quad>(level, samples, count);
    }
    levelCopies[channel] = static_cast<float>(level);
}

#ifdef VKX_FOUR_LANES
__attribute__((target("avx2,fma"), optimize("fp-contract=fast"))) void
LevelMeters::updateEightLanes(double& level, const float* samples, int count) const noexcept {
    updateRuns<Octo>(level, samples, count);
}
#endif

}  // namespace VandrelKX
