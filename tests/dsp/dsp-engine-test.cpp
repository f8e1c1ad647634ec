// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dsp-engine.h"

#include "tests/support/allocation-counter.h"
#include "tests/support/dsp-engine-fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace VandrelKX {
namespace {

// NaN compares unequal even to itself, so checks on it below go through std::isnan or
// std::isfinite instead of ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::engineWith;

// Peaks stay within 0.4, about -8 dB, and the channel index shifts the slow sine by one radian so
// that left and right differ.
double testSignal(long n, int channel) {
    return 0.3 * std::sin(0.013 * n + channel) + 0.1 * std::sin(0.31 * n);
}

// Runs a constant (DC) input through the engine and returns the last output of the left channel.
double settle(DspEngine& e, double left, double right, int samples = 48000) {
    // The engine keeps its state between calls, so consecutive calls continue one signal; with
    // samples = 1 the result is the very next output sample. The inputs are reloaded on each pass
    // because processSample() replaces them with the output.
    double l = 0, r = 0;
    for (int i = 0; i < samples; ++i) {
        l = left;
        r = right;
        e.processSample(l, r, 0, 0);
    }
    return l;
}

// Compares with ASSERT_EQ on doubles, so even an error in the last bit fails. Each case leaves the
// signal chain with no net effect, though in several of them the detector sees a level far above
// the threshold.
TEST(DspEngine, NothingCompressedMeansTheOutputIsTheInputBitForBit) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // convert to it.
        void (*edit)(CompressorSettings&);
    };
    const Case cases[] = {
        {"threshold above the signal",
         [](CompressorSettings& s) {
             // The signal stays near -8 dB at most. The knee has to be 0 as well, because a soft
             // knee begins to reduce the gain below the threshold.
             s.threshold = 0;
             s.knee = 0;
         }},
        {"ratio 1",
         [](CompressorSettings& s) {
             // At ratio 1 the slope 1 - 1/ratio is 0, so a level far above -60 dB still gives no
             // reduction.
             s.ratio = 1;
             s.threshold = -60;
         }},
        {"range 0",
         [](CompressorSettings& s) {
             // The range caps the reduction, so 0 dB of range cancels whatever the curve asks for.
             s.range = 0;
             s.threshold = -60;
         }},
        {"mix 0",
         [](CompressorSettings& s) {
             s.mix = 0;
             s.threshold = -60;
         }},
        {"half mix, unlinked Classic",
         [](CompressorSettings& s) {
             // Dry and compressed signals are equal here, and their half-and-half blend must
             // return that same value without rounding.
             s.mix = 0.5;
             s.threshold = 0;
             s.knee = 0;
             s.stereoLink = false;
             s.style = kStyleClassic;
         }},
        {"Punch with a high-pass sidechain",
         [](CompressorSettings& s) {
             // The high-pass belongs to the detector path; if it touched the audio itself, the
             // comparison would fail.
             s.style = kStylePunch;
             s.sidechainFilter = kSidechainHighPass;
             s.ratio = 1;
         }},
        {"tiny make-up",
         [](CompressorSettings& s) {
             // The two gains add up to 0 dB, but as separate factors of roughly 1.0000046 and
             // 0.9999954 their product need not be exactly 1 in doubles.
             s.makeupGain = 0.00004;
             s.outputGain = -0.00004;
             s.ratio = 1;
         }},
    };
    for (const Case& c : cases) {
        CompressorSettings s;
        c.edit(s);
        auto e = engineWith(s);
        for (long n = 0; n < 20000; ++n) {
            double l = testSignal(n, 0), r = testSignal(n, 1);
            // The key inputs are loud while externalSidechain keeps its default, so a key that
            // leaked into the audio would show up too.
            e->processSample(l, r, 0.9, 0.9);
            // The expected value is computed again because l and r now hold the output.
            ASSERT_EQ(l, testSignal(n, 0)) << c.what << ", sample " << n;
            ASSERT_EQ(r, testSignal(n, 1)) << c.what << ", sample " << n;
        }
    }
}

