// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/multiband-compressor.h"

#include "tests/support/allocation-counter.h"
#include "tests/support/frequency-response.h"
#include "tests/support/test-signals.h"

#include "dsp/stage-latencies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace VandrelKX {
namespace {

using testing::dtftMagnitude;
using testing::logFrequencies;
using testing::noise;
using testing::toDb;

// Static curve of the band defaults (threshold -24 dB, ratio 2.5, knee 6 dB) for a level well
// above the knee: 1 - 1/2.5 = 0.6 of the overshoot.
double defaultBandReductionDb(double levelDb) {
    // A key of 0.5 is -6.02 dB, 17.98 dB over the threshold, and gives 10.79 dB. Neither the knee
    // nor a lower limit is modelled, so a level below -24 dB would come out as a negative
    // reduction.
    return 0.6 * (levelDb + 24.0);
}
// A positive reduction gives a gain below 1. Callers put the band gain in by subtracting it first:
// 10.79 - 6 = 4.79 dB gives a factor of about 0.576.
double gainOf(double reductionDb) {
    return std::pow(10.0, -reductionDb / 20.0);
}

// The smoothers' 10 ms time constant: after n steps a fraction exp(-n / (0.01 fs)) of a step remains.
double remainingAfter(int steps, double rate) {
    // 480 steps at 48 kHz leave exp(-1), about 0.368; 24000 steps leave exp(-50), which is far
    // below the tolerances used here.
    return std::exp(-100.0 * steps / rate);
}

// Holds one compressor together with the settings a test wants to give it. Changing a field here
// does nothing to the compressor until apply() hands over the whole set, so tests edit the fields
// first and then call apply().
struct Rig {
    std::unique_ptr<MultibandCompressor> mb = std::make_unique<MultibandCompressor>();
    std::array<BandSettings, kMaxBands> bands = defaultBands();
    int style = kStyleClean;
    double knee = 6.0;
    bool link = true;
    double rate;

    // Sets the rate and the layout but leaves the band settings to the first apply(), so that a
    // test can change them beforehand.
    explicit Rig(double sampleRate = 48000, int bandCount = 3, int phase = kMultibandMinimum) : rate(sampleRate) {
        mb->prepare(sampleRate);
        mb->setBandLayout(bandCount, phase);
    }
    // Passes the compressor's own band count and phase back to it, so applying settings does not
    // change a layout that was set with setBandLayout().
    void apply() { mb->setParameters(mb->activeBandCount(), mb->activePhase(), bands, style, knee, link); }

