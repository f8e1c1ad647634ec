// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dsp-engine.h"

#include "dsp/gain-stages.h"
#include "dsp/stereo-sample.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {
namespace {

// The ring index wraps with a mask.
static_assert((SidechainRing::kLength & (SidechainRing::kLength - 1)) == 0);

// A gain target that is not a finite number (a NaN or absurd dB value in the record) would stay in
// its smoother for good, since NaN never equals a later target; it is applied as unity instead.
double finiteGainOrUnity(double db) noexcept {
    const double gain = dbToGainOrUnity(db);
    return std::isfinite(gain) ? gain : 1.0;
}

}  // namespace

void DspEngine::prepare(double rate, double maximumLookaheadMs) {
    sampleRate = rate;
    lookahead.prepare(rate, maximumLookaheadMs);
    sidechainFilter.prepare(rate);
    for (int ch = 0; ch < 2; ++ch) {
        detectors[ch].prepare(rate);
        envelopes[ch].prepare(rate);
    }
    // From the sanitized rate: a zero, negative or NaN rate would otherwise make every smoother
    // step NaN and the output with it.
    const double coefficient = parameterSmoothingCoefficient(rate);
    makeupSmoother.setCoefficient(coefficient);
    outputSmoother.setCoefficient(coefficient);
    mixSmoother.setCoefficient(coefficient);

    characterPre.prepare(rate);
    characterPost.prepare(rate);
    spectral.prepare(rate);
    multiband.prepare(rate);
    autoGain.prepare(rate);
    // From the sanitized rate, for the same reason as the smoothers.
    modeFadeStep = 1.0 / std::max(kModeFadeSeconds * sanitizeSampleRate(rate), 1.0);

    settingsApplied = false;
    reset();
}

void DspEngine::reset() noexcept {
    lookahead.reset();
    sidechainFilter.reset();
    for (int ch = 0; ch < 2; ++ch) {
        detectors[ch].reset();
        envelopes[ch].reset();
    }
    grPeak[0] = grPeak[1] = 0.0;
    snapSmoothers = true;
    levelPeakLinear[0] = levelPeakLinear[1] = 0.0;

    characterPre.reset();
    characterPost.reset();
    sidechainRing = SidechainRing{};
    spectral.reset();
    multiband.reset();
    applyConfigImmediately = true;
    modeFade = 1.0;
    if (modeState == kModeFadingOut || modeState == kModeFadingIn) modeState = settledState();
    autoGain.reset();
    autoGainActive = autoGain.enabled;
}

void DspEngine::applyPendingConfig() noexcept {
    if (pendingConfig.spectralOn && (!activeConfig.spectralOn || pendingConfig.quality != activeConfig.quality))
        spectral.setQuality(pendingConfig.quality);
    if (pendingConfig.multibandOn && (!activeConfig.multibandOn || pendingConfig.bandCount != activeConfig.bandCount ||
                                      pendingConfig.phase != activeConfig.phase))
        multiband.setBandLayout(pendingConfig.bandCount, pendingConfig.phase);
    activeConfig = pendingConfig;
}