TEST(DspEngine, SteadyOutputLevelOfAConstantInputFollowsTheStaticCurve) {
    // A DC input of amplitude a reads as w a + (1 - w) sqrt 2 a, with w the style's peak weight
    // (1 in "Clean" and "Punch", 0.5 in "Classic", 0.25 in "Opto"); with a hard knee the output
    // settles at a - (1 - 1/ratio)(level - threshold) dB, plus make-up and output gain.
    struct Case {
        double amplitude;
        double threshold;
        double ratio;
        double makeup;
        double output;
        bool autoMakeup;
        double range;
        int style;
    };
    // Worked through for the first entry: 0.5 is -6.02 dB, 13.98 dB above the threshold; times
    // 0.75 that gives 10.48 dB of reduction and an output of -16.51 dB. The last entry, at -20 dB,
    // stays below its -10 dB threshold and only receives the 6 dB of make-up.
    const Case cases[] = {
        {0.5, -20, 4, 0, 0, false, 40, kStyleClean},     {0.5, -20, 4, 0, 0, false, 40, kStyleOpto},
        {0.25, -30, 2, 3, -1, false, 40, kStyleClassic}, {1.0, -18, 4, 0, 0, true, 40, kStylePunch},
        {0.9, -40, 20, 0, 0, false, 12, kStyleClean},    {0.1, -10, 8, 6, 0, false, 40, kStyleClean},
    };
    for (const Case& c : cases) {
        CompressorSettings s;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        s.knee = 0;
        s.range = c.range;
        s.makeupGain = c.makeup;
        s.outputGain = c.output;
        s.autoMakeup = c.autoMakeup;
        s.style = c.style;
        // Short times let the envelope finish well within the two seconds that settle() runs.
        s.attack = 1;
        s.release = 50;
        auto e = engineWith(s);
        const double w = c.style == kStyleClassic ? 0.5 : c.style == kStyleOpto ? 0.25 : 1.0;
        // Only the Classic and Opto styles read a constant higher than its amplitude: Opto turns
        // 0.5 into 0.5 * (0.25 + 0.75 * 1.414) = 0.655, or -3.67 dB.
        const double levelDb = 20 * std::log10(c.amplitude * (w + (1 - w) * std::sqrt(2.0)));
        // The range limits the result last. For amplitude 0.9, threshold -40 and ratio 20 the
        // curve asks for 37.1 dB, but only the 12 dB of range are applied.
        const double gr = std::min(std::max(levelDb - c.threshold, 0.0) * (1 - 1 / c.ratio), c.range);
        // Automatic make-up returns half of the reduction that a 0 dB signal would get, limited by
        // the range. At threshold -18 and ratio 4 that is half of 13.5, or 6.75 dB, independent of
        // the input level.
        const double autoDb = c.autoMakeup ? 0.5 * std::min(-c.threshold * (1 - 1 / c.ratio), c.range) : 0.0;
        const double expectedDb = 20 * std::log10(c.amplitude) - gr + c.makeup + autoDb + c.output;
        const double out = settle(*e, c.amplitude, c.amplitude, 96000);
        EXPECT_NEAR(20 * std::log10(out), expectedDb, 0.01)
            << "amplitude " << c.amplitude << " threshold " << c.threshold << " ratio " << c.ratio << " style "
            << c.style;
    }
}

// With 0.5 sitting 13.98 dB over the threshold, ratio 2 removes 6.99 dB, a gain of 0.447. The mix
// then gives 0.5 * (0.5 + 0.2236) = 0.3618.
TEST(DspEngine, HalfMixBlendsTheDelayedDryAndTheCompressedSignal) {
    CompressorSettings s;
    s.threshold = -20;
    s.ratio = 2;
    s.knee = 0;
    s.mix = 0.5;
    s.lookahead = 3;
    auto e = engineWith(s);
    const double gain = std::pow(10.0, -(20 * std::log10(0.5) + 20) * 0.5 / 20);
    EXPECT_NEAR(settle(*e, 0.5, 0.5, 96000), 0.5 * (0.5 + 0.5 * gain), 1e-6);
}

