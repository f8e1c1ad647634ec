// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/fir-crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace VandrelKX {
namespace {

// Splits a stereo signal into bands with linear-phase FIR filters, run as partitioned overlap-save
// convolution. split takes one sample pair at a time, hands out band samples computed from the
// block before, and calls processBlock whenever a block of partitionSize samples is full. The top
// band has no filter: it is the delayed input minus the other bands, so the bands add up to the
// delayed input. configure only records new crossovers; the next processBlock or reset designs
// them. prepare does the allocating and has to come first.
void fillZero(AlignedFloatBuffer& buffer) noexcept {
    if (!buffer.empty()) std::fill(buffer.data(), buffer.data() + buffer.size(), 0.0f);
}

// Slots of a ring are counted backwards from the newest, so the index must not go negative.
int wrapIndex(int index, int count) noexcept {
    // The remainder keeps the sign of the dividend, so with 8 slots index -1 gives -1, then 7
    // after the addition; the second remainder brings non-negative results back into range.
    return ((index % count) + count) % count;
}

}  // namespace

void FirCrossover::releaseSetups() noexcept {
    convolutionSetup.reset();
    designSetup.reset();
    prepared = false;
}

void FirCrossover::prepare(double newSampleRate, int newFirLength, int newPartitionSize) {
    releaseSetups();
    sampleRate = sanitizeSampleRate(newSampleRate);

    const int p = std::max(newPartitionSize, 32);
    // Whole partitions only: taps past the last partition would be dropped and the filter would
    // lose its symmetry.
    const int l = (std::max(newFirLength, 2 * p) + p - 1) / p * p;
    partitionSize = p;
    // Rounded up to whole partitions, at least two: 1000 taps with partitions of 256 become 1024,
    // in 4 partitions.
    firLength = l;
    blockFftSize = 2 * p;
    partitionCount = l / p;
    designFftSize = 2 * l;
    // The last of the L taps stays zero, so the filter has L - 1 taps: for L = 1024, taps 0 to
    // 1022 centred on 511.
    centreDelay = l / 2 - 1;

    convolutionSetup = FftSetup::create(blockFftSize);
    designSetup = FftSetup::create(designFftSize);

    const auto historySize = static_cast<std::size_t>(partitionCount) * static_cast<std::size_t>(blockFftSize);
    for (int ch = 0; ch < 2; ++ch) {
        inputHistory[ch] = AlignedFloatBuffer(static_cast<std::size_t>(blockFftSize));
        spectrumHistory[ch] = AlignedFloatBuffer(historySize);
        inputBlock[ch].assign(static_cast<std::size_t>(p), 0.0f);
        // This length must equal the delay of the filtered bands, P samples of block buffering
        // plus the filter's centre delay, or the subtraction in split would no longer leave a
        // clean top band. With P = 256 and L = 1024 it is 767.
        delayLine[ch].assign(static_cast<std::size_t>(p + centreDelay), 0.0);
        for (int j = 0; j < kCrossoverMaxSplits; ++j) bandOutput[j][ch].assign(static_cast<std::size_t>(p), 0.0f);
    }
    for (auto& set : filterSpectra)
        for (auto& spectra : set) spectra = AlignedFloatBuffer(historySize);
    accumulator = AlignedFloatBuffer(static_cast<std::size_t>(blockFftSize));
    crossfadeAccumulator = AlignedFloatBuffer(static_cast<std::size_t>(blockFftSize));
    impulseBuffer = AlignedFloatBuffer(static_cast<std::size_t>(designFftSize));
    designSpectrum = AlignedFloatBuffer(static_cast<std::size_t>(designFftSize));
    highpassProduct.assign(static_cast<std::size_t>(designFftSize / 2 + 1), 1.0);

    taperWindow.resize(static_cast<std::size_t>(l - 1));
    const double pi = std::numbers::pi;
    // The window is 0 at both end taps, rises as a raised cosine over the first quarter, stays 1
    // over the middle half and falls over the last quarter; at u = 0.125 it is 0.5.
    for (int n = 0; n <= l - 2; ++n) {
        const double u = static_cast<double>(n) / static_cast<double>(l - 2);
        double w = 1.0;
        if (u < 0.25)
            w = (std::cos(4.0 * pi * u - pi) + 1.0) / 2.0;
        else if (u > 0.75)
            w = (std::cos(4.0 * pi * u - 3.0 * pi) + 1.0) / 2.0;
        taperWindow[static_cast<std::size_t>(n)] = w;
    }

    bool buffersExist =
        !accumulator.empty() && !crossfadeAccumulator.empty() && !impulseBuffer.empty() && !designSpectrum.empty();
    for (int ch = 0; ch < 2; ++ch)
        buffersExist = buffersExist && !inputHistory[ch].empty() && !spectrumHistory[ch].empty();
    for (auto& set : filterSpectra)
        for (auto& spectra : set) buffersExist = buffersExist && !spectra.empty();

    activeSet = 0;
    if (convolutionSetup && designSetup && buffersExist) {
        prepared = true;
        designFilters(0);
        rebuildPending = false;
    } else {
        // Without set-ups processBlock returns at once and the band outputs stay zero, so split
        // still delivers the delayed input, all of it in the top band.
        releaseSetups();
        rebuildPending = true;
    }
    sameBandCount = false;
    reset();
}

