// SPDX-License-Identifier: GPL-3.0-or-later
// The audio processing of one plug-in instance: the broadband compressor, with the Character stage
// before or after it, the Spectral and Multiband modes behind a 5 ms fade-out/fade-in whenever they
// are reconfigured, and Auto Gain at the end. prepare and reset run while processing is stopped
// (prepare allocates); setSettings and processSample run on the audio thread and never allocate,
// lock or throw.
#pragma once

#include "dsp/auto-gain.h"
#include "dsp/character-stage.h"
#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/gain-computer.h"
#include "dsp/level-detector.h"
#include "dsp/lookahead-delay.h"
#include "dsp/multiband-compressor.h"
#include "dsp/sidechain-filter.h"
#include "dsp/spectral-compressor.h"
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

// What the audio path runs with besides the broadband chain. Quality, band count and phase of a
// mode that is off do not count.
struct ModeConfig {
    bool spectralOn = false;
    int quality = kSpectralNormal;
    bool multibandOn = false;
    int bandCount = 3;
    int phase = kMultibandMinimum;

    bool anyWetProcessor() const noexcept { return spectralOn || multibandOn; }
    bool sameAs(const ModeConfig& other) const noexcept {
        return spectralOn == other.spectralOn && multibandOn == other.multibandOn &&
               (!spectralOn || quality == other.quality) &&
               (!multibandOn || (bandCount == other.bandCount && phase == other.phase));
    }
};

enum ModeState : int { Broadband = 0, WetActive = 1, FadingOut = 2, FadingIn = 3 };

// The external sidechain frames of the last four samples, to keep the key in step with a Character
// stage in front of the detector.
struct SidechainRing {
    static constexpr int kLength = 4;
    double left[kLength]{};
    double right[kLength]{};
    int index = 0;
};

class DspEngine {
public:
    DspEngine() = default;
    DspEngine(const DspEngine&) = delete;
    DspEngine& operator=(const DspEngine&) = delete;

    void prepare(double rate, double maximumLookaheadMs);
    void reset() noexcept;
    void setSettings(const CompressorSettings& s) noexcept;
    void processSample(double& left, double& right, double sidechainLeft, double sidechainRight) noexcept;
    PeakHolds takePeakHolds() noexcept;

    void applyPendingConfig() noexcept;
    bool isSpectralActive() const noexcept { return activeConfig.spectralOn; }
    bool isMultibandActive() const noexcept { return activeConfig.multibandOn; }
    // Auto Gain's present gain in dB while it runs, else 0.
    double autoGainDb() const noexcept { return autoGainActive ? autoGain.gainDb() : 0.0; }

    double sampleRate = 48000.0;
    CompressorSettings settings{};
    bool settingsApplied = false;
    bool snapSmoothers = true;
    GainComputerParams gainComputer{};
    GainCurve gainCurve{};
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
    CharacterStage characterPre{};
    CharacterStage characterPost{};
    SidechainRing sidechainRing{};
    SpectralCompressor spectral{};
    MultibandCompressor multiband{};
    AutoGain autoGain{};
    ModeState modeState = Broadband;
    ModeConfig pendingConfig{};
    ModeConfig activeConfig{};
    bool applyConfigImmediately = true;
    double modeFade = 1.0;
    double modeFadeStep = 1.0 / 240.0;
    bool autoGainActive = false;
    // Linear detector levels at or below this get no gain reduction, so they need no logarithm:
    // the start of the knee, a little lower for rounding; infinite when nothing is ever reduced,
    // negative when every level must take the exact path.
    double noReductionBelow = -1.0;

private:
    void advanceModeFade(double& outL, double& outR) noexcept;
    ModeState settledState() const noexcept { return activeConfig.anyWetProcessor() ? WetActive : Broadband; }

    double gainReductionFor(double linearLevel) const noexcept {
        if (linearLevel <= noReductionBelow) return 0.0;
        return curveGainReduction(levelToDb(linearLevel), gainCurve);
    }
};

}  // namespace VandrelKX
