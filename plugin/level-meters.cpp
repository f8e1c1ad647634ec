// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/level-meters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace VandrelKX {
namespace {

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

// 20 log10(max(|x|, 1e-6)) of four samples in single precision; a sample that is not finite takes
// the floor, as in update.
// ln x = e ln 2 + ln m with m in [sqrt 1/2, sqrt 2), and ln m = 2 atanh s with s = (m - 1) / (m + 1),
// |s| < 0.172, whose series to s^9 leaves less than 1e-9.
Float4 sampleLevelsDb(Float4 x) noexcept {
    Float4 magnitude = (Float4)((Int4)x & 0x7fffffff);
    // Not finite (NaN fails the comparison too): silence.
    magnitude = (Float4)((Int4)magnitude & (magnitude <= 3.40282347e38f));
    const Float4 v = (Float4)_mm_max_ps((__m128)magnitude, _mm_set1_ps(static_cast<float>(kLevelFloorAmplitude)));
    const Int4 bits = (Int4)v;
    Int4 exponent = (bits >> 23) - 127;
    Float4 m = (Float4)((bits & 0x007fffff) | 0x3f800000);
    const Int4 high = m > 1.41421356f;
    m = (Float4)(((Int4)(m * 0.5f) & high) | ((Int4)m & ~high));
    exponent -= high;  // the mask is -1 where set
    const Float4 s = (m - 1.0f) / (m + 1.0f);
    const Float4 s2 = s * s;
    const Float4 series =
        s * (2.0f + s2 * (2.0f / 3.0f + s2 * (2.0f / 5.0f + s2 * (2.0f / 7.0f + s2 * (2.0f / 9.0f)))));
    const Float4 e = (Float4)_mm_cvtepi32_ps((__m128i)exponent);
    // ln 2 in two parts; e times the first is exact.
    const Float4 ln = e * 0.693359375f + (series + e * -2.12194440e-4f);
    return ln * 8.68588963806503655f;
}

// A run of steps folded into one: m -> max(a, c^n m + b).
struct Fold {
    Float4 a;
    Float4 b;
};

}  // namespace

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
        levelCopies[channel] = static_cast<float>(level);
        return;
    }
    const float c = static_cast<float>(coefficient);
    const float rest = static_cast<float>(1.0 - coefficient);
    int i = 0;
    // Four runs of kRunLength samples side by side, one lane each.
    constexpr int kQuad = 4 * kRunLength;
    for (; i + kQuad <= count; i += kQuad) {
        Fold fold{Float4{} - __builtin_huge_valf(), Float4{}};
        for (int j = 0; j < kRunLength; ++j) {
            const float* at = samples + i + j;
            const Float4 x{at[0], at[kRunLength], at[2 * kRunLength], at[3 * kRunLength]};
            const Float4 d = sampleLevelsDb(x);
            const Float4 e = rest * d;
            const Float4 fallen = c * fold.a + e;
            fold.a = (Float4)_mm_max_ps((__m128)fallen, (__m128)d);
            fold.b = c * fold.b + e;
        }
        for (int lane = 0; lane < 4; ++lane)
            level = std::max(static_cast<double>(fold.a[lane]), runFall * level + static_cast<double>(fold.b[lane]));
    }
    // The rest one step at a time.
    for (; i < count; i += 4) {
        const int n = std::min(4, count - i);
        Float4 x{};
        for (int k = 0; k < n; ++k) x[k] = samples[i + k];
        const Float4 d = sampleLevelsDb(x);
        for (int k = 0; k < n; ++k) {
            const double sampleDb = d[k];
            level = sampleDb > level ? sampleDb : sampleDb + (level - sampleDb) * coefficient;
        }
    }
    levelCopies[channel] = static_cast<float>(level);
}

}  // namespace VandrelKX