void DspEngine::setSettings(const CompressorSettings& s) noexcept {
    const bool all = !settingsApplied;
    if (all || s.style != settings.style) {
        for (int ch = 0; ch < 2; ++ch) {
            detectors[ch].setStyle(s.style);
            envelopes[ch].setStyle(s.style);
        }
    }
    if (all || s.attack != settings.attack) {
        envelopes[0].setAttack(s.attack);
        envelopes[1].setAttack(s.attack);
    }
    if (all || s.release != settings.release) {
        envelopes[0].setRelease(s.release);
        envelopes[1].setRelease(s.release);
    }
    if (all || s.sidechainFilter != settings.sidechainFilter) sidechainFilter.setType(s.sidechainFilter);
    if (all || s.sidechainFilterFreq != settings.sidechainFilterFreq)
        sidechainFilter.setFrequency(s.sidechainFilterFreq);
    if (all || s.lookahead != settings.lookahead) lookahead.setLookahead(std::clamp(s.lookahead, 0.0, kMaxLookaheadMs));

    gainComputer = GainComputerParams{s.threshold, s.ratio, s.knee, s.range};
    gainCurve = makeGainCurve(gainComputer);
    noReductionBelow = levelWithoutReduction(gainComputer);
    double makeupDb = s.makeupGain;
    if (s.autoMakeup) makeupDb += autoMakeupGainDb(gainComputer);
    makeupSmoother.setTarget(finiteGainOrUnity(makeupDb));
    outputSmoother.setTarget(finiteGainOrUnity(s.outputGain));
    mixSmoother.setTarget(s.mix > 0.0 ? std::min(s.mix, 1.0) : 0.0);

    // At most one of the two Character stages is enabled; a routing other than Pre or Post enables
    // neither.
    const bool characterBefore = s.characterOn && s.characterRouting == kCharacterPre;
    const bool characterAfter = s.characterOn && s.characterRouting == kCharacterPost;
    characterPre.setParameters(characterBefore, s.characterMode, s.characterDrive, s.characterMix);
    characterPost.setParameters(characterAfter, s.characterMode, s.characterDrive, s.characterMix);

    if (snapSmoothers) {
        makeupSmoother.jumpToTarget();
        outputSmoother.jumpToTarget();
        mixSmoother.jumpToTarget();
        snapSmoothers = false;
    }

    spectral.setParameters(SpectralParameters{s.spectralThreshold, s.spectralRatio, s.spectralAttack, s.spectralRelease,
                                              s.spectralRange, s.spectralLow, s.spectralHigh, s.spectralWidth,
                                              s.stereoLink});
    // The bands use the broadband style and knee.
    multiband.setParameters(s.bandCount, s.multibandPhase, s.bands, s.style, s.knee, s.stereoLink);

    // A mode whose compressor could not be prepared counts as off.
    pendingConfig =
        ModeConfig{s.spectralOn && spectral.isPrepared(), s.spectralQuality, s.multibandOn && multiband.isPrepared(),
                   std::clamp(s.bandCount, 2, kMaxBands), s.multibandPhase};
    if (applyConfigImmediately) {
        applyConfigImmediately = false;
        applyPendingConfig();
        modeFade = 1.0;
        modeState = settledState();
    } else if (pendingConfig.sameAs(activeConfig)) {
        // Taken back before the fade reached the bottom: nothing is reconfigured.
        if (modeState == kModeFadingOut) modeState = kModeFadingIn;
    } else {
        modeState = kModeFadingOut;
    }

    autoGain.setSpeed(std::clamp(s.autoGainSpeed, 0, 2));
    autoGain.setEnabled(s.autoGainOn);
    if (s.autoGainOn) autoGainActive = true;

    settings = s;
    settingsApplied = true;
}

[[gnu::always_inline]] inline void DspEngine::delaySidechain(double& sidechainLeft, double& sidechainRight) noexcept {
    double oldL;
    double oldR;
    sidechainRing.push(sidechainLeft, sidechainRight, oldL, oldR);
    // The Character stage in front delays the main signal by four samples; the key follows it,
    // blended over the stage's own fade.
    if (characterPre.isActive()) {
        const double h = characterPre.fadeWeight();
        sidechainLeft += (oldL - sidechainLeft) * h;
        sidechainRight += (oldR - sidechainRight) * h;
    }
}

[[gnu::always_inline]] inline void DspEngine::mixAndModes(double left, double right, double gainL, double gainR,
                                                          double mix, double scL, double scR, double& outL,
                                                          double& outR) noexcept {
    if (modeState == kModeBroadband) {
        outL = crossfade(left, left * gainL, mix);
        outR = crossfade(right, right * gainR, mix);
    } else {
        double dryL = left;
        double dryR = right;
        double wetL = dryL * gainL;
        double wetR = dryR * gainR;
        // Multiband first; Spectral works on what it leaves, with the same sidechain.
        if (activeConfig.multibandOn) multiband.processSample(wetL, wetR, dryL, dryR, scL, scR);
        if (activeConfig.spectralOn) spectral.processSample(wetL, wetR, dryL, dryR, scL, scR);
        outL = crossfade(dryL, wetL, mix);
        outR = crossfade(dryR, wetR, mix);
        if (modeState != kModeWetActive) advanceModeFade(outL, outR);
    }
}

