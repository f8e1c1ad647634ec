// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the level of each sidechain sample in dB for one channel; the style picks how much of it
// is the rectified sample and how much a running RMS. Audio-thread safe, never allocates.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/gain-computer.h"
#include "dsp/vector-lanes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace VandrelKX {

// Levels are floored at -120 dB, an amplitude of 1e-6: the one floor of every level the engine,
// its modes and the meters report.
constexpr double kLevelFloorDb = -120.0;
constexpr double kLevelFloorAmplitude = 1e-6;

// 20 / ln 10: the natural logarithm is cheaper than log10 and this runs for every sample.
constexpr double kNeperToDb = 8.685889638065035;

inline double levelToDb(double level) noexcept {
    return level > kLevelFloorAmplitude ? kNeperToDb * fastLog(level) : kLevelFloorDb;
}

// The largest linear detector level for which the static curve certainly gives no reduction, so
// that levels at or below it need no logarithm: the start of the knee, less a margin far above the
// rounding of the dB conversion. Infinite when the curve never reduces (ratio 1 or below, range 0
// or below, or either not a number). Levels are floored at kLevelFloorDb, and the curve gives none
// at the knee's start itself, so a knee starting at the floor can still skip; one starting below it
// (or a NaN threshold or knee) reduces levels that read as the floor: -1, never skip.
inline double levelWithoutReduction(const GainComputerParams& p) noexcept {
    if (!(p.ratio > 1.0) || !(p.range > 0.0)) return std::numeric_limits<double>::infinity();
    const double kneeStartDb = p.threshold - std::max(p.knee, 0.0) / 2.0;
    if (!(kneeStartDb >= kLevelFloorDb)) return -1.0;
    return dbToGain(kneeStartDb) * (1.0 - 1e-9);
}

// The static gain reduction of a linear detector level, with the bound levelWithoutReduction gave
// for the curve: levels at or below it cost no logarithm.
inline double gainReductionForLevel(double linearLevel, double noReductionBelow, const GainCurve& curve) noexcept {
    if (linearLevel <= noReductionBelow) return 0.0;
    return curveGainReduction(levelToDb(linearLevel), curve);
}

struct DetectorMode {
    double peakWeight;
    double windowMs;
};

inline DetectorMode detectorModeFor(int style) noexcept {
    switch (style) {
    case kStyleClassic: return {0.5, 10.0};
    case kStyleOpto: return {0.25, 25.0};
    default: return {1.0, 10.0};
    }
}

class LevelDetector;

// The detector's rule over a lane type of vector-lanes.h, one detector per lane (all in one style):
// LevelDetector runs it on one lane, the engine's block form on both channels, the Multiband bands
// on several bands at once. A sample is measured in three parts, so that a block form may run the
// mean square's recursion where it waits least; the coefficients and the running mean squares are
// kept apart, so that a block form holds the latter in registers.
template <class V>
struct DetectorCoefficients {
    V msCoefficient{};
    V peakWeight{};
    V rmsWeight{};
    // Part of the level is the RMS ("Classic" and "Opto").
    bool rms = false;
};

// |sample|, with a NaN or an infinity as silence.
template <class V>
[[gnu::always_inline]] inline V detectorInput(V sample) noexcept {
    const V x = lanesAbsolute(sample);
    return lanesKeep<V>(x <= DBL_MAX, x);
}

// The running mean square takes the square of a rectified sample.
template <class V>
[[gnu::always_inline]] inline void accumulateMeanSquare(const DetectorCoefficients<V>& c, V& meanSquare,
                                                        V square) noexcept {
    meanSquare = lanesFlushNonNegative(square + (meanSquare - square) * c.msCoefficient);
}

