// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/spectral-compressor.h"

#include "dsp/dsp-primitives.h"
#include "dsp/level-detector.h"
#include "dsp/lane-widths.h"
#include "dsp/stage-latencies.h"
#include "dsp/stereo-sample.h"
#include "dsp/wide-sample.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace VandrelKX {

namespace {

// The Spectral curve has a fixed soft knee.
constexpr double kSpectralKneeDb = 6.0;

// A bin level of silence: the level floor as a power, 10^(kLevelFloorDb / 10).
constexpr double kPowerFloor = 1e-12;

// 10 / ln 10: a power's natural logarithm to dB.
constexpr double kNeperToPowerDb = 4.342944819032518;

// Gains of the periodic Hann window w at 75 % overlap (hop N/4), where the sum of w^2 over the four
// frames that overlap any sample is 3/2.
// Resynthesis: the window is applied again after the inverse transform, which itself scales by N,
// so the overlap-add restores the input with 1/N x 2/3.
double overlapAddGainFor(int n) noexcept {
    return (1.0 / n) * 2.0 / 3.0;
}
// Analysis: a sine of amplitude A puts, by Parseval, N x sum(w^2) x A^2 / 2 = 3 N^2 A^2 / 16 into the
// two halves of the spectrum, so half of that in the bins 1 .. N/2 - 1; 32 / (3 N^2) turns a sum of
// bin powers into A^2, and a full-scale sine reads 0 dB.
double powerScaleFor(int n) noexcept {
    return 32.0 / (3.0 * n * static_cast<double>(n));
}

// The rings are single precision: a sample that is not finite, or whose magnitude a float cannot
// hold (it would turn infinite in the cast), enters as silence so it cannot reach the FFTs.
inline __m128 toRingSamples(StereoSample x) noexcept {
    const StereoMask fits = absolute(x) <= static_cast<double>(FLT_MAX);
    return _mm_cvtpd_ps((__m128d)((StereoMask)x & fits));
}

inline void storeLanes(__m128 v, float& first, float& second) noexcept {
    _mm_store_ss(&first, v);
    _mm_store_ss(&second, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

int clampBin(long value, int lastBin) noexcept {
    return static_cast<int>(std::clamp<long>(value, 1, lastBin));
}

// What the per-bin detection of one channel reads and writes.
struct BinDetection {
    const double* sums;
    const double* otherSums;  // read only while linked
    bool linked;
    double* reduction;
    double* level;
    float* gain;
    const float* weight;
    const int* lows;
    const int* highs;
    GainCurve curve;
    double scale, attack, release, range;
};

#ifdef VKX_FOUR_LANES
// The four-lane logarithm and exponential with the processor's gathers. Not always inlined: they
// can be inlined only into a function built for AVX2, which the four-bin step is (it flattens
// everything into itself), and the shared step below is not.
__attribute__((target("avx2"))) inline Lanes4 gatheredLog(Lanes4 x) noexcept {
    return (Lanes4)wide::fastLog((__m256d)x);
}
__attribute__((target("avx2"))) inline Lanes4 gatheredExp(Lanes4 x) noexcept {
    return (Lanes4)wide::fastExp((__m256d)x);
}
#endif

template <class V>
[[gnu::always_inline]] inline V binLog(V x) noexcept {
#ifdef VKX_FOUR_LANES
    if constexpr (std::is_same_v<V, Lanes4>) return gatheredLog(x);
    else
#endif
        return lanesLog<V>(x);
}

template <class V>
[[gnu::always_inline]] inline V binExp(V x) noexcept {
#ifdef VKX_FOUR_LANES
    if constexpr (std::is_same_v<V, Lanes4>) return gatheredExp(x);
    else
#endif
        return lanesExp<V>(x);
}

// The lanes of V from consecutive floats, and back.
template <class V>
[[gnu::always_inline]] inline V floatLanesLoad(const float* p) noexcept {
    if constexpr (kOneLane<V>) {
        return *p;
    } else {
        typedef float Floats __attribute__((vector_size(sizeof(V) / 2)));
        Floats f;
        __builtin_memcpy(&f, p, sizeof f);
        return __builtin_convertvector(f, V);
    }
}
template <class V>
[[gnu::always_inline]] inline void floatLanesStore(float* p, V v) noexcept {
    if constexpr (kOneLane<V>) {
        *p = static_cast<float>(v);
    } else {
        typedef float Floats __attribute__((vector_size(sizeof(V) / 2)));
        const Floats f = __builtin_convertvector(v, Floats);
        __builtin_memcpy(p, &f, sizeof f);
    }
}

// Whether the weights of the bins of V are all 0, tested on the floats themselves.
template <class V>
[[gnu::always_inline]] inline bool noWeight(const float* p) noexcept {
    if constexpr (kOneLane<V>) {
        return *p == 0.0f;
    } else if constexpr (kLaneCount<V> == 2) {
        return p[0] == 0.0f && p[1] == 0.0f;
    } else {
        return _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p), _mm_setzero_ps())) == 15;
    }
}

