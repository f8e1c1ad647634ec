// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/character-stage.h"

#include "dsp/dsp-primitives.h"
#include "dsp/lane-widths.h"
#include "dsp/wide-sample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VandrelKX {
namespace {

// tanh(0.35): the biased curve's value at rest, subtracted so that silence stays silence.
constexpr double kTubeRest = 0.3363755443363322;
// 1 / (1 - tanh^2 0.35): the inverse slope of the biased curve at rest.
constexpr double kTubeInverseSlope = 1.1275845028154716;

// std::clamp would let a NaN through, and once in a smoothed value such as driveCurrent it would
// survive every later valid target.
double limitTo(double value, double low, double high) noexcept {
    // NaN goes to the lower limit.
    if (!(value > low)) return low;
    return std::min(value, high);
}

}  // namespace

// ln(cosh v), the antiderivative of tanh, rewritten as |v| + ln(1 + exp(-2|v|)) - ln 2. Taking
// cosh directly would overflow for large v; here v = 0 gives ln 2 - ln 2 = 0 and a large |v|
// simply tends to |v| - 0.693.
double logCosh(double v) noexcept {
    // log rather than log1p: exp(-2|v|) is at most 1, so the sum loses nothing that matters here,
    // and log is much the cheaper of the two in the per-sample path.
    const double a = std::fabs(v);
    return a + std::log(1.0 + std::exp(-2.0 * a)) - std::numbers::ln2;
}

namespace {

// The formula of logCosh on two lanes, with the fast logarithm and exponential in place of the
// library's.
[[gnu::always_inline]] inline StereoSample logCoshPair(StereoSample v) noexcept {
    const StereoSample a = absolute(v);
    return a + fastLog(1.0 + fastExp(-2.0 * a)) - std::numbers::ln2;
}

#ifdef VKX_FOUR_LANES
// logCoshFast of two two-lane values in one AVX2 register, lane by lane its arithmetic in the same
// order.
__attribute__((target("avx2"), always_inline)) inline __m256d logCoshQuad(__m256d v) noexcept {
    const __m256d a = _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
    const __m256d curve =
        wide::fastLog(_mm256_add_pd(_mm256_set1_pd(1.0), wide::fastExp(_mm256_mul_pd(_mm256_set1_pd(-2.0), a))));
    return _mm256_sub_pd(_mm256_add_pd(a, curve), _mm256_set1_pd(std::numbers::ln2));
}

// Pairs of values, and the odd one left at the end in the two-lane form.
__attribute__((target("avx2"))) void logCoshBlockWide(const StereoSample* v, StereoSample* out, int count) noexcept {
    int k = 0;
    // Five values make two rounds of two, indices 0 to 3, and leave index 4 for the line after the
    // loop.
    for (; k + 1 < count; k += 2) {
        const __m256d curve = logCoshQuad(wide::join(v[k], v[k + 1]));
        out[k] = wide::lowHalf(curve);
        out[k + 1] = wide::highHalf(curve);
    }
    if (k < count) out[k] = logCoshPair(v[k]);
}

#endif

}  // namespace

StereoSample logCoshFast(StereoSample v) noexcept {
    return logCoshPair(v);
}

void logCoshFastBlock(const StereoSample* v, StereoSample* out, int count) noexcept {
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) {
        logCoshBlockWide(v, out, count);
        return;
    }
#endif
    for (int k = 0; k < count; ++k) out[k] = logCoshPair(v[k]);
}

// Finds the level correction for a driven tanh curve by feeding it, numerically, Gaussian noise at
// -18 dBFS and comparing the spread of what comes out with that of what went in. The result is the
// gain in dB that makes the two equal. It costs 257 tanh calls, which is why CharacterStage
// tabulates it.
double characterCompensationDb(double bias, double driveDb) noexcept {
    // A drive of 6 dB is unity: 0 dB gives about 0.5 and 24 dB about 7.94. updateGains uses the
    // same mapping for preGain, and the two must agree or the correction no longer fits the curve.
    const double g = std::pow(10.0, (driveDb - 6.0) / 20.0);
    const double sigma = 0.12589254117941673;  // -18 dBFS
    const double t0 = std::tanh(bias);
    // The curve's slope at its resting point. Dividing by s * g below gives small signals a gain
    // of 1, so only the flattening of larger ones is left to correct.
    const double s = 1.0 - t0 * t0;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int k = 0; k <= 256; ++k) {
        // Runs from -8 to +8 standard deviations in steps of 1/16: k = 0 gives -8, k = 128 gives
        // 0.
        const double x = k / 16.0 - 8.0;
        const double w = std::exp(-x * x / 2.0);
        const double y = (std::tanh(g * sigma * x + bias) - t0) / (s * g);
        s0 += w;
        s1 += w * y;
        s2 += w * y * y;
    }
    // The weights are not normalised, so their sum s0 divides out here. The mean is then taken off
    // the power because a biased curve turns symmetric input into an offset, which is not
    // loudness.
    const double mean = s1 / s0;
    const double variance = std::max(s2 / s0 - mean * mean, 1e-300);
    return 20.0 * std::log10(sigma / std::sqrt(variance));
}

