// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/lookahead-delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace VandrelKX {
namespace {

// Zero for negative n stands for the silence a line gives before its first sample arrives, so
// tests can compare with signalAt(n - delay) from sample 0. The ramp keeps the values from
// repeating: a delay wrong by a whole sine period, about 628 samples, would still differ by 0.628.
double signalAt(long n) {
    return n < 0 ? 0.0 : std::sin(0.01 * n) + 0.001 * n;
}

TEST(LookaheadSamples, MillisecondsToSamplesWithinTheMaximum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        double ms;
        double maxMs;
        int samples;
    };
    // A rate of 0 or NaN counts as 48000, so 5 ms gives 240. Negative or NaN times, and a NaN
    // maximum, give 0. 0.01 ms is 0.48 samples and ends at 0. 2000 ms would be 96000 samples and
    // is within the maximum of 5000 ms, yet stops at 48000, one second at that rate.
    const Case cases[] = {
        {48000, 2, 10, 96},  {48000, 10, 10, 480}, {48000, 15, 10, 480},       {44100, 10, 10, 441},
        {0, 10, 10, 480},    {nan, 5, 10, 240},    {48000, 0.01, 10, 0},       {48000, -3, 10, 0},
        {48000, nan, 10, 0}, {48000, 5, nan, 0},   {48000, 2000, 5000, 48000}, {96000, 5, 10, 480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookaheadSamples(c.rate, c.ms, c.maxMs), c.samples)
            << c.rate << " Hz, " << c.ms << " ms of " << c.maxMs;
    // 1e12 ms at 48 kHz is 4.8e13 samples, more than an int holds; the result stops at 100000000.
    EXPECT_EQ(msToSamples(1e12, 48000), 100000000);
}

TEST(LookaheadDelay, PrepareSizesTheLinesToAPowerOfTwo) {
    LookaheadDelay d;
    // An object that was never prepared already has the sizes for 10 ms at 48 kHz: 480 samples,
    // rounded up to 512 places.
    EXPECT_EQ(d.capacity(), 512u);
    EXPECT_EQ(d.fadeFrames(), 480);
    d.prepare(96000, 10);
    EXPECT_EQ(d.capacity(), 1024u);
    EXPECT_EQ(d.fadeFrames(), 960);
    d.prepare(51200, 10);
    EXPECT_EQ(d.capacity(), 1024u) << "512 samples of delay need more than 512 places";
    d.prepare(48000, 0);
    EXPECT_EQ(d.capacity(), 1u);
}

TEST(LookaheadDelay, HoldsTheRequestedDelayExactly) {
    struct Case {
        double rate;
        double ms;
        int delay;
    };
    // At 51.2 kHz the longest lookahead is exactly a power of two in samples (512): the line must
    // still be longer than the delay it holds.
    const Case cases[] = {{48000, 0, 0}, {48000, 2, 96}, {48000, 10, 480}, {51200, 10, 512}, {51200, 5, 256}};
    for (const Case& c : cases) {
        LookaheadDelay d;
        d.prepare(c.rate, 10);
        d.setLookahead(c.ms);
        // Confirms the table's own delay first, so that a mismatch below points to the line and
        // not to the conversion.
        ASSERT_EQ(lookaheadSamples(c.rate, c.ms, 10), c.delay);
        // 2000 samples outlast the longest delay, 512, and make the line wrap. The lookahead was
        // set before any audio, so there is no fade and exact equality holds from the first
        // sample.
        for (long n = 0; n < 2000; ++n) {
            double l = signalAt(n), r = -signalAt(n);
            d.process(l, r);
            ASSERT_EQ(l, signalAt(n - c.delay)) << c.rate << " Hz, " << c.ms << " ms, sample " << n;
            ASSERT_EQ(r, -signalAt(n - c.delay));
        }
    }
}

TEST(LookaheadDelay, ChangeWhileRunningBlendsOverTenMillisecondsWithSmoothstep) {
    LookaheadDelay d;
    long n = 0;
    // Runs at the initial delay of 0 and fills the line, so the later tap at n - 96 reads real
    // signal.
    for (; n < 1000; ++n) {
        double l = signalAt(n), r = 0;
        d.process(l, r);
    }
    d.setLookahead(2);
    // The first sample after the change already has x = 1/480, and sample 480 reaches blend 1.
    // Halfway, at k = 240, x is 0.5 and the blend (3 - 1) * 0.25 = 0.5.
    for (int k = 1; k <= 480; ++k, ++n) {
        double l = signalAt(n), r = 0;
        d.process(l, r);
        const double x = k / 480.0;
        const double blend = (3 - 2 * x) * x * x;
        ASSERT_NEAR(l, (1 - blend) * signalAt(n) + blend * signalAt(n - 96), 1e-12) << "fade sample " << k;
    }
    // Past the fade the output must be the new tap alone, hence exact equality in place of a
    // tolerance.
    for (int k = 0; k < 500; ++k, ++n) {
        double l = signalAt(n), r = 0;
        d.process(l, r);
        ASSERT_EQ(l, signalAt(n - 96));
    }
}

TEST(LookaheadDelay, ChangeBeforeAudioOrAfterResetTakesEffectAtOnce) {
    LookaheadDelay d;
    for (int i = 0; i < 300; ++i) {
        double l = 1, r = 1;
        d.process(l, r);
    }
    // Without the clearing, the ones fed above would come out in the first 48 samples, where zeros
    // are expected. The reset also lets the next change apply with no fade.
    d.reset();
    d.setLookahead(1);
    for (long n = 0; n < 200; ++n) {
        double l = signalAt(n), r = 0;
        d.process(l, r);
        ASSERT_EQ(l, signalAt(n - 48)) << n;
    }
}

TEST(LookaheadDelay, ChangeDuringAFadeFinishesItThenStartsAnother) {
    LookaheadDelay d;
    long n = 0;
    double l = 0, r = 0;
    // One processed sample is enough to count as running, so the change to 2 ms fades instead of
    // applying at once.
    d.process(l, r);
    ++n;
    d.setLookahead(2);
    for (int k = 0; k < 100; ++k, ++n) {
        l = signalAt(n);
        d.process(l, r);
    }
    // Only 100 of 480 fade samples have passed. The new value, 192 samples, has to wait: the fade
    // keeps its target of 96 and runs its remaining 380 samples first.
    d.setLookahead(4);
    EXPECT_EQ(d.delayFadingTo(), 96);
    for (int k = 100; k < 480; ++k, ++n) {
        l = signalAt(n);
        d.process(l, r);
    }
    EXPECT_EQ(d.delayNow(), 96);
    // The waiting change starts its own full fade on the sample after the first one ends, so
    // another 480 samples bring the delay to 192.
    for (int k = 0; k < 480; ++k, ++n) {
        l = signalAt(n);
        d.process(l, r);
    }
    EXPECT_EQ(d.delayNow(), 192);
    l = signalAt(n);
    d.process(l, r);
    EXPECT_EQ(l, signalAt(n - 192));
}

}  // namespace
}  // namespace VandrelKX