// The neighbourhood powers of the bins of V from the running sums: plain loads at each end, which
// are quicker than a gather.
template <class V>
[[gnu::always_inline]] inline V powersAt(const double* sums, const int* lows, const int* highs) noexcept {
    V high{}, low{};
    for (int i = 0; i < kLaneCount<V>; ++i) {
        setLane(high, i, sums[highs[i] + 1]);
        setLane(low, i, sums[lows[i]]);
    }
    return high - low;
}

// The per-bin detection, kLaneCount<V> bins per step from bin k while a whole step fits before
// end; returns the first bin it left. Every width does the same arithmetic in the same order, so
// each gives the bits of the one-bin form.
template <class V>
[[gnu::always_inline]] inline int detectBins(const BinDetection& d, int k, int end) noexcept {
    constexpr int n = kLaneCount<V>;
    const bool reduces = d.curve.slope > 0.0;
    const CurveLanes<V> curve = CurveLanes<V>::of(d.curve);
    const V zero = lanesBroadcast<V>(0.0);
    const V range = lanesBroadcast<V>(d.range);
    const V attack = lanesBroadcast<V>(d.attack);
    const V release = lanesBroadcast<V>(d.release);
    for (; k + n <= end; k += n) {
        V power = powersAt<V>(d.sums, d.lows + k, d.highs + k);
        if (d.linked) power = lanesMax(power, powersAt<V>(d.otherSums, d.lows + k, d.highs + k));
        // 10 log10 through the inline natural logarithm: the library's log10 was most of the frame.
        const V levelDb = kNeperToPowerDb * binLog<V>(power * d.scale + kPowerFloor);
        lanesStore(d.level + k, levelDb);
        // Bins outside the weighted range ask for no reduction; once settled there, their
        // reduction stays 0 and their gain 1 (a step's bins are always written together), so
        // only the level changes.
        const V state = lanesLoad<V>(d.reduction + k);
        if (noWeight<V>(d.weight + k) && lanesAll<V>(state == 0.0)) continue;
        const V weight = floatLanesLoad<V>(d.weight + k);
        // Samples that fit a float can still overflow the transform, and a NaN threshold or ratio
        // gives a NaN curve; either would stay in the smoothed state for good. Such a frame asks
        // for no reduction instead.
        V staticReduction = zero;
        if (reduces) staticReduction = curveGainReduction<V>(levelDb, curve);
        staticReduction = lanesKeep<V>(lanesAbsolute(staticReduction) <= DBL_MAX, staticReduction);
        const V target = weight * staticReduction;
        const V limited = limitToRange<V>(lanesEnvelopeStep<V>(state, target, attack, release), range);
        lanesStore(d.reduction + k, limited);
        floatLanesStore(d.gain + k, lanesSelect<V>(limited == 0.0, lanesBroadcast<V>(1.0), binExp<V>(-limited * kDbToNeper)));
    }
    return k;
}

// Each width in a function of its own, the job by value, so its pointers can stay in registers.
int detectBinsOneAtATime(const BinDetection d, int first, int end) noexcept {
    return detectBins<double>(d, first, end);
}

