// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/auto-gain.h"

#include "tests/support/frequency-response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <limits>
#include <numbers>

namespace VandrelKX {
namespace {

// Works in decibels so that the responses of filters in series can be added.
double magnitudeDb(const BiquadCoefficients& c, double f, double rate) {
    return testing::toDb(testing::biquadMagnitude(c, f, rate));
}

// The two filters as published for 48 kHz in ITU-R BS.1770.
const BiquadCoefficients kPublishedShelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                         0.73248077421585};
const BiquadCoefficients kPublishedHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// Returns a prepared and enabled instance by value, so each test has its own state. Speed and rate
// are set before enabling, so measuring starts with both in place.
AutoGain autoGainAt(double rate, int speed = kAutoGainFast) {
    AutoGain a;
    a.setSpeed(speed);
    a.prepare(rate);
    a.setEnabled(true);
    return a;
}

// Pink-ish test material: three tones across the band.
double material(long n, int channel) {
    // The value depends only on the frame number and channel, so a run can be repeated exactly or
    // continued from any frame. The channel shifts the phase of the first and third tones, which
    // makes left and right differ.
    const double t = n / 48000.0;
    return 0.2 * std::sin(2 * std::numbers::pi * 110 * t + channel) + 0.1 * std::sin(2 * std::numbers::pi * 1200 * t) +
           0.05 * std::sin(2 * std::numbers::pi * 7000 * t + 2 * channel);
}

// The processed signal is the dry one times scale, so the gain to expect is known in advance.
// Returns the gain of the last frame, or 1 for no samples.
double runScaled(AutoGain& a, double scale, long samples, long start = 0) {
    double g = 1;
    for (long n = start; n < start + samples; ++n)
        g = a.process(material(n, 0), material(n, 1), scale * material(n, 0), scale * material(n, 1));
    return g;
}

// The block form (both channels of a pair in one register) against process frame by frame: the same
// arithmetic, so the same bits, through loud and quiet stretches, overflowing and non-finite samples,
// and switching off and on, down to the frame at which it goes idle.
TEST(AutoGain, BlocksGiveTheGainsOfProcessBitForBit) {
    AutoGain reference = autoGainAt(48000, kAutoGainNormal);
    // Copied before the first sample, so both instances start from the same state and any later
    // difference comes from the block form.
    AutoGain block = reference;
    long n = 0;
    int idleBlocks = 0;
    for (int b = 0; b < 800; ++b) {
        // Off at block 150, on at 200 while the measurements restart, and off for good at 300,
        // which leaves enough frames for the gain to reach unity and go idle.
        if (b == 150 || b == 300) {
            reference.setEnabled(false);
            block.setEnabled(false);
        }
        if (b == 200) {
            reference.setEnabled(true);
            block.setEnabled(true);
        }
        // Lengths run from 1 to 300 and change with every block: block 0 has 1 frame, block 1 has
        // 38, block 9 has 34. Odd lengths and single frames are therefore covered.
        const int count = 1 + (b * 37) % 300;
        std::vector<double> dryL(static_cast<std::size_t>(count)), dryR(dryL), outL(dryL), outR(dryL);
        // The first test wins: block 35 divides by both 7 and 5 and gets 0.1, block 5 gets
        // silence, block 1 gets 0.7.
        const double scale = b % 7 == 0 ? 0.1 : b % 5 == 0 ? 0.0 : 0.7;
        for (int i = 0; i < count; ++i, ++n) {
            dryL[static_cast<std::size_t>(i)] = material(n, 0);
            dryR[static_cast<std::size_t>(i)] = b % 11 == 0 ? 0.0 : material(n, 1);
            outL[static_cast<std::size_t>(i)] = scale * material(n, 0);
            outR[static_cast<std::size_t>(i)] = scale * material(n, 1);
        }
        // The square of 1e300 is beyond the range of a double. Index 0 exists in every block,
        // since count is at least 1.
        if (b == 40) outL[0] = 1e300;
        if (b == 41) dryR[0] = std::numeric_limits<double>::quiet_NaN();
        // Copied after the special samples are planted, so both sides see them. The test
        // multiplies the gain in itself, as processBlock does in place on outL and outR.
        std::vector<double> expectedL(outL), expectedR(outR);
        int expectedFrames = count;
        for (int i = 0; i < count; ++i) {
            const double g =
                reference.process(dryL[static_cast<std::size_t>(i)], dryR[static_cast<std::size_t>(i)],
                                  expectedL[static_cast<std::size_t>(i)], expectedR[static_cast<std::size_t>(i)]);
            expectedL[static_cast<std::size_t>(i)] *= g;
            expectedR[static_cast<std::size_t>(i)] *= g;
            // The frame that turns idle still counts, hence i + 1. An instance that is idle from
            // the start therefore handles one frame per block, and the frames after it are not
            // compared.
            if (reference.isIdle()) {
                expectedFrames = i + 1;
                break;
            }
        }
        ASSERT_EQ(block.processBlock(dryL.data(), dryR.data(), outL.data(), outR.data(), count), expectedFrames)
            << "block " << b;
        for (int i = 0; i < expectedFrames; ++i) {
            ASSERT_EQ(outL[static_cast<std::size_t>(i)], expectedL[static_cast<std::size_t>(i)]) << b << " " << i;
            ASSERT_EQ(outR[static_cast<std::size_t>(i)], expectedR[static_cast<std::size_t>(i)]) << b << " " << i;
        }
        ASSERT_EQ(block.gain, reference.gain) << "block " << b;
        if (reference.isIdle()) ++idleBlocks;
    }
    EXPECT_GT(idleBlocks, 0) << "the run reaches the frame at which Auto Gain goes idle";
}

TEST(AutoGain, KWeightingMatchesThePublishedFiltersAt48k) {
    AutoGain a;
    a.prepare(48000);
    // Both arrays list the coefficients in the same order, so one index pairs the computed value
    // with the published one.
    const double* mine[] = {&a.shelf.b0, &a.shelf.b1, &a.shelf.b2, &a.shelf.a1, &a.shelf.a2};
    const double* published[] = {&kPublishedShelf.b0, &kPublishedShelf.b1, &kPublishedShelf.b2, &kPublishedShelf.a1,
                                 &kPublishedShelf.a2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(*mine[i], *published[i], 1e-12) << "shelf coefficient " << i;
    EXPECT_EQ(a.highPass.b0, 1.0);
    EXPECT_EQ(a.highPass.b1, -2.0);
    EXPECT_EQ(a.highPass.b2, 1.0);
    EXPECT_NEAR(a.highPass.a1, kPublishedHighPass.a1, 1e-11);
    EXPECT_NEAR(a.highPass.a2, kPublishedHighPass.a2, 1e-11);
}

TEST(AutoGain, KWeightingCurveIsTheSameAtOtherRates) {
    for (double rate : {44100.0, 96000.0, 192000.0}) {
        AutoGain a;
        a.prepare(rate);
        for (double f : {20.0, 40.0, 100.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
            // The coefficients differ with the rate, so the curves are compared instead. The two
            // stages run in series and their decibels add up; the reference is always evaluated at
            // 48 kHz, the rate it was published for.
            const double reference = magnitudeDb(kPublishedShelf, f, 48000) + magnitudeDb(kPublishedHighPass, f, 48000);
            EXPECT_NEAR(magnitudeDb(a.shelf, f, rate) + magnitudeDb(a.highPass, f, rate), reference, 0.05)
                << f << " Hz at " << rate;
        }
    }
}

TEST(AutoGain, TargetIsTheSquareRootOfTheLoudnessRatioWithinTwentyFourDecibels) {
    struct Case {
        double scale;
        double target;
    };
    // Half the amplitude is a quarter of the power, and the square root of 4 gives 2. A scale of
    // 0.01 would ask for 100 but stops at 10^(24/20) = 15.85, and 100 would ask for 0.01 but stops
    // at 10^(-24/20) = 0.0631.
    for (const Case& c :
         {Case{0.5, 2.0}, Case{2.0, 0.5}, Case{0.01, 15.848931924611133}, Case{100.0, 0.06309573444801933}}) {
        AutoGain a = autoGainAt(48000);
        const double g = runScaled(a, c.scale, 48000 * 6);
        EXPECT_NEAR(a.target, c.target, c.target * 1e-3) << c.scale;
        EXPECT_NEAR(g, c.target, c.target * 1e-3) << c.scale;
    }
    AutoGain same = autoGainAt(48000);
    // Equal signals must give exactly 1, without tolerance, so Auto Gain leaves an unchanged sound
    // untouched from the first frame.
    EXPECT_EQ(runScaled(same, 1.0, 48000), 1.0);
    EXPECT_EQ(same.target, 1.0);
}

TEST(AutoGain, SilenceKeepsTheGateClosedAndPausesHoldTheGain) {
    AutoGain a = autoGainAt(48000);
    for (int n = 0; n < 48000; ++n) ASSERT_EQ(a.process(0, 0, 0, 0), 1.0);
    EXPECT_EQ(a.dryPower, 0.0);
    EXPECT_EQ(a.processedPower, 0.0);

    runScaled(a, 0.5, 48000 * 6);
    // A pause far below -70 LKFS: once the gate follower (0.4 s, so some 13 time constants down
    // from this level) has fallen, both averages freeze.
    const auto quiet = [&](long samples) {
        double g = 0;
        for (long n = 0; n < samples; ++n)
            g = a.process(1e-6 * material(n, 0), 1e-6 * material(n, 1), 0.5e-6 * material(n, 0),
                          0.5e-6 * material(n, 1));
        return g;
    };
    // Seven seconds exceed the roughly 5.2 s (13 times 0.4 s) that the gate follower needs to fall
    // below the threshold.
    quiet(48000 * 7);
    EXPECT_LT(a.gatePower, a.gateThreshold);
    const double dry = a.dryPower, processed = a.processedPower;
    // Makes sure the frozen averages still hold the power of the loud part, so the equalities
    // below do not merely compare zeros.
    EXPECT_GT(dry, 1e-6);
    const double g = quiet(48000 * 2);
    EXPECT_EQ(a.dryPower, dry);
    EXPECT_EQ(a.processedPower, processed);
    EXPECT_NEAR(g, 2.0, 2e-3);
}

TEST(AutoGain, SwitchedOffItGlidesBackToExactlyUnityWithFiftyMilliseconds) {
    AutoGain a = autoGainAt(48000);
    runScaled(a, 0.5, 48000 * 6);
    const double start = a.gain;
    a.setEnabled(false);
    EXPECT_EQ(a.target, 1.0);
    // 2400 frames at 48 kHz are 50 ms, one time constant, so the distance to unity shrinks to 1/e:
    // a gain of 2 comes down to about 1.368.
    const double after50ms = runScaled(a, 0.5, 2400);
    EXPECT_NEAR((after50ms - 1) / (start - 1), std::exp(-1.0), 1e-3);
    int more = 0;
    // An exponential glide only approaches 1, so idling has to set it exactly. The limit of one
    // second, 20 time constants, lets a glide that never ends fail instead of hanging the test.
    while (!a.isIdle() && more < 48000) {
        a.process(0.3, 0.3, 0.1, 0.1);
        ++more;
    }
    EXPECT_TRUE(a.isIdle());
    EXPECT_EQ(a.gain, 1.0);
    EXPECT_EQ(a.process(0.3, 0.3, 0.1, 0.1), 1.0);
    EXPECT_NEAR(a.gainDb(), 0.0, 0.0);
}

TEST(AutoGain, SwitchedOnAgainItStartsFromItsPresentGainWithFreshMeasurements) {
    AutoGain a = autoGainAt(48000);
    runScaled(a, 0.5, 48000 * 6);
    a.setEnabled(false);
    runScaled(a, 0.5, 2400);
    const double present = a.gain;
    // The target starts at the present gain, so nothing jumps while the cleared averages fill
    // again.
    a.setEnabled(true);
    EXPECT_EQ(a.gain, present);
    EXPECT_EQ(a.target, present);
    EXPECT_EQ(a.dryPower, 0.0);
    EXPECT_EQ(a.gatePower, 0.0);
    a.setEnabled(true);  // already on: nothing restarts
    EXPECT_EQ(a.gain, present);
}

TEST(AutoGain, ResetKeepsTheSwitchAndSpeedAndClearsTheRest) {
    AutoGain a = autoGainAt(48000, kAutoGainSlow);
    runScaled(a, 0.5, 48000);
    a.reset();
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.speed, kAutoGainSlow);
    EXPECT_EQ(a.gain, 1.0);
    EXPECT_EQ(a.dryPower, 0.0);
    // A speed outside the range lands on the nearer end: 7 becomes the fast setting and -1 the
    // slow one.
    a.setSpeed(7);
    EXPECT_EQ(a.speed, kAutoGainFast);
    a.setSpeed(-1);
    EXPECT_EQ(a.speed, kAutoGainSlow);
}

TEST(AutoGain, NonFiniteSamplesDoNotReachTheFilters) {
    AutoGain a = autoGainAt(48000);
    runScaled(a, 0.5, 48000);
    a.process(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.1,
              -std::numeric_limits<double>::infinity());
    // The states feed back into themselves, so a single NaN would stay in them for good. They are
    // checked right after the bad frame, before the recovery run.
    for (const auto& channel : a.filterStates)
        for (const BiquadState& s : channel) ASSERT_TRUE(std::isfinite(s.z1) && std::isfinite(s.z2));
    EXPECT_NEAR(runScaled(a, 0.5, 48000 * 6), 2.0, 2e-3);
}

TEST(AutoGain, SamplesLoudEnoughToOverflowThePowerDoNotStick) {
    // 1e160 is an ordinary finite double, but its square, 1e320, overflows. An infinity in a
    // running average would never decay, so the gain could not find its way back to 2.
    for (const double burst : {1e160, 1e300, std::numeric_limits<double>::max()}) {
        AutoGain a = autoGainAt(48000);
        runScaled(a, 0.5, 48000);
        a.process(burst, -burst, burst, burst);
        // Once the burst is gone the ratio of the two loudnesses settles where it would have.
        EXPECT_NEAR(runScaled(a, 0.5, 48000 * 6), 2.0, 2e-3) << burst;
        EXPECT_TRUE(std::isfinite(a.gatePower) && std::isfinite(a.dryPower) && std::isfinite(a.processedPower))
            << burst;
    }
}

// A NaN rate would turn every coefficient into NaN. The stored rate and the first shelf
// coefficient show that 48 kHz takes its place throughout.
TEST(AutoGain, InvalidRateCountsAs48k) {
    AutoGain a;
    a.prepare(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(a.sampleRate, 48000.0);
    EXPECT_NEAR(a.shelf.b0, kPublishedShelf.b0, 1e-12);
}

}  // namespace
}  // namespace VandrelKX
