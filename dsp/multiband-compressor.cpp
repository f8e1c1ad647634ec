// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/multiband-compressor.h"

#include "dsp/stage-latencies.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {

namespace {

// The crossovers glide geometrically towards their targets with a 20 ms time constant (1 / 20 ms
// = 50 per second), one step of 32 samples' worth at a time: the bands' filters are redesigned
// every 32 samples, not every sample. A crossover within 1e-4 of its target (relative) lands on it.
constexpr double kCrossoverGlidePerSecond = 50.0;
constexpr int kCrossoverGlideInterval = 32;
constexpr double kCrossoverGlideSnap = 1e-4;

}  // namespace

MultibandCompressor::MultibandCompressor() noexcept {
    for (int b = 0; b < kMaxBands; ++b) {
        gainComputer[b] = GainComputerParams{0.0, 1.0, 0.0, 60.0};
        gainCurve[b] = makeGainCurve(gainComputer[b]);
        reductionFloor[b] = levelWithoutReduction(gainComputer[b]);
    }
}

void MultibandCompressor::prepare(double newSampleRate) {
    sampleRate = sanitizeSampleRate(newSampleRate);
    mainNetwork.prepare(sampleRate);
    sidechainNetwork.prepare(sampleRate);
    firCrossover.prepare(sampleRate, linearPhaseFirLength(sampleRate), linearPhasePartitionSize(sampleRate));
    const auto latency = static_cast<std::size_t>(linearPhaseLatency(sampleRate));
    for (int ch = 0; ch < 2; ++ch) {
        dryDelay[ch].assign(latency, 0.0);
        sidechainDelay[ch].assign(latency, 0.0);
    }
    for (int b = 0; b < kMaxBands; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            detectors[b][ch].prepare(sampleRate);
            envelopes[b][ch].prepare(sampleRate);
        }
    }
    const double smoothing = parameterSmoothingCoefficient(sampleRate);
    for (int b = 0; b < kMaxBands; ++b) {
        gainSmoother[b].coefficient = smoothing;
        activeSmoother[b].coefficient = smoothing;
        soloSmoother[b].coefficient = smoothing;
    }
    crossoverGlide = 1.0 - std::exp(-kCrossoverGlidePerSecond * kCrossoverGlideInterval / sampleRate);
    fadeLength = modeFadeSamples(sampleRate);
    prepared = firCrossover.isPrepared();
    setBandLayout(bandCount, phase);
}

void MultibandCompressor::setBandLayout(int newBandCount, int newPhase) noexcept {
    const int count = std::clamp(newBandCount, 2, kMaxBands);
    currentCrossover = targetCrossover;
    phase = newPhase;
    bandCount = count;
    mainNetwork.design(bandCount, currentCrossover.data());
    sidechainNetwork.designLike(mainNetwork);
    if (prepared) firCrossover.configure(bandCount, targetCrossover.data());
    // Which bands are audible under solo depends on the bands in use.
    updateSoloTargets();
    reset();
}

void MultibandCompressor::updateSoloTargets() noexcept {
    bool anySolo = false;
    for (int b = 0; b < bandCount; ++b) anySolo = anySolo || lastSettings.bands[b].solo;
    for (int b = 0; b < kMaxBands; ++b) soloSmoother[b].setTarget(!anySolo || lastSettings.bands[b].solo ? 1.0 : 0.0);
}