    struct Frame {
        double wetL, wetR, dryL, dryR, scL, scR;
    };
    // processSample() works in place on its six arguments, so the inputs are copied into a Frame
    // that then carries the outputs. Wet and dry start from the same signal; the sidechain pair is
    // separate.
    Frame process(double l, double r, double scL, double scR) {
        Frame f{l, r, l, r, scL, scR};
        mb->processSample(f.wetL, f.wetR, f.dryL, f.dryR, f.scL, f.scR);
        return f;
    }
    // Without a key of its own the signal is its own sidechain.
    Frame process(double l, double r) { return process(l, r, l, r); }
    // Steady input for a while; returns the last frame.
    Frame hold(double l, double r, double scL, double scR, int samples) {
        // With a count of 0 the result stays an all-zero frame.
        Frame f{};
        for (int i = 0; i < samples; ++i) f = process(l, r, scL, scR);
        return f;
    }
};

// A network designed like the compressor's, as the reference for what each band receives.
CrossoverNetwork referenceNetwork(double rate, int bandCount, const std::array<BandSettings, kMaxBands>& bands) {
    CrossoverNetwork n;
    n.prepare(rate);
    double xo[kMaxBands - 1];
    // A band's crossover is its lower edge, so the edge between bands 0 and 1 comes from bands[1]
    // and the value in bands[0] takes no part. The full list is filled whatever the band count is.
    for (int i = 0; i < kMaxBands - 1; ++i) xo[i] = bands[static_cast<std::size_t>(i + 1)].crossover;
    n.design(bandCount, xo);
    return n;
}

TEST(MultibandCompressor, NeutralBandsGiveAnAllpassCopyInMinimumPhase) {
    // Loud noise that the default bands would compress by many dB, unless ratio 1 or range 0
    // switches the reduction off.
    const struct {
        const char* name;
        double ratio, range;
    } neutral[] = {{"ratio 1", 1.0, 24.0}, {"range 0", 2.5, 0.0}};
    for (const auto& n : neutral) {
        for (int count = 2; count <= 6; ++count) {
            SCOPED_TRACE(::testing::Message() << n.name << ", " << count << " bands");
            Rig rig(48000, count);
            for (auto& b : rig.bands) {
                b.ratio = n.ratio;
                b.range = n.range;
                b.threshold = -60;
            }
            rig.apply();
            CrossoverNetwork ref = referenceNetwork(48000, count, rig.bands);
            const auto x = noise(4000, static_cast<unsigned>(count));
            double out[kCrossoverMaxBands][2];
            for (std::size_t i = 0; i < x.size(); ++i) {
                // The right channel is the left one times -0.5, so swapped channels or a gain
                // shared wrongly would show in the sums below.
                const auto f = rig.process(x[i], -0.5 * x[i]);
                const double in[2]{x[i], -0.5 * x[i]};
                ref.split(in, out);
                double l = 0, r = 0;
                for (int b = 0; b < count; ++b) {
                    l += out[b][0];
                    r += out[b][1];
                }
                ASSERT_NEAR(f.wetL, l, 1e-12) << i;
                ASSERT_NEAR(f.wetR, r, 1e-12) << i;
            }
        }
    }
    // And that copy has a flat magnitude.
    Rig rig(48000, 6);
    for (auto& b : rig.bands) b.ratio = 1.0;
    rig.apply();
    // The left output for a unit impulse is the impulse response itself. 65536 samples are about
    // 1.37 s at 48 kHz, long enough for the slow tails of the low crossovers to be part of the
    // measured spectrum.
    std::vector<double> h(1 << 16);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = rig.process(i == 0 ? 1.0 : 0.0, 0.0).wetL;
    for (double f : logFrequencies(10, 23900, 50)) EXPECT_NEAR(toDb(dtftMagnitude(h, f, 48000)), 0.0, 0.001) << f;
}

TEST(MultibandCompressor, NeutralBandsGiveTheDelayedInputInLinearPhase) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate, 6, kMultibandLinear);
        ASSERT_TRUE(rig.mb->isPrepared());
        for (auto& b : rig.bands) b.range = 0.0;
        rig.apply();
        const int latency = linearPhaseLatency(rate);
        // 5 ms at 44.1 kHz are 220.5 samples, which lround takes up to 221; at 96 kHz they are
        // 480.
        const int fade = static_cast<int>(std::lround(0.005 * rate));
        const auto x = noise(static_cast<std::size_t>(latency + 3000), 8);
        for (int i = 0; i < static_cast<int>(x.size()); ++i) {
            const auto f = rig.process(x[static_cast<std::size_t>(i)], 0.25 * x[static_cast<std::size_t>(i)]);
            double expected = 0;
            // Until the latency has passed, the output must be silent.
            if (i >= latency) {
                const int k = i - latency;
                // The input fades in over 5 ms after the reset.
                expected = x[static_cast<std::size_t>(k)] * std::min(1.0, (k + 1.0) / fade);
            }
            ASSERT_NEAR(f.wetL, expected, 1e-12) << i;
            ASSERT_NEAR(f.wetR, 0.25 * expected, 1e-12) << i;
            // The dry pair has the same delay and fade, but it is not a sum of bands and is held
            // to a tighter tolerance.
            ASSERT_NEAR(f.dryL, expected, 1e-15) << i;
        }
    }
}

