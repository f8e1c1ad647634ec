// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectral mode: a short-time Fourier transform with 75 % overlap that compresses every bin
// against the level of a neighbourhood of bins, weighted to a frequency range, and resynthesises
// by overlap-add. Output (wet and dry) is delayed by exactly the FFT size.
// prepare and the destructor allocate and run off the audio thread; setQuality, setParameters,
// reset, processSample and the meter calls run on the audio thread and allocate nothing.
#pragma once

#include "dsp/aligned-float-buffer.h"
#include "dsp/fft.h"
#include "dsp/gain-computer.h"
#include "dsp/stage-latencies.h"

#include <array>
#include <memory>
#include <vector>

namespace VandrelKX {

struct SpectralParameters {
    double threshold = -30.0;  // dB
    double ratio = 4.0;
    double attack = 10.0;      // ms
    double release = 150.0;    // ms
    double range = 12.0;       // dB
    double low = 20.0;         // Hz
    double high = 20000.0;     // Hz
    double width = 1.0 / 3.0;  // octaves
    bool linked = true;
};

class SpectralCompressor {
public:
    static constexpr int kQualityCount = kSpectralQualityCount;
    static constexpr int kMeterBands = 48;

    SpectralCompressor() = default;
    ~SpectralCompressor();
    SpectralCompressor(const SpectralCompressor&) = delete;
    SpectralCompressor& operator=(const SpectralCompressor&) = delete;

    // Allocates every buffer for the largest FFT of the rate and creates the four set-ups.
    void prepare(double sampleRate);
    void releaseSetups();

    // Switches among the prepared sizes and resets the signal state. Stores the quality only
    // while unprepared.
    void setQuality(int quality) noexcept;
    // Cheap when nothing changed; derived values follow at the next frame.
    void setParameters(const SpectralParameters& parameters) noexcept;

    // In place: wet and dry leave delayed by fftSize samples, the wet pair compressed by the
    // spectrum of the sidechain pair. Unprepared, it leaves every sample as it is.
    void processSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight, double sidechainLeft,
                       double sidechainRight) noexcept;
    // One analysis and resynthesis frame; processSample runs it every hop (public for the benchmark
    // of the worst single call).
    void processFrame() noexcept;
    // Brings the per-bin weights, neighbourhoods and time constants up to date; the frame does
    // this first, so it never needs calling from outside except to inspect the tables.
    void updateDerivedValues() noexcept;

    void reset() noexcept;
    void resetMeters() noexcept;

    // Read-only views, for the engine's meters and the tests.
    bool isPrepared() const noexcept { return prepared; }
    double preparedSampleRate() const noexcept { return sampleRate; }
    int currentQuality() const noexcept { return quality; }
    int frameSize() const noexcept { return fftSize; }
    int hopLength() const noexcept { return hopSize; }
    int largestFrameSize() const noexcept { return maxFftSize; }
    int fadeInSamples() const noexcept { return fadeLength; }
    // Per meter band, the largest gain reduction (dB) and bin level (dB) since the last resetMeters.
    const std::array<float, kMeterBands>& gainReductionMeters() const noexcept { return meterGainReduction; }
    const std::array<float, kMeterBands>& levelMeters() const noexcept { return meterLevel; }
    // The bins a meter band covers, first and last.
    int meterBandFirstBin(int band) const noexcept { return bandFirstBin[static_cast<std::size_t>(band)]; }
    int meterBandLastBin(int band) const noexcept { return bandLastBin[static_cast<std::size_t>(band)]; }
    // Of the last frame, per detection channel (0 only while linked) and bin 1 .. N/2 - 1.
    double binLevelDb(int channel, int bin) const noexcept { return binLevel[channel][static_cast<std::size_t>(bin)]; }
    double binGainReductionDb(int channel, int bin) const noexcept {
        return binGainReduction[channel][static_cast<std::size_t>(bin)];
    }
    // The neighbourhood a bin's level is measured over, lowest and highest bin, as of the last update.
    int neighbourhoodLowBin(int bin) const noexcept { return binLow[static_cast<std::size_t>(bin)]; }
    int neighbourhoodHighBin(int bin) const noexcept { return binHigh[static_cast<std::size_t>(bin)]; }
    // The weight of a bin's gain reduction (0 .. 1) by its distance from Low and High, as of the last update.
    float frequencyWeight(int bin) const noexcept { return binWeight[static_cast<std::size_t>(bin)]; }
    // The per-frame attack and release coefficients, as of the last update.
    double frameAttackCoefficient() const noexcept { return attackCoefficient; }
    double frameReleaseCoefficient() const noexcept { return releaseCoefficient; }
    // Whether the next frame must recompute the bin weights and neighbourhoods, or the time constants.
    bool weightsPending() const noexcept { return weightsDirty || neighbourhoodsDirty; }
    bool timeConstantsPending() const noexcept { return timeConstantsDirty; }

private:
    void updateWeights() noexcept;
    void updateNeighbourhoods() noexcept;
    void updateBands() noexcept;
    void analyseSidechains() noexcept;
    void computeBinGains(int channel) noexcept;
    void resynthesise(int channel) noexcept;
    void gatherWindowed(const std::vector<float>& ring) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    int quality = 1;
    int maxFftSize = 0;
    int fftSize = 1024;
    int hopSize = 256;
    std::array<std::unique_ptr<FftSetup>, kQualityCount> setups;
    FftSetup* currentSetup = nullptr;
    std::array<std::vector<float>, kQualityCount> windows;
    const float* currentWindow = nullptr;
    float overlapAddGain = 1.0f;
    double powerScale = 1.0;
    SpectralParameters params;
    // Low and High decide the weights, Width the neighbourhoods; each is rebuilt only when its own
    // parameters changed.
    bool weightsDirty = true;
    bool neighbourhoodsDirty = true;
    bool timeConstantsDirty = true;
    GainComputerParams gainComputer{-30.0, 4.0, 6.0, 12.0};
    GainCurve gainCurve = makeGainCurve(gainComputer);
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    std::array<std::vector<float>, 2> inputRing;
    std::array<std::vector<float>, 2> sidechainRing;
    // A ring of N: the sample that leaves next is at accumulatorStart, so a hop moves no data.
    std::array<std::vector<float>, 2> overlapAccumulator;
    int accumulatorStart = 0;
    std::array<std::vector<float>, 2> outputHop;
    std::array<std::vector<double>, 2> dryDelay;
    std::array<std::vector<double>, 2> cumulativePower;
    std::array<std::vector<double>, 2> binGainReduction;
    std::array<std::vector<float>, 2> binGain;
    std::array<std::vector<double>, 2> binLevel;
    // Half spectra (N + 2 floats, the Nyquist value at N), as the transforms give them.
    std::array<AlignedFloatBuffer, 2> sidechainSpectrum;
    AlignedFloatBuffer frameBuffer;
    AlignedFloatBuffer spectrum;
    std::vector<float> binWeight;
    std::vector<double> binLog2Frequency;
    std::vector<int> binLow;
    std::vector<int> binHigh;
    int writePosition = 0;
    int readPosition = 0;
    int hopCounter = 0;
    int fadeLength = 240;
    int fadeCount = 0;
    std::array<int, kMeterBands> bandFirstBin{};
    std::array<int, kMeterBands> bandLastBin{};
    std::array<float, kMeterBands> meterGainReduction{};
    std::array<float, kMeterBands> meterLevel{};
};

}  // namespace VandrelKX