void MultibandCompressor::setParameters(int settingsBandCount, int settingsPhase,
                                        const std::array<BandSettings, kMaxBands>& bands, int newStyle, double knee,
                                        bool stereoLink) noexcept {
    for (int b = 0; b < kMaxBands; ++b) {
        const BandSettings& next = bands[b];
        const BandSettings& last = lastSettings.bands[b];
        for (int ch = 0; ch < 2; ++ch) {
            if (!configured || newStyle != style) {
                detectors[b][ch].setStyle(newStyle);
                envelopes[b][ch].setStyle(newStyle);
            }
            if (!configured || next.attack != last.attack) envelopes[b][ch].setAttack(next.attack);
            if (!configured || next.release != last.release) envelopes[b][ch].setRelease(next.release);
            // A band that changes what it detects restarts from silence.
            if (configured && next.mode != last.mode) {
                detectors[b][ch].reset();
                envelopes[b][ch].reset();
            }
        }
        gainComputer[b] = GainComputerParams{next.threshold, next.ratio, knee, next.range};
        gainCurve[b] = makeGainCurve(gainComputer[b]);
        reductionFloor[b] = levelWithoutReduction(gainComputer[b]);
        gainSmoother[b].setTarget(dbToGainOrUnity(next.gain));
        activeSmoother[b].setTarget(next.active ? 1.0 : 0.0);
    }
    lastSettings.bandCount = settingsBandCount;
    lastSettings.phase = settingsPhase;
    lastSettings.bands = bands;
    updateSoloTargets();
    for (int i = 0; i < kCrossovers; ++i) targetCrossover[i] = bands[i + 1].crossover;

    if (!configured) {
        currentCrossover = targetCrossover;
        redesignCrossovers(true);
        for (int b = 0; b < kMaxBands; ++b) {
            gainSmoother[b].current = gainSmoother[b].target;
            activeSmoother[b].current = activeSmoother[b].target;
            soloSmoother[b].current = soloSmoother[b].target;
        }
    } else if (phase == kMultibandLinear && prepared) {
        firCrossover.configure(bandCount, targetCrossover.data());
    }
    linked = stereoLink;
    style = newStyle;
    configured = true;
}

void MultibandCompressor::redesignCrossovers(bool withFir) noexcept {
    mainNetwork.design(bandCount, currentCrossover.data());
    sidechainNetwork.designLike(mainNetwork);
    if (withFir && prepared) firCrossover.configure(bandCount, targetCrossover.data());
}

void MultibandCompressor::glideCrossovers() noexcept {
    bool moved = false;
    for (int i = 0; i < kCrossovers; ++i) {
        const double c = currentCrossover[i];
        const double t = targetCrossover[i];
        if (c == t) continue;
        moved = true;
        if (!(c > 0.0 && t > 0.0)) {
            currentCrossover[i] = t;
            continue;
        }
        const double v = std::exp(std::log(c) + (std::log(t) - std::log(c)) * crossoverGlide);
        currentCrossover[i] = std::fabs(v / t - 1.0) >= kCrossoverGlideSnap ? v : t;
    }
    if (moved) redesignCrossovers(false);
}

void MultibandCompressor::resetMeters() noexcept {
    meterGainReduction.fill(0.0f);
    meterLevel.fill(static_cast<float>(kLevelFloorDb));
    meterPeakLevel.fill(0.0);
}

void MultibandCompressor::reset() noexcept {
    mainNetwork.reset();
    sidechainNetwork.reset();
    if (prepared) firCrossover.reset();
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(dryDelay[ch].begin(), dryDelay[ch].end(), 0.0);
        std::fill(sidechainDelay[ch].begin(), sidechainDelay[ch].end(), 0.0);
    }
    delayPosition = 0;
    for (int b = 0; b < kMaxBands; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            detectors[b][ch].reset();
            envelopes[b][ch].reset();
        }
        gainSmoother[b].current = gainSmoother[b].target;
        activeSmoother[b].current = activeSmoother[b].target;
        soloSmoother[b].current = soloSmoother[b].target;
    }
    resetMeters();
    glideCountdown = 0;
    fadeCount = 0;
}