TEST(MultibandCompressor, ADcSidechainReducesTheLowestBandByTheStaticCurve) {
    // DC passes the low-pass chain (and the allpasses) of band 1 with a gain of exactly 1 and no
    // other band, so the band's output is the DC times the static gain reduction and its band gain.
    for (int phase : {kMultibandMinimum, kMultibandLinear}) {
        SCOPED_TRACE(phase);
        Rig rig(48000, 3, phase);
        // A band gain of 6 dB against 10.79 dB of reduction leaves 4.79 dB, so the output settles
        // at about 0.0576.
        rig.bands[0].gain = 6.0;
        rig.apply();
        // The key is louder than the main signal on purpose. Detection from the main signal, at
        // -20 dB, would give just 2.4 dB of reduction. The hold of one second lets the filters,
        // the detector and the smoothers settle.
        const auto f = rig.hold(0.1, 0.1, 0.5, 0.5, 48000);
        const double expected = 0.1 * gainOf(defaultBandReductionDb(20 * std::log10(0.5)) - 6.0);
        EXPECT_NEAR(f.wetL, expected, 1e-5 * expected);
        EXPECT_NEAR(f.wetR, expected, 1e-5 * expected);
        // The meters hold maxima, and the band filters overshoot on the way in.
        rig.mb->resetMeters();
        rig.hold(0.1, 0.1, 0.5, 0.5, 10);
        EXPECT_NEAR(rig.mb->gainReductionMeters()[0], defaultBandReductionDb(20 * std::log10(0.5)), 1e-4);
        EXPECT_NEAR(rig.mb->levelMeters()[0], 20 * std::log10(0.5), 1e-4);
    }
}

TEST(MultibandCompressor, AnInactiveBandFadesToItsUnprocessedSignalAndStopsItsReductionMeter) {
    Rig rig;
    rig.bands[0].gain = 6.0;
    rig.apply();
    rig.hold(0.1, 0.1, 0.5, 0.5, 48000);
    const double reduced = gainOf(defaultBandReductionDb(20 * std::log10(0.5)) - 6.0);

    rig.bands[0].active = false;
    rig.apply();
    // 10 ms after the switch the remaining share of the processing is 1/e.
    Rig::Frame f{};
    // The gain moves in a straight line between the processed one and 1, weighted by the share
    // that remains: 0.1 * (1 + 0.368 * (0.576 - 1)) is about 0.0844.
    for (int i = 1; i <= 480; ++i) f = rig.process(0.1, 0.1, 0.5, 0.5);
    const double x = remainingAfter(480, 48000);
    EXPECT_NEAR(f.wetL, 0.1 * (1 + x * (reduced - 1)), 1e-9);

    // Together with the 480 steps above this makes 51 time constants, so nothing measurable is
    // left of the processing.
    f = rig.hold(0.1, 0.1, 0.5, 0.5, 24000);
    EXPECT_NEAR(f.wetL, 0.1, 1e-12) << "no reduction and no band gain";
    EXPECT_NEAR(f.wetR, 0.1, 1e-12) << "no reduction and no band gain";
    // The reduction meter still holds the maximum from before the switch. It has to be cleared for
    // the exact 0 below to say anything about the inactive band.
    rig.mb->resetMeters();
    rig.hold(0.1, 0.1, 0.5, 0.5, 100);
    EXPECT_EQ(rig.mb->gainReductionMeters()[0], 0.0f);
    EXPECT_NEAR(rig.mb->levelMeters()[0], 20 * std::log10(0.5), 1e-4) << "the level meter keeps running";
}

// One solo setting followed by a layout change. The band to solo counts from 1 and the audible
// ones from 0, so soloing band 2 is expected to leave index 1.
struct SoloCase {
    const char* name;
    int bandsBefore;
    int soloBand;  // 1-based; 0 for none
    int bandsAfter;
    std::vector<int> audible;  // 0-based bands expected in the output after the layout
};