// Feeds a loud left and a quiet right channel, once linked and once not. The left result is the
// same both times because it is the louder channel; the right one follows it only when linked.
TEST(DspEngine, StereoLinkReducesBothChannelsByTheLouderOne) {
    CompressorSettings s;
    s.threshold = -20;
    s.ratio = 4;
    s.knee = 0;
    for (bool linked : {true, false}) {
        s.stereoLink = linked;
        auto e = engineWith(s);
        double l = 0, r = 0;
        for (int i = 0; i < 96000; ++i) {
            l = 0.5;
            r = 0.05;  // -26 dB, below the threshold
            e->processSample(l, r, 0, 0);
        }
        // Ratio 4 keeps a quarter of the overshoot, so 0.75 * 13.98 = 10.48 dB are taken away.
        const double grLeft = 0.75 * (20 * std::log10(0.5) + 20);
        EXPECT_NEAR(20 * std::log10(l / 0.5), -grLeft, 0.01) << linked;
        EXPECT_NEAR(20 * std::log10(r / 0.05), linked ? -grLeft : 0.0, 0.01) << linked;
        // The holds report reduction and level separately: the link copies the left reduction to
        // the right channel, yet each level remains that of its own input.
        const PeakHolds holds = e->takePeakHolds();
        EXPECT_NEAR(holds.gainReductionDb[0], grLeft, 0.01);
        EXPECT_NEAR(holds.gainReductionDb[1], linked ? grLeft : 0.0, 0.01);
        EXPECT_NEAR(holds.levelDb[0], 20 * std::log10(0.5), 1e-9);
        EXPECT_NEAR(holds.levelDb[1], 20 * std::log10(0.05), 1e-9);
    }
}

// Taking is a destructive read. With no sample processed in between, the second call returns the
// resting values, 0 dB of reduction and a level of -120 dB.
TEST(DspEngine, TakingThePeakHoldsClearsThem) {
    CompressorSettings s;
    s.threshold = -30;
    // Linked channels would share one reduction, and the comparison between left and right below
    // would have nothing to show.
    s.stereoLink = false;
    auto e = engineWith(s);
    settle(*e, 0.5, 0.25, 4800);
    const PeakHolds first = e->takePeakHolds();
    EXPECT_GT(first.gainReductionDb[0], 1.0);
    EXPECT_GT(first.gainReductionDb[0], first.gainReductionDb[1]);
    const PeakHolds empty = e->takePeakHolds();
    EXPECT_EQ(empty.gainReductionDb[0], 0.0);
    EXPECT_EQ(empty.gainReductionDb[1], 0.0);
    EXPECT_EQ(empty.levelDb[0], -120.0);
    EXPECT_EQ(empty.levelDb[1], -120.0);
}

