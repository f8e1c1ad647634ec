// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/crossover-network.h"

#include "dsp/vector-lanes.h"
#include "dsp/lane-widths.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VandrelKX {

namespace {

// `first` in lanes 0 and 1, `second` in lanes 2 and 3.
QuadBiquadCoefficients quadCoefficientsOf(const BiquadCoefficients& first, const BiquadCoefficients& second) noexcept {
    QuadBiquadCoefficients q;
    for (int lane = 0; lane < 4; ++lane) {
        const BiquadCoefficients& c = lane < 2 ? first : second;
        q.b0[lane] = c.b0;
        q.b1[lane] = c.b1;
        q.b2[lane] = c.b2;
        q.a1[lane] = c.a1;
        q.a2[lane] = c.a2;
    }
    return q;
}

}  // namespace

// Works on the bandCount - 1 crossovers in output, in an order that matters: bad values out, sort,
// floor, spacing upwards, ceiling, spacing downwards. The downward pass repairs what the ceiling
// squeezed. With a ceiling of 20000 Hz and a third of an octave (ratio about 1.26), 19000, 19500
// and 30000 are first spread to about 19000, 23939 and 30161, the last is cut to 20000, and the
// way down gives 15874 for the middle one and 12599 for the first. Input and output may be the
// same array, as each entry is read before it is overwritten.
void sanitizeCrossovers(int bandCount, const double* input, double* output, double sampleRate, double minHz,
                        double maxHz, double minSpacingOctaves) noexcept {
    const int n = std::clamp(bandCount, 1, kCrossoverMaxBands);
    const int m = n - 1;
    // One band has no crossover, so output is left untouched.
    if (m < 1) return;
    // The ceiling stays below the Nyquist frequency of half the rate: at 44100 Hz it is 19845 Hz
    // even when maxHz is 20000.
    const double top = std::min(0.45 * sampleRate, maxHz);
    const double ratio = std::exp2(minSpacingOctaves);
    // A NaN has no place in an ordering, so it has to go before std::sort, whose comparison would
    // otherwise break its contract. Infinities become minHz too, and so end up at the bottom of
    // the list rather than the top.
    for (int i = 0; i < m; ++i) output[i] = std::isfinite(input[i]) ? input[i] : minHz;
    std::sort(output, output + m);
    output[0] = std::max(output[0], minHz);
    for (int i = 1; i < m; ++i) output[i] = std::max(output[i], output[i - 1] * ratio);
    output[m - 1] = std::min(output[m - 1], top);
    for (int i = m - 2; i >= 0; --i) output[i] = std::min(output[i], output[i + 1] / ratio);
    // At a very low sample rate the ceiling can lie below minHz. The floor then drops to the
    // ceiling, so that this last step cannot push the first crossover back above it.
    const double lower = minHz <= top ? minHz : top;
    output[0] = std::max(output[0], lower);
}

// Follows the signal path of split: band b is what passed the high-passes of crossovers 0 to b - 1
// and then its own low-pass. Band 1 of 3 is the high-pass at crossovers[0] times the low-pass at
// crossovers[1]; the top band has no low-pass. The allpasses of split are left out because they
// change phase and not magnitude.
double lr4BandMagnitude(int band, int bandCount, const double* crossovers, double f) noexcept {
    if (bandCount <= 1) return 1.0;
    double g = 1.0;
    for (int i = 0; i < band; ++i) g *= lr4HighpassMagnitude(f, crossovers[i]);
    if (band < bandCount - 1) g *= lr4LowpassMagnitude(f, crossovers[band]);
    return g;
}

