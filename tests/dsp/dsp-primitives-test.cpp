// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dsp-primitives.h"

#include "dsp/level-detector.h"
#include "dsp/smoother.h"

#include "tests/support/frequency-response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace VandrelKX {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::biquadMagnitude;
using testing::butterworthMagnitude;

// Each design is compared with the Butterworth magnitude at, below or above its corner, at several
// sample rates. The tolerance of 1e-9 leaves room for rounding only.
TEST(DesignBiquad, LowAndHighPassFollowTheButterworthCurve) {
    struct Case {
        BiquadKind kind;
        double corner;
        double frequency;
        double rate;
    };
    const Case cases[] = {
        {BiquadKind::lowPass, 1000, 1000, 48000},    {BiquadKind::lowPass, 1000, 100, 48000},
        {BiquadKind::lowPass, 1000, 8000, 48000},    {BiquadKind::lowPass, 150, 2000, 44100},
        {BiquadKind::highPass, 1000, 1000, 48000},   {BiquadKind::highPass, 1000, 125, 48000},
        {BiquadKind::highPass, 10000, 15000, 96000}, {BiquadKind::highPass, 20, 40, 48000},
    };
    for (const Case& c : cases) {
        const BiquadCoefficients coefficients = designBiquad(c.kind, c.corner, c.rate);
        EXPECT_NEAR(biquadMagnitude(coefficients, c.frequency, c.rate),
                    butterworthMagnitude(c.kind, c.corner, c.frequency, c.rate), 1e-9)
            << "kind " << static_cast<int>(c.kind) << " corner " << c.corner << " at " << c.frequency;
    }
    // The corner itself is the -3 dB point.
    EXPECT_NEAR(20 * std::log10(biquadMagnitude(designBiquad(BiquadKind::lowPass, 2500, 48000), 2500, 48000)), -3.0103,
                1e-3);
}

// A second-order all-pass changes phase only: its magnitude is 1 at every frequency, and its phase
// shift is half a turn at the corner.
TEST(DesignBiquad, AllPassIsFlatAndTurnsHalfAPeriodAtItsCorner) {
    const double rate = 48000;
    const BiquadCoefficients c = designBiquad(BiquadKind::allPass, 1200, rate);
    for (double f : {20.0, 300.0, 1200.0, 5000.0, 20000.0}) EXPECT_NEAR(biquadMagnitude(c, f, rate), 1.0, 1e-12) << f;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * 1200 / rate);
    // Evaluates the transfer function on the unit circle, where z1 stands for a delay of one
    // sample. The leading 1.0 in the denominator is the normalised a0, which is not stored.
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    // Half a turn can come back as +pi or -pi depending on rounding, so the sign is dropped.
    EXPECT_NEAR(std::abs(std::arg(h)), std::numbers::pi, 1e-9);
}