TEST(MultibandCompressor, SoloKeepsOnlySoloedBandsInUse) {
    // A solo counts while its band is in use. Band 4 soloed with three bands leaves all three
    // audible; going to four bands then silences everything but index 3, and going back from four
    // to three makes the solo lose its effect.
    const SoloCase cases[] = {
        {"solo band 2 of 3", 3, 2, 3, {1}},
        {"solo above the band count has no effect", 3, 5, 3, {0, 1, 2}},
        {"more bands bring a soloed band into use", 3, 4, 4, {3}},
        {"fewer bands take a soloed band out of use", 4, 4, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(48000, c.bandsBefore);
        for (auto& b : rig.bands) b.ratio = 1.0;
        rig.apply();
        if (c.soloBand > 0) rig.bands[static_cast<std::size_t>(c.soloBand - 1)].solo = true;
        rig.apply();
        // No sample has been processed up to here, and the comparison starts with sample 0. The
        // solo must therefore be fully in force at once, without the fade it has while audio runs.
        rig.mb->setBandLayout(c.bandsAfter, kMultibandMinimum);

        CrossoverNetwork ref = referenceNetwork(48000, c.bandsAfter, rig.bands);
        const auto x = noise(3000, 21);
        double out[kCrossoverMaxBands][2];
        for (std::size_t i = 0; i < x.size(); ++i) {
            const auto f = rig.process(x[i], x[i]);
            const double in[2]{x[i], x[i]};
            ref.split(in, out);
            double expected = 0;
            for (int b : c.audible) expected += out[b][0];
            ASSERT_NEAR(f.wetL, expected, 1e-12) << i;
        }
    }
}

TEST(MultibandCompressor, SoloFadesTheOtherBandsWithATenMillisecondTimeConstant) {
    Rig rig;
    for (auto& b : rig.bands) b.ratio = 1.0;
    rig.apply();
    CrossoverNetwork ref = referenceNetwork(48000, 3, rig.bands);
    const auto x = noise(2000, 2);
    double out[kCrossoverMaxBands][2];
    // Both networks take the same 1000 samples first, so their filter states agree when the solo
    // is switched on and the later difference comes from the gains alone.
    for (std::size_t i = 0; i < 1000; ++i) {
        rig.process(x[i], x[i]);
        const double in[2]{x[i], x[i]};
        ref.split(in, out);
    }
    rig.bands[1].solo = true;
    rig.apply();
    for (int n = 1; n <= 480; ++n) {
        // n starts at 1 because the first output after the switch has already taken one smoothing
        // step. Sample 1000 of the noise is left out for both networks alike, so they stay in
        // step.
        const std::size_t i = 1000 + static_cast<std::size_t>(n);
        const auto f = rig.process(x[i], x[i]);
        const double in[2]{x[i], x[i]};
        ref.split(in, out);
        const double s = remainingAfter(n, 48000);
        // The soloed band keeps a gain of 1 throughout, while both neighbours fall together, to
        // about 0.368 of their level after 480 samples.
        ASSERT_NEAR(f.wetL, s * out[0][0] + out[1][0] + s * out[2][0], 1e-9) << n;
    }
}

// Describes a key and the level that each output channel should be reduced for. A level of 0 can
// stand for no reduction because no case here has a key that really lies at 0 dB.
struct ChannelCase {
    const char* name;
    int mode;
    bool link;
    double scLeft, scRight;
    double expectedLevelDbLeft, expectedLevelDbRight;  // level each output channel is reduced for; 0: none
};

TEST(MultibandCompressor, BandModesAndStereoLinkPickWhatIsDetectedAndReduced) {
    // Main signal: equal DC in both channels (mid 0.1, side 0). The sidechain DC decides.
    const double leftOnly = 20 * std::log10(0.5);   // -6.02 dB
    // Mid and side are half the sum and half the difference: (0.5 + 0) / 2 = 0.25, or -12.04 dB.
    // That is 11.96 dB over the threshold and gives 7.18 dB of reduction.
    const double halfOfIt = 20 * std::log10(0.25);  // mid and side of (0.5, 0)
    const ChannelCase cases[] = {
        {"stereo linked: both channels follow the louder", kBandStereo, true, 0.5, 0.0, leftOnly, leftOnly},
        {"stereo unlinked: each channel its own", kBandStereo, false, 0.5, 0.0, leftOnly, 0},
        {"M/S: the mid is reduced for the mid level", kBandMidSide, true, 0.5, 0.0, halfOfIt, halfOfIt},
        {"M/S ignores the link", kBandMidSide, false, 0.5, 0.0, halfOfIt, halfOfIt},
        {"M/S with identical channels: only mid", kBandMidSide, true, 0.5, 0.5, leftOnly, leftOnly},
        {"Mid", kBandMid, false, 0.5, 0.0, halfOfIt, halfOfIt},
        {"Side leaves the mid alone", kBandSide, true, 0.5, 0.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.link = c.link;
        rig.bands[0].mode = c.mode;
        rig.apply();
        const auto f = rig.hold(0.1, 0.1, c.scLeft, c.scRight, 48000);
        // Turns the marker 0 into the unchanged level of 0.1 and any other level into that level
        // after the static curve.
        const auto expect = [](double levelDb) {
            return levelDb == 0 ? 0.1 : 0.1 * gainOf(defaultBandReductionDb(levelDb));
        };
        EXPECT_NEAR(f.wetL, expect(c.expectedLevelDbLeft), 1e-7);
        EXPECT_NEAR(f.wetR, expect(c.expectedLevelDbRight), 1e-7);
    }

    // A main signal with a side part (left only: mid 0.05, side 0.05), so that each output channel
    // shows how mid and side are put back together: left = mid + side, right = mid - side.
    struct SideCase {
        const char* name;
        int mode;
        double scLeft, scRight;  // the key: its mid or its side decides
        bool midReduced, sideReduced;
    };
    // Equal keys have a mid of 0.5 and no side, opposite ones a side of 0.5 and no mid, so exactly
    // one part of the main signal is over the threshold in each case.
    const SideCase sideCases[] = {
        {"M/S, loud mid key", kBandMidSide, 0.5, 0.5, true, false},
        {"M/S, loud side key", kBandMidSide, 0.5, -0.5, false, true},
        {"Mid", kBandMid, 0.5, 0.5, true, false},
        {"Side", kBandSide, 0.5, -0.5, false, true},
    };
    for (const auto& c : sideCases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.bands[0].mode = c.mode;
        rig.apply();
        const auto f = rig.hold(0.1, 0.0, c.scLeft, c.scRight, 48000);
        // The gain is about 0.289, which takes a part of 0.05 down to 0.0144. A reduced mid then
        // gives 0.0644 left and -0.0356 right; a reduced side gives 0.0644 and 0.0356. The sign on
        // the right tells the two apart.
        const double reduced = gainOf(defaultBandReductionDb(leftOnly));
        const double mid = 0.05 * (c.midReduced ? reduced : 1.0);
        const double side = 0.05 * (c.sideReduced ? reduced : 1.0);
        EXPECT_NEAR(f.wetL, mid + side, 1e-7);
        EXPECT_NEAR(f.wetR, mid - side, 1e-7);
    }
}

TEST(MultibandCompressor, TheBroadbandStyleReachesTheBands) {
    // "Punch" holds the reduction back by 5 ms (240 samples at 48 kHz), so the output of a band
    // only departs from that of an uncompressed twin after that delay.
    Rig punch;
    Rig neutral;
    punch.apply();
    punch.style = kStylePunch;
    // A very short attack makes the reduction show soon after the hold-back ends, so that it is
    // clearly there by sample 350.
    punch.bands[0].attack = 0.05;
    punch.apply();
    for (auto& b : neutral.bands) b.ratio = 1.0;
    neutral.apply();
    for (int i = 0; i < 400; ++i) {
        const auto a = punch.process(0.1, 0.1, 0.5, 0.5);
        const auto b = neutral.process(0.1, 0.1, 0.5, 0.5);
        // Exact equality holds because both rigs filter the same signal and the gain of the
        // punched band must still be precisely 1. Samples 240 to 349, where the reduction builds
        // up, are not checked.
        if (i < 240) {
            ASSERT_EQ(a.wetL, b.wetL) << i;
        } else if (i >= 350) {
            // From here on the compressed output has to be at least 1 dB below its twin.
            ASSERT_LT(a.wetL, b.wetL * gainOf(1.0)) << i;
        }
    }
}

TEST(MultibandCompressor, ChangingABandModeRestartsItsDetection) {
    Rig rig;
    rig.apply();
    const auto held = rig.hold(0.1, 0.1, 0.5, 0.5, 24000);
    // The settled output is about 0.0289. This makes sure that there is a reduction to lose before
    // the mode changes.
    ASSERT_LT(held.wetL, 0.1 * gainOf(10.0)) << "about 10.8 dB of reduction before the change";
    rig.bands[0].mode = kBandMidSide;
    rig.apply();
    // From silence the 10 ms attack has reached only a small part of the new reduction.
    const auto f = rig.process(0.1, 0.1, 0.5, 0.5);
    // A single sample after the change, less than 0.1 dB of reduction may be there, that is, an
    // output above about 0.0989. Detection that carried on from its old state would stay near
    // 0.0289.
    EXPECT_GT(f.wetL, 0.1 * gainOf(0.1));
}

TEST(MultibandCompressor, ALayoutChangeRestartsFromSilence) {
    const struct {
        int fromPhase, toBands, toPhase;
    } cases[] = {{kMultibandMinimum, 5, kMultibandMinimum},
                 {kMultibandLinear, 5, kMultibandLinear},
                 {kMultibandMinimum, 3, kMultibandLinear},
                 {kMultibandLinear, 3, kMultibandMinimum}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fromPhase << " -> " << c.toBands << " bands, " << c.toPhase);
        Rig rig(48000, 3, c.fromPhase);
        rig.apply();
        const auto x = noise(8000, 17);
        for (double v : x) rig.process(v, v);
        rig.mb->setBandLayout(c.toBands, c.toPhase);
        // 6000 samples are more than the linear-phase latency of 2559 at this rate, so audio left
        // in a delay line would come out within this loop.
        for (int i = 0; i < 6000; ++i) {
            const auto f = rig.process(0.0, 0.0);
            // Compared with exactly 0, because even the faintest filter tail would mean that some
            // state outlived the change.
            ASSERT_EQ(f.wetL, 0.0) << i;
            ASSERT_EQ(f.dryR, 0.0) << i;
        }
    }
}

TEST(MultibandCompressor, BandCountIsClampedToTwoToSix) {
    const struct { int requested, applied; } cases[] = {{1, 2}, {-3, 2}, {2, 2}, {4, 4}, {6, 6}, {9, 6}};
    for (const auto& c : cases) {
        Rig rig;
        // The linear mode is chosen so that the splitter for that mode takes the count as well.
        rig.mb->setBandLayout(c.requested, kMultibandLinear);
        // The count is kept in several places. The compressor and both of its splitters must agree
        // on the clamped value, or bands would be processed that were never filled.
        EXPECT_EQ(rig.mb->activeBandCount(), c.applied) << c.requested;
        EXPECT_EQ(rig.mb->mainSplitter().bandCount, c.applied);
        EXPECT_EQ(rig.mb->linearSplitter().activeBandCount(), c.applied);
    }
}

TEST(MultibandCompressor, CrossoversGlideGeometricallyWithATwentyMillisecondTimeConstant) {
    for (int phase : {kMultibandMinimum, kMultibandLinear}) {
        SCOPED_TRACE(phase);
        Rig rig(48000, 3, phase);
        rig.apply();
        // Audio has to run first; the change below is then made on a running compressor and
        // glides.
        rig.hold(0.1, 0.1, 0.1, 0.1, 777);
        rig.bands[2].crossover = 5000;
        rig.apply();
        // 960 samples at 48 kHz are 20 ms, one time constant.
        rig.hold(0.1, 0.1, 0.1, 0.1, 960);
        // A factor e closer in log frequency: 2500 * 2^(1 - 1/e), about 3876 Hz.
        const double expected = 2500 * std::pow(2.0, 1 - std::exp(-1.0));
        // The value is read as crossover[1] although it was set on bands[2], since the list of
        // crossovers has no entry for the lowest band.
        EXPECT_NEAR(rig.mb->mainSplitter().crossover[1], expected, 1e-6 * expected);
        // Both splitters must move together; otherwise a band would be controlled by a different
        // frequency range from the one it reduces.
        EXPECT_NEAR(rig.mb->sidechainSplitter().crossover[1], expected, 1e-6 * expected);
        rig.hold(0.1, 0.1, 0.1, 0.1, 24000);
        // After 26 time constants a plain exponential would still be a tiny fraction of a hertz
        // away, so exact equality requires the glide to end by taking over the target.
        EXPECT_EQ(rig.mb->mainSplitter().crossover[1], 5000.0) << "lands exactly on the target";
        EXPECT_EQ(rig.mb->mainSplitter().crossover[0], 150.0) << "others do not move";
    }
}

TEST(MultibandCompressor, ResetClearsTheMetersOfAllSixBands) {
    Rig rig;
    rig.apply();
    rig.hold(0.5, 0.5, 0.5, 0.5, 4800);
    rig.mb->reset();
    for (int b = 0; b < kMaxBands; ++b) {
        // -120 dB is the level meter's value at rest, and 0 dB that of the reduction meter.
        EXPECT_EQ(rig.mb->levelMeters()[b], -120.0f) << b;
        EXPECT_EQ(rig.mb->gainReductionMeters()[b], 0.0f) << b;
    }
    rig.hold(0.5, 0.5, 0.5, 0.5, 4800);
    // The rig runs three bands, so indices 3 to 5 must keep their values from the reset even
    // though audio has been processed since.
    for (int b = 3; b < kMaxBands; ++b) {
        EXPECT_EQ(rig.mb->levelMeters()[b], -120.0f) << "band not in use " << b;
        EXPECT_EQ(rig.mb->gainReductionMeters()[b], 0.0f) << "band not in use " << b;
    }
}

TEST(MultibandCompressor, LinearPhaseDelaysTheDryAndSidechainPairsByTheLatency) {
    Rig rig(48000, 4, kMultibandLinear);
    rig.apply();
    const int latency = linearPhaseLatency(48000);
    ASSERT_EQ(latency, 2559);
    const int at = 1000;  // after the 5 ms fade-in
    for (int i = 0; i < at + latency + 10; ++i) {
        const double v = i == at ? 1.0 : 0.0;
        // Four values that differ in sign or scale go into the dry and sidechain pairs, so any two
        // lines that were exchanged would show.
        Rig::Frame f{0.0, 0.0, v, -v, 0.5 * v, -0.5 * v};
        rig.mb->processSample(f.wetL, f.wetR, f.dryL, f.dryR, f.scL, f.scR);
        // The impulse from sample 1000 must come out at 3559 and nowhere else. The comparison is
        // exact because a delay merely hands samples on.
        const double e = i == at + latency ? 1.0 : 0.0;
        ASSERT_EQ(f.dryL, e) << i;
        ASSERT_EQ(f.dryR, -e) << i;
        ASSERT_EQ(f.scL, 0.5 * e) << i;
        ASSERT_EQ(f.scR, -0.5 * e) << i;
    }
    // Minimum phase leaves them untouched.
    rig.mb->setBandLayout(4, kMultibandMinimum);
    // The first frame after the change already has to pass unaltered, with neither delay nor
    // fade-in on these pairs.
    Rig::Frame f{0.0, 0.0, 0.3, 0.2, 0.1, 0.4};
    rig.mb->processSample(f.wetL, f.wetR, f.dryL, f.dryR, f.scL, f.scR);
    EXPECT_EQ(f.dryL, 0.3);
    EXPECT_EQ(f.scR, 0.4);
}

TEST(MultibandCompressor, TheLinearPhaseDelayIsTheReportedLatencyAtEveryRate) {
    // Three sources have to give the same number at each rate: the function that reports the
    // latency, the delay of the dry and sidechain pairs, and the linear splitter. A difference of
    // one sample would put the wet signal out of line with the dry one.
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate, 3, kMultibandLinear);
        EXPECT_EQ(rig.mb->linearPhaseDelaySamples(), linearPhaseLatency(rate));
        EXPECT_EQ(rig.mb->linearSplitter().latencySamples(), linearPhaseLatency(rate));
    }
}