// The stored antiderivatives belong to a previous input of 0: logCosh(kTubeBias) for the tube
// curve and logCosh(0) = 0 for the tape curve.
void Saturator::reset() noexcept {
    prevScaled = prevInput = 0.0;
    tubeAntiderivative = logCosh(kTubeBias);
    tapeAntiderivative = 0.0;
    tubeDcInput = tubeDcState = 0.0;
    tapeShelfInput = tapeShelfOutput = 0.0;
    tubeReady = tapeReady = false;
}

// Shapes one sample with up to two tanh curves while holding aliasing down: instead of the curve
// at b it takes the curve's mean between the previous and the present scaled input, from the
// difference of logCosh at both ends. The tube curve is biased and has a DC blocker, the tape
// curve is centred and has a shelf. A curve whose share in modeBlend is 0 is not computed.
// StereoSaturator does the same for two channels at once.
double Saturator::process(double x, const SaturationParams& p) noexcept {
    const double b = x * p.preGain;
    // Averaging two inputs delays the clean signal by half a sample, just as the mean over a step
    // delays the curves; without it the mix would cancel some high frequencies.
    const double clean = (x + prevInput) * 0.5;
    const double step = b - prevScaled;
    // Over a tiny step the quotient subtracts two nearly equal numbers and loses its precision,
    // and at a zero step it is 0 / 0, so the curve at the midpoint is taken instead.
    const bool near = std::fabs(step) <= 1e-6;

    double tube = 0.0;
    if (p.modeBlend < 1.0) {
        // While the curve was not running its antiderivative went stale. It is rebuilt from the
        // last scaled input, which is kept up to date in either mode, and the DC blocker starts
        // empty.
        if (!tubeReady) {
            tubeAntiderivative = logCosh(prevScaled + kTubeBias);
            tubeDcInput = tubeDcState = 0.0;
            tubeReady = true;
        }
        const double f = logCosh(b + kTubeBias);
        const double average = near ? std::tanh((b + prevScaled) * 0.5 + kTubeBias) : (f - tubeAntiderivative) / step;
        tubeAntiderivative = f;
        // Only what the curve adds to the clean signal goes through the DC blocker; the clean part
        // is put back afterwards, so its lowest frequencies are not thinned out.
        const double u = (average - kTubeRest) * p.tubeOutputGain - clean * p.tubeCompensation;
        // The input enters as a difference, so a steady offset in u contributes nothing new and
        // what remains decays with the pole.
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
        // A first-order shelf: the present and previous input, less the fed-back previous output.
        tape = p.shelfB0 * v + p.shelfB1 * tapeShelfInput - p.shelfA1 * tapeShelfOutput;
        tapeShelfInput = v;
        tape = flushToZero(tape);
        tapeShelfOutput = tape;
    } else {
        tapeReady = false;
    }

    prevScaled = b;
    prevInput = x;
    // A mix of 0 leaves the clean signal and 1 the curves alone; a blend of 0.25 is three parts
    // tube to one part tape.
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

// Both lanes share one set of parameters and one pair of ready flags, so a curve starts and stops
// for both channels together.
StereoSample StereoSaturator::process(StereoSample x, const SaturationParams& p) noexcept {
    const StereoSample b = x * p.preGain;
    const StereoSample clean = (x + prevInput) * 0.5;
    const StereoSample step = b - prevScaled;
    const StereoMask near = absolute(step) <= 1e-6;
    const bool anyNear = near[0] | near[1];

    // The mean of the curve between the two inputs: the antiderivative's difference quotient, or
    // where they nearly coincide the curve at their midpoint.
    const auto average = [&](StereoSample f, StereoSample previous, double bias) noexcept {
        // The division runs in both lanes even when a step is zero; whatever a near lane holds
        // afterwards is overwritten below.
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

    // This has to wait until both curves are done, since average reads prevScaled through its
    // capture.
    prevScaled = b;
    prevInput = x;
    return clean + p.mix * ((1.0 - p.modeBlend) * tube + p.modeBlend * tape - clean);
}

// Does the work of process for many samples, in place, split into passes over chunks of 64. The
// logarithms and exponentials depend on no earlier output, so they can run in batches, while the
// recursive filters stay in sample-by-sample loops. The member state is written back after each
// chunk, which lets process and processBlock follow each other freely. A count of 0 changes
// nothing.
void StereoSaturator::processBlock(StereoSample* x, int count, const SaturationParams& p) noexcept {
    constexpr int kChunk = 64;
    // Copies, so that the stores through x cannot make the compiler reload them every sample.
    const double preGain = p.preGain, blend = p.modeBlend, mix = p.mix, dry = 1.0 - p.modeBlend;
    const double tubeOutputGain = p.tubeOutputGain, tubeCompensation = p.tubeCompensation;
    const double dcBlockerPole = p.dcBlockerPole, tapeOutputGain = p.tapeOutputGain;
    const double shelfB0 = p.shelfB0, shelfB1 = p.shelfB1, shelfA1 = p.shelfA1;
    const bool withTube = blend < 1.0;
    const bool withTape = blend > 0.0;
    const StereoSample none = broadcast(0.0);
    // The last step of process: the blend of the curves (0 for one not running) and the mix.
    const auto output = [&](StereoSample clean, StereoSample tube, StereoSample tape) noexcept {
        return clean + mix * (dry * tube + blend * tape - clean);
    };
    // The mean of the curve over step k (see process): the difference quotient of the curve's
    // antiderivative f from the one before it, or near a zero step the curve at the midpoint.
    const auto mean = [](StereoSample f, StereoSample fBefore, StereoSample step, StereoSample b, StereoSample previous,
                         double bias) noexcept {
        StereoSample average = (f - fBefore) / step;
        const StereoMask near = absolute(step) <= 1e-6;
        if (near[0] | near[1]) [[unlikely]] {
            const StereoSample mid = (b + previous) * 0.5 + bias;
            for (int lane = 0; lane < 2; ++lane)
                if (near[lane]) average[lane] = std::tanh(mid[lane]);
        }
        return average;
    };

    StereoSample b[kChunk], previous[kChunk], clean[kChunk], step[kChunk], shifted[kChunk], f[kChunk];
    StereoSample tube[kChunk];
    // With a count of 150 the chunks are 64, 64 and 22 samples long.
    for (int first = 0; first < count; first += kChunk) {
        StereoSample* in = x + first;
        const int m = std::min(kChunk, count - first);
        // This pass reads all of the chunk's input before a later one writes results over it.
        for (int k = 0; k < m; ++k) {
            b[k] = in[k] * preGain;
            // The first sample of a chunk follows the last one of the chunk or call before, which
            // only the members still know.
            previous[k] = k == 0 ? prevScaled : b[k - 1];
            clean[k] = (in[k] + (k == 0 ? prevInput : in[k - 1])) * 0.5;
            step[k] = b[k] - previous[k];
            if (withTube) shifted[k] = b[k] + kTubeBias;
        }
        // Saved now because in[m - 1] will hold output by the time prevInput is set.
        const StereoSample lastInput = in[m - 1];

        if (withTube) {
            if (!tubeReady) {
                tubeAntiderivative = logCoshFast(prevScaled + kTubeBias);
                tubeDcInput = tubeDcState = broadcast(0.0);
                tubeReady = true;
            }
            logCoshFastBlock(shifted, f, m);
            StereoSample fBefore = tubeAntiderivative, dcInput = tubeDcInput, dcState = tubeDcState;
            for (int k = 0; k < m; ++k) {
                const StereoSample average = mean(f[k], fBefore, step[k], b[k], previous[k], kTubeBias);
                fBefore = f[k];
                const StereoSample u = (average - kTubeRest) * tubeOutputGain - clean[k] * tubeCompensation;
                dcState = flushToZero(dcBlockerPole * dcState + (u - dcInput));
                dcInput = u;
                tube[k] = dcState + clean[k] * tubeCompensation;
                // With the tape curve off this is the final result. Otherwise tube[k] waits for
                // the tape loop, which forms the blend, so each sample is written once.
                if (!withTape) in[k] = output(clean[k], tube[k], none);
            }
            tubeAntiderivative = fBefore;
            tubeDcInput = dcInput;
            tubeDcState = dcState;
        } else {
            tubeReady = false;
        }

        if (withTape) {
            if (!tapeReady) {
                tapeAntiderivative = logCoshFast(prevScaled);
                tapeShelfInput = tapeShelfOutput = broadcast(0.0);
                tapeReady = true;
            }
            logCoshFastBlock(b, f, m);
            StereoSample fBefore = tapeAntiderivative, shelfInput = tapeShelfInput, shelfOutput = tapeShelfOutput;
            for (int k = 0; k < m; ++k) {
                const StereoSample v = mean(f[k], fBefore, step[k], b[k], previous[k], 0.0) * tapeOutputGain;
                fBefore = f[k];
                shelfOutput = flushToZero(shelfB0 * v + shelfB1 * shelfInput - shelfA1 * shelfOutput);
                shelfInput = v;
                in[k] = output(clean[k], withTube ? tube[k] : none, shelfOutput);
            }
            tapeAntiderivative = fBefore;
            tapeShelfInput = shelfInput;
            tapeShelfOutput = shelfOutput;
        } else {
            tapeReady = false;
        }

        prevScaled = b[m - 1];
        prevInput = lastInput;
    }
}

// Fills one entry per whole dB of drive from 0 to 24, row 0 for the biased tube curve and row 1
// for the centred tape curve. The tables do not depend on the sample rate, so prepare leaves them
// alone.
CharacterStage::CharacterStage() noexcept {
    for (int d = 0; d <= 24; ++d) {
        compensationTable[0][static_cast<std::size_t>(d)] = characterCompensationDb(kTubeBias, d);
        compensationTable[1][static_cast<std::size_t>(d)] = characterCompensationDb(0.0, d);
    }
    prepare(48000.0);
}

void CharacterStage::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    // The number of samples in 10 ms, 480 at 48 kHz. It serves as the time constant for drive and
    // mix and as the full length of the on/off fade and the mode crossfade.
    const double n = 0.01 * sampleRate;
    smoothingCoefficient = 1.0 - std::exp(-1.0 / n);
    fadeStep = 1.0 / std::max(n, 1.0);
    // A 5 Hz pole at the fourfold rate: exp(-2 pi 5 / (4 rate)).
    params.dcBlockerPole = std::exp(-(0.25 / sampleRate) * (2.0 * std::numbers::pi * kDcBlockerHz));
    shelfOmega = kShelfOmega;
    // The bilinear constant, pre-warped at the fourfold rate: omega / tan(omega / (2 x 4 x rate)).
    shelfK = kShelfOmega / std::tan((0.25 / sampleRate) * (std::numbers::pi * kShelfCornerHz));
    // The shelf coefficients in params still belong to the old shelfK here. With started cleared,
    // setParameters runs updateGains at once and brings them into line.
    reset();
}

void CharacterStage::clearFilters() noexcept {
    oversampler.clear();
    saturator.reset();
}

// Jumps straight to the enabled or disabled state without a fade, and drops all filter memory. The
// parameter targets are kept.
void CharacterStage::reset() noexcept {
    clearFilters();
    fade = enabled ? 1.0 : 0.0;
    active = enabled;
    started = false;
}

// Stores targets while audio is running and leaves the movement to updateSmoothing. Before the
// start, or when switching on from inactive, the current values jump to the targets, as no
// processed sound is there to click. Switching off only clears enabled: active stays set until the
// fade has run out.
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
        // Needed because updateSmoothing recomputes the gains only while the drive still differs
        // from its target, and here the two are already equal.
        updateGains();
        params.mix = mixCurrent;
        params.modeBlend = modeCurrent;
    }
}