void DspEngine::processSample(double& left, double& right, double sidechainLeft, double sidechainRight) noexcept {
    // Auto Gain compares the loudness of the output with that of the raw input.
    const double dryInL = left;
    const double dryInR = right;

    characterPre.process(left, right);
    delaySidechain(sidechainLeft, sidechainRight);

    // The detector listens to the main input unless the external sidechain is chosen.
    double scL = left;
    double scR = right;
    if (settings.externalSidechain) {
        scL = sidechainLeft;
        scR = sidechainRight;
    }
    const double fL = sidechainFilter.process(0, scL);
    const double fR = sidechainFilter.process(1, scR);
    const double linearL = detectors[0].measure(std::fabs(fL));
    const double linearR = detectors[1].measure(std::fabs(fR));

    double grL;
    double grR;
    if (settings.stereoLink) {
        grL = grR = gainReductionFor(std::max(linearL, linearR));
    } else {
        grL = gainReductionFor(linearL);
        grR = gainReductionFor(linearR);
    }
    const double range = gainComputer.range;
    const double sgL = limitToRange(envelopes[0].process(grL), range);
    const double sgR = limitToRange(envelopes[1].process(grR), range);

    // The audio is delayed, the gain reduction is not: that is what makes it arrive early.
    lookahead.process(left, right);

    const double makeup = makeupSmoother.next();
    const double mix = mixSmoother.next();
    const double output = outputSmoother.next();

    const double reductionL = gainReductionToGain(sgL);
    // Linked channels carry the same reduction; one exponential serves both.
    const double reductionR = sgR == sgL ? reductionL : gainReductionToGain(sgR);
    const double gainL = makeup * reductionL;
    const double gainR = makeup * reductionR;

    double outL;
    double outR;
    mixAndModes(left, right, gainL, gainR, mix, scL, scR, outL, outR);
    characterPost.process(outL, outR);

    if (autoGainActive) {
        const double g = autoGain.process(dryInL, dryInR, outL, outR);
        outL *= g;
        outR *= g;
        if (autoGain.isIdle()) autoGainActive = false;
    }

    left = output * outL;
    right = output * outR;

    grPeak[0] = std::max(grPeak[0], sgL);
    grPeak[1] = std::max(grPeak[1], sgR);
    levelPeakLinear[0] = std::max(levelPeakLinear[0], linearL);
    levelPeakLinear[1] = std::max(levelPeakLinear[1], linearR);
}

bool DspEngine::steadyChain() const noexcept {
    return (modeState == kModeBroadband || modeState == kModeWetActive) && makeupSmoother.isSettled() &&
           mixSmoother.isSettled() && outputSmoother.isSettled() && lookahead.isSteady();
}

bool DspEngine::plainBroadband() const noexcept {
    return modeState == kModeBroadband && !characterPre.isActive() && !characterPost.isActive() && !autoGainActive;
}

void DspEngine::processBlock(const float* inLeft, const float* inRight, const float* sidechainLeft,
                             const float* sidechainRight, float* outLeft, float* outRight, int numFrames) noexcept {
    if (numFrames <= 0) return;
    // An envelope with a style outside the list runs as "Clean", like StyleEnvelope::process. The
    // detectors take their style with the envelopes: an RMS part for "Classic" and "Opto" only.
    const int style = envelopes[0].style();
    const bool rmsStyle = style == kStyleClassic || style == kStyleOpto;
    if (steadyChain() && rmsStyle == detectors[0].hasRmsPart()) {
        const BlockBuffers io{inLeft, inRight, sidechainLeft, sidechainRight, outLeft, outRight, numFrames};
        switch (style) {
        case kStyleClassic: runSteadyInStyle<kStyleClassic>(io); break;
        case kStyleOpto: runSteadyInStyle<kStyleOpto>(io); break;
        case kStylePunch: runSteadyInStyle<kStylePunch>(io); break;
        default: runSteadyInStyle<kStyleClean>(io); break;
        }
        return;
    }
    // Anything in motion (a mode fade, a glide of the make-up, mix or output gain, a lookahead
    // change) takes the reference path frame by frame.
    for (int i = 0; i < numFrames; ++i) {
        double left = inLeft[i];
        double right = inRight[i];
        processSample(left, right, sidechainLeft != nullptr ? sidechainLeft[i] : 0.0,
                      sidechainRight != nullptr ? sidechainRight[i] : 0.0);
        outLeft[i] = static_cast<float>(left);
        outRight[i] = static_cast<float>(right);
    }
}

template <int kStyle>
void DspEngine::runSteadyInStyle(const BlockBuffers& io) noexcept {
    const bool plain = plainBroadband();
    const bool filtered = !sidechainFilter.isOff();
    if (settings.stereoLink) {
        if (filtered) runSteady<kStyle, true, true>(io, plain);
        else runSteady<kStyle, true, false>(io, plain);
    } else {
        if (filtered) runSteady<kStyle, false, true>(io, plain);
        else runSteady<kStyle, false, false>(io, plain);
    }
}