// Uses three engines: one without compression to measure the delay, then a pair with equal
// settings except for lookahead, to compare how the start of a burst is treated.
TEST(DspEngine, LookaheadDelaysTheAudioAndTheGainArrivesAheadOfIt) {
    CompressorSettings s;
    s.lookahead = 5;
    s.threshold = 0;
    auto e = engineWith(s);
    // Uncompressed, an impulse comes out exactly lookaheadSamples later.
    const int latency = lookaheadSamples(48000, 5, 10);
    ASSERT_EQ(latency, 240);
    for (int n = 0; n < 400; ++n) {
        // A single impulse makes the check strict: zero before sample 240, the untouched value at
        // 240 and zero again afterwards.
        double l = n == 0 ? 0.25 : 0.0, r = 0;
        e->processSample(l, r, 0, 0);
        ASSERT_EQ(l, n == latency ? 0.25 : 0.0) << n;
    }
    // A burst with a fast attack: with lookahead its first delayed sample is already turned down.
    s.threshold = -20;
    // The 5 ms of lookahead are ten times this attack, so the gain has practically arrived when
    // the delayed burst comes out.
    s.attack = 0.5;
    auto withLookahead = engineWith(s);
    s.lookahead = 0;
    auto without = engineWith(s);
    double first = 0, firstWithout = 0;
    for (int n = 0; n < 300; ++n) {
        double l = 0.8, r = 0.8, l0 = 0.8, r0 = 0.8;
        withLookahead->processSample(l, r, 0, 0);
        without->processSample(l0, r0, 0, 0);
        // Output sample 240 is input sample 0 after the delay; by then the detector has already
        // heard 240 samples of the burst. Without lookahead, sample 0 leaves at once, while the
        // attack has barely begun.
        if (n == latency) first = l;
        if (n == 0) firstWithout = l0;
    }
    EXPECT_LT(20 * std::log10(first / 0.8), -10.0);
    EXPECT_GT(20 * std::log10(firstWithout / 0.8), -1.0);
}

// First checks the routing of each key channel with a quiet main input, then checks that a loud
// main input is ignored when the key is silent.
TEST(DspEngine, ExternalSidechainKeysTheCompressor) {
    CompressorSettings s;
    s.threshold = -20;
    s.ratio = 4;
    s.knee = 0;
    s.externalSidechain = true;
    // Each channel of the key drives its own channel unless the link joins them; 0.05 is below the
    // threshold, 0.5 above it.
    const double loudKeyReduction = 0.75 * (20 * std::log10(0.5) + 20);
    struct Case {
        bool linked;
        double keyLeft, keyRight;
        double reductionLeft, reductionRight;
    };
    const Case cases[] = {
        {true, 0.5, 0.5, loudKeyReduction, loudKeyReduction},
        {false, 0.5, 0.05, loudKeyReduction, 0.0},
        {false, 0.05, 0.5, 0.0, loudKeyReduction},
        {true, 0.05, 0.5, loudKeyReduction, loudKeyReduction},
    };
    for (const Case& c : cases) {
        s.stereoLink = c.linked;
        auto keyed = engineWith(s);
        double keyedL = 0, keyedR = 0;
        for (int i = 0; i < 96000; ++i) {
            // The main input is at -26 dB, below the threshold, so any reduction seen has to come
            // from the key.
            keyedL = keyedR = 0.05;
            keyed->processSample(keyedL, keyedR, c.keyLeft, c.keyRight);
        }
        EXPECT_NEAR(20 * std::log10(keyedL / 0.05), -c.reductionLeft, 0.01)
            << c.linked << " key " << c.keyLeft << ", " << c.keyRight;
        EXPECT_NEAR(20 * std::log10(keyedR / 0.05), -c.reductionRight, 0.01)
            << c.linked << " key " << c.keyLeft << ", " << c.keyRight;
    }
    // The record still has the external key and the hard knee set above; only the link is put
    // back, since the loop left it at the last case's value.
    s.stereoLink = true;
    auto e = engineWith(s);
    double l = 0, r = 0;
    // Two seconds of loud key build up the full reduction, so that the silent part that follows
    // has a gain to release.
    for (int i = 0; i < 96000; ++i) {
        l = r = 0.05;
        e->processSample(l, r, 0.5, 0.5);
    }
    // Loud main input, silent key: untouched once the release has run out.
    for (int i = 0; i < 150000; ++i) {
        // At 0.9 the main input would be strongly compressed if the detector still listened to it.
        l = r = 0.9;
        e->processSample(l, r, 0, 0);
    }
    // Exact equality requires the release to end at precisely zero reduction, not merely to
    // approach it; the loop grants it a little over three seconds.
    EXPECT_EQ(l, 0.9);
}

