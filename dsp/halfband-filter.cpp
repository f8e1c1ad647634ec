// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/halfband-filter.h"

#include "dsp/lane-widths.h"
#include "dsp/wide-sample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VandrelKX {

// Computes half-band coefficients from elliptic-function series, and runs stereo blocks through
// the resulting all-pass chains with both paths side by side in one four-lane vector. The design
// deals its coefficients to paths A and B in turn, and a stage built from it owns the chain
// states. The block functions pick a kernel by the two section counts; the kernel loads the states
// into a WidePair, runs the samples and stores the states back. A false return leaves stage and
// output untouched, so the caller can run its own loop instead.
HalfbandDesign designHalfband(double transition, double attenuationDb) noexcept {
    constexpr double pi = std::numbers::pi;
    // A transition between 0 and 0.5 keeps k between 0 and 1; 0.1 gives tan(36 degrees) squared,
    // so k is about 0.528 and q about 0.0204.
    const double root = std::tan(pi / 4.0 - transition * pi / 2.0);
    const double k = root * root;
    const double kk = std::pow(1.0 - k * k, 0.25);
    const double e = (1.0 - kk) / (1.0 + kk) / 2.0;
    const double q = e + 2.0 * std::pow(e, 5) + 15.0 * std::pow(e, 9) + 150.0 * std::pow(e, 13);

    // The floor of -300 dB keeps a at 1e-30 or more, so the logarithm below stays finite.
    double a = std::pow(10.0, std::max(attenuationDb, -300.0) / 10.0);
    a = a / (1.0 - a);
    // For transition 0.1 and -100 dB the ratio is about 12.5: order 13, count 6, three sections on
    // each path.
    int order = static_cast<int>(std::ceil(std::log(a * a / 16.0) / std::log(q)));
    if (order <= 1) order = 3;
    if (order % 2 == 0) ++order;
    // At most 16 sections, which dealt in turn just fill the two arrays of 8.
    const int count = std::min((order - 1) / 2, static_cast<int>(2 * HalfbandDesign::kMaxSectionsPerPath));

    HalfbandDesign design;
    design.order = order;
    for (int c = 1; c <= count; ++c) {
        double num = 0.0;
        for (int i = 0;; ++i) {
            const double term =
                ((i % 2 == 0) ? 1.0 : -1.0) * std::pow(q, i * (i + 1)) * std::sin((2 * i + 1) * c * pi / order);
            num += term;
            if (std::fabs(term) <= 1e-100 || i > 1000) break;
        }
        num *= std::pow(q, 0.25);
        // Half of the series 1 + 2 (sum); the numerator leaves out its factor 2 as well, so the
        // ratio is unchanged.
        double den = 0.5;
        for (int i = 1;; ++i) {
            const double term = ((i % 2 == 0) ? 1.0 : -1.0) * std::pow(q, i * i) * std::cos(2 * i * c * pi / order);
            den += term;
            if (std::fabs(term) <= 1e-100 || i > 1000) break;
        }
        const double w = (num / den) * (num / den);
        const double x = std::sqrt((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
        const double coefficient = (1.0 - x) / (1.0 + x);
        // c starts at 1, so path A gets as many sections as B or one more: five coefficients give
        // 3 and 2.
        if (c % 2 == 1)
            design.pathA[design.sectionsA++] = coefficient;
        else
            design.pathB[design.sectionsB++] = coefficient;
    }
    return design;
}

#ifdef VKX_FOUR_LANES
namespace {

using Chain = AllpassChain<StereoSample>;
using wide::highHalf;
using wide::join;
using wide::lowHalf;

// flushToZero of four lanes.
__attribute__((target("avx2"), always_inline)) inline __m256d flushQuad(__m256d v) noexcept {
    const __m256d magnitude = _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
    // The ordered compare is false for a NaN, which therefore passes through unchanged, sign and
    // all.
    return _mm256_andnot_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kDenormalFloor), _CMP_LT_OQ), v);
}

// Two chains of kA and kB sections, their states held in registers over a block: the sections
// they have in common in four lanes (a in the low two), the rest of the longer one in two, each
// section as AllpassChain's.
template <std::size_t kA, std::size_t kB>
struct WidePair {
    static constexpr std::size_t kCommon = kA < kB ? kA : kB;
    static constexpr std::size_t kRest = (kA > kB ? kA : kB) - kCommon;
    __m256d coefficient[kCommon], x1[kCommon], y1[kCommon];
    // One element more than needed, because kRest is 0 for equal chains and an array needs a
    // length.
    double restCoefficient[kRest + 1];
    StereoSample restX1[kRest + 1], restY1[kRest + 1];

