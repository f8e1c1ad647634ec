// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/style-envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VandrelKX {
namespace {

// Drives a StyleEnvelope sample by sample and compares its output with closed-form exponentials.
// The helper sets rate, style, attack and release in that order, and run() feeds a constant input,
// so a test is a chain of runs whose env1, env2, output and input history carry over. Times turn
// into samples through the rate, 48 per millisecond at 48000 Hz, and one time constant leaves e^-1
// of the distance to the target.
StyleEnvelope envelopeFor(int style, double attackMs, double releaseMs, double rate = 48000) {
    StyleEnvelope e;
    e.prepare(rate);
    e.setStyle(style);
    e.setAttack(attackMs);
    e.setRelease(releaseMs);
    return e;
}

// Returns only the last output; zero samples give 0 and leave the envelope as it was.
double run(StyleEnvelope& e, double input, int samples) {
    double out = 0;
    for (int i = 0; i < samples; ++i) out = e.process(input);
    return out;
}

TEST(StyleEnvelope, CleanAttacksAndReleasesWithItsTimeConstants) {
    StyleEnvelope e = envelopeFor(kStyleClean, 5, 100);
    EXPECT_NEAR(run(e, 10, 240), 10 * (1 - std::exp(-1.0)), 1e-9);  // 5 ms = 240 samples
    run(e, 10, 48000);
    EXPECT_NEAR(run(e, 0, 4800), 10 * std::exp(-1.0), 1e-6);  // 100 ms = 4800 samples
}

TEST(StyleEnvelope, ZeroTimesJumpAndEveryStateEndsAtExactZero) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto}) {
        StyleEnvelope e = envelopeFor(style, 0, 0);
        EXPECT_EQ(e.process(12), 12.0) << style;
        EXPECT_EQ(e.process(0), 0.0) << style;
    }
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        StyleEnvelope e = envelopeFor(style, 1, 5);
        run(e, 20, 4800);
        run(e, 0, 48000 * 20);
        EXPECT_EQ(e.output(), 0.0) << style;
        EXPECT_EQ(e.firstEnvelope(), 0.0) << style;
        EXPECT_EQ(e.secondEnvelope(), 0.0) << style;
    }
}

TEST(StyleEnvelope, NegativeAndNaNInputsCountAsNoReduction) {
    StyleEnvelope e = envelopeFor(kStyleClean, 0, 0);
    EXPECT_EQ(e.process(-3), 0.0);
    EXPECT_EQ(e.process(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // A NaN kept in the state would spoil this output too.
    EXPECT_EQ(e.process(4), 4.0);
}

TEST(StyleEnvelope, ClassicReleasesAsABlendOfAFastAndASlowEnvelope) {
    const double release = 200;
    StyleEnvelope e = envelopeFor(kStyleClassic, 0, release);
    run(e, 10, 10);
    const double blend = 0.5120777299164172;
    for (int ms : {10, 60, 200, 600}) {
        // Each duration starts from a copy, so the runs do not add up. After 60 ms the fast part
        // (0.3 x 200 = 60 ms) is at e^-1 and the slow part (600 ms) at e^-0.1, which blends to
        // about 6.30.
        StyleEnvelope copy = e;
        const double out = run(copy, 0, ms * 48);
        const double expected =
            10 * (blend * std::exp(-ms / (0.3 * release)) + (1 - blend) * std::exp(-ms / (3 * release)));
        EXPECT_NEAR(out, expected, 1e-6) << ms << " ms";
    }
}

TEST(StyleEnvelope, OptoBuildsAHeldHalfOverOneSecondAndLetsItGoSlowly) {
    const double release = 50;
    StyleEnvelope e = envelopeFor(kStyleOpto, 0, release);
    run(e, 10, 48000);  // one second of steady 10 dB
    EXPECT_NEAR(e.secondEnvelope(), 5 * (1 - std::exp(-1.0)), 1e-3);
    EXPECT_EQ(e.output(), 10.0);
    // Once the main envelope (50 ms) has gone, the held part decays with six times the release.
    const double after500ms = run(e, 0, 24000);
    EXPECT_LT(e.firstEnvelope(), 1e-3);
    EXPECT_GT(after500ms, 0.5);  // "Clean" would be down to 10 e^-10 by now
    const double after1000ms = run(e, 0, 24000);
    EXPECT_NEAR(after1000ms / after500ms, std::exp(-500.0 / 300.0), 1e-4);
}

TEST(StyleEnvelope, PunchFollowsItsInputFiveMillisecondsLate) {
    struct Case {
        double rate;
        int delay;
    };
    // 0.005 x 1e30 does not fit any integer type; it still exceeds the history, so it stays 4095.
    for (const Case& c : {Case{48000, 240}, Case{44100, 221}, Case{1e6, 4095}, Case{1e30, 4095}}) {
        StyleEnvelope e = envelopeFor(kStylePunch, 0, 100, c.rate);
        EXPECT_EQ(e.punchDelay(), c.delay);
        for (int i = 0; i < c.delay; ++i) ASSERT_EQ(e.process(6), 0.0) << "sample " << i << " at " << c.rate;
        EXPECT_EQ(e.process(6), 6.0);
    }
}

TEST(StyleEnvelope, PunchReleasesWithHalfTheReleaseTime) {
    StyleEnvelope e = envelopeFor(kStylePunch, 0, 100);
    run(e, 10, 240 + 10);
    // Input stops; the delayed input keeps it up for 240 more samples, then it falls with 50 ms.
    EXPECT_EQ(run(e, 0, 240), 10.0);
    EXPECT_NEAR(run(e, 0, 2400), 10 * std::exp(-1.0), 1e-9);
}

TEST(StyleEnvelope, SwitchingStyleCarriesTheGainReductionOver) {
    StyleEnvelope e = envelopeFor(kStyleClean, 1, 100);
    run(e, 8, 2000);
    const double last = e.output();
    e.setStyle(kStyleClassic);
    EXPECT_EQ(e.firstEnvelope(), last);
    EXPECT_EQ(e.secondEnvelope(), last);
    EXPECT_NEAR(e.process(last), last, 1e-12);  // no jump

    e.setStyle(kStyleOpto);
    EXPECT_EQ(e.firstEnvelope(), e.output());
    EXPECT_EQ(e.secondEnvelope(), 0.0);
    const double beforeOpto = e.output();
    EXPECT_NEAR(e.process(beforeOpto), beforeOpto, 1e-12);  // the main envelope still carries it

    const double env1 = e.firstEnvelope();
    e.setStyle(kStyleOpto);  // same style: nothing moves
    EXPECT_EQ(e.firstEnvelope(), env1);
}

TEST(StyleEnvelope, ResetClearsStatesAndHistory) {
    StyleEnvelope e = envelopeFor(kStylePunch, 0, 100);
    run(e, 10, 500);
    e.reset();
    EXPECT_EQ(e.output(), 0.0);
    for (int i = 0; i < 240; ++i) ASSERT_EQ(e.process(0), 0.0);
}

TEST(StyleEnvelope, InvalidRateCountsAs48k) {
    StyleEnvelope e = envelopeFor(kStylePunch, 10, 100, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.sampleRate(), 48000.0);
    EXPECT_EQ(e.punchDelay(), 240);
    EXPECT_DOUBLE_EQ(e.attackCoefficient(), std::exp(-1.0 / 480));
}

}  // namespace
}  // namespace VandrelKX
