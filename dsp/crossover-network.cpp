// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/crossover-network.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {

void sanitizeCrossovers(int bandCount, const double* input, double* output, double sampleRate, double minHz,
                        double maxHz, double minSpacingOctaves) noexcept {
    const int n = std::clamp(bandCount, 1, kCrossoverMaxBands);
    const int m = n - 1;
    if (m < 1) return;
    const double top = std::min(0.45 * sampleRate, maxHz);
    const double ratio = std::exp2(minSpacingOctaves);
    for (int i = 0; i < m; ++i) output[i] = std::isfinite(input[i]) ? input[i] : minHz;
    std::sort(output, output + m);
    output[0] = std::max(output[0], minHz);
    for (int i = 1; i < m; ++i) output[i] = std::max(output[i], output[i - 1] * ratio);
    output[m - 1] = std::min(output[m - 1], top);
    for (int i = m - 2; i >= 0; --i) output[i] = std::min(output[i], output[i + 1] / ratio);
    const double lower = minHz <= top ? minHz : top;
    output[0] = std::max(output[0], lower);
}

double lr4BandMagnitude(int band, int bandCount, const double* crossovers, double f) noexcept {
    if (bandCount <= 1) return 1.0;
    double g = 1.0;
    for (int i = 0; i < band; ++i) g *= lr4HighpassMagnitude(f, crossovers[i]);
    if (band < bandCount - 1) g *= lr4LowpassMagnitude(f, crossovers[band]);
    return g;
}

CrossoverNetwork::CrossoverNetwork() noexcept {
    for (int i = 0; i < kCrossoverMaxSplits; ++i) {
        lowpass[i] = BiquadCoefficients{1.0, 0.0, 0.0, 0.0, 0.0};
        highpass[i] = BiquadCoefficients{0.0, 0.0, 1.0, 0.0, 0.0};
        allpass[i] = BiquadCoefficients{0.0, 0.0, 1.0, 0.0, 0.0};
        lowpassStereo[i] = StereoBiquadCoefficients(lowpass[i]);
        highpassStereo[i] = StereoBiquadCoefficients(highpass[i]);
        allpassStereo[i] = StereoBiquadCoefficients(allpass[i]);
    }
}

void CrossoverNetwork::prepare(double newSampleRate) noexcept {
    sampleRate = sanitizeSampleRate(newSampleRate);
    const auto stored = crossover;
    design(bandCount, stored.data());
    reset();
}

void CrossoverNetwork::design(int newBandCount, const double* crossovers) noexcept {
    bandCount = std::clamp(newBandCount, 1, kCrossoverMaxBands);
    const int m = bandCount - 1;
    if (m < 1) return;
    double sanitized[kCrossoverMaxSplits];
    sanitizeCrossovers(bandCount, crossovers, sanitized, sampleRate, 20.0, 20000.0, 1.0 / 3.0);
    for (int i = 0; i < m; ++i) {
        crossover[i] = sanitized[i];
        lowpass[i] = designBiquad(BiquadKind::LowPass, sanitized[i], sampleRate);
        highpass[i] = designBiquad(BiquadKind::HighPass, sanitized[i], sampleRate);
        allpass[i] = designBiquad(BiquadKind::AllPass, sanitized[i], sampleRate);
        lowpassStereo[i] = StereoBiquadCoefficients(lowpass[i]);
        highpassStereo[i] = StereoBiquadCoefficients(highpass[i]);
        allpassStereo[i] = StereoBiquadCoefficients(allpass[i]);
    }
}

void CrossoverNetwork::reset() noexcept {
    for (auto& perCrossover : lowpassState)
        for (auto& s : perCrossover) s = StereoBiquadState{};
    for (auto& perCrossover : highpassState)
        for (auto& s : perCrossover) s = StereoBiquadState{};
    for (auto& perBand : allpassState)
        for (auto& s : perBand) s = StereoBiquadState{};
}

void CrossoverNetwork::split(const double input[2], double output[][2]) noexcept {
    const int m = bandCount - 1;
    // A NaN or infinity would otherwise stay in the recursive states until the next reset.
    StereoSample x{finiteOrZero(input[0]), finiteOrZero(input[1])};
    for (int i = 0; i < m; ++i) {
        StereoSample low = processStereoBiquad(lowpassStereo[i], lowpassState[i][0], x);
        low = processStereoBiquad(lowpassStereo[i], lowpassState[i][1], low);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][0], x);
        x = processStereoBiquad(highpassStereo[i], highpassState[i][1], x);
        for (int j = i + 1; j < m; ++j) low = processStereoBiquad(allpassStereo[j], allpassState[i][j], low);
        output[i][0] = low[0];
        output[i][1] = low[1];
    }
    output[m][0] = x[0];
    output[m][1] = x[1];
}

void CrossoverNetwork::splitAlongside(CrossoverNetwork& other, const double input[2], double output[][2],
                                      const double otherInput[2], double otherOutput[][2]) noexcept {
    if (other.bandCount != bandCount) {
        split(input, output);
        other.split(otherInput, otherOutput);
        return;
    }
    const int m = bandCount - 1;
    StereoSample x{finiteOrZero(input[0]), finiteOrZero(input[1])};
    StereoSample y{finiteOrZero(otherInput[0]), finiteOrZero(otherInput[1])};
    for (int i = 0; i < m; ++i) {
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

}  // namespace VandrelKX
