// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/character-stage.h"

#include "dsp/dsp-primitives.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VandrelKX {
namespace {

// tanh(0.35): the biased curve's value at rest, subtracted so that silence stays silence.
constexpr double kTubeRest = 0.3363755443363322;
// 1 / (1 - tanh^2 0.35): the inverse slope of the biased curve at rest.
constexpr double kTubeInverseSlope = 1.1275845028154716;

double limitTo(double value, double low, double high) noexcept {
    // NaN goes to the lower limit.
    if (!(value > low)) return low;
    return std::min(value, high);
}

}  // namespace

double logCosh(double v) noexcept {
    // log rather than log1p: exp(-2|v|) is at most 1, so the sum loses nothing that matters here,
    // and log is much the cheaper of the two in the per-sample path.
    const double a = std::fabs(v);
    return a + std::log(1.0 + std::exp(-2.0 * a)) - std::numbers::ln2;
}

StereoSample logCoshFast(StereoSample v) noexcept {
    const StereoSample a = absolute(v);
    return a + fastLog(1.0 + fastExp(-2.0 * a)) - std::numbers::ln2;
}

double characterCompensationDb(double bias, double driveDb) noexcept {
    const double g = std::pow(10.0, (driveDb - 6.0) / 20.0);
    const double sigma = 0.12589254117941673;  // -18 dBFS
    const double t0 = std::tanh(bias);
    const double s = 1.0 - t0 * t0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int k = 0; k <= 256; ++k) {
        const double x = k / 16.0 - 8.0;
        const double w = std::exp(-x * x / 2.0);
        const double y = (std::tanh(g * sigma * x + bias) - t0) / (s * g);
        s0 += w;
        s1 += w * y;
        s2 += w * y * y;
    }
    const double mean = s1 / s0;
    const double variance = std::max(s2 / s0 - mean * mean, 1e-300);
    return 20.0 * std::log10(sigma / std::sqrt(variance));
}

void Saturator::reset() noexcept {
    prevScaled = prevInput = 0.0;
    tubeAntiderivative = logCosh(kTubeBias);
    tapeAntiderivative = 0.0;
    tubeDcInput = tubeDcState = 0.0;
    tapeShelfInput = tapeShelfOutput = 0.0;
    tubeReady = tapeReady = false;
}

double Saturator::process(double x, const SaturationParams& p) noexcept {
    const double b = x * p.preGain;
    const double clean = (x + prevInput) * 0.5;
    const double step = b - prevScaled;
    const bool near = std::fabs(step) <= 1e-6;

    double tube = 0.0;
    if (p.modeBlend < 1.0) {
        if (!tubeReady) {
            tubeAntiderivative = logCosh(prevScaled + kTubeBias);
            tubeDcInput = tubeDcState = 0.0;
            tubeReady = true;
        }
        const double f = logCosh(b + kTubeBias);
        const double average = near ? std::tanh((b + prevScaled) * 0.5 + kTubeBias) : (f - tubeAntiderivative) / step;
        tubeAntiderivative = f;
        const double u = (average - kTubeRest) * p.tubeOutputGain - clean * p.tubeCompensation;
        const double y = flushToZero(p.dcBlockerPole * tubeDcState + (u - tubeDcInput));
        tubeDcInput = u;
        tubeDcState = y;
        tube = y + clean * p.tubeCompensation;
    } else {
        tubeReady = false;
    }

    double tape = 0.0;
    if (p.modeBlend > 0.0) {
        if (!tapeReady) {
            tapeAntiderivative = logCosh(prevScaled);
            tapeShelfInput = tapeShelfOutput = 0.0;
            tapeReady = true;
        }
        const double f = logCosh(b);
        const double average = near ? std::tanh((b + prevScaled) * 0.5) : (f - tapeAntiderivative) / step;
        tapeAntiderivative = f;
        const double v = average * p.tapeOutputGain;
        tape = p.shelfB0 * v + p.shelfB1 * tapeShelfInput - p.shelfA1 * tapeShelfOutput;
        tapeShelfInput = v;
        tape = flushToZero(tape);
        tapeShelfOutput = tape;
    } else {
        tapeReady = false;
    }

    prevScaled = b;
    prevInput = x;
    return clean + p.mix * ((1.0 - p.modeBlend) * tube + p.modeBlend * tape - clean);
}