namespace {

// The steady chain runs stage by stage over chunks of this many frames: the stages without
// feedback (the static curve with its logarithm, the exponential, the gains; see gain-stages.h)
// then take several samples per vector step, the recursive ones (filter, detector, envelopes)
// both channels per step. Auto Gain takes the same chunks.
constexpr int kChunk = 64;

}  // namespace

struct DspEngine::SteadyChunk {
    int first;
    int n;
    // The main signal after Character "Pre", and the key where the detectors hear something else.
    double mainL[kChunk], mainR[kChunk];
    double keyL[kChunk], keyR[kChunk];
    // What the detectors hear: one of the two.
    const double* sourceL;
    const double* sourceR;
    // The detector inputs squared, for a mean square that runs beside the envelopes; the detector
    // levels (pairs, or their maxima when linked) and their static gain reductions; the smoothed
    // gain reductions, and whether they differ between the channels anywhere.
    double squares[2 * kChunk];
    double levels[2 * kChunk];
    double reductions[2 * kChunk];
    double smoothedL[kChunk], smoothedR[kChunk];
    bool channelsApart;
};

// The sidechain filter, the detectors, the static curve and the envelopes with both channels as
// the lanes of a StereoSample: the key in, the smoothed gain reductions out, as processSample has
// them. Takes the units' states for a block and holds them in registers through it, with copies of
// the coefficients, so that the stores through the histories cannot make the compiler reload them
// every frame; handBack returns the states to the units. Nothing may take the address of the
// object or of its members past the functions inlined into the block, or its states would stay
// in memory.
template <int kStyle, bool kLinked, bool kFiltered>
class DspEngine::SteadyGainPath {
public:
    [[gnu::always_inline]] explicit SteadyGainPath(DspEngine& owner) noexcept
        : engine(owner),
          detectorUnits{&owner.detectors[0], &owner.detectors[1]},
          envelopeUnits{&owner.envelopes[0], &owner.envelopes[1]},
          filter(owner.sidechainFilter.stereoCoefficients()),
          filterState(owner.sidechainFilter.loadStereo()),
          detectorLanes(DetectorLanes<StereoSample>::gather(detectorUnits)),
          envelopeLanes(EnvelopeLanes<StereoSample>::gather(envelopeUnits)),
          rangeLimit(broadcast(owner.gainComputer.range)),
          grPeaks{owner.grPeak[0], owner.grPeak[1]},
          levelPeaks{owner.levelPeakLinear[0], owner.levelPeakLinear[1]} {}

    // The filter and the detectors over a chunk, then the static curve.
    [[gnu::always_inline]] void detect(SteadyChunk& c) noexcept {
        for (int i = 0; i < c.n; ++i) detectFrame(c, i);
        applyCurve(c);
    }

    // The envelopes over a chunk.
    [[gnu::always_inline]] void smooth(SteadyChunk& c) noexcept {
        apart = StereoMask{0, 0};
        for (int i = 0; i < c.n; ++i) smoothFrame(c, i);
        noteApart(c);
    }

    // Both, the envelopes over one chunk and the detectors over the next, in one loop: two
    // recursions that do not wait for each other. Each still takes its frames in order.
    [[gnu::always_inline]] void smoothBesideDetecting(SteadyChunk& current, SteadyChunk& next) noexcept {
        apart = StereoMask{0, 0};
        for (int i = 0; i < next.n; ++i) {
            smoothFrame(current, i);
            detectFrame(next, i);
        }
        for (int i = next.n; i < current.n; ++i) smoothFrame(current, i);
        noteApart(current);
        applyCurve(next);
    }

    [[gnu::always_inline]] void handBack() noexcept {
        if constexpr (kFiltered) engine.sidechainFilter.storeStereo(filterState);
        DetectorLanes<StereoSample>::scatter(detectorLanes.meanSquare, detectorUnits);
        EnvelopeLanes<StereoSample>::scatter(envelopeLanes.state, envelopeLanes.history, envelopeUnits);
        engine.grPeak[0] = grPeaks[0];
        engine.grPeak[1] = grPeaks[1];
        engine.levelPeakLinear[0] = levelPeaks[0];
        engine.levelPeakLinear[1] = levelPeaks[1];
    }

private:
    // Without an RMS part the detector's mean square feeds nothing in the block; its recursion then
    // runs beside the envelopes' instead of after the filter's.
    static constexpr bool kRms = kStyle == kStyleClassic || kStyle == kStyleOpto;