// Interpolates linearly between the whole-dB entries: a drive of 6.5 gives the middle of entries 6
// and 7.
double CharacterStage::compensationDb(int row, double driveDb) const noexcept {
    const double d = std::clamp(driveDb, 0.0, kMaxCharacterDriveDb);
    // Capped at 23 so that i + 1 stays inside the table; a drive of exactly 24 then has a fraction
    // of 1 and yields entry 24.
    const int i = std::min(static_cast<int>(std::floor(d)), 23);
    const auto& table = compensationTable[static_cast<std::size_t>(row)];
    const double low = table[static_cast<std::size_t>(i)];
    return low + (table[static_cast<std::size_t>(i + 1)] - low) * (d - i);
}

// Derives every drive-dependent value in params from driveCurrent. It calls pow and exp several
// times, so it should run only when the drive has moved.
void CharacterStage::updateGains() noexcept {
    const double d = driveCurrent;
    params.preGain = std::pow(10.0, (d - 6.0) / 20.0);
    params.tubeCompensation = std::pow(10.0, compensationDb(0, d) / 20.0);
    // Undoes the pre-gain and the curve's slope at rest, then applies the compensation. A small
    // signal therefore leaves the curve at clean times tubeCompensation, exactly what the
    // saturator subtracts ahead of its DC blocker.
    params.tubeOutputGain = kTubeInverseSlope / params.preGain * params.tubeCompensation;
    params.tapeOutputGain = std::pow(10.0, compensationDb(1, d) / 20.0) / params.preGain;
    // The shelf's gain at the top of the band, with zero frequency staying at 1. At 0 dB of drive
    // r = 1 and the shelf is flat, since B0 becomes 1 and B1 equals A1; at 24 dB r is about 0.63,
    // or -4 dB.
    const double r = std::exp(d * -0.019188209108283713);
    const double t = 1.0 / (shelfK + shelfOmega);
    params.shelfB0 = (r * shelfK + shelfOmega) * t;
    params.shelfB1 = (shelfOmega - r * shelfK) * t;
    params.shelfA1 = (shelfOmega - shelfK) * t;
}

