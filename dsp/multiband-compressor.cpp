// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/multiband-compressor.h"

#include "dsp/vector-lanes.h"
#include "dsp/lane-widths.h"
#include "dsp/stage-latencies.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace VandrelKX {

namespace {

// The crossovers glide geometrically towards their targets with a 20 ms time constant (1 / 20 ms
// = 50 per second), one step of 32 samples' worth at a time: the bands' filters are redesigned
// every 32 samples, not every sample. A crossover within 1e-4 of its target (relative) lands on it.
constexpr double kCrossoverGlidePerSecond = 50.0;
// At 48 kHz a step falls about every 0.67 ms. prepare derives the size of a step from this count,
// so the glide still takes 20 ms if the count changes.
constexpr int kCrossoverGlideInterval = 32;
constexpr double kCrossoverGlideSnap = 1e-4;

}  // namespace

// Until setParameters runs, the bands have ratio 1, for which levelWithoutReduction gives
// infinity: gainReductionForLevel then returns 0 for a finite level without taking a logarithm.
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
        gainSmoother[b].setCoefficient(smoothing);
        activeSmoother[b].setCoefficient(smoothing);
        soloSmoother[b].setCoefficient(smoothing);
    }
    crossoverGlide = 1.0 - std::exp(-kCrossoverGlidePerSecond * kCrossoverGlideInterval / sampleRate);
    fadeLength = modeFadeSamples(sampleRate);
    prepared = firCrossover.isPrepared();
    setBandLayout(bandCount, phase);
}

// Puts a band count and phase into use at once: crossovers jump to their targets instead of
// gliding, and reset clears the signal state, so a running sound is cut. Counts outside 2 to
// kMaxBands are clamped. setParameters only records its count and phase; bandCount and phase
// themselves change here.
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
    // Has to follow updateSoloTargets, because reset snaps the solo smoothers to their targets.
    reset();
}

// Only a solo on a band in use mutes the others. With three bands and solo on band 1 the targets
// are 0, 1, 0; a solo left on band 4 is ignored and the three bands stay at 1.
void MultibandCompressor::updateSoloTargets() noexcept {
    bool anySolo = false;
    for (int b = 0; b < bandCount; ++b) anySolo = anySolo || lastSettings.bands[b].solo;
    for (int b = 0; b < kMaxBands; ++b) soloSmoother[b].setTarget(!anySolo || lastSettings.bands[b].solo ? 1.0 : 0.0);
}

void MultibandCompressor::setParameters(int settingsBandCount, int settingsPhase,
                                        const std::array<BandSettings, kMaxBands>& bands, int newStyle, double knee,
                                        bool stereoLink) noexcept {
    leaveLanes();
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
            gainSmoother[b].jumpToTarget();
            activeSmoother[b].jumpToTarget();
            soloSmoother[b].jumpToTarget();
        }
    } else if (phase == kMultibandLinear && prepared) {
        firCrossover.configure(bandCount, targetCrossover.data());
    }
    linked = stereoLink;
    style = newStyle;
    configured = true;
}

// The main network comes first because the sidechain network copies its design from it. The FIR
// crossover is designed for the targets, not the gliding values, so glide steps pass false and
// leave it alone.
void MultibandCompressor::redesignCrossovers(bool withFir) noexcept {
    mainNetwork.design(bandCount, currentCrossover.data());
    sidechainNetwork.designLike(mainNetwork);
    if (withFir && prepared) firCrossover.configure(bandCount, targetCrossover.data());
}

// Takes one glide step for each crossover that is off its target, and redesigns the networks only
// if one moved, so that settled crossovers cost a few comparisons.
void MultibandCompressor::glideCrossovers() noexcept {
    bool moved = false;
    for (int i = 0; i < kCrossovers; ++i) {
        const double c = currentCrossover[i];
        const double t = targetCrossover[i];
        if (c == t) continue;
        moved = true;
        // The logarithm needs positive frequencies; with a zero, negative or NaN value on either
        // side the crossover jumps to its target.
        if (!(c > 0.0 && t > 0.0)) {
            currentCrossover[i] = t;
            continue;
        }
        // Interpolates the logarithms, so a step is the same ratio at low and high frequencies.
        // From 200 to 2000 Hz with a share of 0.033, the first step lands near 216 Hz.
        const double v = std::exp(std::log(c) + (std::log(t) - std::log(c)) * crossoverGlide);
        // Without the snap the value would creep towards the target and keep causing redesigns.
        // For a target of 2000 Hz it lands once it is less than 0.2 Hz away.
        currentCrossover[i] = std::fabs(v / t - 1.0) >= kCrossoverGlideSnap ? v : t;
    }
    if (moved) redesignCrossovers(false);
}

