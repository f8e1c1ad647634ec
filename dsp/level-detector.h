// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the level of each sidechain sample in dB for one channel; the style picks how much of it
// is the rectified sample and how much a running RMS. Audio-thread safe, never allocates.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/gain-computer.h"

#include <algorithm>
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

class LevelDetector {
public:
    LevelDetector() noexcept { updateCoefficients(); }

    void prepare(double rate) noexcept;
    void setStyle(int newStyle) noexcept;
    void updateCoefficients() noexcept;
    void reset() noexcept { meanSquare = 0.0; }

    // The linear level the dB result is taken from; levelToDb of it is what process returns. The
    // engine keeps peaks in this form because the dB mapping preserves order.
    double measure(double sample) noexcept {
        double x = std::fabs(sample);
        if (!std::isfinite(x)) x = 0.0;
        const double x2 = x * x;
        meanSquare = flushNonNegative(x2 + (meanSquare - x2) * msCoefficient);
        if (peakWeight < 1.0) {
            // sqrt 2 scales the RMS of a steady sine to its peak, so both terms read alike.
            return peakWeight * x + (1.0 - peakWeight) * std::sqrt(meanSquare) * 1.4142135623730951;
        }
        return x;
    }

    double process(double sample) noexcept { return levelToDb(measure(sample)); }

    double sampleRate = 48000.0;
    int style = kStyleClean;
    double peakWeight = 1.0;
    double msCoefficient = 0.0;
    double meanSquare = 0.0;
};

}  // namespace VandrelKX