    [[gnu::always_inline]] void detectFrame(SteadyChunk& c, int i) noexcept {
        StereoSample key{c.sourceL[i], c.sourceR[i]};
        if constexpr (kFiltered) key = SidechainFilter::processStereo(filter, key, filterState.z1, filterState.z2);
        const StereoSample x = detectorInput(key);
        const StereoSample x2 = x * x;
        if constexpr (kRms) {
            detectorLanes.accumulate(x2);
        } else {
            c.squares[2 * i] = x2[0];
            c.squares[2 * i + 1] = x2[1];
        }
        const StereoSample linear = detectorLanes.template level<kRms>(x);
        levelPeaks = maxOf(levelPeaks, linear);
        if constexpr (kLinked) {
            c.levels[i] = std::max(linear[0], linear[1]);
        } else {
            c.levels[2 * i] = linear[0];
            c.levels[2 * i + 1] = linear[1];
        }
    }

    [[gnu::always_inline]] void applyCurve(SteadyChunk& c) const noexcept {
        staticGainReductions(c.levels, c.reductions, kLinked ? c.n : 2 * c.n, engine.noReductionBelow,
                             engine.gainCurve);
    }

    // Linked channels whose envelopes started alike stay alike. The mean square's step (without an
    // RMS part) comes after the envelopes': either order gives the same bits, this one the faster
    // code.
    [[gnu::always_inline]] void smoothFrame(SteadyChunk& c, int i) noexcept {
        const StereoSample gr =
            kLinked ? broadcast(c.reductions[i]) : StereoSample{c.reductions[2 * i], c.reductions[2 * i + 1]};
        const StereoSample sg = limitToRange(envelopeLanes.template step<kStyle>(gr), rangeLimit);
        if constexpr (!kRms) detectorLanes.accumulate(StereoSample{c.squares[2 * i], c.squares[2 * i + 1]});
        grPeaks = maxOf(grPeaks, sg);
        if constexpr (kLinked) apart |= (StereoMask)(sg != __builtin_shufflevector(sg, sg, 1, 0));
        c.smoothedL[i] = sg[0];
        c.smoothedR[i] = sg[1];
    }

    [[gnu::always_inline]] void noteApart(SteadyChunk& c) const noexcept {
        c.channelsApart = !kLinked || _mm_movemask_pd((__m128d)apart) != 0;
    }

    DspEngine& engine;
    LevelDetector* const detectorUnits[2];
    StyleEnvelope* const envelopeUnits[2];
    const StereoBiquadCoefficients filter;
    SidechainFilter::StereoState filterState;
    DetectorLanes<StereoSample> detectorLanes;
    EnvelopeLanes<StereoSample> envelopeLanes;
    const StereoSample rangeLimit;
    StereoSample grPeaks;
    StereoSample levelPeaks;
    StereoMask apart{0, 0};
};