int detectBinsTwoAtATime(const BinDetection d, int first, int end) noexcept {
    return detectBins<Lanes2>(d, first, end);
}

#ifdef VKX_FOUR_LANES
__attribute__((target("avx2"), flatten)) int detectBinsFourAtATime(const BinDetection d, int first, int end) noexcept {
    return detectBins<Lanes4>(d, first, end);
}
#endif

}  // namespace

SpectralCompressor::~SpectralCompressor() {
    releaseSetups();
}

void SpectralCompressor::releaseSetups() {
    for (auto& setup : setups) setup.reset();
    currentSetup = nullptr;
    currentWindow = nullptr;
    prepared = false;
}

void SpectralCompressor::prepare(double rate) {
    releaseSetups();
    sampleRate = sanitizeSampleRate(rate);
    maxFftSize = spectralMaxFftSize(sampleRate);
    const auto maxN = static_cast<std::size_t>(maxFftSize);
    const std::size_t bins = maxN / 2 + 1;

    bool setupsMade = true;
    for (int q = 0; q < kQualityCount; ++q) {
        const int n = spectralFftSize(q, sampleRate);
        setups[q] = FftSetup::create(n);
        setupsMade = setupsMade && setups[q] != nullptr;
        auto& window = windows[q];
        window.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            window[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / n));
    }

    for (int ch = 0; ch < 2; ++ch) {
        inputRing[ch].assign(maxN, 0.0f);
        sidechainRing[ch].assign(maxN, 0.0f);
        overlapAccumulator[ch].assign(maxN, 0.0f);
        outputHop[ch].assign(maxN / 4, 0.0f);
        dryDelay[ch].assign(maxN, 0.0);
        cumulativePower[ch].assign(bins + 1, 0.0);
        binGainReduction[ch].assign(bins, 0.0);
        binGain[ch].assign(bins, 1.0f);
        binLevel[ch].assign(bins, kLevelFloorDb);
        sidechainSpectrum[ch] = AlignedFloatBuffer(maxN + 2);
    }
    frameBuffer = AlignedFloatBuffer(maxN);
    spectrum = AlignedFloatBuffer(maxN + 2);
    binWeight.assign(bins, 0.0f);
    binLog2Frequency.assign(bins, 0.0);
    binLow.assign(bins, 1);
    binHigh.assign(bins, 1);

    // An aligned buffer that could not be allocated is as fatal to the frame as a missing set-up.
    const bool buffersMade =
        !frameBuffer.empty() && !spectrum.empty() && !sidechainSpectrum[0].empty() && !sidechainSpectrum[1].empty();
    prepared = setupsMade && buffersMade;
    setQuality(quality);
}

void SpectralCompressor::setQuality(int newQuality) noexcept {
    quality = std::clamp(newQuality, 0, kQualityCount - 1);
    if (!prepared) return;

    const int n = spectralFftSize(quality, sampleRate);
    fftSize = n;
    hopSize = n / 4;
    currentSetup = setups[quality].get();
    currentWindow = windows[quality].data();
    overlapAddGain = static_cast<float>(overlapAddGainFor(n));
    powerScale = powerScaleFor(n);

    binLog2Frequency[0] = -100.0;
    for (int k = 1; k <= n / 2; ++k) binLog2Frequency[k] = std::log2(k * sampleRate / n);
    updateBands();

    weightsDirty = true;
    neighbourhoodsDirty = true;
    timeConstantsDirty = true;
    reset();
}

void SpectralCompressor::updateBands() noexcept {
    const int lastBin = fftSize / 2 - 1;
    const double binsPerHz = fftSize / sampleRate;
    for (int b = 0; b < kMeterBands; ++b) {
        const double lo = 20.0 * std::pow(1000.0, b / 48.0);
        const double hi = 20.0 * std::pow(1000.0, (b + 1) / 48.0);
        long first = static_cast<long>(std::ceil(lo * binsPerHz));
        long last = static_cast<long>(std::ceil(hi * binsPerHz)) - 1;
        if (last < first) first = last = std::lround(std::sqrt(lo * hi) * binsPerHz);
        bandFirstBin[b] = clampBin(first, lastBin);
        bandLastBin[b] = clampBin(last, lastBin);
    }
}