void StereoSaturator::reset() noexcept {
    prevScaled = prevInput = broadcast(0.0);
    tubeAntiderivative = broadcast(logCosh(kTubeBias));
    tapeAntiderivative = broadcast(0.0);
    tubeDcInput = tubeDcState = broadcast(0.0);
    tapeShelfInput = tapeShelfOutput = broadcast(0.0);
    tubeReady = tapeReady = false;
}

StereoSample StereoSaturator::process(StereoSample x, const SaturationParams& p) noexcept {
    const StereoSample b = x * p.preGain;
    const StereoSample clean = (x + prevInput) * 0.5;
    const StereoSample step = b - prevScaled;
    const StereoMask near = absolute(step) <= 1e-6;
    const bool anyNear = near[0] | near[1];

    // The mean of the curve between the two inputs: the antiderivative's difference quotient, or
    // where they nearly coincide the curve at their midpoint.
    const auto average = [&](StereoSample f, StereoSample previous, double bias) noexcept {
        StereoSample mean = (f - previous) / step;
        if (anyNear) [[unlikely]] {
            const StereoSample mid = (b + prevScaled) * 0.5 + bias;
            for (int lane = 0; lane < 2; ++lane)
                if (near[lane]) mean[lane] = std::tanh(mid[lane]);
        }
        return mean;
    };

    StereoSample tube{};
    if (p.modeBlend < 1.0) {
        if (!tubeReady) {
            tubeAntiderivative = logCoshFast(prevScaled + kTubeBias);
            tubeDcInput = tubeDcState = broadcast(0.0);
            tubeReady = true;
        }
        const StereoSample f = logCoshFast(b + kTubeBias);
        const StereoSample mean = average(f, tubeAntiderivative, kTubeBias);
        tubeAntiderivative = f;
        const StereoSample u = (mean - kTubeRest) * p.tubeOutputGain - clean * p.tubeCompensation;
        const StereoSample y = flushToZero(p.dcBlockerPole * tubeDcState + (u - tubeDcInput));
        tubeDcInput = u;
        tubeDcState = y;
        tube = y + clean * p.tubeCompensation;
    } else {
        tubeReady = false;
    }

    StereoSample tape{};
    if (p.modeBlend > 0.0) {
        if (!tapeReady) {
            tapeAntiderivative = logCoshFast(prevScaled);
            tapeShelfInput = tapeShelfOutput = broadcast(0.0);
            tapeReady = true;
        }
        const StereoSample f = logCoshFast(b);
        const StereoSample mean = average(f, tapeAntiderivative, 0.0);
        tapeAntiderivative = f;
        const StereoSample v = mean * p.tapeOutputGain;
        tape = flushToZero(p.shelfB0 * v + p.shelfB1 * tapeShelfInput - p.shelfA1 * tapeShelfOutput);
        tapeShelfInput = v;
        tapeShelfOutput = tape;
    } else {
        tapeReady = false;
    }

    prevScaled = b;
    prevInput = x;
    return clean + p.mix * ((1.0 - p.modeBlend) * tube + p.modeBlend * tape - clean);
}

CharacterStage::CharacterStage() noexcept {
    for (int d = 0; d <= 24; ++d) {
        compensationTable[0][static_cast<std::size_t>(d)] = characterCompensationDb(kTubeBias, d);
        compensationTable[1][static_cast<std::size_t>(d)] = characterCompensationDb(0.0, d);
    }
    prepare(48000.0);
}

void CharacterStage::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    const double n = 0.01 * sampleRate;
    smoothingCoefficient = 1.0 - std::exp(-1.0 / n);
    fadeStep = 1.0 / std::max(n, 1.0);
    // A 5 Hz pole at the fourfold rate: exp(-2 pi 5 / (4 rate)).
    params.dcBlockerPole = std::exp(-(0.25 / sampleRate) * (2.0 * std::numbers::pi * kDcBlockerHz));
    shelfOmega = kShelfOmega;
    // The bilinear constant, pre-warped at the fourfold rate: omega / tan(omega / (2 x 4 x rate)).
    shelfK = kShelfOmega / std::tan((0.25 / sampleRate) * (std::numbers::pi * kShelfCornerHz));
    reset();
}

void CharacterStage::clearFilters() noexcept {
    oversampler.clear();
    saturator.reset();
}

