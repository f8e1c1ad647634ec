// SPDX-License-Identifier: GPL-3.0-or-later
// The static curve of a compressor: level in dB to gain reduction in dB through threshold, ratio,
// soft knee and range. Pure functions, audio-thread safe.
#pragma once

#include "dsp/vector-lanes.h"

#include <algorithm>

namespace VandrelKX {

struct GainComputerParams {
    double threshold = -18.0;  // dB
    double ratio = 4.0;        // n:1
    double knee = 6.0;         // dB, total width
    double range = 40.0;       // dB; 0 switches the gain reduction off
};

// The parts of the curve that do not depend on the level, worked out once per settings change
// instead of once per sample (the slope and the knee's curvature each cost a division).
struct GainCurve {
    double threshold = -18.0;
    double slope = 0.75;
    double knee = 6.0;  // not negative
    double range = 40.0;
    double kneeCurvature = 0.0625;  // slope / (2 knee)
};

inline GainCurve makeGainCurve(const GainComputerParams& p) noexcept {
    const double slope = 1.0 - 1.0 / std::max(p.ratio, 1.0);
    const double knee = std::max(p.knee, 0.0);
    return GainCurve{p.threshold, slope, knee, p.range, knee > 0.0 ? slope / (2.0 * knee) : 0.0};
}

// A prepared curve over a lane type of vector-lanes.h, a curve per lane, with the knee's half and
// negation worked out too, and whether it reduces at all (a slope of 0 or a range of 0 or below
// switches it off).
template <class V>
struct CurveLanes {
    V threshold;
    V slope;
    V knee;
    V halfKnee;
    V negativeKnee;
    V kneeCurvature;
    V range;
    LaneMask<V> reduces;

    [[gnu::always_inline]] static CurveLanes of(V threshold, V slope, V knee, V halfKnee, V negativeKnee,
                                                V kneeCurvature, V range) noexcept {
        return CurveLanes{threshold,     slope, knee, halfKnee, negativeKnee,
                          kneeCurvature, range, static_cast<LaneMask<V>>(lanesNot<V>(slope <= 0.0) & (range > 0.0))};
    }
    // The same curve in every lane.
    [[gnu::always_inline]] static CurveLanes of(const GainCurve& c) noexcept {
        return of(lanesBroadcast<V>(c.threshold), lanesBroadcast<V>(c.slope), lanesBroadcast<V>(c.knee),
                  lanesBroadcast<V>(c.knee / 2.0), lanesBroadcast<V>(-c.knee), lanesBroadcast<V>(c.kneeCurvature),
                  lanesBroadcast<V>(c.range));
    }
};

// The static curve of each lane, for every lane type (always inlined into the function that runs
// a width): nothing at a slope of 0 or below the knee, the slope above it, the parabola inside it,
// at most the range, and nothing at all for a range of 0 or below.
template <DoubleLanes V>
[[gnu::always_inline]] inline V curveGainReduction(V levelDb, const CurveLanes<V>& c) noexcept {
    const V over = levelDb - c.threshold;
    const V twice = 2.0 * over;
    // With a knee of 0 every level that is not below the knee is at or above its end.
    const LaneMask<V> straight = twice >= c.knee;
    const V intoKnee = over + c.halfKnee;
    V gr = lanesSelect<V>(straight, c.slope * over, intoKnee * intoKnee * c.kneeCurvature);
    gr = lanesKeep<V>(c.reduces, lanesMin(gr, c.range));
    return lanesKeep<V>(lanesNot<V>(twice <= c.negativeKnee), gr);
}

// computeGainReduction with the curve prepared.
inline double curveGainReduction(double levelDb, const GainCurve& c) noexcept {
    return curveGainReduction<double>(levelDb, CurveLanes<double>::of(c));
}

// Gain reduction (positive dB) for a level in dB.
inline double computeGainReduction(double levelDb, const GainComputerParams& p) noexcept {
    return curveGainReduction(levelDb, makeGainCurve(p));
}

// Half the static gain reduction of a full-scale level.
inline double autoMakeupGainDb(const GainComputerParams& p) noexcept {
    return 0.5 * computeGainReduction(0.0, p);
}

// Bounds a smoothed gain reduction by the range (none below a range of 0); tiny remainders of a
// release count as none. For every lane type of vector-lanes.h (always inlined into the function
// that runs a width).
template <DoubleLanes V>
[[gnu::always_inline]] inline V limitToRange(V gainReductionDb, V range) noexcept {
    // A range below 0 (or not a number) bounds by 0, which is no reduction at all.
    const V bound = lanesMax(lanesBroadcast<V>(0.0), range);
    return lanesKeep<V>(lanesNot<V>(gainReductionDb < 1e-9), lanesMin(gainReductionDb, bound));
}

inline double limitToRange(double gainReductionDb, double range) noexcept {
    return limitToRange<double>(gainReductionDb, range);
}

}  // namespace VandrelKX