// meterLevel is in dB and starts at the floor, but meterPeakLevel is linear and starts at 0, so
// the first level above zero counts as a record. The two must be reset together, or an old peak
// would keep new levels off the meter.
void MultibandCompressor::resetMeters() noexcept {
    meterGainReduction.fill(0.0f);
    meterLevel.fill(static_cast<float>(kLevelFloorDb));
    meterPeakLevel.fill(0.0);
}

void MultibandCompressor::reset() noexcept {
    // Everything the lanes hold starts again from the objects.
    lanesHoldState = false;
    mainNetwork.reset();
    sidechainNetwork.reset();
    minimumPhaseStates.reset();
    linearSidechainStates.reset();
    if (prepared) firCrossover.reset();
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(dryDelay[ch].begin(), dryDelay[ch].end(), 0.0);
        std::fill(sidechainDelay[ch].begin(), sidechainDelay[ch].end(), 0.0);
    }
    delayPosition = 0;
    // Bands past the count stay at zero: the lanes compute on them (and drop the results).
    for (int b = 0; b < kCrossoverMaxBands; ++b) {
        for (int ch = 0; ch < 2; ++ch) mainBands[b][ch] = sidechainBands[b][ch] = 0.0;
    }
    std::memset(blockMainBands, 0, sizeof blockMainBands);
    std::memset(blockSidechainBands, 0, sizeof blockSidechainBands);
    for (int b = 0; b < kMaxBands; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            detectors[b][ch].reset();
            envelopes[b][ch].reset();
        }
        gainSmoother[b].jumpToTarget();
        activeSmoother[b].jumpToTarget();
        soloSmoother[b].jumpToTarget();
    }
    resetMeters();
    glideCountdown = 0;
    fadeCount = 0;
}

// The band kernel: the bands side by side in the lanes of V (one lane is the form the wider ones are
// held to), lane i of a vector being band g + i, and the two channels (left and right, or mid and
// side) separate vectors. Every width does the same arithmetic lane by lane, so the results are the
// same bits. A group of bands runs over all frames of a stretch with its state in locals, then the
// next group; the band sums are taken per frame in band order.
struct BandLaneKernel {
    using EnvelopeInputs = MultibandCompressor::EnvelopeInputs;

    // A new loudest level of a band: the meter takes it at once.
    [[gnu::noinline]] static void takeLevelRecord(MultibandCompressor& mb, int band, double louder) noexcept {
        // Converting to dB takes a logarithm, which is spent only on a new linear peak; the
        // comparison that leads here needs none.
        mb.meterPeakLevel[band] = louder;
        mb.meterLevel[band] = std::max(mb.meterLevel[band], static_cast<float>(levelToDb(louder)));
    }