TEST(DspEngine, SidechainHighPassKeepsLowNotesFromTriggeringTheCompressor) {
    CompressorSettings s;
    s.threshold = -20;
    s.ratio = 10;
    s.sidechainFilter = kSidechainHighPass;
    s.sidechainFilterFreq = 1000;
    // engineWith() is given the record as it stands at each call, so this engine has the filter
    // and the next one does not, with everything else equal.
    auto e = engineWith(s);
    s.sidechainFilter = kSidechainFilterOff;
    auto off = engineWith(s);
    for (long n = 0; n < 48000; ++n) {
        const double x = 0.5 * std::sin(2 * std::numbers::pi * 50 * n / 48000);
        double l = x, r = x, lo = x, ro = x;
        e->processSample(l, r, 0, 0);
        off->processSample(lo, ro, 0, 0);
    }
    // 50 Hz is 2 x 4.3 octaves below the corner: about -69 dB in the detector, far below -20 dB.
    EXPECT_LT(e->takePeakHolds().gainReductionDb[0], 0.01);
    // The control: unfiltered, the sine peaks 13.98 dB above the threshold, for which ratio 10
    // asks for up to 12.6 dB. This shows that the low reading of the other engine is due to the
    // filter.
    EXPECT_GT(off->takePeakHolds().gainReductionDb[0], 10.0);
}

TEST(DspEngine, FirstSettingsApplyAtOnceAndLaterChangesGlideWithTenMilliseconds) {
    CompressorSettings s;
    // Ratio 1 takes the compressor out of the result, and only the output gain remains to be
    // measured.
    s.ratio = 1;
    s.outputGain = -6;
    auto e = engineWith(s);
    const double start = std::pow(10.0, -6.0 / 20);
    EXPECT_NEAR(settle(*e, 1, 1, 1), start, 1e-12);
    s.outputGain = 6;
    e->setSettings(s);
    const double end = std::pow(10.0, 6.0 / 20);
    // 480 samples are 10 ms, one time constant, after which an exponential glide has covered 1 -
    // 1/e = 63.2 % of the way. The fraction is taken between linear gains, so the glide runs on
    // the gain factor and not on decibels.
    const double after10ms = settle(*e, 1, 1, 480);
    EXPECT_NEAR((after10ms - start) / (end - start), 1 - std::exp(-1.0), 1e-3);
    // After one second the glide must have landed on the target itself, hence the exact comparison
    // with dbToGain() instead of the std::pow value.
    EXPECT_EQ(settle(*e, 1, 1, 48000), dbToGain(6));

    // After a reset the next record snaps again.
    e->reset();
    // A glide from the earlier +6 dB would make the first sample louder than 0.5, so exact
    // equality proves the snap.
    s.outputGain = 0;
    e->setSettings(s);
    EXPECT_EQ(settle(*e, 0.5, 0.5, 1), 0.5);
}

TEST(DspEngine, InvalidSampleRateRunsAs48kWithoutNaN) {
    CompressorSettings s;
    s.threshold = -30;
    s.outputGain = 3;
    auto reference = engineWith(s, 48000);
    for (double bad : {0.0, -44100.0, kNaN}) {
        auto e = engineWith(s, bad);
        auto ref = engineWith(s, 48000);
        // preparedSampleRate() reports the rate as it was passed in, even though the engine runs
        // at 48 kHz. The NaN case needs its own test because == is false for it.
        EXPECT_TRUE(std::isnan(e->preparedSampleRate()) || e->preparedSampleRate() == bad);
        // Changing the gain starts a glide, whose speed depends on the sample rate, so the
        // sample-by-sample comparison covers the smoothing too. The field is restored afterwards
        // because the next bad rate starts from the same record.
        s.outputGain = -3;
        e->setSettings(s);
        ref->setSettings(s);
        s.outputGain = 3;
        for (long n = 0; n < 2000; ++n) {
            double l = testSignal(n, 0), r = testSignal(n, 1), lr = l, rr = r;
            e->processSample(l, r, 0, 0);
            ref->processSample(lr, rr, 0, 0);
            ASSERT_TRUE(std::isfinite(l)) << bad << " sample " << n;
            ASSERT_EQ(l, lr) << bad << " sample " << n;
        }
    }
}