void SpectralCompressor::setParameters(const SpectralParameters& p) noexcept {
    const bool same = p.threshold == params.threshold && p.ratio == params.ratio && p.attack == params.attack &&
                      p.release == params.release && p.range == params.range && p.low == params.low &&
                      p.high == params.high && p.width == params.width && p.linked == params.linked;
    if (same && !weightsPending()) return;
    if (p.low != params.low || p.high != params.high) weightsDirty = true;
    if (p.width != params.width) neighbourhoodsDirty = true;
    params = p;
    timeConstantsDirty = true;
}

void SpectralCompressor::updateDerivedValues() noexcept {
    if (!prepared) return;
    if (weightsDirty) {
        weightsDirty = false;
        updateWeights();
    }
    if (neighbourhoodsDirty) {
        neighbourhoodsDirty = false;
        updateNeighbourhoods();
    }
    if (timeConstantsDirty) {
        timeConstantsDirty = false;
        const double frameRate = sampleRate / hopSize;
        attackCoefficient = onePoleCoefficient(params.attack, frameRate);
        releaseCoefficient = onePoleCoefficient(params.release, frameRate);
        gainComputer = GainComputerParams{params.threshold, params.ratio, kSpectralKneeDb, params.range};
        gainCurve = makeGainCurve(gainComputer);
    }
}

void SpectralCompressor::updateWeights() noexcept {
    const int half = fftSize / 2;
    const double lo = std::log2(std::max(std::min(params.low, params.high), 1.0));
    const double hi = std::log2(std::max(std::max(params.low, params.high), 1.0));
    for (int k = 1; k < half; ++k) {
        const double f = binLog2Frequency[k];
        double d = 0.0;
        if (f < lo)
            d = lo - f;
        else if (f > hi)
            d = f - hi;
        // Inside the range the raised cosine is exactly 1; only the edges need the cosine.
        if (d == 0.0)
            binWeight[k] = 1.0f;
        else
            binWeight[k] =
                3.0 * d >= 1.0 ? 0.0f : static_cast<float>((std::cos(3.0 * d * std::numbers::pi) + 1.0) * 0.5);
    }
    binWeight[0] = binWeight[1];
    binWeight[half] = binWeight[half - 1];
}

void SpectralCompressor::updateNeighbourhoods() noexcept {
    const int half = fftSize / 2;
    // A width that is not a number would make the bin bounds below undefined; it counts as the
    // narrowest width, as 0 does.
    const double width = std::isnan(params.width) ? 0.015625 : std::clamp(params.width, 0.015625, 8.0);
    const double down = std::exp2(-width / 2.0);
    const double up = std::exp2(width / 2.0);
    const int lastBin = half - 1;
    // Both bounds are positive and far below 2^31 (k < 2^14, up <= 16), so truncation is floor, and
    // ceil is the truncation plus one where that lies below.
    for (int k = 1; k < half; ++k) {
        const double below = k * down - 1e-9;
        const double above = k * up + 1e-9;
        const int truncated = static_cast<int>(below);
        const int a = truncated + (truncated < below ? 1 : 0);
        const int z = static_cast<int>(above);
        binLow[k] = std::clamp(std::min(a, k - 1), 1, lastBin);
        binHigh[k] = std::clamp(std::max(z, k + 1), 1, lastBin);
    }
}

void SpectralCompressor::processSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight,
                                       double sidechainLeft, double sidechainRight) noexcept {
    if (!prepared) return;
    double d = 1.0;
    if (fadeCount < fadeLength) {
        ++fadeCount;
        d = static_cast<double>(fadeCount) / fadeLength;
    }
    const int i = writePosition;
    const double delayedLeft = dryDelay[0][i];
    dryDelay[0][i] = d * dryLeft;
    dryLeft = delayedLeft;
    const double delayedRight = dryDelay[1][i];
    dryDelay[1][i] = d * dryRight;
    dryRight = delayedRight;

    storeLanes(toRingSamples(d * StereoSample{wetLeft, wetRight}), inputRing[0][i], inputRing[1][i]);
    storeLanes(toRingSamples(StereoSample{sidechainLeft, sidechainRight}), sidechainRing[0][i], sidechainRing[1][i]);
    writePosition = (i + 1 == fftSize) ? 0 : i + 1;

    wetLeft = outputHop[0][readPosition];
    wetRight = outputHop[1][readPosition];
    if (++readPosition == hopSize) readPosition = 0;
    if (++hopCounter == hopSize) {
        hopCounter = 0;
        processFrame();
    }
}

