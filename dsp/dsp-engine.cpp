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
    SidechainRing& ring = sidechainRing;
    const double oldL = ring.left[ring.index];
    const double oldR = ring.right[ring.index];
    ring.left[ring.index] = sidechainLeft;
    ring.right[ring.index] = sidechainRight;
    ring.index = (ring.index + 1) & (SidechainRing::kLength - 1);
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

namespace {

using SteadyRun = void (DspEngine::*)(const float*, const float*, const float*, const float*, float*, float*,
                                      int) noexcept;

}  // namespace

template <int kStyle, bool kPlain>
constexpr std::array<std::array<SteadyRun, 2>, 2> DspEngine::steadyRuns() noexcept {
    return {{{&DspEngine::runSteady<kStyle, false, false, kPlain>, &DspEngine::runSteady<kStyle, false, true, kPlain>},
             {&DspEngine::runSteady<kStyle, true, false, kPlain>, &DspEngine::runSteady<kStyle, true, true, kPlain>}}};
}

void DspEngine::processBlock(const float* inLeft, const float* inRight, const float* sidechainLeft,
                             const float* sidechainRight, float* outLeft, float* outRight, int numFrames) noexcept {
    if (numFrames <= 0) return;
    // An envelope with a style outside the list runs as "Clean", like StyleEnvelope::process. The
    // detectors take their style with the envelopes: an RMS part for "Classic" and "Opto" only.
    const int style = envelopes[0].style();
    const int row = style == kStyleClassic || style == kStyleOpto || style == kStylePunch ? style : kStyleClean;
    const bool rmsRow = row == kStyleClassic || row == kStyleOpto;
    if (steadyChain() && rmsRow == detectors[0].hasRmsPart()) {
        // [plain][style][linked][filtered]
        static constexpr std::array<std::array<std::array<std::array<SteadyRun, 2>, 2>, 4>, 2> kRuns{{
            {{steadyRuns<kStyleClean, false>(), steadyRuns<kStyleClassic, false>(), steadyRuns<kStyleOpto, false>(),
              steadyRuns<kStylePunch, false>()}},
            {{steadyRuns<kStyleClean, true>(), steadyRuns<kStyleClassic, true>(), steadyRuns<kStyleOpto, true>(),
              steadyRuns<kStylePunch, true>()}},
        }};
        const SteadyRun run = kRuns[plainBroadband() ? 1 : 0][static_cast<std::size_t>(row)]
                                   [settings.stereoLink ? 1 : 0][sidechainFilter.isOff() ? 0 : 1];
        (this->*run)(inLeft, inRight, sidechainLeft, sidechainRight, outLeft, outRight, numFrames);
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

namespace {

// The steady chain runs stage by stage over chunks of this many frames: the stages without
// feedback (the static curve with its logarithm, the exponential, the gains; see gain-stages.h)
// then take several samples per vector step, the recursive ones (filter, detector, envelopes)
// both channels per step. Auto Gain takes the same chunks.
constexpr int kChunk = 64;

}  // namespace

template <int kStyle, bool kLinked, bool kFiltered, bool kPlain>
void DspEngine::runSteady(const float* inLeft, const float* inRight, const float* sidechainLeftIn,
                          const float* sidechainRightIn, float* outLeft, float* outRight, int numFrames) noexcept {
    // The detectors and envelopes of both channels always take the same settings, so one set of
    // coefficients serves both lanes; their states travel in registers through the block.
    LevelDetector* const detectorUnits[2]{&detectors[0], &detectors[1]};
    const DetectorLanes<StereoSample> detectorLanes = DetectorLanes<StereoSample>::gather(detectorUnits);
    const DetectorCoefficients<StereoSample> detector = detectorLanes.coefficients;
    StereoSample meanSquare = detectorLanes.meanSquare;
    // Without an RMS part the detector's mean square feeds nothing in the block; its recursion then
    // runs beside the envelopes' instead of after the filter's.
    constexpr bool kRms = kStyle == kStyleClassic || kStyle == kStyleOpto;

    StyleEnvelope* const envelopeUnits[2]{&envelopes[0], &envelopes[1]};
    const EnvelopeLanes<StereoSample> envelopes = EnvelopeLanes<StereoSample>::gather(envelopeUnits);
    const EnvelopeCoefficients<StereoSample> envelopeCoefficients = envelopes.coefficients;
    EnvelopeState<StereoSample> envelopeState = envelopes.state;
    EnvelopeHistory<StereoSample> history = envelopes.history;

    // Copies, so that the stores through the delay lines and histories cannot make the compiler
    // reload them every frame.
    const GainCurve curve = gainCurve;
    const double bound = noReductionBelow;
    const double range = gainComputer.range;
    const StereoSample rangeLimit = broadcast(range);
    const bool external = settings.externalSidechain;
    StereoSample grPeaks{grPeak[0], grPeak[1]};
    StereoSample levelPeaks{levelPeakLinear[0], levelPeakLinear[1]};

    // Settled smoothers give their value without arithmetic; a static lookahead is a plain delay.
    const double makeup = makeupSmoother.value();
    const double mix = mixSmoother.value();
    const double output = outputSmoother.value();
    LookaheadDelay::SteadyStretch stretch = lookahead.beginSteady();
    double* const delayL = stretch.left;
    double* const delayR = stretch.right;
    const std::int64_t delayMask = stretch.mask;
    const int delay = stretch.delay;
    std::int64_t delayWrite = stretch.writeIndex;
    const StereoBiquadCoefficients filter = sidechainFilter.stereoCoefficients();
    const SidechainFilter::StereoState filterState = sidechainFilter.loadStereo();
    StereoSample filterZ1 = filterState.z1;
    StereoSample filterZ2 = filterState.z2;

    // Per chunk: the main signal after Character "Pre", the detector's input before its filter, the
    // squared key (two chunks of these, see below); the detector levels (pairs, or their maxima when
    // linked), the static and the smoothed gain reductions, their gains, the delayed signal.
    struct ChunkInput {
        int first;
        int n;
        double mainL[kChunk], mainR[kChunk];
        double keyL[kChunk], keyR[kChunk];
        double squares[2 * kChunk];
        const double* sourceL;
        const double* sourceR;
    };
    ChunkInput chunks[2];
    double levels[2 * kChunk];
    double reductions[2 * kChunk];
    double smoothedL[kChunk], smoothedR[kChunk];
    double gainL[kChunk], gainR[kChunk];
    double delayedBufferL[kChunk], delayedBufferR[kChunk];
    double chunkDryL[kChunk], chunkDryR[kChunk];
    double chunkOutL[kChunk], chunkOutR[kChunk];
    StereoMask apart{0, 0};

    // The main signal and the key. Character "Pre" delays the key to keep it in step with the
    // signal while it runs; out of the chain it leaves both as they come, and the ring only needs
    // the chunk's last frames. It does not come in while audio runs.
    const auto takeChunk = [&](ChunkInput& c, int first) [[gnu::always_inline]] {
        const int n = std::min(kChunk, numFrames - first);
        c.first = first;
        c.n = n;
        const float* inL = inLeft + first;
        const float* inR = inRight + first;
        const float* sideL = sidechainLeftIn != nullptr ? sidechainLeftIn + first : nullptr;
        const float* sideR = sidechainRightIn != nullptr ? sidechainRightIn + first : nullptr;
        double* mainL = c.mainL;
        double* mainR = c.mainR;
        double* keyL = c.keyL;
        double* keyR = c.keyR;
        const bool characterInFront = !kPlain && characterPre.isActive();
        if (!characterInFront) {
            for (int i = 0; i < n; ++i) {
                mainL[i] = inL[i];
                mainR[i] = inR[i];
            }
            if (external) {
                for (int i = 0; i < n; ++i) {
                    keyL[i] = sideL != nullptr ? sideL[i] : 0.0;
                    keyR[i] = sideR != nullptr ? sideR[i] : 0.0;
                }
            }
            SidechainRing& ring = sidechainRing;
            for (int i = std::max(0, n - SidechainRing::kLength); i < n; ++i) {
                const int at = (ring.index + i) & (SidechainRing::kLength - 1);
                ring.left[at] = sideL != nullptr ? sideL[i] : 0.0;
                ring.right[at] = sideR != nullptr ? sideR[i] : 0.0;
            }
            ring.index = (ring.index + n) & (SidechainRing::kLength - 1);
            characterPre.noteInactiveFrames();
        } else {
            // A steady Character "Pre" takes the chunk at once: its fade, which delaySidechain reads,
            // stays where it is meanwhile.
            const bool preAtOnce = characterPre.isSteady();
            if (preAtOnce) {
                for (int i = 0; i < n; ++i) {
                    mainL[i] = inL[i];
                    mainR[i] = inR[i];
                }
                characterPre.processBlock(mainL, mainR, n);
            }
            for (int i = 0; i < n; ++i) {
                double left = preAtOnce ? mainL[i] : inL[i];
                double right = preAtOnce ? mainR[i] : inR[i];
                double sidechainLeft = sideL != nullptr ? sideL[i] : 0.0;
                double sidechainRight = sideR != nullptr ? sideR[i] : 0.0;
                if (!preAtOnce) characterPre.process(left, right);
                delaySidechain(sidechainLeft, sidechainRight);
                mainL[i] = left;
                mainR[i] = right;
                keyL[i] = external ? sidechainLeft : left;
                keyR[i] = external ? sidechainRight : right;
            }
        }
        c.sourceL = external || characterInFront ? keyL : mainL;
        c.sourceR = external || characterInFront ? keyR : mainR;
    };

    // The filter and the detectors for one frame, both channels per step.
    const auto detect = [&](ChunkInput& c, int i) [[gnu::always_inline]] {
        StereoSample key{c.sourceL[i], c.sourceR[i]};
        if constexpr (kFiltered) key = SidechainFilter::processStereo(filter, key, filterZ1, filterZ2);
        const StereoSample x = detectorInput(key);
        const StereoSample x2 = x * x;
        StereoSample linear = x;
        if constexpr (kRms) {
            accumulateMeanSquare(detector, meanSquare, x2);
            linear = detectorLevel<true>(detector, meanSquare, x);
        } else {
            c.squares[2 * i] = x2[0];
            c.squares[2 * i + 1] = x2[1];
        }
        levelPeaks = maxOf(levelPeaks, linear);
        if constexpr (kLinked) {
            levels[i] = std::max(linear[0], linear[1]);
        } else {
            levels[2 * i] = linear[0];
            levels[2 * i + 1] = linear[1];
        }
    };

    // StyleEnvelope::process and limitToRange for one frame, both channels per step; linked
    // channels whose envelopes started alike stay alike.
    const auto smooth = [&](const ChunkInput& c, int i) [[gnu::always_inline]] {
        const StereoSample gr =
            kLinked ? broadcast(reductions[i]) : StereoSample{reductions[2 * i], reductions[2 * i + 1]};
        const StereoSample in = envelopeInput(gr);
        if constexpr (!kRms) {
            const StereoSample x2{c.squares[2 * i], c.squares[2 * i + 1]};
            accumulateMeanSquare(detector, meanSquare, x2);
        }
        const StereoSample delayed = history.remember<kStyle == kStylePunch>(in);
        const StereoSample envelopeOut = styleStep<kStyle>(envelopeCoefficients, envelopeState, in, delayed);
        const StereoSample sg = limitToRange(envelopeOut, rangeLimit);
        grPeaks = maxOf(grPeaks, sg);
        if constexpr (kLinked) apart |= (StereoMask)(sg != __builtin_shufflevector(sg, sg, 1, 0));
        smoothedL[i] = sg[0];
        smoothedR[i] = sg[1];
    };

    // The stages after the envelopes.
    const auto finishChunk = [&](const ChunkInput& c) [[gnu::always_inline]] {
        const int n = c.n;
        const int first = c.first;
        const double* mainL = c.mainL;
        const double* mainR = c.mainR;
        // Linked channels that agree share their gains.
        reductionGains(smoothedL, gainL, n);
        const double* reductionR = gainL;
        if (!kLinked || _mm_movemask_pd((__m128d)apart) != 0) {
            reductionGains(smoothedR, gainR, n);
            reductionR = gainR;
        }

        // LookaheadDelay::process without a change of delay: the frames older than the chunk from
        // the line, then the chunk into it.
        const double* delayedL = mainL;
        const double* delayedR = mainR;
        if (delay > 0) {
            const int fromLine = std::min(delay, n);
            for (int i = 0; i < fromLine; ++i) {
                const std::int64_t at = (delayWrite + i - delay) & delayMask;
                delayedBufferL[i] = delayL[at];
                delayedBufferR[i] = delayR[at];
            }
            for (int i = fromLine; i < n; ++i) {
                delayedBufferL[i] = mainL[i - delay];
                delayedBufferR[i] = mainR[i - delay];
            }
            delayedL = delayedBufferL;
            delayedR = delayedBufferR;
        }
        for (int done = 0; done < n;) {
            const int run = static_cast<int>(std::min<std::int64_t>(n - done, delayMask + 1 - delayWrite));
            std::copy_n(mainL + done, run, delayL + delayWrite);
            std::copy_n(mainR + done, run, delayR + delayWrite);
            done += run;
            delayWrite = (delayWrite + run) & delayMask;
        }

        if constexpr (kPlain) {
            applyReductionGains(delayedL, gainL, makeup, mix, output, outLeft + first, n);
            applyReductionGains(delayedR, reductionR, makeup, mix, output, outRight + first, n);
        } else {
            if (modeState == kModeWetActive && activeConfig.multibandOn) {
                // mixAndModes with Multiband over the chunk at once: it takes nothing from what
                // comes after it in a frame, so the frames after it follow it in order.
                double wetL[kChunk], wetR[kChunk], dryL[kChunk], dryR[kChunk], keyL[kChunk], keyR[kChunk];
                for (int i = 0; i < n; ++i) {
                    chunkDryL[i] = inLeft[first + i];
                    chunkDryR[i] = inRight[first + i];
                    dryL[i] = delayedL[i];
                    dryR[i] = delayedR[i];
                    wetL[i] = dryL[i] * (makeup * gainL[i]);
                    wetR[i] = dryR[i] * (makeup * reductionR[i]);
                    keyL[i] = c.sourceL[i];
                    keyR[i] = c.sourceR[i];
                }
                multiband.processBlock(wetL, wetR, dryL, dryR, keyL, keyR, n);
                for (int i = 0; i < n; ++i) {
                    if (activeConfig.spectralOn)
                        spectral.processSample(wetL[i], wetR[i], dryL[i], dryR[i], keyL[i], keyR[i]);
                    chunkOutL[i] = crossfade(dryL[i], wetL[i], mix);
                    chunkOutR[i] = crossfade(dryR[i], wetR[i], mix);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    chunkDryL[i] = inLeft[first + i];
                    chunkDryR[i] = inRight[first + i];
                    mixAndModes(delayedL[i], delayedR[i], makeup * gainL[i], makeup * reductionR[i], mix, c.sourceL[i],
                                c.sourceR[i], chunkOutL[i], chunkOutR[i]);
                }
            }
            // Character "Post" and Auto Gain feed nothing back into the chain, so the chunk goes
            // through them at once.
            characterPost.processBlock(chunkOutL, chunkOutR, n);
            if (autoGainActive && autoGain.processBlock(chunkDryL, chunkDryR, chunkOutL, chunkOutR, n) < n)
                autoGainActive = false;
            for (int i = 0; i < n; ++i) {
                outLeft[first + i] = static_cast<float>(output * chunkOutL[i]);
                outRight[first + i] = static_cast<float>(output * chunkOutR[i]);
            }
        }
    };

    // The detector of the next chunk runs in the same loop as the envelopes of this one: two
    // recursions that do not wait for each other. Each stage still takes the frames in order.
    takeChunk(chunks[0], 0);
    for (int i = 0; i < chunks[0].n; ++i) detect(chunks[0], i);
    staticGainReductions(levels, reductions, kLinked ? chunks[0].n : 2 * chunks[0].n, bound, curve);
    for (int k = 0;; ++k) {
        const ChunkInput& current = chunks[k & 1];
        ChunkInput& next = chunks[(k + 1) & 1];
        const int nextFirst = current.first + current.n;
        const bool more = nextFirst < numFrames;
        int both = 0;
        if (more) {
            takeChunk(next, nextFirst);
            both = next.n;
        }
        apart = StereoMask{0, 0};
        for (int i = 0; i < both; ++i) {
            smooth(current, i);
            detect(next, i);
        }
        for (int i = both; i < current.n; ++i) smooth(current, i);
        if (more) staticGainReductions(levels, reductions, kLinked ? next.n : 2 * next.n, bound, curve);
        finishChunk(current);
        if (!more) break;
    }

    if constexpr (kPlain) characterPost.noteInactiveFrames();
    if constexpr (kFiltered) sidechainFilter.storeStereo(SidechainFilter::StereoState{filterZ1, filterZ2});
    stretch.writeIndex = delayWrite;
    lookahead.endSteady(stretch);
    DetectorLanes<StereoSample>::scatter(meanSquare, detectorUnits);
    EnvelopeLanes<StereoSample>::scatter(envelopeState, history, envelopeUnits);
    grPeak[0] = grPeaks[0];
    grPeak[1] = grPeaks[1];
    levelPeakLinear[0] = levelPeaks[0];
    levelPeakLinear[1] = levelPeaks[1];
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