// Each section is held in several layouts that must always describe the same filter: the plain one
// is read by splitQuad, the stereo one by split and splitAlongside, the quad ones by splitPair and
// splitLanes. Code that changes a coefficient has to refresh them all, as here, in design and in
// designLike.
CrossoverNetwork::CrossoverNetwork() noexcept {
    for (int i = 0; i < kCrossoverMaxSplits; ++i) {
        lowpass[i] = BiquadCoefficients{1.0, 0.0, 0.0, 0.0, 0.0};
        highpass[i] = BiquadCoefficients{0.0, 0.0, 1.0, 0.0, 0.0};
        allpass[i] = BiquadCoefficients{0.0, 0.0, 1.0, 0.0, 0.0};
        lowpassStereo[i] = StereoBiquadCoefficients(lowpass[i]);
        highpassStereo[i] = StereoBiquadCoefficients(highpass[i]);
        allpassStereo[i] = StereoBiquadCoefficients(allpass[i]);
        lowpassQuad[i] = quadCoefficientsOf(lowpass[i], lowpass[i]);
        highpassQuad[i] = quadCoefficientsOf(highpass[i], highpass[i]);
        allpassQuad[i] = quadCoefficientsOf(allpass[i], allpass[i]);
        lowHighQuad[i] = quadCoefficientsOf(lowpass[i], highpass[i]);
    }
}

// Designs the stored frequencies again for the new rate, then clears the states, whose contents
// belong to the old coefficients. The stored frequencies are those design has already limited:
// 20000 Hz cut to 19845 at a rate of 44100 Hz stays 19845 when the rate later rises, until design
// is given 20000 again.
void CrossoverNetwork::prepare(double newSampleRate) noexcept {
    sampleRate = sanitizeSampleRate(newSampleRate);
    const auto stored = crossover;
    design(bandCount, stored.data());
    reset();
}

// Leaves the filter states alone, so a running signal carries on through the new coefficients.
// Only the first bandCount - 1 slots are written; those above keep their earlier frequency and
// coefficients, and with one band nothing but bandCount changes.
void CrossoverNetwork::design(int newBandCount, const double* crossovers) noexcept {
    bandCount = std::clamp(newBandCount, 1, kCrossoverMaxBands);
    const int m = bandCount - 1;
    if (m < 1) return;
    // The limited frequencies go to a local array first, so crossovers is read completely before
    // the member is written.
    double sanitized[kCrossoverMaxSplits];
    sanitizeCrossovers(bandCount, crossovers, sanitized, sampleRate, 20.0, 20000.0, 1.0 / 3.0);
    for (int i = 0; i < m; ++i) {
        crossover[i] = sanitized[i];
        lowpass[i] = designBiquad(BiquadKind::lowPass, sanitized[i], sampleRate);
        highpass[i] = designBiquad(BiquadKind::highPass, sanitized[i], sampleRate);
        allpass[i] = designBiquad(BiquadKind::allPass, sanitized[i], sampleRate);
        lowpassStereo[i] = StereoBiquadCoefficients(lowpass[i]);
        highpassStereo[i] = StereoBiquadCoefficients(highpass[i]);
        allpassStereo[i] = StereoBiquadCoefficients(allpass[i]);
        lowpassQuad[i] = quadCoefficientsOf(lowpass[i], lowpass[i]);
        highpassQuad[i] = quadCoefficientsOf(highpass[i], highpass[i]);
        allpassQuad[i] = quadCoefficientsOf(allpass[i], allpass[i]);
        lowHighQuad[i] = quadCoefficientsOf(lowpass[i], highpass[i]);
    }
}

// Takes over the design but not the filter states, which go on with this network's own signal. At
// equal rates the coefficients are copied, which spares the filter design and makes them
// identical. At different rates they cannot be shared, so the frequencies are designed afresh and
// may be limited differently by this network's rate.
void CrossoverNetwork::designLike(const CrossoverNetwork& other) noexcept {
    if (other.sampleRate != sampleRate) {
        const auto frequencies = other.crossover;
        design(other.bandCount, frequencies.data());
        return;
    }
    bandCount = other.bandCount;
    crossover = other.crossover;
    lowpass = other.lowpass;
    highpass = other.highpass;
    allpass = other.allpass;
    lowpassStereo = other.lowpassStereo;
    highpassStereo = other.highpassStereo;
    allpassStereo = other.allpassStereo;
    lowpassQuad = other.lowpassQuad;
    highpassQuad = other.highpassQuad;
    allpassQuad = other.allpassQuad;
    lowHighQuad = other.lowHighQuad;
}