    // Bands from `first` up to `end`, n at a time, over `frames` frames of the splitters' outputs.
    // Writes the band sums to wetLeft and wetRight and the envelopes' inputs to envelopeIn.
    template <class V>
    [[gnu::always_inline]] static void run(MultibandCompressor& mb, int first, int end,
                                           const MultibandCompressor::BandFrame* mainBands,
                                           const MultibandCompressor::BandFrame* sidechainBands, int frames,
                                           double* wetLeft, double* wetRight, EnvelopeInputs* envelopeIn) noexcept {
        using M = LaneMask<V>;
        constexpr int n = kLaneCount<V>;
        MultibandCompressor::BandLanes& s = mb.lanes;
        const int bandCount = mb.bandCount;
        for (int g = first; g < end; g += n) {
            const auto at = [g](const auto& row) VKX_INLINE_LAMBDA {
                V v;
                std::memcpy(&v, &row[g], sizeof v);
                return v;
            };
            const auto maskAt = [g](const long long* row) VKX_INLINE_LAMBDA { return lanesMaskLoad<V>(row + g); };
            const auto put = [g](auto& row, V v) VKX_INLINE_LAMBDA { std::memcpy(&row[g], &v, sizeof v); };

            // The bands' channels as the splitters left them, pair by pair, taken apart in
            // registers (scalar copies read back as one vector would wait on every copy).
            const auto channelsOf = [g](const double(*bands)[2], V& left, V& right) VKX_INLINE_LAMBDA {
                constexpr int lanes = kLaneCount<V>;
                if constexpr (kOneLane<V>) {
                    left = bands[g][0];
                    right = bands[g][1];
                } else if constexpr (lanes == 2) {
                    Lanes2 pair[lanes];
                    for (int i = 0; i < lanes; ++i) std::memcpy(&pair[i], bands[g + i], sizeof pair[i]);
                    left = __builtin_shufflevector(pair[0], pair[1], 0, 2);
                    right = __builtin_shufflevector(pair[0], pair[1], 1, 3);
                } else {
                    Lanes2 pair[lanes];
                    for (int i = 0; i < lanes; ++i) std::memcpy(&pair[i], bands[g + i], sizeof pair[i]);
                    const Lanes4 low = __builtin_shufflevector(pair[0], pair[1], 0, 1, 2, 3);
                    const Lanes4 high = __builtin_shufflevector(pair[2], pair[3], 0, 1, 2, 3);
                    left = __builtin_shufflevector(low, high, 0, 2, 4, 6);
                    right = __builtin_shufflevector(low, high, 1, 3, 5, 7);
                }
            };
            const M stereo = maskAt(s.stereo);
            const M noReductionA = maskAt(s.noReductionA);
            const M noReductionB = maskAt(s.noReductionB);
            const M linked = maskAt(s.linkedStereo);
            const bool allLinked = lanesAll<V>(linked);
            const V floor = at(s.reductionFloor);
            const CurveLanes<V> curve = CurveLanes<V>::of(at(s.threshold), at(s.slope), at(s.knee), at(s.halfKnee),
                                                          at(s.negativeKnee), at(s.kneeCurvature), at(s.range));
            const V range = at(s.range);
            const V smootherCoefficient[3]{at(s.smootherCoefficient[0]), at(s.smootherCoefficient[1]),
                                           at(s.smootherCoefficient[2])};
            const V smootherTarget[3]{at(s.smootherTarget[0]), at(s.smootherTarget[1]), at(s.smootherTarget[2])};
            DetectorCoefficients<V> detector[2];
            V meanSquare[2];
            EnvelopeCoefficients<V> envelopeCoefficients[2];
            EnvelopeState<V> envelope[2];
            for (int ch = 0; ch < 2; ++ch) {
                detector[ch] = DetectorCoefficients<V>{at(s.msCoefficient[ch]), lanesBroadcast<V>(s.peakWeight),
                                                       lanesBroadcast<V>(s.rmsWeight), s.rms};
                meanSquare[ch] = at(s.meanSquare[ch]);
                // The one release of the style serves whichever the style takes.
                const V release = at(s.release[ch]);
                const V blend = at(s.classicBlend[ch]);
                envelopeCoefficients[ch] = EnvelopeCoefficients<V>{
                    at(s.attack[ch]), release,           release, at(s.slowRelease[ch]), blend, 1.0 - blend,
                    at(s.optoRise[ch]), at(s.optoFall[ch]), release};
                envelope[ch] = EnvelopeState<V>{at(s.env1[ch]), at(s.env2[ch]), at(s.envelopeOut[ch])};
            }
            V smootherCurrent[3]{at(s.smootherCurrent[0]), at(s.smootherCurrent[1]), at(s.smootherCurrent[2])};
            // The meters' levels so far; lanes past the bands in use never take a record.
            const int inGroup = std::min(n, bandCount - g);
            V peak{};
            for (int i = 0; i < n; ++i)
                setLane(peak, i, i < inGroup ? mb.meterPeakLevel[g + i] : std::numeric_limits<double>::infinity());
            V largestShown = lanesBroadcast<V>(-std::numeric_limits<double>::infinity());

            // The detectors and curves first, over all frames: they take nothing from the envelopes,
            // and the shorter loops let the frames overlap. The envelopes' inputs wait in envelopeIn.
            for (int frame = 0; frame < frames; ++frame) {
                V p, q;
                channelsOf(sidechainBands[frame], p, q);

                const V linearA = measureLevel(detector[0], meanSquare[0], lanesSelect<V>(stereo, p, (p + q) * 0.5));
                const V linearB = measureLevel(detector[1], meanSquare[1], lanesSelect<V>(stereo, q, (p - q) * 0.5));
                const V louder = lanesMax(linearA, linearB);

                // gainReductionForLevel
                const auto reductionOf = [&](V level) VKX_INLINE_LAMBDA {
                    const M needed = lanesNot<V>(level <= floor);
                    if (!lanesAny<V>(needed)) return V{};
                    const M audible = level > kLevelFloorAmplitude;
                    const V logOf = lanesLog(lanesSelect<V>(needed & audible, level, lanesBroadcast<V>(1.0)));
                    const V db = lanesSelect<V>(audible, kNeperToDb * logOf, lanesBroadcast<V>(kLevelFloorDb));
                    return lanesKeep<V>(needed, curveGainReduction(db, curve));
                };
                const V gA =
                    lanesKeep<V>(lanesNot<V>(noReductionA), reductionOf(lanesSelect<V>(linked, louder, linearA)));
                const V gB = allLinked ? gA
                                       : lanesKeep<V>(lanesNot<V>(noReductionB),
                                                      reductionOf(lanesSelect<V>(linked, louder, linearB)));
                const V xA = lanesKeep<V>(gA > 0.0, gA);
                const V xB = lanesKeep<V>(gB > 0.0, gB);
                std::memcpy(&envelopeIn[frame][0][g], &xA, sizeof xA);
                std::memcpy(&envelopeIn[frame][1][g], &xB, sizeof xB);

                // The meters' levels: a new loudest level is taken at once, frame by frame.
                const M record = louder > peak;
                if (lanesAny<V>(record)) [[unlikely]] {
                    for (int i = 0; i < inGroup; ++i) {
                        if (laneOf(louder, i) > laneOf(peak, i)) {
                            setLane(peak, i, laneOf(louder, i));
                            takeLevelRecord(mb, g + i, laneOf(louder, i));
                        }
                    }
                }
            }

            for (int frame = 0; frame < frames; ++frame) {
                V l, r;
                channelsOf(mainBands[frame], l, r);

                // StyleEnvelope::process and limitToRange
                const auto smoothed = [&](int ch) VKX_INLINE_LAMBDA {
                    V x;
                    std::memcpy(&x, &envelopeIn[frame][ch][g], sizeof x);
                    // A history delay of 0 reads back what was just written; a longer one runs a
                    // frame at a time, from the values processBands read back.
                    const V delayed = s.punchDelay > 0 ? at(s.delayedIn[ch]) : x;
                    return limitToRange(styleStep(s.style, envelopeCoefficients[ch], envelope[ch], x, delayed), range);
                };
                const V rA = smoothed(0);
                const V rB = smoothed(1);

                // Smoother::next
                const auto next = [&](int k) VKX_INLINE_LAMBDA {
                    smootherCurrent[k] = smootherStep(smootherCurrent[k], smootherTarget[k], smootherCoefficient[k]);
                    return smootherCurrent[k];
                };
                const V u = next(0);
                const V active = next(1);
                const V solo = next(2);

                // gainReductionToGain
                const auto gainOf = [](V reduction) VKX_INLINE_LAMBDA {
                    const M unity = reduction == 0.0;
                    if (lanesAll<V>(unity)) return lanesBroadcast<V>(1.0);
                    const V e = lanesExp(lanesKeep<V>(lanesNot<V>(unity), -reduction * kDbToNeper));
                    return lanesSelect<V>(unity, lanesBroadcast<V>(1.0), e);
                };
                const V kA = 1.0 + active * (gainOf(rA) * u - 1.0);
                const V kB = lanesAll<V>(rB == rA) ? kA : 1.0 + active * (gainOf(rB) * u - 1.0);

                const V mid = kA * (l + r) * 0.5;
                const V side = kB * (l - r) * 0.5;
                const V outLeft = solo * lanesSelect<V>(stereo, kA * l, mid + side);
                const V outRight = solo * lanesSelect<V>(stereo, kB * r, mid - side);
                // The sums start from +0 and take the bands in order, as the reference's do.
                double sumLeft = g == 0 ? 0.0 : wetLeft[frame];
                double sumRight = g == 0 ? 0.0 : wetRight[frame];
                for (int i = 0; i < inGroup; ++i) {
                    sumLeft += laneOf(outLeft, i);
                    sumRight += laneOf(outRight, i);
                }
                wetLeft[frame] = sumLeft;
                wetRight[frame] = sumRight;

                // The reduction meters keep the largest value, which a running maximum gives as
                // well (NaN is never taken by either).
                const V shown = lanesMax(lanesKeep<V>(lanesNot<V>(noReductionA), rA),
                                         lanesKeep<V>(lanesNot<V>(noReductionB), rB));
                largestShown = lanesMax(largestShown, lanesKeep<V>(active > 0.0, shown));
            }

            for (int ch = 0; ch < 2; ++ch) {
                put(s.meanSquare[ch], meanSquare[ch]);
                put(s.env1[ch], envelope[ch].env1);
                put(s.env2[ch], envelope[ch].env2);
                put(s.envelopeOut[ch], envelope[ch].output);
            }
            for (int k = 0; k < 3; ++k) put(s.smootherCurrent[k], smootherCurrent[k]);
            for (int i = 0; i < inGroup; ++i) {
                mb.meterGainReduction[g + i] =
                    std::max(mb.meterGainReduction[g + i], static_cast<float>(laneOf(largestShown, i)));
            }
        }
    }