// The main signal and the key of a chunk. Character "Pre" delays the key to keep it in step with
// the signal while it runs; out of the chain it leaves both as they come, and the ring only needs
// the chunk's last frames. It does not come in while audio runs.
[[gnu::always_inline]] inline void DspEngine::takeSteadyChunk(const BlockBuffers& io, int first,
                                                              SteadyChunk& c) noexcept {
    const int n = std::min(kChunk, io.frames - first);
    c.first = first;
    c.n = n;
    const float* inL = io.inLeft + first;
    const float* inR = io.inRight + first;
    const float* sideL = io.sidechainLeft != nullptr ? io.sidechainLeft + first : nullptr;
    const float* sideR = io.sidechainRight != nullptr ? io.sidechainRight + first : nullptr;
    const bool external = settings.externalSidechain;
    const bool characterInFront = characterPre.isActive();
    if (!characterInFront) {
        for (int i = 0; i < n; ++i) {
            c.mainL[i] = inL[i];
            c.mainR[i] = inR[i];
        }
        if (external) {
            for (int i = 0; i < n; ++i) {
                c.keyL[i] = sideL != nullptr ? sideL[i] : 0.0;
                c.keyR[i] = sideR != nullptr ? sideR[i] : 0.0;
            }
        }
        sidechainRing.pushUnread(sideL, sideR, n);
        characterPre.noteInactiveFrames();
    } else {
        // A steady Character "Pre" takes the chunk at once: its fade, which delaySidechain reads,
        // stays where it is meanwhile.
        const bool preAtOnce = characterPre.isSteady();
        if (preAtOnce) {
            for (int i = 0; i < n; ++i) {
                c.mainL[i] = inL[i];
                c.mainR[i] = inR[i];
            }
            characterPre.processBlock(c.mainL, c.mainR, n);
        }
        for (int i = 0; i < n; ++i) {
            double left = preAtOnce ? c.mainL[i] : inL[i];
            double right = preAtOnce ? c.mainR[i] : inR[i];
            double sidechainLeft = sideL != nullptr ? sideL[i] : 0.0;
            double sidechainRight = sideR != nullptr ? sideR[i] : 0.0;
            if (!preAtOnce) characterPre.process(left, right);
            delaySidechain(sidechainLeft, sidechainRight);
            c.mainL[i] = left;
            c.mainR[i] = right;
            c.keyL[i] = external ? sidechainLeft : left;
            c.keyR[i] = external ? sidechainRight : right;
        }
    }
    c.sourceL = external || characterInFront ? c.keyL : c.mainL;
    c.sourceR = external || characterInFront ? c.keyR : c.mainR;
}

// The stages after the envelopes: the gains, the lookahead delay, and the gains on the delayed
// signal (the plain chain) or the stages after them.
[[gnu::always_inline]] inline void DspEngine::finishSteadyChunk(const BlockBuffers& io, const SteadyChunk& c,
                                                                bool plain,
                                                                LookaheadDelay::SteadyStretch& delay) noexcept {
    const int n = c.n;
    double gainL[kChunk], gainR[kChunk];
    // Linked channels that agree share their gains.
    reductionGains(c.smoothedL, gainL, n);
    const double* reductionR = gainL;
    if (c.channelsApart) {
        reductionGains(c.smoothedR, gainR, n);
        reductionR = gainR;
    }
    double delayedBufferL[kChunk], delayedBufferR[kChunk];
    const LookaheadDelay::SteadyStretch::Delayed delayed =
        delay.run(c.mainL, c.mainR, delayedBufferL, delayedBufferR, n);
    if (plain) {
        // Settled smoothers give their value without arithmetic.
        const double makeup = makeupSmoother.value();
        const double mix = mixSmoother.value();
        const double output = outputSmoother.value();
        applyReductionGains(delayed.left, gainL, makeup, mix, output, io.outLeft + c.first, n);
        applyReductionGains(delayed.right, reductionR, makeup, mix, output, io.outRight + c.first, n);
    } else {
        steadyStagesAfterGains(io, c, delayed.left, delayed.right, gainL, reductionR);
    }
}

// mixAndModes, Character "Post", Auto Gain and the output gain over a chunk.
[[gnu::always_inline]] inline void DspEngine::steadyStagesAfterGains(const BlockBuffers& io, const SteadyChunk& c,
                                                                     const double* delayedL, const double* delayedR,
                                                                     const double* gainL,
                                                                     const double* gainR) noexcept {
    const int n = c.n;
    const int first = c.first;
    const double makeup = makeupSmoother.value();
    const double mix = mixSmoother.value();
    const double output = outputSmoother.value();
    double dryInL[kChunk], dryInR[kChunk];
    double outL[kChunk], outR[kChunk];
    for (int i = 0; i < n; ++i) {
        dryInL[i] = io.inLeft[first + i];
        dryInR[i] = io.inRight[first + i];
    }
    if (modeState == kModeWetActive && activeConfig.multibandOn) {
        // mixAndModes with Multiband over the chunk at once: it takes nothing from what comes
        // after it in a frame, so the frames after it follow it in order.
        double wetL[kChunk], wetR[kChunk], dryL[kChunk], dryR[kChunk], keyL[kChunk], keyR[kChunk];
        for (int i = 0; i < n; ++i) {
            dryL[i] = delayedL[i];
            dryR[i] = delayedR[i];
            wetL[i] = dryL[i] * (makeup * gainL[i]);
            wetR[i] = dryR[i] * (makeup * gainR[i]);
            keyL[i] = c.sourceL[i];
            keyR[i] = c.sourceR[i];
        }
        multiband.processBlock(wetL, wetR, dryL, dryR, keyL, keyR, n);
        for (int i = 0; i < n; ++i) {
            if (activeConfig.spectralOn) spectral.processSample(wetL[i], wetR[i], dryL[i], dryR[i], keyL[i], keyR[i]);
            outL[i] = crossfade(dryL[i], wetL[i], mix);
            outR[i] = crossfade(dryR[i], wetR[i], mix);
        }
    } else {
        for (int i = 0; i < n; ++i)
            mixAndModes(delayedL[i], delayedR[i], makeup * gainL[i], makeup * gainR[i], mix, c.sourceL[i],
                        c.sourceR[i], outL[i], outR[i]);
    }
    // Character "Post" and Auto Gain feed nothing back into the chain, so the chunk goes through
    // them at once.
    characterPost.processBlock(outL, outR, n);
    if (autoGainActive && autoGain.processBlock(dryInL, dryInR, outL, outR, n) < n) autoGainActive = false;
    for (int i = 0; i < n; ++i) {
        io.outLeft[first + i] = static_cast<float>(output * outL[i]);
        io.outRight[first + i] = static_cast<float>(output * outR[i]);
    }
}