// Clears the states that split and splitAlongside use. Those handed to splitPair and splitLanes
// belong to the caller, who has to clear them separately.
void CrossoverNetwork::reset() noexcept {
    for (auto& perCrossover : lowpassState)
        for (auto& s : perCrossover) s = StereoBiquadState{};
    for (auto& perCrossover : highpassState)
        for (auto& s : perCrossover) s = StereoBiquadState{};
    for (auto& perBand : allpassState)
        for (auto& s : perBand) s = StereoBiquadState{};
}

// Peels bands off from the bottom: at each crossover the low-pass yields band i, and the
// high-passed rest goes on to the next one. Each filter is the same second-order section run
// twice, with a state of its own for each pass. The output needs bandCount rows; with one band the
// input goes straight to row 0.
void CrossoverNetwork::split(const double input[2], double output[][2]) noexcept {
    const int m = bandCount - 1;
    // A NaN or infinity would otherwise stay in the recursive states until the next reset.
    StereoSample x{finiteOrZero(input[0]), finiteOrZero(input[1])};
    for (int i = 0; i < m; ++i) {
        // The low-pass has to read x before the high-pass below replaces it with the rest of the
        // signal.
        StereoSample low = processStereoBiquad(lowpassStereo[i], lowpassState[i][0], x);
        low = processStereoBiquad(lowpassStereo[i], lowpassState[i][1], low);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][0], x);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][1], x);
        // Band i never passes the later crossovers, so it gets their phase shift from allpasses;
        // without them the bands would not line up when summed. With four bands, band 0 takes
        // allpasses 1 and 2, band 1 takes allpass 2, and bands 2 and 3 take none. Every pairing of
        // band and crossover needs its own state, hence the two indices.
        for (int j = i + 1; j < m; ++j) low = processStereoBiquad(allpassStereo[j], allpassState[i][j], low);
        output[i][0] = low[0];
        output[i][1] = low[1];
    }
    output[m][0] = x[0];
    output[m][1] = x[1];
}

namespace {

// Sections of four lanes in vectors of V: a quad is 4 / n vectors of n lanes, each step the
// arithmetic of processStereoBiquad lane by lane, so the results are the same bits.
template <class V>
struct QuadLanes {
    using M = LaneMask<V>;
    static constexpr int n = kLaneCount<V>;
    // Two vectors of two lanes or one of four. The coefficient and state rows in memory are four
    // doubles either way, so a state written at one width can be continued at the other.
    static constexpr int parts = 4 / n;
    struct Quad {
        V part[parts];
    };

