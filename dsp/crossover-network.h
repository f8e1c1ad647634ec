// SPDX-License-Identifier: GPL-3.0-or-later
// Minimum-phase band splitter of the Multiband mode: a cascade of fourth-order Linkwitz-Riley
// crossovers with compensating allpasses, so that the bands add up to an allpass copy of the input.
// Also the crossover sanitising and the LR4 magnitude curves that the linear-phase splitter shares.
// `prepare` may run anywhere; `design`, `reset` and `split` run on the audio thread and never
// allocate.
#pragma once

#include "dsp/dsp-primitives.h"
#include "dsp/stereo-sample.h"

#include <array>

namespace VandrelKX {

constexpr int kCrossoverMaxBands = 8;
constexpr int kCrossoverMaxSplits = kCrossoverMaxBands - 1;

// Writes bandCount - 1 ascending frequencies, at least minSpacingOctaves apart where they fit between
// minHz and min(0.45 * sampleRate, maxHz); when they do not fit, the upper limit wins over the spacing.
// Non-finite inputs count as minHz.
void sanitizeCrossovers(int bandCount, const double* input, double* output, double sampleRate, double minHz,
                        double maxHz, double minSpacingOctaves) noexcept;

// Magnitudes of the analogue LR4 responses; for every f the bands of one layout add up to 1.
inline double lr4LowpassMagnitude(double f, double fc) noexcept {
    if (!(fc > 0.0)) return 0.0;
    const double r = f / fc;
    const double r2 = r * r;
    return 1.0 / (r2 * r2 + 1.0);
}
inline double lr4HighpassMagnitude(double f, double fc) noexcept {
    return 1.0 - lr4LowpassMagnitude(f, fc);
}
double lr4BandMagnitude(int band, int bandCount, const double* crossovers, double f) noexcept;

// One biquad section of four signals side by side (the stereo pairs of two signals), its two states
// and its coefficients per lane, so that a section is a few whole-vector steps.
struct alignas(32) QuadBiquadState {
    double z1[4]{};
    double z2[4]{};
};
struct alignas(32) QuadBiquadCoefficients {
    double b0[4], b1[4], b2[4], a1[4], a2[4];
};

// The filter states of two signals split by one design at once (CrossoverNetwork::splitPair): lanes
// 0 and 1 the first signal's channels, 2 and 3 the second's.
struct CrossoverPairState {
    QuadBiquadState lowpass[kCrossoverMaxSplits][2];
    QuadBiquadState highpass[kCrossoverMaxSplits][2];
    QuadBiquadState allpass[kCrossoverMaxSplits][kCrossoverMaxSplits];  // [band][crossover]
    void reset() noexcept { *this = CrossoverPairState{}; }
};

// The filter states of one signal split by CrossoverNetwork::splitLanes: the low-pass and high-pass
// sections of a crossover side by side (lanes 0 and 1 the low-pass channels, 2 and 3 the
// high-pass), and the allpass of a crossover for two bands at once (lanes 0 and 1 the even band's
// channels, 2 and 3 the odd one's).
struct CrossoverLaneState {
    QuadBiquadState lowHigh[kCrossoverMaxSplits][2];
    QuadBiquadState allpass[kCrossoverMaxSplits][kCrossoverMaxBands / 2];  // [crossover][pair of bands]
    void reset() noexcept { *this = CrossoverLaneState{}; }
};

struct CrossoverNetwork {
    double sampleRate = 48000.0;
    int bandCount = 3;
    std::array<double, kCrossoverMaxSplits> crossover{200, 2000, 6000, 9000, 12000, 15000, 18000};
    std::array<BiquadCoefficients, kCrossoverMaxSplits> lowpass{};
    std::array<BiquadCoefficients, kCrossoverMaxSplits> highpass{};
    std::array<BiquadCoefficients, kCrossoverMaxSplits> allpass{};
    // The same three sets as the split runs them.
    std::array<StereoBiquadCoefficients, kCrossoverMaxSplits> lowpassStereo{};
    std::array<StereoBiquadCoefficients, kCrossoverMaxSplits> highpassStereo{};
    std::array<StereoBiquadCoefficients, kCrossoverMaxSplits> allpassStereo{};
    // The same again, each coefficient in all four lanes, as splitPair runs them.
    std::array<QuadBiquadCoefficients, kCrossoverMaxSplits> lowpassQuad{};
    std::array<QuadBiquadCoefficients, kCrossoverMaxSplits> highpassQuad{};
    std::array<QuadBiquadCoefficients, kCrossoverMaxSplits> allpassQuad{};
    // The low-pass coefficients in lanes 0 and 1, the high-pass ones in 2 and 3, as splitLanes runs them.
    std::array<QuadBiquadCoefficients, kCrossoverMaxSplits> lowHighQuad{};
    // [crossover][cascaded section], both channels in each
    StereoBiquadState lowpassState[kCrossoverMaxSplits][2]{};
    StereoBiquadState highpassState[kCrossoverMaxSplits][2]{};
    // [band][crossover]: the allpass that band i runs for crossover j
    StereoBiquadState allpassState[kCrossoverMaxSplits][kCrossoverMaxSplits]{};

    CrossoverNetwork() noexcept;

    void prepare(double newSampleRate) noexcept;
    // Takes a new layout; the filter states are kept so that a gliding crossover stays continuous.
    void design(int newBandCount, const double* crossovers) noexcept;
    // design with what `other` was designed with: at the same sample rate its coefficients, copied
    // (the same numbers design would compute, without the trigonometry); the states stay.
    void designLike(const CrossoverNetwork& other) noexcept;
    void reset() noexcept;
    // One stereo sample in, bandCount stereo band samples out, lowest band first; output has room
    // for kCrossoverMaxBands bands.
    void split(const double input[2], double output[][2]) noexcept;
    // split of this network and of another with the same band count, at once: their sections run
    // side by side, so one chain of sections computes while the other waits on its last result.
    // Gives exactly what the two split calls give; with different band counts it makes them.
    void splitAlongside(CrossoverNetwork& other, const double input[2], double output[][2], const double otherInput[2],
                        double otherOutput[][2]) noexcept;
    // split of two signals through this design, with their states in `state` instead of this
    // network's: exactly what two networks of this design give with split, a section of both
    // signals' channels being one step of four lanes (AVX where the processor has it, else two
    // SSE2 pairs).
    void splitPair(CrossoverPairState& state, const double input[2], double output[][2], const double otherInput[2],
                   double otherOutput[][2]) const noexcept;
    // split with its states in `state` instead of this network's, the sections that need not wait
    // for each other side by side in four lanes: a crossover's low-pass and high-pass, and a
    // crossover's allpass for two of the bands below it. Exactly what split gives.
    void splitLanes(CrossoverLaneState& state, const double input[2], double output[][2]) const noexcept;
};

}  // namespace VandrelKX
