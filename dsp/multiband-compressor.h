// SPDX-License-Identifier: GPL-3.0-or-later
// Compresses two to six frequency bands separately and sums them back. The signal is split by the
// minimum-phase network or the linear-phase FIR splitter, the sidechain always by a second
// minimum-phase network with the same layout. `prepare` allocates; everything else runs on the
// audio thread and never allocates, locks or throws.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/crossover-network.h"
#include "dsp/dsp-primitives.h"
#include "dsp/fir-crossover.h"
#include "dsp/gain-computer.h"
#include "dsp/level-detector.h"
#include "dsp/smoother.h"
#include "dsp/style-envelope.h"

#include <array>
#include <vector>

namespace VandrelKX {

class MultibandCompressor {
public:
    static constexpr int kCrossovers = kMaxBands - 1;
    // The band samples of one frame, [band][channel], as the splitters leave them.
    using BandFrame = double[kCrossoverMaxBands][2];

    MultibandCompressor() noexcept;

    void prepare(double newSampleRate);
    // Applies a band count (clamped to 2..6) and a phase, then resets; the engine calls it while its
    // output is faded out.
    void setBandLayout(int newBandCount, int newPhase) noexcept;
    // The band count and phase given here are only recorded; the layout changes via setBandLayout.
    void setParameters(int settingsBandCount, int settingsPhase, const std::array<BandSettings, kMaxBands>& bands,
                       int newStyle, double knee, bool stereoLink) noexcept;
    void reset() noexcept;
    void resetMeters() noexcept;
    // In place. In phase "Linear" the dry and sidechain pairs come back delayed by the splitter's
    // latency, aligned with the wet bands. Three bands or more run side by side in vector lanes,
    // as wide as may run (dsp/lane-widths.h); with one lane, the bands one at a time through their
    // LevelDetector and StyleEnvelope: the form the lanes are held to, bit for bit. The widths may
    // change freely between calls on one instance.
    void processSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight, double& sidechainLeft,
                       double& sidechainRight) noexcept;
    // processSample over numFrames frames of six arrays, in place: the same bits, frame by frame.
    // The splitters run over a stretch of frames first, then the bands over the same stretch.
    void processBlock(double* wetLeft, double* wetRight, double* dryLeft, double* dryRight, double* sidechainLeft,
                      double* sidechainRight, int numFrames) noexcept;

    // False when the linear-phase splitter's transforms could not be made; the mode then counts as off.
    bool isPrepared() const noexcept { return prepared; }
    double preparedSampleRate() const noexcept { return sampleRate; }
    int activeBandCount() const noexcept { return bandCount; }
    int activePhase() const noexcept { return phase; }
    // Samples of the fade-in of the linear-phase input after a reset.
    int fadeInSamples() const noexcept { return fadeLength; }
    // Delay of the dry and sidechain pairs in phase "Linear".
    int linearPhaseDelaySamples() const noexcept { return static_cast<int>(dryDelay[0].size()); }
    // The splitters, read-only.
    const CrossoverNetwork& mainSplitter() const noexcept { return mainNetwork; }
    const CrossoverNetwork& sidechainSplitter() const noexcept { return sidechainNetwork; }
    const FirCrossover& linearSplitter() const noexcept { return firCrossover; }
    // Per band, the largest gain reduction (dB) and detector level (dB) since the last resetMeters.
    const std::array<float, kMaxBands>& gainReductionMeters() const noexcept { return meterGainReduction; }
    const std::array<float, kMaxBands>& levelMeters() const noexcept { return meterLevel; }

private:
    // The band block of the last settings taken, for change detection.
    struct BandBlock {
        int bandCount = 3;
        int phase = kMultibandMinimum;
        std::array<BandSettings, kMaxBands> bands = defaultBands();
    };