    [[gnu::always_inline]] static V at(const double* row, int p) noexcept {
        V v;
        // A copy through memcpy asks for no vector alignment of the row. With two lanes, part 1
        // starts at row[2].
        std::memcpy(&v, row + p * n, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static Quad load(const double* row) noexcept {
        Quad q;
        for (int p = 0; p < parts; ++p) q.part[p] = at(row, p);
        return q;
    }
    // Built in registers: four scalar stores read back as one vector would wait for the stores.
    [[gnu::always_inline]] static Quad make(double a, double b, double c, double d) noexcept {
        Quad q;
        if constexpr (parts == 2) {
            q.part[0] = V{a, b};
            q.part[1] = V{c, d};
        } else {
            q.part[0] = V{a, b, c, d};
        }
        return q;
    }
    [[gnu::always_inline]] static void store(const Quad& q, double* row) noexcept {
        for (int p = 0; p < parts; ++p) std::memcpy(row + p * n, &q.part[p], sizeof(V));
    }
    [[gnu::always_inline]] static Quad section(const QuadBiquadCoefficients& c, QuadBiquadState& s,
                                               const Quad& x) noexcept {
        Quad y;
        for (int p = 0; p < parts; ++p) {
            // The step updates z1 and z2 in these local copies, so both must be written back below
            // or the filter would lose its history.
            V z1 = at(s.z1, p);
            V z2 = at(s.z2, p);
            y.part[p] = biquadStep(at(c.b0, p), at(c.b1, p), at(c.b2, p), at(c.a1, p), at(c.a2, p), z1, z2, x.part[p]);
            std::memcpy(s.z1 + p * n, &z1, sizeof z1);
            std::memcpy(s.z2 + p * n, &z2, sizeof z2);
        }
        return y;
    }
    // Lanes 0 and 1 to one pair, 2 and 3 to another.
    [[gnu::always_inline]] static void write(const Quad& q, double* first, double* second) noexcept {
        if constexpr (parts == 2) {
            std::memcpy(first, &q.part[0], sizeof(V));
            std::memcpy(second, &q.part[1], sizeof(V));
        } else {
            const Lanes2 low = __builtin_shufflevector(q.part[0], q.part[0], 0, 1);
            const Lanes2 high = __builtin_shufflevector(q.part[0], q.part[0], 2, 3);
            std::memcpy(first, &low, sizeof low);
            std::memcpy(second, &high, sizeof high);
        }
    }

    [[gnu::always_inline]] static void writeLow(const Quad& q, double* pair) noexcept {
        // Correct for both widths without a branch: it picks the lower half of a four-lane vector,
        // and the whole of a two-lane one.
        const Lanes2 low = __builtin_shufflevector(q.part[0], q.part[0], 0, 1);
        std::memcpy(pair, &low, sizeof low);
    }
    // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
    [[gnu::always_inline]] static Quad lowTwice(const Quad& a, const Quad& b) noexcept {
        Quad q;
        if constexpr (parts == 2) {
            q.part[0] = a.part[0];
            q.part[1] = b.part[0];
        } else {
            // Indices 4 and 5 count on into the second operand, so they mean lanes 0 and 1 of b.
            q.part[0] = __builtin_shufflevector(a.part[0], b.part[0], 0, 1, 4, 5);
        }
        return q;
    }
    // Lanes 2 and 3 in both halves.
    [[gnu::always_inline]] static Quad highTwice(const Quad& q) noexcept {
        Quad h;
        if constexpr (parts == 2)
            h.part[0] = h.part[1] = q.part[1];
        else
            h.part[0] = __builtin_shufflevector(q.part[0], q.part[0], 2, 3, 2, 3);
        return h;
    }

    // Always inlined into the function that runs the width, which the AVX form needs.
    [[gnu::always_inline]] static void splitPair(const CrossoverNetwork& d, CrossoverPairState& state, const double inputA[2],
                          double outputA[][2], const double inputB[2], double outputB[][2]) noexcept {
        // The same ladder as split, with signal A in lanes 0 and 1 and signal B in lanes 2 and 3.
        // Both use the design of d, while their history lives in state, so d itself stays
        // unchanged.
        const int m = d.bandCount - 1;
        Quad x =
            make(finiteOrZero(inputA[0]), finiteOrZero(inputA[1]), finiteOrZero(inputB[0]), finiteOrZero(inputB[1]));
        for (int i = 0; i < m; ++i) {
            Quad low = section(d.lowpassQuad[i], state.lowpass[i][0], x);
            low = section(d.lowpassQuad[i], state.lowpass[i][1], low);
            x = section(d.highpassQuad[i], state.highpass[i][0], x);
            x = section(d.highpassQuad[i], state.highpass[i][1], x);
            for (int j = i + 1; j < m; ++j) low = section(d.allpassQuad[j], state.allpass[i][j], low);
            write(low, outputA[i], outputB[i]);
        }
        write(x, outputA[m], outputB[m]);
    }

    // Crossover i first takes its allpass over bands 0 to i - 1 (each band meets its allpasses in
    // the order split runs them), then its low-pass and high-pass give band i and the rest. The
    // bands wait in pairs, each pair a quad that is only ever written and read whole (so that a read
    // never waits on parts of it); a pair's upper band that does not exist yet is held at zero, and
    // so is its lane's state.
    // Always inlined into the function that runs the width, which the AVX form needs.
    [[gnu::always_inline]] static void splitLanes(const CrossoverNetwork& d, CrossoverLaneState& state, const double input[2],
                           double output[][2]) noexcept {
        const int m = d.bandCount - 1;
        const double x0 = finiteOrZero(input[0]);
        const double x1 = finiteOrZero(input[1]);
        // The stereo input stands in both halves because a lowHighQuad section low-passes lanes 0
        // and 1 and high-passes lanes 2 and 3. One quad section thus does the work of two stereo
        // ones.
        Quad x = make(x0, x1, x0, x1);
        Quad pairs[kCrossoverMaxBands / 2];
        for (int i = 0; i < m; ++i) {
            // Covers the pairs that already hold a band. At i = 3 these are pair 0 with bands 0
            // and 1, and pair 1 with band 2 and an empty upper half. Which halves are empty
            // depends on i alone, so a change of band count leaves no old signal in their states.
            for (int pair = 0; 2 * pair < i; ++pair)
                pairs[pair] = section(d.allpassQuad[i], state.allpass[i][pair], pairs[pair]);
            Quad lowHigh = section(d.lowHighQuad[i], state.lowHigh[i][0], x);
            lowHigh = section(d.lowHighQuad[i], state.lowHigh[i][1], lowHigh);
            // An even band opens a new pair with a zero upper half, and the odd band after it
            // fills that half. Band 2 starts pair 1, and band 3 joins it after band 2 has been
            // through allpass 3.
            pairs[i / 2] = i % 2 == 0 ? lowTwice(lowHigh, Quad{}) : lowTwice(pairs[i / 2], lowHigh);
            x = highTwice(lowHigh);
        }
        // With an odd number of crossovers the last pair has an empty upper half, whose zeros land
        // in output[m]: with m = 3, pair 1 writes rows 2 and 3. The top band must therefore be
        // written afterwards, to replace them.
        for (int pair = 0; 2 * pair < m; ++pair) write(pairs[pair], output[2 * pair], output[2 * pair + 1]);
        writeLow(x, output[m]);
    }
};

void splitPairSse2(const CrossoverNetwork& d, CrossoverPairState& state, const double inputA[2], double outputA[][2],
                   const double inputB[2], double outputB[][2]) noexcept {
    // Two-lane vectors need only SSE2, which every x86-64 processor has, so this form works as the
    // fallback without a check.
    QuadLanes<Lanes2>::splitPair(d, state, inputA, outputA, inputB, outputB);
}

void splitLanesSse2(const CrossoverNetwork& d, CrossoverLaneState& state, const double input[2],
                    double output[][2]) noexcept {
    QuadLanes<Lanes2>::splitLanes(d, state, input, output);
}

}  // namespace

#ifdef VKX_FOUR_LANES
// Four lanes in one AVX register: the two stereo signals of two networks with the same design.
// Lane by lane the arithmetic of processStereoBiquad, so the results are the same bits.

namespace {

// Puts a in the lower half and b in the upper half, reading each StereoSample as two adjacent
// doubles without asking for alignment. storePair is its exact inverse.
__attribute__((target("avx"), always_inline)) inline __m256d loadPair(const StereoSample& a, const StereoSample& b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(&a))),
                                _mm_loadu_pd(reinterpret_cast<const double*>(&b)), 1);
}