TEST(MultibandCompressor, AnInvalidSampleRateCountsAs48k) {
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        Rig rig(rate, 3, kMultibandLinear);
        EXPECT_EQ(rig.mb->preparedSampleRate(), 48000.0);
        // 240 samples are 5 ms at 48 kHz, which shows that derived lengths follow the replacement
        // rate and not the invalid one.
        EXPECT_EQ(rig.mb->fadeInSamples(), 240);
        EXPECT_EQ(rig.mb->linearPhaseDelaySamples(), 2559);
        EXPECT_EQ(rig.mb->linearSplitter().preparedSampleRate(), 48000.0);
        rig.apply();
        // 3000 samples reach past the latency of 2559, so the last frame has been computed from
        // real input and is more than the initial silence.
        const auto f = rig.hold(0.5, 0.5, 0.5, 0.5, 3000);
        EXPECT_TRUE(std::isfinite(f.wetL) && std::isfinite(f.wetR));
    }
}

TEST(MultibandCompressor, ReportsItselfUnpreparedWhenTheTransformsCannotBeMade) {
    auto mb = std::make_unique<MultibandCompressor>();
    {
        // The injected failure is bound to this block. It has ended when the second compressor is
        // prepared below, which must succeed.
        FftSetupFailureInjection failing;
        mb->prepare(48000);
    }
    EXPECT_FALSE(mb->isPrepared());
    auto ok = std::make_unique<MultibandCompressor>();
    ok->prepare(48000);
    EXPECT_TRUE(ok->isPrepared());
}