// Puts one bad sample into the left channel of a running engine with a recursive sidechain filter.
// Such a filter would hold a NaN in its state for good once it was let in, so the later output and
// meters show whether it was kept out.
TEST(DspEngine, ANonFiniteInputSampleComesOutOnceAndCompressionGoesOn) {
    for (double bad : {kNaN, kInf}) {
        CompressorSettings s;
        s.threshold = -30;
        s.sidechainFilter = kSidechainHighPass;
        s.lookahead = 1;
        auto e = engineWith(s);
        settle(*e, 0.5, 0.5, 4800);
        double l = bad, r = 0.5;
        e->processSample(l, r, 0, 0);
        int nonFinite = 0;
        for (int n = 0; n < 4800; ++n) {
            l = 0.5 * std::sin(0.2 * n);
            r = l;
            e->processSample(l, r, 0, 0);
            // Counting begins after the bad sample has gone in; the 48 samples of lookahead make
            // it come out inside this loop.
            nonFinite += std::isfinite(l) ? 0 : 1;
        }
        EXPECT_EQ(nonFinite, 1) << bad;  // the bad sample itself, 48 samples late
        const PeakHolds holds = e->takePeakHolds();
        EXPECT_TRUE(std::isfinite(holds.gainReductionDb[0]));
        EXPECT_GT(holds.gainReductionDb[1], 5.0) << "compression stopped after " << bad;
        settle(*e, 0.5, 0.5, 4800);
        // The previous take emptied the holds, so this reading comes from the last 4800 samples
        // alone.
        EXPECT_GT(e->takePeakHolds().gainReductionDb[0], 5.0) << "compression stopped after " << bad;
    }
}

// Changes a running engine from sane to silly settings and back. While they are silly only finite
// output is required; afterwards the level has to match the static curve again, which shows that
// nothing non-finite stayed in the smoothers or envelopes.
TEST(DspEngine, SillySettingsGiveFiniteOutputAndSaneSettingsRecover) {
    struct Case {
        const char* what;
        void (*edit)(CompressorSettings&);
    };
    const Case cases[] = {
        {"NaN threshold with auto make-up",
         [](CompressorSettings& s) {
             s.threshold = kNaN;
             s.autoMakeup = true;
         }},
        {"NaN ratio", [](CompressorSettings& s) { s.ratio = kNaN; }},
        {"NaN knee", [](CompressorSettings& s) { s.knee = kNaN; }},
        {"NaN attack and release",
         [](CompressorSettings& s) {
             s.attack = kNaN;
             s.release = kNaN;
         }},
        {"NaN make-up and output",
         [](CompressorSettings& s) {
             s.makeupGain = kNaN;
             s.outputGain = kInf;
         }},
        {"huge make-up", [](CompressorSettings& s) { s.makeupGain = 1e6; }},
        {"NaN mix and lookahead",
         [](CompressorSettings& s) {
             s.mix = kNaN;
             s.lookahead = kNaN;
         }},
        {"out-of-range mix, lookahead, style, filter",
         [](CompressorSettings& s) {
             s.mix = 7;
             s.lookahead = 99;
             s.style = 42;
             s.sidechainFilter = 9;
         }},
        {"NaN filter frequency",
         [](CompressorSettings& s) {
             s.sidechainFilter = kSidechainLowPass;
             s.sidechainFilterFreq = kNaN;
         }},
        {"negative times and range",
         [](CompressorSettings& s) {
             s.attack = -5;
             s.release = -1;
             s.range = -10;
         }},
    };
    for (const Case& c : cases) {
        CompressorSettings s;
        s.threshold = -30;
        auto e = engineWith(s);
        settle(*e, 0.5, 0.5, 1000);
        // The edit goes into a copy, so that s remains the sane record for the recovery step.
        CompressorSettings silly = s;
        c.edit(silly);
        e->setSettings(silly);
        for (long n = 0; n < 4800; ++n) {
            double l = testSignal(n, 0), r = testSignal(n, 1);
            e->processSample(l, r, 0, 0);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << c.what << ", sample " << n;
        }
        e->setSettings(s);
        const double out = settle(*e, 0.5, 0.5, 48000);
        // At threshold -30 the input of -6.02 dB lies 23.98 dB over; a factor of 0.75 removes
        // 17.98 dB and leaves about -24 dB. The 0.75 relies on the record's default ratio, which
        // this test does not set.
        EXPECT_NEAR(20 * std::log10(out), 20 * std::log10(0.5) - 0.75 * (20 * std::log10(0.5) + 30), 0.01) << c.what;
    }
}