__attribute__((target("avx"), always_inline)) inline void storePair(__m256d v, StereoSample& a, StereoSample& b) {
    _mm_storeu_pd(reinterpret_cast<double*>(&a), _mm256_castpd256_pd128(v));
    _mm_storeu_pd(reinterpret_cast<double*>(&b), _mm256_extractf128_pd(v, 1));
}

// The coefficients of one section in all four lanes (both networks share them).
struct QuadCoefficients {
    __m256d b0, b1, b2, a1, a2;
};

__attribute__((target("avx"), always_inline)) inline QuadCoefficients quadOf(const BiquadCoefficients& c) {
    return {_mm256_set1_pd(c.b0), _mm256_set1_pd(c.b1), _mm256_set1_pd(c.b2), _mm256_set1_pd(c.a1),
            _mm256_set1_pd(c.a2)};
}

// Gathers the states of two networks into one register, runs the step and puts each half back
// where it came from. Since nothing stays in a joint form, either network can go on alone with
// split on the next sample.
__attribute__((target("avx"), always_inline)) inline __m256d quadBiquad(const QuadCoefficients& c, StereoBiquadState& s,
                                                                        StereoBiquadState& t, __m256d x) {
    Lanes4 z1 = (Lanes4)loadPair(s.z1, t.z1);
    Lanes4 z2 = (Lanes4)loadPair(s.z2, t.z2);
    const Lanes4 y = biquadStep((Lanes4)c.b0, (Lanes4)c.b1, (Lanes4)c.b2, (Lanes4)c.a1, (Lanes4)c.a2, z1, z2, (Lanes4)x);
    storePair((__m256d)z1, s.z1, t.z1);
    storePair((__m256d)z2, s.z2, t.z2);
    return (__m256d)y;
}