// Settings that come out unchanged return early, so repeated calls cost no redesign. Several
// changes within one block lead to a single design, of the last one.
void FirCrossover::configure(int newBandCount, const double* crossovers) noexcept {
    const int n = std::clamp(newBandCount, 1, kCrossoverMaxBands);
    double sanitized[kCrossoverMaxSplits];
    sanitizeCrossovers(n, crossovers, sanitized, sampleRate, 20.0, 20000.0, 1.0 / 3.0);
    bool same = n == bandCount;
    for (int i = 0; same && i < n - 1; ++i) same = sanitized[i] == crossover[i];
    if (same) return;
    sameBandCount = n == bandCount;
    bandCount = n;
    for (int i = 0; i < n - 1; ++i) crossover[i] = sanitized[i];
    rebuildPending = true;
}

void FirCrossover::designFilters(int set) noexcept {
    setBandCount[set] = bandCount;
    const int m = designFftSize;
    const int p = partitionSize;
    const int l = firLength;
    float* spectrum = designSpectrum.data();
    float* response = impulseBuffer.data();
    // The accumulator serves as scratch for one partition here. That works because processBlock
    // designs before it convolves, and convolve clears its sum first.
    float* partition = accumulator.data();
    const float inverseSize = static_cast<float>(1.0 / m);
    const double binHz = sampleRate / m;

    // lr4BandMagnitude of band j is the product of the high-pass magnitudes of the crossovers below
    // it and the low-pass magnitude of its own; the running product carries the first factor from
    // band to band, multiplied in the same order, so every bin needs one low-pass evaluation per band.
    std::fill(highpassProduct.begin(), highpassProduct.end(), 1.0);
    // Each call also updates the running product, so every bin must be visited once per band, in
    // ascending band order. If the low-pass gives 0.5 at the first crossover and 0.9 at the
    // second, the bands get 0.5 and 0.45, and 0.05 is left for the top band.
    const auto bandMagnitude = [&](int k, double fc) noexcept {
        const double low = lr4LowpassMagnitude(k * binHz, fc);
        const double g = highpassProduct[static_cast<std::size_t>(k)] * low;
        highpassProduct[static_cast<std::size_t>(k)] *= 1.0 - low;
        return static_cast<float>(g);
    };
    for (int j = 0; j < bandCount - 1; ++j) {
        // A real, zero-phase magnitude spectrum: its transform is symmetric about sample 0.
        const double fc = crossover[j];
        spectrum[0] = bandMagnitude(0, fc);
        spectrum[1] = bandMagnitude(m / 2, fc);
        for (int k = 1; k < m / 2; ++k) {
            spectrum[2 * k] = bandMagnitude(k, fc);
            spectrum[2 * k + 1] = 0.0f;
        }
        designSetup->backward(spectrum, response);

        // Shifted by D so that the filter is causal and symmetric about tap D, tapered, cut into
        // partitions of P taps whose upper halves stay zero for overlap-save.
        float* target = filterSpectra[set][j].data();
        for (int part = 0; part < partitionCount; ++part) {
            std::fill(partition, partition + blockFftSize, 0.0f);
            for (int i = 0; i < p; ++i) {
                const int n = i + part * p;
                if (n >= l - 1) break;
                // Negative times sit at the end of the circular response: with D = 511 and M =
                // 2048, tap 0 reads element 1537 and tap 511 reads element 0.
                const float tap = response[wrapIndex(n - centreDelay, m)];
                partition[i] = static_cast<float>(inverseSize * tap * taperWindow[static_cast<std::size_t>(n)]);
            }
            convolutionSetup->forward(partition, target + static_cast<std::ptrdiff_t>(part) * blockFftSize);
        }
    }
}