// Moves each parameter one sample closer to its target and so must run once per processed frame.
// Drive and mix approach exponentially; mode and fade move in straight lines.
void CharacterStage::updateSmoothing() noexcept {
    if (driveTarget != driveCurrent) {
        driveCurrent += (driveTarget - driveCurrent) * smoothingCoefficient;
        // Landing exactly on the target ends the approach, and with it the cost of updateGains on
        // every sample.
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
        // The end value is taken exactly, because the saturator skips a curve only when the blend
        // is precisely 0 or 1.
        modeCurrent = modePosition == modeTarget ? modeTarget : smoothstep(modePosition);
        params.modeBlend = modeCurrent;
    } else {
        modePosition = modeCurrent;
    }
    const double fadeGoal = enabled ? 1.0 : 0.0;
    // Steps on from wherever the fade stands, so switching on and off again halfway causes no
    // jump.
    if (fade != fadeGoal) fade = std::clamp(fade + (fadeGoal > fade ? fadeStep : -fadeStep), 0.0, 1.0);
}

// Handles one frame while something may be moving. Smoothing comes before the oversampler because
// it writes the params the saturator reads.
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
    // During the fade the output crosses between the untouched input and the processed signal, on
    // top of the mix already inside the saturator.
    const double w = smoothstep(fade);
    left += (l - left) * w;
    right += (r - right) * w;
    // The fade has run out, so the weight is 0 and this frame is plain input. Clearing the filters
    // now keeps old sound from returning at the next start.
    if (fade <= 0.0 && !enabled) {
        active = false;
        clearFilters();
    }
}