    static void runOneLane(MultibandCompressor& mb, const MultibandCompressor::BandFrame* main,
                           const MultibandCompressor::BandFrame* sidechain, int frames, double* wetLeft,
                           double* wetRight, EnvelopeInputs* envelopeIn) noexcept {
        run<double>(mb, 0, mb.activeBandCount(), main, sidechain, frames, wetLeft, wetRight, envelopeIn);
    }

    static void runSse2(MultibandCompressor& mb, const MultibandCompressor::BandFrame* main,
                        const MultibandCompressor::BandFrame* sidechain, int frames, double* wetLeft, double* wetRight,
                        EnvelopeInputs* envelopeIn) noexcept {
        run<Lanes2>(mb, 0, mb.activeBandCount(), main, sidechain, frames, wetLeft, wetRight, envelopeIn);
    }

#ifdef VKX_FOUR_LANES
    __attribute__((target("avx"))) static void runAvx(MultibandCompressor& mb,
                                                      const MultibandCompressor::BandFrame* main,
                                                      const MultibandCompressor::BandFrame* sidechain, int frames,
                                                      double* wetLeft, double* wetRight,
                                                      EnvelopeInputs* envelopeIn) noexcept {
        // Four bands per step, but a last pair (of six bands, or the fifth band) on two lanes: half a
        // step of four would compute as much for nothing.
        const int bands = mb.activeBandCount();
        const int quads = bands % 4 == 3 ? bands + 1 : bands / 4 * 4;
        run<Lanes4>(mb, 0, quads, main, sidechain, frames, wetLeft, wetRight, envelopeIn);
        run<Lanes2>(mb, quads, bands, main, sidechain, frames, wetLeft, wetRight, envelopeIn);
    }
#endif
};