    __attribute__((target("avx2"), always_inline)) inline void load(Chain& a, Chain& b) noexcept {
        const Chain::Section* s = a.sectionData();
        const Chain::Section* t = b.sectionData();
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kCommon; ++i) {
            coefficient[i] = join(broadcast(s[i].a), broadcast(t[i].a));
            x1[i] = join(s[i].x1, t[i].x1);
            y1[i] = join(s[i].y1, t[i].y1);
        }
        // With equal counts this picks t, but the loop then has no passes.
        const Chain::Section* longer = kA > kB ? s : t;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kRest; ++i) {
            restCoefficient[i] = longer[kCommon + i].a;
            restX1[i] = longer[kCommon + i].x1;
            restY1[i] = longer[kCommon + i].y1;
        }
    }

    // Has to follow the last run of a block, or the chains keep the states from before it.
    // Coefficients are not written back, since run only reads them.
    __attribute__((target("avx2"), always_inline)) inline void store(Chain& a, Chain& b) const noexcept {
        Chain::Section* s = a.sectionData();
        Chain::Section* t = b.sectionData();
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kCommon; ++i) {
            s[i].x1 = lowHalf(x1[i]);
            t[i].x1 = highHalf(x1[i]);
            s[i].y1 = lowHalf(y1[i]);
            t[i].y1 = highHalf(y1[i]);
        }
        Chain::Section* longer = kA > kB ? s : t;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kRest; ++i) {
            longer[kCommon + i].x1 = restX1[i];
            longer[kCommon + i].y1 = restY1[i];
        }
    }

    // x through a, y through b.
    __attribute__((target("avx2"), always_inline)) inline void run(StereoSample& x, StereoSample& y) noexcept {
        __m256d v = join(x, y);
        // The unflushed value goes on to the next section and the flushed one into the states, as
        // in AllpassChain; mixing them up would change the output bits.
        __m256d flushedIn = flushQuad(v);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kCommon; ++i) {
            const __m256d out = _mm256_add_pd(_mm256_mul_pd(coefficient[i], _mm256_sub_pd(v, y1[i])), x1[i]);
            const __m256d flushedOut = flushQuad(out);
            // Only after out has used the old x1 and y1 may they be replaced.
            x1[i] = flushedIn;
            y1[i] = flushedOut;
            v = out;
            flushedIn = flushedOut;
        }
        x = lowHalf(v);
        y = highHalf(v);
        // For 3 and 2 sections, the third section of a takes the low half alone while y is already
        // finished. For equal counts y is written back as it was.
        StereoSample rest = kA > kB ? x : y;
        StereoSample flushedRest = kA > kB ? lowHalf(flushedIn) : highHalf(flushedIn);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kRest; ++i) {
            const StereoSample out = restCoefficient[i] * (rest - restY1[i]) + restX1[i];
            const StereoSample flushedOut = flushToZero(out);
            restX1[i] = flushedRest;
            restY1[i] = flushedOut;
            rest = out;
            flushedRest = flushedOut;
        }
        (kA > kB ? x : y) = rest;
    }
};

template <std::size_t kA, std::size_t kB>
__attribute__((target("avx2"))) void upWide(Chain& a, Chain& b, const StereoSample* in, StereoSample* out,
                                            int n) noexcept {
    WidePair<kA, kB> pair;
    pair.load(a, b);
    for (int k = 0; k < n; ++k) {
        // Both paths take the same input sample, one for each output phase.
        StereoSample even = in[k], odd = in[k];
        pair.run(even, odd);
        // Writes run ahead of reads, so out must not overlap in: in place, the first pass would
        // overwrite in[1] before it is read.
        out[2 * k] = even;
        out[2 * k + 1] = odd;
    }
    pair.store(a, b);
}

template <std::size_t kA, std::size_t kB>
__attribute__((target("avx2"))) void downWide(Chain& a, Chain& b, const StereoSample* in, StereoSample* out,
                                              int n) noexcept {
    WidePair<kA, kB> pair;
    pair.load(a, b);
    for (int k = 0; k < n; ++k) {
        // The odd sample goes through a and the even one through b, as in HalfbandStageOf::down;
        // swapping them would break the filter's phase relation.
        StereoSample odd = in[2 * k + 1], even = in[2 * k];
        pair.run(odd, even);
        out[k] = (odd + even) * 0.5;
    }
    pair.store(a, b);
}

using BlockKernel = void (*)(Chain&, Chain&, const StereoSample*, StereoSample*, int) noexcept;

// The section counts of the oversampler's two designs.
BlockKernel upKernel(std::size_t countA, std::size_t countB) noexcept {
    // The counts must match exactly, because a kernel's loops are fixed by its template arguments;
    // any other pair gives null and the one-sample loop.
    if (countA == 3 && countB == 3) return &upWide<3, 3>;
    if (countA == 3 && countB == 2) return &upWide<3, 2>;
    return nullptr;
}

BlockKernel downKernel(std::size_t countA, std::size_t countB) noexcept {
    if (countA == 3 && countB == 3) return &downWide<3, 3>;
    if (countA == 3 && countB == 2) return &downWide<3, 2>;
    return nullptr;
}

}  // namespace
#endif

bool upBlockWide(HalfbandStageOf<StereoSample>& stage, const StereoSample* in, StereoSample* out, int n) noexcept {
#ifdef VKX_FOUR_LANES
    // Asked before any kernel is called, since AVX2 instructions fault on a processor without
    // them.
    if (!lanesMayRun(4)) return false;
    const BlockKernel kernel = upKernel(stage.upA.size(), stage.upB.size());
    if (kernel == nullptr) return false;
    kernel(stage.upA, stage.upB, in, out, n);
    return true;
#else
    (void)stage, (void)in, (void)out, (void)n;
    return false;
#endif
}

bool downBlockWide(HalfbandStageOf<StereoSample>& stage, const StereoSample* in, StereoSample* out, int n) noexcept {
#ifdef VKX_FOUR_LANES
    if (!lanesMayRun(4)) return false;
    const BlockKernel kernel = downKernel(stage.downA.size(), stage.downB.size());
    if (kernel == nullptr) return false;
    kernel(stage.downA, stage.downB, in, out, n);
    return true;
#else
    (void)stage, (void)in, (void)out, (void)n;
    return false;
#endif
}

}  // namespace VandrelKX
