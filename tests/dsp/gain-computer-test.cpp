// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gain-computer.h"

#include <gtest/gtest.h>

namespace VandrelKX {
namespace {

TEST(GainComputer, StaticCurveFollowsThresholdRatioKneeAndRange) {
    // Above the knee the reduction is (1 - 1/ratio) x overshoot; inside a knee of width k it is
    // (1 - 1/ratio) (over + k/2)^2 / 2k, which meets the straight line at over = k/2.
    struct Case {
        double level;
        GainComputerParams p;
        double gr;
    };
    // Each row's parameters are threshold, ratio, knee and range, in that order. At the knee's
    // upper edge both formulas agree: 0.75 x 6^2 / 12 = 0.75 x 3 = 2.25. The range cuts the result
    // last: 0.75 x 12 = 9 becomes 8, and 0.95 x 60 = 57 becomes 40.
    const Case cases[] = {
        {-21, {-18, 4, 6, 40}, 0.0},
        {-18, {-18, 4, 6, 40}, 0.75 * 9 / 12},
        {-17, {-18, 4, 6, 40}, 0.75 * 16 / 12},
        {-15, {-18, 4, 6, 40}, 2.25},
        {-6, {-18, 4, 6, 40}, 9.0},
        {-6, {-18, 4, 6, 8}, 8.0},
        {-17.9, {-18, 4, 0, 40}, 0.075},
        {-18.1, {-18, 4, 0, 40}, 0.0},
        {0, {-60, 20, 0, 40}, 40.0},
        {-30, {-40, 2, 12, 40}, 5.0},
        {-40, {-40, 2, 12, 40}, 0.5 * 36 / 24},
        {-10, {-18, 4, -5, 40}, 6.0},  // a negative knee is a hard knee
    };
    for (const Case& c : cases)
        EXPECT_NEAR(computeGainReduction(c.level, c.p), c.gr, 1e-12)
            << "level " << c.level << " threshold " << c.p.threshold << " ratio " << c.p.ratio << " knee " << c.p.knee
            << " range " << c.p.range;
}

TEST(GainComputer, RatioOneOrBelowAndRangeZeroOrBelowGiveNoReduction) {
    for (double level : {-120.0, -18.0, 0.0, 24.0}) {
        // A ratio of 0.5 would make the slope 1 - 1/0.5 = -1, a boost above the threshold, so the
        // result must be exactly zero, not merely small.
        EXPECT_EQ(computeGainReduction(level, {-18, 1, 6, 40}), 0.0);
        EXPECT_EQ(computeGainReduction(level, {-18, 0.5, 6, 40}), 0.0);
        EXPECT_EQ(computeGainReduction(level, {-18, 4, 6, 0}), 0.0);
        EXPECT_EQ(computeGainReduction(level, {-18, 4, 6, -3}), 0.0);
    }
}

TEST(GainComputer, CurveIsContinuousAndNeverFalls) {
    for (const GainComputerParams p :
         {GainComputerParams{-18, 4, 6, 40}, GainComputerParams{-30, 20, 24, 12}, GainComputerParams{-6, 1.5, 0, 40}}) {
        double previous = computeGainReduction(-80, p);
        // The second curve reaches its 12 dB range just past its knee, so the sweep also crosses
        // the corner where the curve goes flat.
        for (double level = -80; level <= 12; level += 0.001) {
            const double gr = computeGainReduction(level, p);
            ASSERT_GE(gr, previous - 1e-12) << level;
            ASSERT_LT(gr - previous, 0.001 + 1e-9) << level;  // slope at most 1 dB per dB
            previous = gr;
        }
    }
}

TEST(GainComputer, AutoMakeupIsHalfTheReductionAtFullScale) {
    // At 0 dB the first curve reduces by 0.75 x 18 = 13.5, half of which is 6.75. The second would
    // reach 38, but its range stops it at 12 before the halving.
    EXPECT_DOUBLE_EQ(autoMakeupGainDb({-18, 4, 6, 40}), 6.75);
    EXPECT_DOUBLE_EQ(autoMakeupGainDb({-40, 20, 0, 12}), 6.0);
    EXPECT_EQ(autoMakeupGainDb({-18, 4, 6, 0}), 0.0);
}

TEST(GainComputer, LimitToRangeDropsRemaindersAndBoundsByRange) {
    EXPECT_EQ(limitToRange(5e-10, 40), 0.0);
    EXPECT_EQ(limitToRange(-2, 40), 0.0);
    EXPECT_EQ(limitToRange(12, 8), 8.0);
    EXPECT_EQ(limitToRange(3, 8), 3.0);
    EXPECT_EQ(limitToRange(3, 0), 0.0);
    // A negative range must act as zero; used as a plain upper bound it would return -1, a boost.
    EXPECT_EQ(limitToRange(3, -1), 0.0);
}

}  // namespace
}  // namespace VandrelKX
