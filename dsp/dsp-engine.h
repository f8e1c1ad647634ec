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
#include "dsp/smoother.h"
#include "dsp/spectral-compressor.h"
#include "dsp/stereo-sample.h"
#include "dsp/style-envelope.h"

#include <array>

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

enum ModeState : int { kModeBroadband = 0, kModeWetActive = 1, kModeFadingOut = 2, kModeFadingIn = 3 };

// The external sidechain frames of the last four samples, to keep the key in step with a Character
// stage in front of the detector.
struct SidechainRing {
    static constexpr int kLength = 4;
    double left[kLength]{};
    double right[kLength]{};
    int index = 0;
};

// What the processor's meter step takes from the engine once per interval: the peak holds, and the
// Spectral and Multiband meters while those modes run (their floors otherwise), each reset by the
// take; and Auto Gain's present gain.
struct EngineMeterReadings {
    static constexpr int kSpectralBands = SpectralCompressor::kMeterBands;
    static constexpr int kMultibandBands = kMaxBands;

    PeakHolds peaks{};
    bool spectralActive = false;
    std::array<float, kSpectralBands> spectralGainReductionDb{};
    std::array<float, kSpectralBands> spectralLevelDb{};
    bool multibandActive = false;
    int multibandBandCount = 0;
    std::array<float, kMultibandBands> bandGainReductionDb{};
    std::array<float, kMultibandBands> bandLevelDb{};
    double autoGainDb = 0.0;
};

class DspEngine {
public:
    DspEngine() = default;
    DspEngine(const DspEngine&) = delete;
    DspEngine& operator=(const DspEngine&) = delete;

    void prepare(double rate, double maximumLookaheadMs);
    void reset() noexcept;
    void setSettings(const CompressorSettings& s) noexcept;
    // One stereo frame through the whole chain, one channel at a time: the reference the block form
    // is tested against.
    void processSample(double& left, double& right, double sidechainLeft, double sidechainRight) noexcept;
    // numFrames frames of 32-bit samples through the broadband chain stage by stage over chunks of
    // frames: the recursive stages with both channels side by side in SSE2 registers, the others
    // several samples per vector step (see gain-stages.h). Gives exactly the samples numFrames
    // calls of processSample give, and leaves the same state. Null sidechain buffers count as silence; an output buffer
    // may be its input buffer.
    void processBlock(const float* inLeft, const float* inRight, const float* sidechainLeft,
                      const float* sidechainRight, float* outLeft, float* outRight, int numFrames) noexcept;
    PeakHolds takePeakHolds() noexcept;
    // takePeakHolds, plus the mode meters and Auto Gain's gain: everything the meter packet needs
    // from the DSP.
    EngineMeterReadings takeMeterReadings() noexcept;

    bool isSpectralActive() const noexcept { return activeConfig.spectralOn; }
    bool isMultibandActive() const noexcept { return activeConfig.multibandOn; }
    // Auto Gain's present gain in dB while it runs, else 0.
    double autoGainDb() const noexcept { return autoGainActive ? autoGain.gainDb() : 0.0; }

    // Read-only views of the engine's state, for the meters and the tests.
    double preparedSampleRate() const noexcept { return sampleRate; }
    ModeState currentModeState() const noexcept { return modeState; }
    double currentModeFade() const noexcept { return modeFade; }
    double modeFadeIncrement() const noexcept { return modeFadeStep; }
    const ModeConfig& requestedConfig() const noexcept { return pendingConfig; }
    const ModeConfig& runningConfig() const noexcept { return activeConfig; }
    bool isAutoGainRunning() const noexcept { return autoGainActive; }
    const CharacterStage& characterBefore() const noexcept { return characterPre; }
    const CharacterStage& characterAfter() const noexcept { return characterPost; }
    const SpectralCompressor& spectralStage() const noexcept { return spectral; }
    const MultibandCompressor& multibandStage() const noexcept { return multiband; }
    const AutoGain& autoGainStage() const noexcept { return autoGain; }

private:
    void applyPendingConfig() noexcept;
    void advanceModeFade(double& outL, double& outR) noexcept;
    // Nothing moves in the broadband chain but the signal: no mode fade, the smoothers at their
    // targets, the lookahead at its delay. That lasts for a whole block, since only setSettings
    // changes it.
    bool steadyChain() const noexcept;
    // Besides: broadband mode, Character and Auto Gain out of the chain. Lasts for a block as well:
    // no stage comes in while audio runs.
    bool plainBroadband() const noexcept;
    // processBlock while steadyChain holds: kPlain when plainBroadband holds too, else with the
    // Character stages, the mode stages and Auto Gain.
    template <int kStyle, bool kLinked, bool kFiltered, bool kPlain>
    void runSteady(const float* inLeft, const float* inRight, const float* sidechainLeft, const float* sidechainRight,
                   float* outLeft, float* outRight, int numFrames) noexcept;
    template <int kStyle, bool kPlain>
    static constexpr std::array<std::array<void (DspEngine::*)(const float*, const float*, const float*, const float*,
                                                               float*, float*, int) noexcept,
                                           2>,
                                2>
    steadyRuns() noexcept;
    // The sidechain frame after the 4-sample ring (and its blend while Character "Pre" is active).
    void delaySidechain(double& sidechainLeft, double& sidechainRight) noexcept;
    // Steps 12 and 13 of the chain past the gains: the broadband mix or the mode stages and the mode
    // fade. Character "Post" follows it, frame by frame or (the steady chain) a chunk at a time.
    void mixAndModes(double left, double right, double gainL, double gainR, double mix, double scL, double scR,
                     double& outL, double& outR) noexcept;

    ModeState settledState() const noexcept { return activeConfig.anyWetProcessor() ? kModeWetActive : kModeBroadband; }

    double gainReductionFor(double linearLevel) const noexcept {
        return gainReductionForLevel(linearLevel, noReductionBelow, gainCurve);
    }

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
    ModeState modeState = kModeBroadband;
    ModeConfig pendingConfig{};
    ModeConfig activeConfig{};
    bool applyConfigImmediately = true;
    double modeFade = 1.0;
    double modeFadeStep = 1.0 / 240.0;
    bool autoGainActive = false;
    // Linear detector levels at or below this get no gain reduction (levelWithoutReduction).
    double noReductionBelow = -1.0;
};

}  // namespace VandrelKX