TEST(MultibandCompressor, NothingAllocatesAfterPrepareIncludingLayoutAndPhaseChanges) {
    Rig rig(96000, 3, kMultibandMinimum);
    rig.apply();
    const auto x = noise(60000, 13);
    // Created after the rig and the noise, so their allocations are not counted; whatever the loop
    // does is.
    testing::AllocationCounter counter;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The changes are spread out so that audio runs through each state before the next one
        // comes. The order goes through both phase modes and band counts from 2 to 6, with glides,
        // a solo, a mode and style change and a reset on the way.
        switch (i) {
        case 5000:
            rig.bands[2].crossover = 4000;
            rig.bands[1].solo = true;
            rig.apply();
            break;
        case 12000: rig.mb->setBandLayout(6, kMultibandLinear); break;
        case 20000:
            rig.bands[3].crossover = 7000;  // FIR rebuild with crossfade
            rig.bands[4].mode = kBandMidSide;
            rig.style = kStyleOpto;
            // The rig passes on the active layout, so these settings reach the six linear-phase
            // bands set up at sample 12000.
            rig.apply();
            break;
        case 30000: rig.mb->setBandLayout(2, kMultibandLinear); break;
        case 40000: rig.mb->setBandLayout(5, kMultibandMinimum); break;
        case 50000: rig.mb->reset(); break;
        default: break;
        }
        // The channels of signal and key all differ from one another in sign or scale except for
        // the first and third, so the stereo paths do real work.
        rig.process(x[i], -x[i], x[i], 0.5 * x[i]);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace VandrelKX
