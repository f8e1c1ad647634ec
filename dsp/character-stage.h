// SPDX-License-Identifier: GPL-3.0-or-later
// "Character" saturation: each channel runs through a soft-clipping curve ("Tube", a biased tanh with
// its DC removed, or "Tape", a tanh followed by a drive-dependent treble loss) at four times the
// sample rate, with smoothed drive, mix, mode and on/off. Counts as 4 samples of latency. The
// constructor and prepare compute tables; setParameters and process run on the audio thread and
// allocate nothing.
#pragma once

#include "dsp/halfband-filter.h"

#include <algorithm>
#include <array>
#include <numbers>

namespace VandrelKX {

constexpr double kTubeBias = 0.35;
constexpr double kMaxCharacterDriveDb = 24.0;
// Corner of the Tape treble shelf, and its angular frequency in rad/s.
constexpr double kShelfCornerHz = 6000.0;
constexpr double kShelfOmega = 2.0 * std::numbers::pi * kShelfCornerHz;
// Corner of the Tube stage's DC blocker.
constexpr double kDcBlockerHz = 5.0;

struct SaturationParams {
    double preGain = 1.0;
    double tubeOutputGain = 1.0;
    double tubeCompensation = 1.0;
    double tapeOutputGain = 1.0;
    double mix = 1.0;
    double modeBlend = 0.0;  // 0 Tube .. 1 Tape
    double dcBlockerPole = 0.9998;
    double shelfB0 = 1.0;
    double shelfB1 = 0.0;
    double shelfA1 = 0.0;
};

// log(cosh v), written so that it neither overflows nor loses precision for large |v|.
double logCosh(double v) noexcept;

// The gain (dB) that brings a Gaussian -18 dBFS signal, after the curve with the given bias at the
// given drive and the small-signal normalisation, back to its input RMS.
double characterCompensationDb(double bias, double driveDb) noexcept;

// logCosh of both lanes without a library call: the logarithm and exponential of
// dsp-primitives.h, within a few units in the last place of logCosh.
StereoSample logCoshFast(StereoSample v) noexcept;

// One channel's curves at the fourfold rate, with first-order antiderivative anti-aliasing, through
// the library's logarithm and exponential: the reference that StereoSaturator is tested against.
struct Saturator {
    Saturator() noexcept { reset(); }
    void reset() noexcept;
    double process(double x, const SaturationParams& p) noexcept;

    double prevScaled = 0.0;
    double prevInput = 0.0;
    double tubeAntiderivative = 0.0;
    double tapeAntiderivative = 0.0;
    double tubeDcInput = 0.0;
    double tubeDcState = 0.0;
    double tapeShelfInput = 0.0;
    double tapeShelfOutput = 0.0;
    bool tubeReady = false;
    bool tapeReady = false;
};

// logCoshFast of count two-lane values: through AVX2, two values per step, where four lanes may run
// (dsp/lane-widths.h), else through SSE2. Both give the same bits as logCoshFast.
void logCoshFastBlock(const StereoSample* v, StereoSample* out, int count) noexcept;

// Saturator for both channels at once, one per lane, through logCoshFast: what the stage runs.
// processBlock takes count samples at once, bit for bit count calls of process: the curve values
// are independent of one another and go through logCoshFastBlock together; only the DC blocker and
// the shelf run sample after sample.
struct StereoSaturator {
    StereoSaturator() noexcept { reset(); }
    void reset() noexcept;
    StereoSample process(StereoSample x, const SaturationParams& p) noexcept;
    void processBlock(StereoSample* x, int count, const SaturationParams& p) noexcept;

    StereoSample prevScaled{};
    StereoSample prevInput{};
    StereoSample tubeAntiderivative{};
    StereoSample tapeAntiderivative{};
    StereoSample tubeDcInput{};
    StereoSample tubeDcState{};
    StereoSample tapeShelfInput{};
    StereoSample tapeShelfOutput{};
    bool tubeReady = false;
    bool tapeReady = false;
};

// Two half-band octaves up, the saturator at 4x, two octaves down. Sample and Curve are double
// and Saturator for one channel (the reference), StereoSample and StereoSaturator for both
// channels at once (what the stage runs).
template <typename Sample, typename Curve>
class OversamplerOf {
public:
    static constexpr int kFactor = 4;