void MultibandCompressor::gatherLanes() noexcept {
    // Every band takes the broadband style and the one rate, and both channels of a band step
    // together, so what the lanes share is the first band's.
    const StyleEnvelope& first = envelopes[0][0];
    const LevelDetector& firstDetector = detectors[0][0];
    BandLanes& s = lanes;
    const DetectorLanes<double> shared = DetectorLanes<double>::gather(std::array{&firstDetector}.data());
    s.style = first.style();
    s.punchDelay = first.punchDelay();
    s.peakWeight = shared.coefficients.peakWeight;
    s.rmsWeight = shared.coefficients.rmsWeight;
    s.rms = shared.coefficients.rms;
    for (int b = 0; b < kLaneSlots; ++b) {
        // Slots from bandCount on compute on zeros, with a curve that never reduces.
        const bool inUse = b < bandCount;
        for (int ch = 0; ch < 2; ++ch) {
            const DetectorLanes<double> d =
                inUse ? DetectorLanes<double>::gather(std::array<const LevelDetector*, 1>{&detectors[b][ch]}.data())
                      : DetectorLanes<double>{};
            const EnvelopeLanes<double> lanes = inUse ? EnvelopeLanes<double>::gather(
                                                            std::array<StyleEnvelope*, 1>{&envelopes[b][ch]}.data())
                                                      : EnvelopeLanes<double>{};
            const EnvelopeCoefficients<double>& e = lanes.coefficients;
            s.meanSquare[ch][b] = d.meanSquare;
            s.msCoefficient[ch][b] = d.coefficients.msCoefficient;
            s.env1[ch][b] = lanes.state.env1;
            s.env2[ch][b] = lanes.state.env2;
            s.envelopeOut[ch][b] = lanes.state.output;
            s.attack[ch][b] = e.attack;
            s.release[ch][b] = first.style() == kStyleClassic ? e.classicFastRelease
                               : first.style() == kStylePunch ? e.punchRelease
                                                              : e.release;
            s.slowRelease[ch][b] = e.classicSlowRelease;
            s.optoRise[ch][b] = e.optoRise;
            s.optoFall[ch][b] = e.optoFall;
            s.classicBlend[ch][b] = e.classicBlend;
        }
        const GainCurve curve = inUse ? gainCurve[b] : GainCurve{0.0, 0.0, 0.0, 0.0, 0.0};
        s.threshold[b] = curve.threshold;
        s.slope[b] = curve.slope;
        s.knee[b] = curve.knee;
        s.halfKnee[b] = curve.knee / 2.0;
        s.negativeKnee[b] = -curve.knee;
        s.kneeCurvature[b] = curve.kneeCurvature;
        s.range[b] = curve.range;
        s.reductionFloor[b] = inUse ? reductionFloor[b] : std::numeric_limits<double>::infinity();
        const int mode = lastSettings.bands[std::min(b, bandCount - 1)].mode;
        const bool stereo = mode != kBandMidSide && mode != kBandMid && mode != kBandSide;
        s.stereo[b] = stereo ? -1 : 0;
        s.linkedStereo[b] = stereo && linked ? -1 : 0;
        s.noReductionA[b] = mode == kBandSide ? -1 : 0;
        s.noReductionB[b] = mode == kBandMid ? -1 : 0;
        const Smoother* smoothers[3]{&gainSmoother[0], &activeSmoother[0], &soloSmoother[0]};
        for (int k = 0; k < 3; ++k) {
            const Smoother sm = inUse ? smoothers[k][b] : Smoother{0.0, 0.0, 0.0};
            s.smootherCoefficient[k][b] = sm.coefficient();
            s.smootherCurrent[k][b] = sm.value();
            s.smootherTarget[k][b] = sm.target();
        }
        s.writeIndex[b] = inUse ? envelopes[b][0].historyPosition() : 0;
    }
}