__attribute__((target("avx"), always_inline)) inline void write(__m256d v, double* first, double* second) {
    _mm_storeu_pd(first, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(second, _mm256_extractf128_pd(v, 1));
}

// Compiled for AVX whatever the rest of the program targets, so it may be called only once
// lanesMayRun(4) has agreed; a processor without AVX would stop at an illegal instruction.
__attribute__((target("avx"))) void splitPairAvx(const CrossoverNetwork& d, CrossoverPairState& state,
                                                 const double inputA[2], double outputA[][2], const double inputB[2],
                                                 double outputB[][2]) noexcept {
    QuadLanes<Lanes4>::splitPair(d, state, inputA, outputA, inputB, outputB);
}

__attribute__((target("avx"))) void splitLanesAvx(const CrossoverNetwork& d, CrossoverLaneState& state,
                                                  const double input[2], double output[][2]) noexcept {
    QuadLanes<Lanes4>::splitLanes(d, state, input, output);
}

__attribute__((target("avx"))) void splitQuad(CrossoverNetwork& a, CrossoverNetwork& b, const double inputA[2],
                                              double outputA[][2], const double inputB[2], double outputB[][2]) {
    // The band count and all coefficients come from a alone, while the states of both networks
    // advance. The caller must have made sure that the two designs are equal.
    const int m = a.bandCount - 1;
    __m256d x = _mm256_setr_pd(finiteOrZero(inputA[0]), finiteOrZero(inputA[1]), finiteOrZero(inputB[0]),
                               finiteOrZero(inputB[1]));
    for (int i = 0; i < m; ++i) {
        const QuadCoefficients lowpass = quadOf(a.lowpass[i]);
        const QuadCoefficients highpass = quadOf(a.highpass[i]);
        __m256d low = quadBiquad(lowpass, a.lowpassState[i][0], b.lowpassState[i][0], x);
        low = quadBiquad(lowpass, a.lowpassState[i][1], b.lowpassState[i][1], low);
        x = quadBiquad(highpass, a.highpassState[i][0], b.highpassState[i][0], x);
        x = quadBiquad(highpass, a.highpassState[i][1], b.highpassState[i][1], x);
        for (int j = i + 1; j < m; ++j)
            low = quadBiquad(quadOf(a.allpass[j]), a.allpassState[i][j], b.allpassState[i][j], low);
        write(low, outputA[i], outputB[i]);
    }
    write(x, outputA[m], outputB[m]);
}

}  // namespace
#endif