    OversamplerOf() noexcept
        : stages{HalfbandStageOf<Sample>(designHalfband(0.05, -80.0)),
                 HalfbandStageOf<Sample>(designHalfband(0.1, -80.0))} {}

    Sample process(Sample x, Curve& saturator, const SaturationParams& p) noexcept {
        Sample half[2];
        Sample work[kFactor];
        stages[0].up(x, half[0], half[1]);
        stages[1].up(half[0], work[0], work[1]);
        stages[1].up(half[1], work[2], work[3]);
        if constexpr (requires { saturator.processBlock(work, kFactor, p); })
            saturator.processBlock(work, kFactor, p);
        else
            for (Sample& sample : work) sample = saturator.process(sample, p);
        half[0] = stages[1].down(work[0], work[1]);
        half[1] = stages[1].down(work[2], work[3]);
        return stages[0].down(half[0], half[1]);
    }

    // n samples in place, bit for bit n calls of process: each octave over up to kBlock samples at
    // a time, so that its states stay in registers and its two chains run side by side (see
    // HalfbandStageOf::upBlock).
    static constexpr int kBlock = 64;
    void processBlock(Sample* x, int n, Curve& saturator, const SaturationParams& p) noexcept {
        Sample half[2 * kBlock];
        Sample work[kFactor * kBlock];
        for (int first = 0; first < n; first += kBlock) {
            const int m = std::min(kBlock, n - first);
            stages[0].upBlock(x + first, half, m);
            stages[1].upBlock(half, work, 2 * m);
            if constexpr (requires { saturator.processBlock(work, kFactor * m, p); })
                saturator.processBlock(work, kFactor * m, p);
            else
                for (int k = 0; k < kFactor * m; ++k) work[k] = saturator.process(work[k], p);
            stages[1].downBlock(work, half, 2 * m);
            stages[0].downBlock(half, x + first, m);
        }
    }

    void clear() noexcept {
        for (auto& stage : stages) stage.clear();
    }

private:
    std::array<HalfbandStageOf<Sample>, 2> stages;
};

using Oversampler = OversamplerOf<double, Saturator>;
using StereoOversampler = OversamplerOf<StereoSample, StereoSaturator>;

class CharacterStage {
public:
    CharacterStage() noexcept;

    void prepare(double rate) noexcept;
    void reset() noexcept;
    void setParameters(bool on, int mode, double driveDb, double mixAmount) noexcept;
    // Inline, so that an inactive stage costs the engine a test and no call.
    void process(double& left, double& right) noexcept {
        started = true;
        if (active) processActive(left, right);
    }

    // n frames, bit for bit n calls of process: the frames while nothing glides or fades go through
    // the oversampler as blocks.
    void processBlock(double* left, double* right, int n) noexcept {
        started = true;
        if (active) processActiveBlock(left, right, n);
    }

    bool isActive() const noexcept { return active; }
    // Active with nothing gliding, blending or fading: it stays so while it processes, and its
    // frames go through the oversampler as blocks.
    bool isSteady() const noexcept {
        return active && enabled && fade >= 1.0 && driveTarget == driveCurrent && mixTarget == mixCurrent &&
               modeTarget == modeCurrent;
    }
    // What process does for frames while the stage is inactive: nothing but note that audio ran.
    void noteInactiveFrames() noexcept { started = true; }
    double fadeWeight() const noexcept;

    StereoSaturator saturator{};
    StereoOversampler oversampler{};
    SaturationParams params{};
    std::array<std::array<double, 25>, 2> compensationTable{};
    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.0;
    double fadeStep = 0.0;
    double shelfOmega = kShelfOmega;
    double shelfK = 0.0;
    bool enabled = false;
    bool active = false;
    bool started = false;
    double fade = 0.0;
    double modeTarget = 0.0;
    double modeCurrent = 0.0;
    double modePosition = 0.0;
    double driveTarget = 6.0;
    double driveCurrent = 6.0;
    double mixTarget = 1.0;
    double mixCurrent = 1.0;

private:
    void updateGains() noexcept;
    void updateSmoothing() noexcept;
    void clearFilters() noexcept;
    double compensationDb(int row, double driveDb) const noexcept;
    void processActive(double& left, double& right) noexcept;
    void processActiveBlock(double* left, double* right, int n) noexcept;
};

}  // namespace VandrelKX