void MultibandCompressor::scatterLanes() noexcept {
    const BandLanes& s = lanes;
    for (int b = 0; b < bandCount; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            DetectorLanes<double>::scatter(s.meanSquare[ch][b], std::array{&detectors[b][ch]}.data());
            EnvelopeHistory<double> position;
            position.writeIndex = s.writeIndex[b];
            EnvelopeLanes<double>::scatter(EnvelopeState<double>{s.env1[ch][b], s.env2[ch][b], s.envelopeOut[ch][b]},
                                           position, std::array{&envelopes[b][ch]}.data());
        }
        gainSmoother[b].resumeAt(s.smootherCurrent[0][b]);
        activeSmoother[b].resumeAt(s.smootherCurrent[1][b]);
        soloSmoother[b].resumeAt(s.smootherCurrent[2][b]);
    }
}

void MultibandCompressor::processBands(const BandFrame* main, const BandFrame* sidechain, int frames, double* wetLeft,
                                       double* wetRight) noexcept {
    BandLanes& s = lanes;
    if (s.style == kStylePunch && s.punchDelay > 0) {
        for (int b = 0; b < bandCount; ++b) {
            const int at = (s.writeIndex[b] - s.punchDelay) & StyleEnvelope::kHistoryMask;
            s.delayedIn[0][b] = envelopes[b][0].historyData()[at];
            s.delayedIn[1][b] = envelopes[b][1].historyData()[at];
        }
    }
    // Two bands take less time one after the other than side by side.
    if (bandCount <= 2 || !lanesMayRun(2))
        BandLaneKernel::runOneLane(*this, main, sidechain, frames, wetLeft, wetRight, envelopeInputs);
#ifdef VKX_FOUR_LANES
    else if (lanesMayRun(4))
        BandLaneKernel::runAvx(*this, main, sidechain, frames, wetLeft, wetRight, envelopeInputs);
#endif
    else
        BandLaneKernel::runSse2(*this, main, sidechain, frames, wetLeft, wetRight, envelopeInputs);
    // The histories in frame order, so that a stretch longer than a history leaves its last values.
    for (int b = 0; b < bandCount; ++b) {
        int w = s.writeIndex[b];
        for (int frame = 0; frame < frames; ++frame) {
            envelopes[b][0].historyData()[w] = envelopeInputs[frame][0][b];
            envelopes[b][1].historyData()[w] = envelopeInputs[frame][1][b];
            w = (w + 1) & StyleEnvelope::kHistoryMask;
        }
        s.writeIndex[b] = w;
    }
}