// Takes frames singly while the stage is not steady, so that the parameters move every sample, and
// in runs of up to kBlock once it is. If the stage settles partway through a call, the rest of
// that call already uses the faster route.
void CharacterStage::processActiveBlock(double* left, double* right, int n) noexcept {
    StereoSample frames[StereoOversampler::kBlock];
    int i = 0;
    while (i < n) {
        if (!isSteady()) {
            processActive(left[i], right[i]);
            ++i;
            if (!active) return;  // faded out: the frames after it pass untouched
            continue;
        }
        // Nothing moves: of updateSmoothing only this remains, and the wet signal is the output.
        modePosition = modeCurrent;
        // The last run is shortened to the frames left, so neither channel is read past n.
        const int m = std::min(StereoOversampler::kBlock, n - i);
        for (int k = 0; k < m; ++k) {
            // Non-finite input counts as silence, as in processActive.
            frames[k] = StereoSample{std::isfinite(left[i + k]) ? left[i + k] : 0.0,
                                     std::isfinite(right[i + k]) ? right[i + k] : 0.0};
        }
        oversampler.processBlock(frames, m, saturator, params);
        for (int k = 0; k < m; ++k) {
            left[i + k] = frames[k][0];
            right[i + k] = frames[k][1];
        }
        i += m;
    }
}

// The processed signal's share of the output, weighted as in processActive; an inactive stage
// answers 0 whatever fade holds.
double CharacterStage::fadeWeight() const noexcept {
    return active ? smoothstep(fade) : 0.0;
}

}  // namespace VandrelKX