void CharacterStage::reset() noexcept {
    clearFilters();
    fade = enabled ? 1.0 : 0.0;
    active = enabled;
    started = false;
}

void CharacterStage::setParameters(bool on, int mode, double driveDb, double mixAmount) noexcept {
    enabled = on;
    modeTarget = mode == 1 ? 1.0 : 0.0;
    driveTarget = limitTo(driveDb, 0.0, kMaxCharacterDriveDb);
    mixTarget = limitTo(mixAmount, 0.0, 1.0);
    if (!started || (enabled && !active)) {
        if (!started)
            fade = enabled ? 1.0 : 0.0;
        else
            clearFilters();  // switched on after audio ran: start clean, fade in from where the fade is
        modeCurrent = modePosition = modeTarget;
        driveCurrent = driveTarget;
        mixCurrent = mixTarget;
        active = started ? true : enabled;
        updateGains();
        params.mix = mixCurrent;
        params.modeBlend = modeCurrent;
    }
}

double CharacterStage::compensationDb(int row, double driveDb) const noexcept {
    const double d = std::clamp(driveDb, 0.0, kMaxCharacterDriveDb);
    const int i = std::min(static_cast<int>(std::floor(d)), 23);
    const auto& table = compensationTable[static_cast<std::size_t>(row)];
    const double low = table[static_cast<std::size_t>(i)];
    return low + (table[static_cast<std::size_t>(i + 1)] - low) * (d - i);
}

void CharacterStage::updateGains() noexcept {
    const double d = driveCurrent;
    params.preGain = std::pow(10.0, (d - 6.0) / 20.0);
    params.tubeCompensation = std::pow(10.0, compensationDb(0, d) / 20.0);
    params.tubeOutputGain = kTubeInverseSlope / params.preGain * params.tubeCompensation;
    params.tapeOutputGain = std::pow(10.0, compensationDb(1, d) / 20.0) / params.preGain;
    const double r = std::exp(d * -0.019188209108283713);
    const double t = 1.0 / (shelfK + shelfOmega);
    params.shelfB0 = (r * shelfK + shelfOmega) * t;
    params.shelfB1 = (shelfOmega - r * shelfK) * t;
    params.shelfA1 = (shelfOmega - shelfK) * t;
}

void CharacterStage::updateSmoothing() noexcept {
    if (driveTarget != driveCurrent) {
        driveCurrent += (driveTarget - driveCurrent) * smoothingCoefficient;
        if (std::fabs(driveTarget - driveCurrent) < 1e-6) driveCurrent = driveTarget;
        updateGains();
    }
    if (mixTarget != mixCurrent) {
        mixCurrent += (mixTarget - mixCurrent) * smoothingCoefficient;
        if (std::fabs(mixTarget - mixCurrent) < 1e-9) mixCurrent = mixTarget;
        params.mix = mixCurrent;
    }
    if (modeTarget != modeCurrent) {
        modePosition += modeTarget > modePosition ? fadeStep : -fadeStep;
        modePosition = std::clamp(modePosition, 0.0, 1.0);
        modeCurrent = modePosition == modeTarget ? modeTarget : smoothstep(modePosition);
        params.modeBlend = modeCurrent;
    } else {
        modePosition = modeCurrent;
    }
    const double fadeGoal = enabled ? 1.0 : 0.0;
    if (fade != fadeGoal) fade = std::clamp(fade + (fadeGoal > fade ? fadeStep : -fadeStep), 0.0, 1.0);
}

void CharacterStage::processActive(double& left, double& right) noexcept {
    // A NaN or infinity would stay in the all-pass, DC-blocker and shelf states for good; it counts
    // as silence instead, as in the detectors.
    if (!std::isfinite(left)) left = 0.0;
    if (!std::isfinite(right)) right = 0.0;
    updateSmoothing();
    const StereoSample processed = oversampler.process(StereoSample{left, right}, saturator, params);
    const double l = processed[0];
    const double r = processed[1];
    if (fade >= 1.0) {
        left = l;
        right = r;
        return;
    }
    const double w = smoothstep(fade);
    left += (l - left) * w;
    right += (r - right) * w;
    if (fade <= 0.0 && !enabled) {
        active = false;
        clearFilters();
    }
}

double CharacterStage::fadeWeight() const noexcept {
    return active ? smoothstep(fade) : 0.0;
}

}  // namespace VandrelKX