void SpectralCompressor::gatherWindowed(const std::vector<float>& ring) noexcept {
    // The slot at writePosition holds the oldest sample, so the frame runs oldest to newest.
    const int n = fftSize;
    const int tail = n - writePosition;
    float* frame = frameBuffer.data();
    const float* oldest = ring.data() + writePosition;
    for (int j = 0; j < tail; ++j) frame[j] = oldest[j] * currentWindow[j];
    for (int j = tail; j < n; ++j) frame[j] = ring[j - tail] * currentWindow[j];
}

void SpectralCompressor::analyseSidechains() noexcept {
    for (int ch = 0; ch < 2; ++ch) {
        gatherWindowed(sidechainRing[ch]);
        currentSetup->forwardHalf(frameBuffer.data(), sidechainSpectrum[ch].data());
    }
    // The running sums of both channels side by side: each is a chain of dependent additions, so two
    // chains in one register take the time of one. Lane by lane sums[k] + re * re + im * im, in that
    // order.
    const int half = fftSize / 2;
    const float* left = sidechainSpectrum[0].data();
    const float* right = sidechainSpectrum[1].data();
    double* leftSums = cumulativePower[0].data();
    double* rightSums = cumulativePower[1].data();
    leftSums[0] = leftSums[1] = 0.0;
    rightSums[0] = rightSums[1] = 0.0;
    StereoSample sum{0.0, 0.0};
    for (int k = 1; k < half; ++k) {
        // Each channel's bin as (re, im) in double, then regrouped as (re, re) and (im, im).
        const __m128d l =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left + 2 * k))));
        const __m128d r =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(right + 2 * k))));
        const StereoSample re = (StereoSample)_mm_unpacklo_pd(l, r);
        const StereoSample im = (StereoSample)_mm_unpackhi_pd(l, r);
        sum = sum + re * re + im * im;
        _mm_storel_pd(leftSums + k + 1, (__m128d)sum);
        _mm_storeh_pd(rightSums + k + 1, (__m128d)sum);
    }
    leftSums[half + 1] = leftSums[half];
    rightSums[half + 1] = rightSums[half];
}

void SpectralCompressor::computeBinGains(int channel) noexcept {
    const int half = fftSize / 2;
    float* gain = binGain[channel].data();
    // The widest width that may run takes the bins it can, the narrower ones the rest.
    const BinDetection job{cumulativePower[channel].data(),
                           cumulativePower[1].data(),
                           params.linked,
                           binGainReduction[channel].data(),
                           binLevel[channel].data(),
                           gain,
                           binWeight.data(),
                           binLow.data(),
                           binHigh.data(),
                           gainCurve,
                           powerScale,
                           attackCoefficient,
                           releaseCoefficient,
                           params.range};
    int k = 1;
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) k = detectBinsFourAtATime(job, k, half);
#endif
    if (lanesMayRun(2)) k = detectBinsTwoAtATime(job, k, half);
    detectBinsOneAtATime(job, k, half);
    gain[0] = gain[1];
    gain[half] = gain[half - 1];
}