TEST(DesignBiquad, FrequencyIsLimitedToOneHertzAndJustBelowNyquistWithNaNAtTheTop) {
    // Compares all five coefficients exactly, since a limited frequency must give the very same
    // design as the limit itself.
    const auto same = [](const BiquadCoefficients& a, const BiquadCoefficients& b) {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    for (BiquadKind kind : {BiquadKind::lowPass, BiquadKind::highPass, BiquadKind::allPass}) {
        // The upper limit is 0.49 times the rate, here 0.49 * 48000 = 23520 Hz. NaN fails every
        // ordered comparison, so the limiting has to send it to a definite end, and that is the
        // top.
        const BiquadCoefficients top = designBiquad(kind, 23520, 48000);
        EXPECT_TRUE(same(designBiquad(kind, 30000, 48000), top));
        EXPECT_TRUE(same(designBiquad(kind, kNaN, 48000), top));
        EXPECT_TRUE(same(designBiquad(kind, kInf, 48000), top));
        const BiquadCoefficients bottom = designBiquad(kind, 1, 48000);
        EXPECT_TRUE(same(designBiquad(kind, 0.5, 48000), bottom));
        EXPECT_TRUE(same(designBiquad(kind, -kInf, 48000), bottom));
        EXPECT_TRUE(std::isfinite(top.b0) && std::isfinite(top.a2));
    }
}

TEST(ProcessBiquad, SteadySineComesOutScaledByTheSectionsMagnitude) {
    const double rate = 48000, f = 3000;
    const BiquadCoefficients c = designBiquad(BiquadKind::lowPass, 2000, rate);
    BiquadState s;
    // After settling, correlate one second (a whole number of periods) with sine and cosine.
    double sumSin = 0, sumCos = 0;
    const int n = 48000;
    // The first second only lets the filter settle; the second one is measured.
    for (int i = 0; i < 2 * n; ++i) {
        const double phase = 2 * std::numbers::pi * f * i / rate;
        const double y = processBiquad(c, s, std::sin(phase));
        if (i >= n) {
            sumSin += y * std::sin(phase);
            sumCos += y * std::cos(phase);
        }
    }
    // Over whole periods a sine of amplitude A correlates with its own reference to A * n / 2,
    // hence the factor 2 / n. Combining the sine and cosine parts with hypot removes the influence
    // of the filter's phase shift.
    const double amplitude = 2.0 / n * std::hypot(sumSin, sumCos);
    EXPECT_NEAR(amplitude, butterworthMagnitude(BiquadKind::lowPass, 2000, f, rate), 1e-6);
}

TEST(ProcessBiquad, DecayingStatesEndAtExactZeroInsteadOfDenormals) {
    const BiquadCoefficients c = designBiquad(BiquadKind::lowPass, 100, 48000);
    BiquadState s;
    processBiquad(c, s, 1.0);
    double y = 1;
    // About four seconds of silence, far longer than a 100 Hz section rings. Without flushing, the
    // states would shrink into denormal numbers, which many processors handle slowly.
    for (int i = 0; i < 200000; ++i) y = processBiquad(c, s, 0.0);
    EXPECT_EQ(s.z1, 0.0);
    EXPECT_EQ(s.z2, 0.0);
    EXPECT_EQ(y, 0.0);
    // A default section is the identity.
    BiquadState fresh;
    EXPECT_EQ(processBiquad(BiquadCoefficients{}, fresh, 0.123), 0.123);
    // Only b0 is given, so the other coefficients keep their defaults and the section is a plain
    // gain: 0.5 * 0.5 = 0.25. The state can be reused because the identity section left it at
    // zero.
    EXPECT_EQ(processBiquad(BiquadCoefficients{0.5}, fresh, 0.5), 0.25);
}

TEST(OnePoleCoefficient, FollowerReachesOneMinusOneOverEAfterItsTimeConstant) {
    // A coefficient of 0 keeps nothing of the old state, so the follower jumps to its input. Zero
    // or negative times, a zero rate and NaN all end there.
    EXPECT_EQ(onePoleCoefficient(0, 48000), 0.0);
    EXPECT_EQ(onePoleCoefficient(-5, 48000), 0.0);
    EXPECT_EQ(onePoleCoefficient(10, 0), 0.0);
    EXPECT_EQ(onePoleCoefficient(kNaN, 48000), 0.0);
    EXPECT_DOUBLE_EQ(onePoleCoefficient(10, 48000), std::exp(-1.0 / 480));
    for (double ms : {1.0, 10.0, 250.0}) {
        const double k = onePoleCoefficient(ms, 44100);
        double state = 0;
        // Rounding to whole samples explains the tolerance: 1 ms is 44.1 samples and becomes 44,
        // which puts the result about 0.0008 below 1 - 1/e = 0.632.
        const int steps = static_cast<int>(std::lround(ms * 44.1));
        for (int i = 0; i < steps; ++i) state = envelopeStep(state, 1.0, k, k);
        EXPECT_NEAR(state, 1 - std::exp(-1.0), 1e-3) << ms;
    }
    // This is the complement of the one-pole coefficient, the share of the gap closed per step,
    // and it takes the rate first and the time second.
    EXPECT_DOUBLE_EQ(smoothingCoefficient(48000, 10), 1 - std::exp(-1.0 / 480));
}

TEST(EnvelopeStep, AttacksWhenTheInputRisesAndReleasesOtherwise) {
    // The step keeps a share k of the distance to the input. Rising from 0 to 1 with the attack
    // value 0.25 gives 0.75; falling from 1 to 0 with the release value 0.75 also gives 0.75.
    EXPECT_DOUBLE_EQ(envelopeStep(0, 1, 0.25, 0.75), 1 + (0 - 1) * 0.25);
    EXPECT_DOUBLE_EQ(envelopeStep(1, 0, 0.25, 0.75), 0.75);
    EXPECT_DOUBLE_EQ(envelopeStep(1, 1, 0.25, 0.75), 1.0);
}

TEST(Levels, DecibelConversionsWithExactUnity) {
    EXPECT_NEAR(dbToGain(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(dbToGain(20), 10.0, 1e-12);
    // Values closer to 0 dB than 0.0001 dB give exactly 1, so that a neutral gain leaves the audio
    // bit for bit; 0.0001 dB itself is already converted normally.
    EXPECT_EQ(dbToGainOrUnity(0.00005), 1.0);
    EXPECT_EQ(dbToGainOrUnity(-0.00005), 1.0);
    EXPECT_NE(dbToGainOrUnity(0.0001), 1.0);
    EXPECT_EQ(gainReductionToGain(0), 1.0);
    EXPECT_NEAR(gainReductionToGain(6), std::pow(10.0, -6.0 / 20), 1e-12);
}

// The inline logarithm and exponential against the library over every range they serve: detector
// levels from the -120 dB floor up (and far beyond, for absurd input), gain reductions from 0 dB to
// far past any range setting. Mantissas are swept densely so that every table slice is visited.
TEST(FastLogExp, AgreeWithTheLibraryToAFewUnitsInTheLastPlace) {
    double worstLog = 0.0;
    double worstExp = 0.0;
    for (double decade = -300.0; decade < 300.0; decade += 0.731) {
        for (int k = 0; k < 64; ++k) {
            const double x = std::pow(10.0, decade) * (1.0 + k / 64.0);
            const double reference = std::log(x);
            // The logarithm passes through 0 at 1, where a relative error would blow up. Dividing
            // by at least 1 makes the error absolute there and relative elsewhere.
            worstLog = std::max(worstLog, std::fabs(fastLog(x) - reference) / std::max(1.0, std::fabs(reference)));
        }
    }
    // The sweep stays within -700 to 700, where the reference neither overflows nor reaches 0, so
    // the relative error is always defined.
    for (double x = -700.0; x <= 700.0; x += 0.0137) {
        const double reference = std::exp(x);
        worstExp = std::max(worstExp, std::fabs(fastExp(x) - reference) / reference);
    }
    EXPECT_LT(worstLog, 1e-15);
    EXPECT_LT(worstExp, 1e-15);

    // The same in dB, where the detectors use it: 1e-12 dB is many orders below anything audible.
    double worstDb = 0.0;
    for (double db = -120.0; db <= 40.0; db += 0.001)
        worstDb = std::max(worstDb, std::fabs(levelToDb(std::pow(10.0, db / 20.0)) - db));
    EXPECT_LT(worstDb, 1e-12);
    for (double gr = 0.0; gr <= 200.0; gr += 0.001) {
        const double reference = std::pow(10.0, -gr / 20.0);
        ASSERT_NEAR(gainReductionToGain(gr), reference, 1e-14 * reference) << gr;
    }
}

TEST(FastLogExp, ExactPointsAndValuesOutsideTheTableRangeMatchTheLibrary) {
    EXPECT_EQ(fastLog(1.0), 0.0);
    EXPECT_EQ(fastExp(0.0), 1.0);
    EXPECT_EQ(levelToDb(1.0), 0.0);
    EXPECT_EQ(gainReductionToGain(0.0), 1.0);
    EXPECT_EQ(gainReductionToGain(-0.0), 1.0);
    // A power of two has a mantissa of exactly 1, so only the exponent contributes: 1024 is 2 to
    // the 10th, giving 10 * ln 2.
    EXPECT_EQ(fastLog(1024.0), 10.0 * std::log(2.0));

    // Covers zeros of both signs, negative values, denormals, infinities and the largest double,
    // none of which a plain split into exponent and mantissa can be relied on to handle.
    const double logCases[] = {0.0, -0.0, -1.0, 1e-310, 5e-324, 1e-301, 1e301, kInf, -kInf, 1.7976931348623157e308};
    for (double x : logCases) {
        const double reference = std::log(x);
        // NaN equals nothing, not even itself, and the difference of two infinities is NaN, so
        // both need a check of their own before the comparison with a tolerance.
        if (std::isnan(reference))
            EXPECT_TRUE(std::isnan(fastLog(x))) << x;
        else if (std::isinf(reference))
            EXPECT_EQ(fastLog(x), reference) << x;
        else
            EXPECT_NEAR(fastLog(x), reference, 1e-15 * std::fabs(reference)) << x;
    }
    EXPECT_TRUE(std::isnan(fastLog(kNaN)));
    // Outside the range of the sweep the result must equal std::exp exactly, including the
    // denormal near -745, the 0 at -800 and the overflow to infinity at 710.
    const double expCases[] = {-700.5, 700.5, -745.0, -800.0, 709.0, 710.0, kInf, -kInf};
    for (double x : expCases) EXPECT_EQ(fastExp(x), std::exp(x)) << x;
    EXPECT_TRUE(std::isnan(fastExp(kNaN)));
}

TEST(Guards, NonFiniteAndDenormalValues) {
    EXPECT_EQ(finiteOrZero(kNaN), 0.0);
    EXPECT_EQ(finiteOrZero(-kInf), 0.0);
    EXPECT_EQ(finiteOrZero(-3.5), -3.5);
    // The cut-off lies between 1e-31 and 1e-29 and applies to the absolute value, so small
    // negative numbers are treated like positive ones.
    EXPECT_EQ(flushToZero(-1e-31), 0.0);
    EXPECT_EQ(flushToZero(-1e-29), -1e-29);
    // The non-negative variant also turns NaN and anything below 0 into 0, which suits values such
    // as levels that cannot be negative.
    EXPECT_EQ(flushNonNegative(kNaN), 0.0);
    EXPECT_EQ(flushNonNegative(-1.0), 0.0);
    EXPECT_EQ(flushNonNegative(1e-30), 1e-30);
}

TEST(Smoother, HalvesTheGapEachStepAndLandsExactlyOnTheTarget) {
    Smoother s{0.5, 0.0, 1.0};
    EXPECT_EQ(s.next(), 0.5);
    EXPECT_EQ(s.next(), 0.75);
    int steps = 2;
    while (s.value() != 1.0 && steps < 100) {
        s.next();
        ++steps;
    }
    // The gap halves to below 1e-9 after 30 steps, and then it snaps.
    EXPECT_EQ(s.value(), 1.0);
    // After n steps the gap is 2 to the power -n: 1.9e-9 after 29 steps and 0.93e-9 after 30, the
    // first value below 1e-9.
    EXPECT_EQ(steps, 30);
    // A default smoother has no smoothing and reaches its target in the first step.
    Smoother jumping;
    jumping.setTarget(0.3);
    EXPECT_EQ(jumping.next(), 0.3);
}

TEST(Blend, CrossfadeAndSmoothstep) {
    // Positions at or beyond either end return that input itself without arithmetic on it, and NaN
    // counts as the start. Between them the blend is linear: 2 + (5 - 2) * 0.25 = 2.75.
    EXPECT_EQ(crossfade(2, 5, 1.5), 5.0);
    EXPECT_EQ(crossfade(2, 5, 1.0), 5.0);
    EXPECT_EQ(crossfade(2, 5, -0.1), 2.0);
    EXPECT_EQ(crossfade(2, 5, kNaN), 2.0);
    EXPECT_DOUBLE_EQ(crossfade(2, 5, 0.25), 2.75);
    EXPECT_EQ(smoothstep(0), 0.0);
    EXPECT_EQ(smoothstep(1), 1.0);
    EXPECT_EQ(smoothstep(0.5), 0.5);
    // The curve is 3t^2 - 2t^3, so 0.25 gives 0.1875 - 0.03125 = 0.15625.
    EXPECT_DOUBLE_EQ(smoothstep(0.25), 0.15625);
}

TEST(SampleRate, InvalidRatesCountAs48kAndTheRateFactorSteps) {
    for (double bad : {0.0, -44100.0, kNaN, kInf, -kInf}) EXPECT_EQ(sanitizeSampleRate(bad), 48000.0) << bad;
    EXPECT_EQ(sanitizeSampleRate(44100), 44100.0);
    struct Case {
        double rate;
        int factor;
    };
    // The factor doubles at exactly 64000 and again at 128000, with each limit belonging to the
    // higher step. A rate of 0 or NaN counts as 48000 and so gives 1.
    for (const Case& c : {Case{0, 1}, Case{48000, 1}, Case{63999.9, 1}, Case{64000, 2}, Case{96000, 2}, Case{127999, 2},
                          Case{128000, 4}, Case{192000, 4}, Case{kNaN, 1}})
        EXPECT_EQ(rateFactor(c.rate), c.factor) << c.rate;
}

}  // namespace
}  // namespace VandrelKX