// The linear level of a rectified sample once the mean square has taken it, for a style known where
// the block is compiled. sqrt 2 scales the RMS of a steady sine to its peak, so both terms read
// alike.
template <bool kRms, class V>
[[gnu::always_inline]] inline V detectorLevel(const DetectorCoefficients<V>& c, V meanSquare, V x) noexcept {
    if constexpr (kRms) return c.peakWeight * x + c.rmsWeight * lanesSqrt(meanSquare) * 1.4142135623730951;
    else return x;
}

// All three in order: the linear level of a sample.
template <class V>
[[gnu::always_inline]] inline V measureLevel(const DetectorCoefficients<V>& c, V& meanSquare, V sample) noexcept {
    const V x = detectorInput(sample);
    accumulateMeanSquare(c, meanSquare, x * x);
    return c.rms ? detectorLevel<true>(c, meanSquare, x) : x;
}

// The detectors' coefficients and mean squares side by side, lane i from detectors[i], and the mean
// squares back into them.
template <class V>
struct DetectorLanes {
    DetectorCoefficients<V> coefficients;
    V meanSquare{};

    // The last two parts of measureLevel on the lanes' mean squares, for a block form that runs
    // them apart (detectorInput is the first).
    [[gnu::always_inline]] void accumulate(V square) noexcept { accumulateMeanSquare(coefficients, meanSquare, square); }
    template <bool kRms>
    [[gnu::always_inline]] V level(V x) const noexcept {
        return detectorLevel<kRms>(coefficients, meanSquare, x);
    }

    [[gnu::always_inline]] static DetectorLanes gather(const LevelDetector* const* detectors) noexcept;
    [[gnu::always_inline]] static void scatter(V meanSquare, LevelDetector* const* detectors) noexcept;
};

class LevelDetector {
public:
    LevelDetector() noexcept { updateCoefficients(); }

    void prepare(double rate) noexcept;
    void setStyle(int newStyle) noexcept;
    void updateCoefficients() noexcept;
    void reset() noexcept { meanSquareState = 0.0; }

    // The linear level the dB result is taken from; levelToDb of it is what process returns. The
    // engine keeps peaks in this form because the dB mapping preserves order.
    double measure(double sample) noexcept { return measureLevel(coefficients, meanSquareState, sample); }
    double process(double sample) noexcept { return levelToDb(measure(sample)); }

    double sampleRate() const noexcept { return rate; }
    int style() const noexcept { return detectorStyle; }
    double meanSquare() const noexcept { return meanSquareState; }
    double meanSquareCoefficient() const noexcept { return coefficients.msCoefficient; }
    bool hasRmsPart() const noexcept { return coefficients.rms; }

private:
    template <class V>
    friend struct DetectorLanes;

    double rate = 48000.0;
    int detectorStyle = kStyleClean;
    DetectorCoefficients<double> coefficients{0.0, 1.0, 0.0, false};
    double meanSquareState = 0.0;
};

template <class V>
inline DetectorLanes<V> DetectorLanes<V>::gather(const LevelDetector* const* detectors) noexcept {
    if constexpr (kOneLane<V>) {
        return DetectorLanes{detectors[0]->coefficients, detectors[0]->meanSquareState};
    } else {
        const DetectorCoefficients<double>& first = detectors[0]->coefficients;
        DetectorLanes lanes{{V{}, lanesBroadcast<V>(first.peakWeight), lanesBroadcast<V>(first.rmsWeight), first.rms},
                            V{}};
        for (int i = 0; i < kLaneCount<V>; ++i) {
            lanes.coefficients.msCoefficient[i] = detectors[i]->coefficients.msCoefficient;
            lanes.meanSquare[i] = detectors[i]->meanSquareState;
        }
        return lanes;
    }
}

template <class V>
inline void DetectorLanes<V>::scatter(V meanSquare, LevelDetector* const* detectors) noexcept {
    if constexpr (kOneLane<V>) {
        detectors[0]->meanSquareState = meanSquare;
    } else {
        for (int i = 0; i < kLaneCount<V>; ++i) detectors[i]->meanSquareState = meanSquare[i];
    }
}

}  // namespace VandrelKX