void SpectralCompressor::resynthesise(int channel) noexcept {
    const int n = fftSize;
    const int h = hopSize;
    const int half = n / 2;
    gatherWindowed(inputRing[channel]);
    float* packed = spectrum.data();
    currentSetup->forwardHalf(frameBuffer.data(), packed);

    const float* gain = binGain[params.linked ? 0 : channel].data();
    packed[0] *= gain[0];
    packed[n] *= gain[half];
    // Four bins per step: each gain twice, for the real and the imaginary part.
    int k = 1;
    for (; k + 3 < half; k += 4) {
        const __m128 g = _mm_loadu_ps(gain + k);
        float* bins = packed + 2 * k;
        _mm_storeu_ps(bins, _mm_mul_ps(_mm_loadu_ps(bins), _mm_unpacklo_ps(g, g)));
        _mm_storeu_ps(bins + 4, _mm_mul_ps(_mm_loadu_ps(bins + 4), _mm_unpackhi_ps(g, g)));
    }
    for (; k < half; ++k) {
        packed[2 * k] *= gain[k];
        packed[2 * k + 1] *= gain[k];
    }
    currentSetup->backwardHalf(packed, frameBuffer.data());

    // The ring holds the frame's oldest sample at accumulatorStart: two contiguous runs.
    float* accumulator = overlapAccumulator[channel].data();
    const float* frame = frameBuffer.data();
    const float scale = overlapAddGain;
    const int start = accumulatorStart;
    const int tail = n - start;
    float* first = accumulator + start;
    for (int j = 0; j < tail; ++j) first[j] = currentWindow[j] * frame[j] * scale + first[j];
    for (int j = tail; j < n; ++j) accumulator[j - tail] = currentWindow[j] * frame[j] * scale + accumulator[j - tail];

    // The hop that is done: start .. start + h - 1, which never wraps (N is a multiple of h).
    const auto hop = static_cast<std::size_t>(h);
    std::memcpy(outputHop[channel].data(), first, sizeof(float) * hop);
    std::fill(first, first + h, 0.0f);
}

void SpectralCompressor::processFrame() noexcept {
    if (!prepared) return;
    updateDerivedValues();
    analyseSidechains();
    const int detectionChannels = params.linked ? 1 : 2;
    for (int ch = 0; ch < detectionChannels; ++ch) computeBinGains(ch);
    resynthesise(0);
    resynthesise(1);
    accumulatorStart = accumulatorStart + hopSize == fftSize ? 0 : accumulatorStart + hopSize;

    for (int b = 0; b < kMeterBands; ++b) {
        double e = 0.0;
        double f = kLevelFloorDb;
        for (int ch = 0; ch < detectionChannels; ++ch) {
            const double* reduction = binGainReduction[ch].data();
            const double* level = binLevel[ch].data();
            for (int k = bandFirstBin[b]; k <= bandLastBin[b]; ++k) {
                e = std::max(e, reduction[k]);
                f = std::max(f, level[k]);
            }
        }
        meterGainReduction[b] = std::max(meterGainReduction[b], static_cast<float>(e));
        meterLevel[b] = std::max(meterLevel[b], static_cast<float>(f));
    }
}

void SpectralCompressor::reset() noexcept {
    if (!prepared) return;
    const auto n = static_cast<std::size_t>(fftSize);
    const auto h = static_cast<std::size_t>(hopSize);
    const auto bins = n / 2 + 1;
    for (int ch = 0; ch < 2; ++ch) {
        std::fill_n(inputRing[ch].begin(), n, 0.0f);
        std::fill_n(sidechainRing[ch].begin(), n, 0.0f);
        std::fill_n(overlapAccumulator[ch].begin(), n, 0.0f);
        std::fill_n(dryDelay[ch].begin(), n, 0.0);
        std::fill_n(outputHop[ch].begin(), h, 0.0f);
        std::fill_n(binGainReduction[ch].begin(), bins, 0.0);
        std::fill_n(binGain[ch].begin(), bins, 1.0f);
        std::fill_n(binLevel[ch].begin(), bins, kLevelFloorDb);
    }
    writePosition = 0;
    readPosition = 0;
    hopCounter = 0;
    accumulatorStart = 0;
    fadeLength = modeFadeSamples(sampleRate);
    fadeCount = 0;
    resetMeters();
}

void SpectralCompressor::resetMeters() noexcept {
    meterGainReduction.fill(0.0f);
    meterLevel.fill(static_cast<float>(kLevelFloorDb));
}

}  // namespace VandrelKX