// Takes one frame through everything ahead of the bands: the crossover glide, in linear phase the
// fade-in and the delays, then the split of main signal and sidechain. The dry and sidechain
// references are changed in place, so in linear phase the caller gets them back delayed.
void MultibandCompressor::prepareSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight,
                                        double& sidechainLeft, double& sidechainRight, BandFrame& main,
                                        BandFrame& sidechain) noexcept {
    if (glideCountdown <= 0) {
        // This frame is the first of the 32, so 31 remain: after a step on frame 0 the next one
        // falls on frame 32.
        glideCountdown = kCrossoverGlideInterval - 1;
        glideCrossovers();
    } else {
        --glideCountdown;
    }

    const bool linear = phase == kMultibandLinear;
    if (linear) {
        // After a reset the delay lines and the convolution are empty, and audio starting at full
        // level would click. The three signals ramp up together, from 1 / fadeLength to exactly 1,
        // so their balance holds during the fade.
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
        // Each swap takes out the oldest sample and leaves the new one in its slot, which comes
        // round again after as many frames as the line is long. A line of 4 thus delays by exactly
        // 4. An empty line has no slot to use and is skipped.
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
    // In linear phase only the main signal needs the FIR crossover; the sidechain keeps the
    // cheaper network, with states of its own. Otherwise both signals go through the main network
    // together.
    if (linear) {
        sidechainNetwork.splitLanes(linearSidechainStates, sidechainIn, sidechain);
        firCrossover.split(wetIn, main);
    } else {
        mainNetwork.splitPair(minimumPhaseStates, wetIn, main, sidechainIn, sidechain);
    }
}

// The same path as processBlock with a stretch of one frame, so calls of either kind can
// alternate: filters, smoothers and lanes carry on from one to the other.
void MultibandCompressor::processSample(double& wetLeft, double& wetRight, double& dryLeft, double& dryRight,
                                        double& sidechainLeft, double& sidechainRight) noexcept {
    prepareSample(wetLeft, wetRight, dryLeft, dryRight, sidechainLeft, sidechainRight, mainBands, sidechainBands);
    runBands(&mainBands, &sidechainBands, 1, &wetLeft, &wetRight);
}

void MultibandCompressor::processBlock(double* wetLeft, double* wetRight, double* dryLeft, double* dryRight,
                                       double* sidechainLeft, double* sidechainRight, int numFrames) noexcept {
    // The splitters take nothing from the bands and the bands nothing from the splitters but their
    // output, so a stretch of frames can go through one and then the other. The bands then read
    // what was written many frames before instead of waiting on the splitters' latest stores.
    for (int first = 0; first < numFrames; first += kBlockRun) {
        // The last stretch takes what is left: 100 frames in runs of 32 make 32, 32, 32 and 4. The
        // glide counts single frames in prepareSample, so where the stretches end does not affect
        // it.
        const int n = std::min(kBlockRun, numFrames - first);
        for (int i = first; i < first + n; ++i) {
            prepareSample(wetLeft[i], wetRight[i], dryLeft[i], dryRight[i], sidechainLeft[i], sidechainRight[i],
                          blockMainBands[i - first], blockSidechainBands[i - first]);
        }
        runBands(blockMainBands, blockSidechainBands, n, wetLeft + first, wetRight + first);
    }
}

void MultibandCompressor::runBands(const BandFrame* main, const BandFrame* sidechain, int frames, double* wetLeft,
                                   double* wetRight) noexcept {
    if (!lanesHoldState) {
        gatherLanes();
        lanesHoldState = true;
    }
    if (lanes.style == kStylePunch && lanes.punchDelay > 0) {
        // "Punch" reads back what its histories took a few frames before: a frame at a time.
        for (int i = 0; i < frames; ++i) processBands(main + i, sidechain + i, 1, wetLeft + i, wetRight + i);
    } else {
        processBands(main, sidechain, frames, wetLeft, wetRight);
    }
}

}  // namespace VandrelKX
