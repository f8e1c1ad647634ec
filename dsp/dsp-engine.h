// SPDX-License-Identifier: GPL-3.0-or-later
// The audio processing of one plug-in instance. prepare and reset run while processing is stopped
// (prepare allocates); setSettings and processSample run on the audio thread and never allocate,
// lock or throw.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/gain-computer.h"
#include "dsp/level-detector.h"
#include "dsp/lookahead-delay.h"
#include "dsp/sidechain-filter.h"
#include "dsp/style-envelope.h"

namespace VandrelKX {

// The longest lookahead the engine's settings may ask for.
constexpr double kMaxLookaheadMs = 10.0;

// What the meters read between two takes: per channel the largest smoothed gain reduction and the
// largest detector level.
struct PeakHolds {
    double gainReductionDb[2];
    double levelDb[2];
};

class DspEngine {
public:
    DspEngine() = default;

    void prepare(double rate, double maximumLookaheadMs);
    void reset() noexcept;
    void setSettings(const CompressorSettings& s) noexcept;
    void processSample(double& left, double& right, double sidechainLeft, double sidechainRight) noexcept;
    PeakHolds takePeakHolds() noexcept;

    double sampleRate = 48000.0;
    CompressorSettings settings{};
    bool settingsApplied = false;
    bool snapSmoothers = true;
    GainComputerParams gainComputer{};
    SidechainFilter sidechainFilter{};
    LevelDetector detectors[2]{};
    StyleEnvelope envelopes[2]{};
    LookaheadDelay lookahead{};
    Smoother makeupSmoother{};
    Smoother outputSmoother{};
    Smoother mixSmoother{};
    double grPeak[2]{0.0, 0.0};
    // Kept as linear detector levels: the dB mapping preserves order, so the conversion can wait
    // until the meters take them and costs no logarithm per sample.
    double levelPeakLinear[2]{0.0, 0.0};
    // Linear detector levels at or below this get no gain reduction, so they need no logarithm:
    // the start of the knee, a little lower for rounding; infinite when nothing is ever reduced,
    // negative when every level must take the exact path.
    double noReductionBelow = -1.0;

private:
    double gainReductionFor(double linearLevel) const noexcept {
        if (linearLevel <= noReductionBelow)
            return 0.0;
        return computeGainReduction(levelToDb(linearLevel), gainComputer);
    }
};

}  // namespace VandrelKX