void MultibandCompressor::processSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight,
                                        double& sidechainLeft, double& sidechainRight) noexcept {
    if (glideCountdown <= 0) {
        glideCountdown = kCrossoverGlideInterval - 1;
        glideCrossovers();
    } else {
        --glideCountdown;
    }

    const bool linear = phase == kMultibandLinear;
    if (linear) {
        if (fadeCount < fadeLength) {
            ++fadeCount;
            const double g = static_cast<double>(fadeCount) / static_cast<double>(fadeLength);
            wetLeft *= g;
            wetRight *= g;
            dryLeft *= g;
            dryRight *= g;
            sidechainLeft *= g;
            sidechainRight *= g;
        }
        if (!dryDelay[0].empty()) {
            const auto pos = static_cast<std::size_t>(delayPosition);
            std::swap(dryLeft, dryDelay[0][pos]);
            std::swap(dryRight, dryDelay[1][pos]);
            std::swap(sidechainLeft, sidechainDelay[0][pos]);
            std::swap(sidechainRight, sidechainDelay[1][pos]);
            if (++delayPosition >= static_cast<int>(dryDelay[0].size())) delayPosition = 0;
        }
    }

    const double sidechainIn[2]{sidechainLeft, sidechainRight};
    const double wetIn[2]{wetLeft, wetRight};
    if (linear) {
        sidechainNetwork.split(sidechainIn, sidechainBands);
        firCrossover.split(wetIn, mainBands);
    } else {
        mainNetwork.splitAlongside(sidechainNetwork, wetIn, mainBands, sidechainIn, sidechainBands);
    }

    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int b = 0; b < bandCount; ++b) {
        const double l = mainBands[b][0];
        const double r = mainBands[b][1];
        const double p = sidechainBands[b][0];
        const double q = sidechainBands[b][1];
        const int mode = lastSettings.bands[b].mode;
        const bool stereo = mode != kBandMidSide && mode != kBandMid && mode != kBandSide;
        const GainCurve& params = gainCurve[b];

        double linearA;
        double linearB;
        if (stereo) {
            linearA = detectors[b][0].measure(p);
            linearB = detectors[b][1].measure(q);
        } else {
            linearA = detectors[b][0].measure((p + q) * 0.5);
            linearB = detectors[b][1].measure((p - q) * 0.5);
        }
        // The logarithm is the costliest step; levels at or below reductionFloor cannot reach the
        // curve, and the dB mapping keeps the order, so the louder of two levels gives the maximum.
        const auto reductionOf = [&](double linear) noexcept {
            return gainReductionForLevel(linear, reductionFloor[b], params);
        };
        double gA = 0.0;
        double gB = 0.0;
        if (stereo && linked) {
            gA = gB = reductionOf(std::max(linearA, linearB));
        } else {
            if (mode != kBandSide) gA = reductionOf(linearA);
            if (mode != kBandMid) gB = reductionOf(linearB);
        }
        const double rA = limitToRange(envelopes[b][0].process(gA), params.range);
        const double rB = limitToRange(envelopes[b][1].process(gB), params.range);

        const double u = gainSmoother[b].next();
        const double x = activeSmoother[b].next();
        const double s = soloSmoother[b].next();
        // An inactive band (x = 0) passes unchanged: neither its reduction nor its gain applies.
        const double kA = 1.0 + x * (gainReductionToGain(rA) * u - 1.0);
        // Linked channels run identical envelopes, so their gains agree and one exponential does.
        const double kB = rB == rA ? kA : 1.0 + x * (gainReductionToGain(rB) * u - 1.0);

        double outL;
        double outR;
        if (stereo) {
            outL = kA * l;
            outR = kB * r;
        } else {
            const double mid = kA * (l + r) * 0.5;
            const double side = kB * (l - r) * 0.5;
            outL = mid + side;
            outR = mid - side;
        }
        sumLeft += s * outL;
        sumRight += s * outR;

        if (x > 0.0) {
            const double shownA = mode == kBandSide ? 0.0 : rA;
            const double shownB = mode == kBandMid ? 0.0 : rB;
            meterGainReduction[b] = std::max(meterGainReduction[b], static_cast<float>(std::max(shownA, shownB)));
        }
        const double louder = std::max(linearA, linearB);
        if (louder > meterPeakLevel[b]) {
            meterPeakLevel[b] = louder;
            meterLevel[b] = std::max(meterLevel[b], static_cast<float>(levelToDb(louder)));
        }
    }
    wetLeft = sumLeft;
    wetRight = sumRight;
}

}  // namespace VandrelKX