template <int kStyle, bool kLinked, bool kFiltered>
void DspEngine::runSteady(const BlockBuffers& io, bool plain) noexcept {
    SteadyGainPath<kStyle, kLinked, kFiltered> gainPath(*this);
    // A static lookahead is a plain delay.
    LookaheadDelay::SteadyStretch delay = lookahead.beginSteady();
    // The detectors of the next chunk run beside the envelopes of this one.
    SteadyChunk chunks[2];
    takeSteadyChunk(io, 0, chunks[0]);
    gainPath.detect(chunks[0]);
    for (int k = 0;; ++k) {
        SteadyChunk& current = chunks[k & 1];
        SteadyChunk& next = chunks[(k + 1) & 1];
        const int nextFirst = current.first + current.n;
        const bool more = nextFirst < io.frames;
        if (more) {
            takeSteadyChunk(io, nextFirst, next);
            gainPath.smoothBesideDetecting(current, next);
        } else {
            gainPath.smooth(current);
        }
        finishSteadyChunk(io, current, plain, delay);
        if (!more) break;
    }
    gainPath.handBack();
    lookahead.endSteady(delay);
    if (plain) characterPost.noteInactiveFrames();
}

void DspEngine::advanceModeFade(double& outL, double& outR) noexcept {
    outL *= modeFade;
    outR *= modeFade;
    if (modeState == kModeFadingOut) {
        modeFade -= modeFadeStep;
        if (!(modeFade > 0.0)) {
            // Reconfigured in the silent sample at the bottom of the fade.
            modeFade = 0.0;
            applyPendingConfig();
            modeState = kModeFadingIn;
        }
    } else {
        modeFade += modeFadeStep;
        if (modeFade >= 1.0) {
            modeFade = 1.0;
            modeState = settledState();
        }
    }
}

PeakHolds DspEngine::takePeakHolds() noexcept {
    const PeakHolds holds{{grPeak[0], grPeak[1]}, {levelToDb(levelPeakLinear[0]), levelToDb(levelPeakLinear[1])}};
    grPeak[0] = grPeak[1] = 0.0;
    levelPeakLinear[0] = levelPeakLinear[1] = 0.0;
    return holds;
}

EngineMeterReadings DspEngine::takeMeterReadings() noexcept {
    EngineMeterReadings readings;
    readings.peaks = takePeakHolds();
    readings.spectralActive = isSpectralActive();
    if (readings.spectralActive) {
        readings.spectralGainReductionDb = spectral.gainReductionMeters();
        readings.spectralLevelDb = spectral.levelMeters();
        spectral.resetMeters();
    } else {
        readings.spectralLevelDb.fill(static_cast<float>(kLevelFloorDb));
    }
    readings.multibandActive = isMultibandActive();
    if (readings.multibandActive) {
        readings.multibandBandCount = multiband.activeBandCount();
        readings.bandGainReductionDb = multiband.gainReductionMeters();
        readings.bandLevelDb = multiband.levelMeters();
        multiband.resetMeters();
    } else {
        readings.bandLevelDb.fill(static_cast<float>(kLevelFloorDb));
    }
    readings.autoGainDb = autoGainDb();
    return readings;
}

}  // namespace VandrelKX