    // The per-band state and coefficients as the lanes take them, [channel][band] or [band], with
    // room for eight bands so that every vector of two or four bands is whole. Bands from
    // bandCount on are computed on zeros and never written back. The inputs are read from the
    // splitters' outputs.
    static constexpr int kLaneSlots = 8;
    struct alignas(32) BandLanes {
        double meanSquare[2][kLaneSlots];
        double msCoefficient[2][kLaneSlots];
        double env1[2][kLaneSlots];
        double env2[2][kLaneSlots];
        double envelopeOut[2][kLaneSlots];
        double attack[2][kLaneSlots];
        double release[2][kLaneSlots];  // the one release of the style; Classic's fast one
        double slowRelease[2][kLaneSlots];
        double optoRise[2][kLaneSlots];
        double optoFall[2][kLaneSlots];
        double classicBlend[2][kLaneSlots];
        double threshold[kLaneSlots];
        double slope[kLaneSlots];
        double knee[kLaneSlots];
        double halfKnee[kLaneSlots];
        double negativeKnee[kLaneSlots];
        double kneeCurvature[kLaneSlots];
        double range[kLaneSlots];
        double reductionFloor[kLaneSlots];
        long long stereo[kLaneSlots];  // all bits set in mode "Stereo"
        long long linkedStereo[kLaneSlots];
        long long noReductionA[kLaneSlots];         // mode "Side"
        long long noReductionB[kLaneSlots];         // mode "Mid"
        double smootherCoefficient[3][kLaneSlots];  // gain, active, solo
        double smootherCurrent[3][kLaneSlots];
        double smootherTarget[3][kLaneSlots];
        double delayedIn[2][kLaneSlots];  // what "Punch" reads back from the histories, one frame at a time
        int writeIndex[kLaneSlots];
        int style = kStyleClean;
        int punchDelay = 0;
        bool rms = false;
        double peakWeight = 1.0;
        double rmsWeight = 0.0;
    };
    friend struct BandLaneKernel;
    // The envelopes' inputs of one frame, [channel][band], for their histories.
    using EnvelopeInputs = double[2][kLaneSlots];

    // Copies the band state into the lanes, and back.
    void gatherLanes() noexcept;
    void scatterLanes() noexcept;
    // Gives the band state back to the objects; before anything that reads or changes it there.
    void leaveLanes() noexcept {
        if (lanesHoldState) scatterLanes();
        lanesHoldState = false;
    }
    void prepareSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight, double& sidechainLeft,
                       double& sidechainRight, BandFrame& main, BandFrame& sidechain) noexcept;
    // The band kernel over `frames` frames of band samples, as wide as may run, writing the band sums.
    void processBands(const BandFrame* main, const BandFrame* sidechain, int frames, double* wetLeft,
                      double* wetRight) noexcept;
    // processBands, a frame at a time where "Punch" reads back what its histories just took.
    void runBands(const BandFrame* main, const BandFrame* sidechain, int frames, double* wetLeft,
                  double* wetRight) noexcept;

    void glideCrossovers() noexcept;
    void redesignCrossovers(bool withFir) noexcept;
    void updateSoloTargets() noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    int bandCount = 3;
    int phase = kMultibandMinimum;
    BandBlock lastSettings;
    bool configured = false;
    int style = kStyleClean;
    bool linked = true;
    CrossoverNetwork mainNetwork;
    CrossoverNetwork sidechainNetwork;
    // The states of both signals through the minimum-phase networks (which share one design), split
    // together, and of the sidechain alone in phase "Linear".
    CrossoverPairState minimumPhaseStates;
    CrossoverLaneState linearSidechainStates;
    FirCrossover firCrossover;
    std::array<double, kCrossovers> targetCrossover{150, 2500, 6000, 10000, 14000};
    std::array<double, kCrossovers> currentCrossover{150, 2500, 6000, 10000, 14000};
    double crossoverGlide = 0.1;
    int glideCountdown = 0;
    int fadeLength = 240;
    int fadeCount = 0;
    std::array<std::vector<double>, 2> dryDelay;
    std::array<std::vector<double>, 2> sidechainDelay;
    int delayPosition = 0;
    BandFrame mainBands{};
    BandFrame sidechainBands{};
    // processBlock's stretch of frames between the splitters and the bands; the splitters write the
    // bands in use only, and the slots past the count stay at zero from the reset on, as in
    // mainBands and sidechainBands.
    static constexpr int kBlockRun = 64;
    BandFrame blockMainBands[kBlockRun]{};
    BandFrame blockSidechainBands[kBlockRun]{};
    LevelDetector detectors[kMaxBands][2];
    StyleEnvelope envelopes[kMaxBands][2];
    std::array<GainComputerParams, kMaxBands> gainComputer;
    std::array<GainCurve, kMaxBands> gainCurve;
    std::array<Smoother, kMaxBands> gainSmoother;
    std::array<Smoother, kMaxBands> activeSmoother;
    std::array<Smoother, kMaxBands> soloSmoother;
    std::array<float, kMaxBands> meterGainReduction{};
    std::array<float, kMaxBands> meterLevel{};
    // Linear detector levels behind the two above: the level up to which a band's curve gives no
    // reduction, and the largest level the meter has taken since its last reset.
    std::array<double, kMaxBands> reductionFloor{};
    std::array<double, kMaxBands> meterPeakLevel{};
    BandLanes lanes{};
    EnvelopeInputs envelopeInputs[kBlockRun]{};
    bool lanesHoldState = false;
};

}  // namespace VandrelKX
