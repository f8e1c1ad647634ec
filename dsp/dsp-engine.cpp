// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dsp-engine.h"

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
    makeupSmoother.coefficient = coefficient;
    outputSmoother.coefficient = coefficient;
    mixSmoother.coefficient = coefficient;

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
    if (modeState == FadingOut || modeState == FadingIn) modeState = settledState();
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
        makeupSmoother.current = makeupSmoother.target;
        outputSmoother.current = outputSmoother.target;
        mixSmoother.current = mixSmoother.target;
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
        if (modeState == FadingOut) modeState = FadingIn;
    } else {
        modeState = FadingOut;
    }

    autoGain.setSpeed(std::clamp(s.autoGainSpeed, 0, 2));
    autoGain.setEnabled(s.autoGainOn);
    if (s.autoGainOn) autoGainActive = true;

    settings = s;
    settingsApplied = true;
}

void DspEngine::processSample(double& left, double& right, double sidechainLeft, double sidechainRight) noexcept {
    // Auto Gain compares the loudness of the output with that of the raw input.
    const double dryInL = left;
    const double dryInR = right;

    characterPre.process(left, right);

    {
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
    if (modeState == Broadband) {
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
        if (modeState != WetActive) advanceModeFade(outL, outR);
    }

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

void DspEngine::advanceModeFade(double& outL, double& outR) noexcept {
    outL *= modeFade;
    outR *= modeFade;
    if (modeState == FadingOut) {
        modeFade -= modeFadeStep;
        if (!(modeFade > 0.0)) {
            // Reconfigured in the silent sample at the bottom of the fade.
            modeFade = 0.0;
            applyPendingConfig();
            modeState = FadingIn;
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