// Runs one engine on loud material, resets it and compares it bit for bit with a new one. The
// lookahead, the sidechain filter and the style are chosen so that there are delay, filter and
// envelope states to clear.
TEST(DspEngine, ResetClearsEveryState) {
    CompressorSettings s;
    s.threshold = -30;
    s.style = kStylePunch;
    s.lookahead = 4;
    s.sidechainFilter = kSidechainLowPass;
    auto used = engineWith(s);
    for (long n = 0; n < 10000; ++n) {
        // Three times the usual level on the left drives the compressor hard, so leftover state
        // would differ clearly from that of a new engine.
        double l = testSignal(n, 0) * 3, r = testSignal(n, 1);
        used->processSample(l, r, 0, 0);
    }
    used->reset();
    // The settings are sent again because the first record after a reset applies at once, just as
    // it does in the new engine.
    used->setSettings(s);
    auto fresh = engineWith(s);
    for (long n = 0; n < 5000; ++n) {
        double l = testSignal(n, 0), r = testSignal(n, 1), lf = l, rf = r;
        used->processSample(l, r, 0, 0);
        fresh->processSample(lf, rf, 0, 0);
        ASSERT_EQ(l, lf) << n;
        ASSERT_EQ(r, rf) << n;
    }
}

TEST(DspEngine, SettingsAndSamplesAllocateNothing) {
    // Construction and prepare() come before the counter exists, so they may allocate; everything
    // after it may not.
    auto e = std::make_unique<DspEngine>();
    e->prepare(44100, 10);
    CompressorSettings s;
    testing::AllocationCounter counter;
    for (int block = 0; block < 64; ++block) {
        // Evaluates as -10 - (block % 30), running from -10 to -39 dB. The different moduli in
        // these lines keep changing the combination of style, filter, link and lookahead from
        // block to block.
        s.threshold = -10 - block % 30;
        s.style = block % 4;
        s.attack = 0.05 + block;
        s.release = 5 + 30 * block;
        // Covers 0 to 10 ms, up to the 10 given to prepare(), so a growing delay must not cause an
        // allocation either.
        s.lookahead = block % 11;
        s.sidechainFilter = block % 3;
        s.sidechainFilterFreq = 20 + 300 * block;
        s.stereoLink = block % 2 == 0;
        s.externalSidechain = block % 5 == 0;
        s.autoMakeup = block % 3 == 0;
        // Reaches both ends, 0 and 9 / 9.0 = 1, so the purely dry and purely compressed paths are
        // covered too.
        s.mix = (block % 10) / 9.0;
        s.outputGain = block % 7 - 3;
        e->setSettings(s);
        for (int i = 0; i < 512; ++i) {
            // The index continues across blocks, so the signal has no jump when the settings
            // change.
            double l = testSignal(block * 512 + i, 0), r = testSignal(block * 512 + i, 1);
            e->processSample(l, r, l, r);
        }
        // Called for its side effect only, to include reading the meters in the allocation count.
        e->takePeakHolds();
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace VandrelKX