void FirCrossover::processBlock() noexcept {
    if (!prepared) return;
    bool crossfade = false;
    int oldSet = activeSet;
    if (rebuildPending) {
        const int newSet = 1 - activeSet;
        // The design goes into the idle set, so the old filters stay intact for the crossfade
        // below.
        designFilters(newSet);
        // Both tests are needed. Going from 3 to 4 bands and then moving a crossover within one
        // block sets sameBandCount again, yet the old set still holds filters for 3 bands only.
        crossfade = sameBandCount && setBandCount[activeSet] == bandCount;
        activeSet = newSet;
        rebuildPending = false;
        sameBandCount = false;
    }

    const int p = partitionSize;
    const int n2 = blockFftSize;
    for (int ch = 0; ch < 2; ++ch) {
        float* history = inputHistory[ch].data();
        // The transform covers the previous block followed by the new one, as overlap-save
        // requires.
        std::copy(history + p, history + n2, history);
        std::copy(inputBlock[ch].begin(), inputBlock[ch].end(), history + p);
        convolutionSetup->forward(history,
                                  spectrumHistory[ch].data() + static_cast<std::ptrdiff_t>(historyPosition) * n2);
    }

    const float scale = 1.0f / static_cast<float>(n2);
    const auto convolve = [&](int set, int band, int ch, float* sum) noexcept {
        std::fill(sum, sum + n2, 0.0f);
        const float* inputs = spectrumHistory[ch].data();
        const float* filters = filterSpectra[set][band].data();
        for (int k = 0; k < partitionCount; ++k) {
            // Partition k meets the input block k blocks back: with 4 slots and the newest in slot
            // 1, the order is 1, 0, 3, 2.
            const int slot = wrapIndex(historyPosition - k, partitionCount);
            spectrumMultiplyAccumulate(inputs + static_cast<std::ptrdiff_t>(slot) * n2,
                                       filters + static_cast<std::ptrdiff_t>(k) * n2, sum, n2, scale);
        }
        convolutionSetup->backward(sum, sum);
    };

    for (int j = 0; j < bandCount - 1; ++j) {
        for (int ch = 0; ch < 2; ++ch) {
            float* fresh = accumulator.data();
            convolve(activeSet, j, ch, fresh);
            float* out = bandOutput[j][ch].data();
            if (!crossfade) {
                // Only the upper half is valid output; the lower half contains circular
                // wrap-around.
                std::copy(fresh + p, fresh + n2, out);
            } else {
                float* old = crossfadeAccumulator.data();
                // Old and new filters run over the same input history, so their outputs line up in
                // time and can be blended across this one block.
                convolve(oldSet, j, ch, old);
                for (int i = 0; i < p; ++i) {
                    const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(p);
                    out[i] = old[p + i] + t * (fresh[p + i] - old[p + i]);
                }
            }
        }
    }
    // Advanced only after the convolutions, which take this position as the newest block.
    historyPosition = (historyPosition + 1) % partitionCount;
}

void FirCrossover::split(const double input[2], double output[][2]) noexcept {
    const int top = bandCount - 1;
    if (delayLine[0].empty()) {
        for (int j = 0; j <= top; ++j) output[j][0] = output[j][1] = 0.0;
        return;
    }
    // Both channels of a band as one pair, stored whole: the bands' reader takes them as pairs.
    const auto position = static_cast<std::size_t>(blockPosition);
    const auto delayAt = static_cast<std::size_t>(delayPosition);
    // A single NaN would spread through the transform to its whole block and stay in the spectrum
    // history for partitionCount blocks.
    const StereoSample x{finiteOrZero(input[0]), finiteOrZero(input[1])};
    // Read before the slot is overwritten below, which makes the delay exactly the length of the
    // line.
    const StereoSample delayed{delayLine[0][delayAt], delayLine[1][delayAt]};
    for (int ch = 0; ch < 2; ++ch) {
        inputBlock[ch][position] = static_cast<float>(x[ch]);
        delayLine[ch][delayAt] = x[ch];
    }
    StereoSample sum{0.0, 0.0};
    for (int j = 0; j < top; ++j) {
        const StereoSample band{bandOutput[j][0][position], bandOutput[j][1][position]};
        std::memcpy(output[j], &band, sizeof band);
        sum += band;
    }
    const StereoSample rest = delayed - sum;
    std::memcpy(output[top], &rest, sizeof rest);
    if (++delayPosition >= static_cast<int>(delayLine[0].size())) delayPosition = 0;
    // This comes after the band samples are read, because processBlock overwrites bandOutput.
    if (++blockPosition >= partitionSize) {
        blockPosition = 0;
        processBlock();
    }
}

void FirCrossover::reset() noexcept {
    for (int ch = 0; ch < 2; ++ch) {
        fillZero(inputHistory[ch]);
        fillZero(spectrumHistory[ch]);
        std::fill(inputBlock[ch].begin(), inputBlock[ch].end(), 0.0f);
        std::fill(delayLine[ch].begin(), delayLine[ch].end(), 0.0);
        for (int j = 0; j < kCrossoverMaxSplits; ++j)
            std::fill(bandOutput[j][ch].begin(), bandOutput[j][ch].end(), 0.0f);
    }
    historyPosition = 0;
    blockPosition = 0;
    delayPosition = 0;
    // With the history cleared there is nothing to fade from, so a pending design goes straight
    // into the active set.
    if (prepared && rebuildPending) {
        designFilters(activeSet);
        rebuildPending = false;
        sameBandCount = false;
    }
}

}  // namespace VandrelKX