// Gives the results of a split call on each network, by one of three routes chosen by how alike
// the designs are. The other network must be a different object, since the routes interleave the
// two histories. The first output must not overlap otherInput, which is read only after that
// output is written when the band counts differ.
void CrossoverNetwork::splitAlongside(CrossoverNetwork& other, const double input[2], double output[][2],
                                      const double otherInput[2], double otherOutput[][2]) noexcept {
    // The joint loops below walk both ladders in step, which needs equal lengths.
    if (other.bandCount != bandCount) {
        split(input, output);
        other.split(otherInput, otherOutput);
        return;
    }
#ifdef VKX_FOUR_LANES
    // The same design in both (the same band count, rate and frequencies) means the same
    // coefficients, which the four lanes then share.
    if (other.sampleRate == sampleRate && other.crossover == crossover && lanesMayRun(4)) {
        splitQuad(*this, other, input, output, otherInput, otherOutput);
        return;
    }
#endif
    const int m = bandCount - 1;
    StereoSample x{finiteOrZero(input[0]), finiteOrZero(input[1])};
    StereoSample y{finiteOrZero(otherInput[0]), finiteOrZero(otherInput[1])};
    for (int i = 0; i < m; ++i) {
        // Each network uses its own coefficients here, so the frequencies may differ. The x and y
        // steps alternate because neither waits on the other, which lets the processor overlap
        // them.
        StereoSample lowX = processStereoBiquad(lowpassStereo[i], lowpassState[i][0], x);
        StereoSample lowY = processStereoBiquad(other.lowpassStereo[i], other.lowpassState[i][0], y);
        lowX = processStereoBiquad(lowpassStereo[i], lowpassState[i][1], lowX);
        lowY = processStereoBiquad(other.lowpassStereo[i], other.lowpassState[i][1], lowY);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][0], x);
        y = processStereoBiquad(other.highpassStereo[i], other.highpassState[i][0], y);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][1], x);
        y = processStereoBiquad(other.highpassStereo[i], other.highpassState[i][1], y);
        for (int j = i + 1; j < m; ++j) {
            lowX = processStereoBiquad(allpassStereo[j], allpassState[i][j], lowX);
            lowY = processStereoBiquad(other.allpassStereo[j], other.allpassState[i][j], lowY);
        }
        output[i][0] = lowX[0];
        output[i][1] = lowX[1];
        otherOutput[i][0] = lowY[0];
        otherOutput[i][1] = lowY[1];
    }
    output[m][0] = x[0];
    output[m][1] = x[1];
    otherOutput[m][0] = y[0];
    otherOutput[m][1] = y[1];
}

// Uses this network as a design only: the history is in state, and the network's own states are
// neither read nor changed. A state must stay with the same two signals in the same order, because
// its lanes hold their separate pasts.
void CrossoverNetwork::splitPair(CrossoverPairState& state, const double input[2], double output[][2],
                                 const double otherInput[2], double otherOutput[][2]) const noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) {
        splitPairAvx(*this, state, input, output, otherInput, otherOutput);
        return;
    }
#endif
    splitPairSse2(*this, state, input, output, otherInput, otherOutput);
}

// Splits a single signal, filling the four lanes with different bands instead of a second signal.
// For four bands that takes 8 quad sections, 6 low-high and 2 allpass, where split runs 15 stereo
// ones. The state is arranged by crossover and pair of bands, so it cannot be exchanged with that
// of split or splitPair.
void CrossoverNetwork::splitLanes(CrossoverLaneState& state, const double input[2], double output[][2]) const noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) {
        splitLanesAvx(*this, state, input, output);
        return;
    }
#endif
    splitLanesSse2(*this, state, input, output);
}

}  // namespace VandrelKX
