// SPDX-License-Identifier: GPL-3.0-or-later
// Linear-phase band splitter of the Multiband mode: symmetric FIR filters with the LR4 band
// magnitudes, run as uniformly partitioned overlap-save convolution. The top band is the delayed
// input minus the other bands, so the bands always add up to the input delayed by the latency.
// `prepare` allocates and plans; `configure`, `reset` and `split` (which also designs new filters
// and crossfades to them) run on the audio thread and never allocate, lock or throw.
#pragma once

#include "dsp/aligned-float-buffer.h"
#include "dsp/crossover-network.h"
#include "dsp/fft.h"

#include <array>
#include <memory>
#include <vector>

namespace VandrelKX {

class FirCrossover {
public:
    // Allocates; prepared stays false when a transform set-up or a buffer cannot be made. The
    // partition size is at least 32 and the length at least two partitions, rounded up to whole ones.
    void prepare(double newSampleRate, int newFirLength, int newPartitionSize);
    // Takes a layout; filters are redesigned (at the next block, or at reset) only when it differs.
    void configure(int newBandCount, const double* crossovers) noexcept;
    // One stereo sample in, bandCount band samples out (lowest first), delayed by P + D samples.
    void split(const double input[2], double output[][2]) noexcept;
    void reset() noexcept;
    void releaseSetups() noexcept;

    // False when a transform set-up or a buffer could not be made; the Multiband mode then counts as off.
    bool isPrepared() const noexcept { return prepared; }
    double preparedSampleRate() const noexcept { return sampleRate; }
    int activeBandCount() const noexcept { return bandCount; }
    int partitionLength() const noexcept { return partitionSize; }
    int filterLength() const noexcept { return firLength; }
    int centreTap() const noexcept { return centreDelay; }
    // The delay of every band: one partition plus the centre tap.
    int latencySamples() const noexcept { return partitionSize + centreDelay; }

private:
    void designFilters(int set) noexcept;
    void processBlock() noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    int partitionSize = 512;   // P
    int firLength = 4096;      // L; L - 1 taps are used
    int blockFftSize = 1024;   // 2P
    int partitionCount = 8;    // L / P
    int designFftSize = 8192;  // M = 2L
    int centreDelay = 2047;    // D = L/2 - 1, the centre tap of the symmetric filters
    int bandCount = 3;
    std::array<double, kCrossoverMaxSplits> crossover{200, 2000, 6000, 9000, 12000, 15000, 18000};

    std::unique_ptr<FftSetup> convolutionSetup;  // real, 2P
    std::unique_ptr<FftSetup> designSetup;       // real, 2L

    std::array<AlignedFloatBuffer, 2> inputHistory;            // previous and current block, 2P
    std::array<AlignedFloatBuffer, 2> spectrumHistory;         // ring of the last L/P block spectra
    std::array<std::vector<float>, 2> inputBlock;              // block being collected, P
    std::array<std::vector<double>, 2> delayLine;              // P + D, feeds the top band
    std::vector<float> bandOutput[kCrossoverMaxSplits][2];     // block being played, P
    AlignedFloatBuffer filterSpectra[2][kCrossoverMaxSplits];  // partition spectra per set and band
    AlignedFloatBuffer accumulator;                            // 2P; also the zero-padded partition during a design
    AlignedFloatBuffer crossfadeAccumulator;                   // 2P, the old set during a crossfade
    AlignedFloatBuffer impulseBuffer;                          // 2L, zero-phase impulse response during a design
    AlignedFloatBuffer designSpectrum;                         // 2L
    std::vector<double> taperWindow;                           // L - 1
    std::vector<double> highpassProduct;                       // L + 1, per design bin, during a design

    int activeSet = 0;
    int setBandCount[2]{3, 3};
    bool rebuildPending = false;
    bool sameBandCount = false;
    int historyPosition = 0;
    int blockPosition = 0;
    int delayPosition = 0;
};

}  // namespace VandrelKX
