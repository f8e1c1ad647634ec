// SPDX-License-Identifier: GPL-3.0-or-later
// The block form of the engine (both channels in SSE2 registers) against the one-channel-at-a-time
// reference, processSample, for random settings, signals and block lengths. The two do the same
// arithmetic in the same order, so the tolerance is zero: every output sample and every meter
// reading must be bit for bit the same.
#include "dsp/dsp-engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

// Bitwise, so that NaN equals NaN.
bool sameBits(float a, float b) {
    // Comparing bytes also tells +0.0 from -0.0, which == would not, so a zero that comes out with
    // the other sign counts as a difference.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One block through both engines, the block form and the reference frame by frame, with the key
// given (or none): the first frame at which an output differs in any bit, or -1.
int firstDifference(DspEngine& reference, DspEngine& block, const std::vector<float>& left,
                    const std::vector<float>& right, const float* keyLeft, const float* keyRight) {
    // The frame count comes from the left channel alone: the right channel and any key given must
    // hold at least as many frames.
    const auto frames = static_cast<int>(left.size());
    std::vector<float> outL(left.size()), outR(left.size());
    // The block engine takes the whole block before the reference sees its first frame. The two
    // are separate objects, so this order does not matter. Their state carries over to the next
    // call, though, so both must have had the same settings and signals up to here.
    block.processBlock(left.data(), right.data(), keyLeft, keyRight, outL.data(), outR.data(), frames);
    for (int i = 0; i < frames; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // processSample replaces its first two arguments with the output, so it works on copies
        // and the input vectors stay as they were.
        double l = left[at], r = right[at];
        // A missing key is a key of zeros for the reference, so the block form given null must
        // give what it would give for silence on the key.
        reference.processSample(l, r, keyLeft != nullptr ? keyLeft[i] : 0.0, keyRight != nullptr ? keyRight[i] : 0.0);
        // The reference works in double and the block form writes float, so the reference is
        // narrowed before the comparison. Returning here leaves the reference short of the rest of
        // the block. The two engines are then out of step and must not be compared any further,
        // which is why the callers assert.
        if (!sameBits(outL[at], static_cast<float>(l)) || !sameBits(outR[at], static_cast<float>(r))) return i;
    }
    return -1;
}

// Draws settings, signals and choices from one seeded generator, so a failing seed can be run
// again. The order of the draws is part of the sequence: adding, removing or moving one changes
// everything drawn after it for that seed.
class RandomSession {
public:
    explicit RandomSession(unsigned seed) : random(seed) {}

    // Most fields mix fixed edge values with a random one. The random value inside a pick list is
    // drawn even when a fixed one is chosen, because the whole list is built before pick takes its
    // index.
    CompressorSettings settings() {
        CompressorSettings s;
        s.threshold = uniform(-60.0, 0.0);
        s.ratio = pick({1.0, 1.5, 4.0, 20.0, uniform(1.0, 30.0)});
        s.attack = pick({0.0, 0.1, 10.0, uniform(0.0, 200.0)});
        s.release = pick({0.0, 5.0, 100.0, uniform(0.0, 2000.0)});
        s.knee = pick({0.0, 6.0, uniform(0.0, 24.0)});
        s.range = pick({0.0, 40.0, uniform(0.0, 60.0)});
        s.style = integer(0, 3);
        // Zero stands twice among four entries, so half the records run without lookahead.
        s.lookahead = pick({0.0, 0.0, 2.0, uniform(0.0, 10.0)});
        s.mix = pick({1.0, 0.0, uniform(0.0, 1.0)});
        s.autoMakeup = coin();
        s.makeupGain = pick({0.0, uniform(-12.0, 12.0)});
        s.stereoLink = coin();
        s.externalSidechain = integer(0, 3) == 0;
        s.sidechainFilter = integer(0, 2);
        s.sidechainFilterFreq = uniform(20.0, 20000.0);
        s.outputGain = pick({0.0, uniform(-24.0, 6.0)});
        s.characterOn = integer(0, 3) == 0;
        s.characterMode = integer(0, 1);
        s.characterDrive = uniform(0.0, 24.0);
        s.characterMix = uniform(0.0, 1.0);
        s.characterRouting = integer(0, 1);
        // Multiband is on in one record of six and Spectral, below, in one of eight. Both are off
        // in 5/6 * 7/8, about 73 percent, so the broadband chain on its own still gets most of the
        // records.
        s.multibandOn = integer(0, 5) == 0;
        s.bandCount = integer(2, 6);
        s.multibandPhase = integer(0, 1);
        s.spectralOn = integer(0, 7) == 0;
        s.spectralQuality = integer(0, 3);
        s.autoGainOn = integer(0, 3) == 0;
        s.autoGainSpeed = integer(0, 2);
        return s;
    }

    // A block of programme-like material: noise at a random level, sometimes silence, now and then
    // a loud burst, a NaN or an infinity.
    void fill(std::vector<float>& left, std::vector<float>& right, std::vector<float>& scL, std::vector<float>& scR) {
        // The levels run from silence through 1e-7, which is -140 dB, to 4.0, well above full
        // scale. At level 0 a negative sample still gives -0.0, so silence carries zeros of both
        // signs.
        const double level = pick({0.0, 1e-7, 0.01, 0.3, 1.0, 4.0});
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        // All four vectors must already have the length of the left one; nothing is resized here.
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = static_cast<float>(level) * sample(random);
            right[i] = static_cast<float>(level) * sample(random) * 0.5f;
            // The key is not scaled by the level, so a silent or very quiet block can still come
            // with a loud key.
            scL[i] = sample(random);
            scR[i] = 0.25f * sample(random);
        }
        // The range 0 to 20 has 21 values, so about one block in 21 gets a NaN at a random frame.
        // The test for an empty vector comes first because integer(0, -1) would be an invalid
        // range.
        if (!left.empty() && integer(0, 20) == 0)
            left[static_cast<std::size_t>(integer(0, static_cast<int>(left.size()) - 1))] =
                std::numeric_limits<float>::quiet_NaN();
        // The infinity goes into the right key, not the audio, and is drawn separately from the
        // NaN, so one block can have both. It reaches the engines when the caller passes the key
        // on.
        if (!right.empty() && integer(0, 20) == 0)
            scR[static_cast<std::size_t>(integer(0, static_cast<int>(right.size()) - 1))] =
                std::numeric_limits<float>::infinity();
    }

    // Both ends are included, unlike uniform, which leaves out its upper end.
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    bool coin() { return integer(0, 1) == 1; }
    // The list must not be empty, since the index is drawn from 0 to size - 1.
    double pick(std::initializer_list<double> values) {
        return values.begin()[integer(0, static_cast<int>(values.size()) - 1)];
    }

private:
    std::mt19937 random;
};

TEST(DspEngineBlock, MatchesTheReferenceBitForBitForRandomSettingsAndSignals) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        RandomSession session(seed);
        const double rate = session.pick({44100.0, 48000.0, 96000.0});
        auto reference = std::make_unique<DspEngine>();
        auto block = std::make_unique<DspEngine>();
        reference->prepare(rate, kMaxLookaheadMs);
        block->prepare(rate, kMaxLookaheadMs);

        std::vector<float> left, right, scL, scR, expectedL, expectedR, outL, outR;
        for (int b = 0; b < 60; ++b) {
            // New settings now and then, so fades, glides and mode changes run across blocks.
            if (b % 12 == 0 || session.integer(0, 9) == 0) {
                // Drawn once and handed to both engines: a second call to settings() would give a
                // different record.
                const CompressorSettings s = session.settings();
                reference->setSettings(s);
                block->setSettings(s);
            }
            // pick deals in doubles, hence the cast. The lengths are whole numbers, so nothing is
            // lost.
            const auto frames = static_cast<std::size_t>(session.pick({1.0, 7.0, 64.0, 512.0, 1000.0}));
            left.resize(frames);
            right.resize(frames);
            scL.resize(frames);
            scR.resize(frames);
            session.fill(left, right, scL, scR);
            // Drawn apart from the externalSidechain setting, so blocks also occur with the
            // external key chosen but none passed, and with a key passed that the settings do not
            // ask for.
            const bool withSidechain = session.coin();

            expectedL.resize(frames);
            expectedR.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                double l = left[i], r = right[i];
                reference->processSample(l, r, withSidechain ? scL[i] : 0.0, withSidechain ? scR[i] : 0.0);
                expectedL[i] = static_cast<float>(l);
                expectedR[i] = static_cast<float>(r);
            }
            // Clearing the outputs keeps the previous block's samples from standing in for frames
            // that processBlock did not write.
            outL.assign(frames, 0.0f);
            outR.assign(frames, 0.0f);
            block->processBlock(left.data(), right.data(), withSidechain ? scL.data() : nullptr,
                                withSidechain ? scR.data() : nullptr, outL.data(), outR.data(),
                                static_cast<int>(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                // A mismatch ends the whole test, because the engines' states have parted by then
                // and later blocks would only repeat the failure.
                ASSERT_TRUE(sameBits(outL[i], expectedL[i]))
                    << "block " << b << " frame " << i << ": " << outL[i] << " against " << expectedL[i];
                ASSERT_TRUE(sameBits(outR[i], expectedR[i]))
                    << "block " << b << " frame " << i << ": " << outR[i] << " against " << expectedR[i];
            }
            // Both engines are read after the same frame of every block, so whatever taking a
            // reading does to the meters happens at the same point in each.
            const EngineMeterReadings a = reference->takeMeterReadings();
            const EngineMeterReadings c = block->takeMeterReadings();
            for (int ch = 0; ch < 2; ++ch) {
                // These are compared with ==, under which NaN differs from itself. The readings
                // must therefore stay numbers even after the NaN and infinite samples that fill
                // puts in.
                EXPECT_EQ(a.peaks.gainReductionDb[ch], c.peaks.gainReductionDb[ch]) << "block " << b;
                EXPECT_EQ(a.peaks.levelDb[ch], c.peaks.levelDb[ch]) << "block " << b;
            }
            EXPECT_EQ(a.autoGainDb, c.autoGainDb) << "block " << b;
        }
    }
}

// Every variant of the steady broadband loop (style, link, sidechain filter, external key), with
// settings that stay put long enough for the whole run to take it.
TEST(DspEngineBlock, EverySteadyVariantMatchesTheReference) {
    // One generator runs through all 5 * 2 * 3 * 2 = 60 variants, so each gets its own stretch of
    // noise, and running fewer of them changes the noise for those that follow.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int style = 0; style < 5; ++style) {  // 4 is no style: it runs as "Clean"
        for (bool link : {false, true}) {
            for (int filter : {kSidechainFilterOff, kSidechainHighPass, kSidechainLowPass}) {
                for (bool external : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "style " << style << " link " << link << " filter " << filter
                                                      << " external " << external);
                    CompressorSettings s;
                    s.style = style;
                    s.stereoLink = link;
                    s.sidechainFilter = filter;
                    s.externalSidechain = external;
                    s.threshold = -30.0;
                    // 3 ms is 144 samples at 48 kHz, so the delay reaches across the boundary
                    // between two 256-frame blocks.
                    s.lookahead = 3.0;
                    // Between 0 and 1, so both the dry and the compressed signal take part in the
                    // output that is compared.
                    s.mix = 0.7;
                    auto reference = std::make_unique<DspEngine>();
                    auto block = std::make_unique<DspEngine>();
                    reference->prepare(48000, kMaxLookaheadMs);
                    block->prepare(48000, kMaxLookaheadMs);
                    reference->setSettings(s);
                    block->setSettings(s);
                    // The right output is named orr because "or" is a reserved word in C++.
                    std::vector<float> l(256), r(256), kl(256), kr(256), ol(256), orr(256);
                    for (int b = 0; b < 20; ++b) {
                        // The level steps from block to block so that gain reduction has to build
                        // up and let go: blocks 0 to 7 run at 0.9, 0.45, 0.3, 0, 0.45, 0.3, 0.9
                        // and 0. The key keeps its own level throughout.
                        const float level = b % 4 == 3 ? 0.0f : 0.9f / static_cast<float>(1 + b % 3);
                        for (std::size_t i = 0; i < l.size(); ++i) {
                            l[i] = level * sample(random);
                            r[i] = 0.5f * level * sample(random);
                            kl[i] = sample(random);
                            kr[i] = 0.1f * sample(random);
                        }
                        // The key is passed in the variants without the external sidechain too, so
                        // both forms must treat an unwanted key alike.
                        block->processBlock(l.data(), r.data(), kl.data(), kr.data(), ol.data(), orr.data(), 256);
                        for (std::size_t i = 0; i < l.size(); ++i) {
                            double x = l[i], y = r[i];
                            reference->processSample(x, y, kl[i], kr[i]);
                            ASSERT_TRUE(sameBits(ol[i], static_cast<float>(x))) << "block " << b << " frame " << i;
                            ASSERT_TRUE(sameBits(orr[i], static_cast<float>(y))) << "block " << b << " frame " << i;
                        }
                    }
                    // Taken once after 20 * 256 = 5120 frames, so a difference in the held values
                    // from any block can still show here.
                    const PeakHolds a = reference->takePeakHolds();
                    const PeakHolds c = block->takePeakHolds();
                    EXPECT_EQ(a.gainReductionDb[0], c.gainReductionDb[0]);
                    EXPECT_EQ(a.levelDb[1], c.levelDb[1]);
                }
            }
        }
    }
}

// The steady loop works through a block in pieces: lookaheads shorter and longer than a piece,
// block lengths that end a piece early or split it, odd lengths, with the chain plain and with the
// stages around it (Auto Gain, Character in front) in.
TEST(DspEngineBlock, LookaheadsAndBlockLengthsAroundThePiecesMatchTheReference) {
    // One combination of lookahead, given in samples, with the stages that run around the
    // compressor.
    struct Case {
        int lookaheadSamples;
        bool link;
        bool autoGain;
        bool characterBefore;
    };
    // Lookaheads of 63, 64 and 65 samples meet block lengths of 63, 64 and 65 below, so delay and
    // block end fall just before, on and just after one another.
    const Case cases[] = {{1, true, false, false},   {24, false, false, false}, {63, true, false, false},
                          {64, false, false, false}, {65, true, false, false},  {200, false, false, false},
                          {0, false, false, false},  {24, true, true, false},   {65, false, true, true},
                          {5, false, false, true}};
    const int lengths[] = {1, 7, 63, 64, 65, 130, 512, 1000};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lookahead " << c.lookaheadSamples << " link " << c.link << " auto gain "
                                          << c.autoGain << " character " << c.characterBefore);
        CompressorSettings s;
        s.threshold = -30.0;
        // The setting is in milliseconds and 48 samples make one at 48 kHz: 24 samples become 0.5
        // ms. The divisor belongs to the rate given to prepare below, so the two must change
        // together.
        s.lookahead = c.lookaheadSamples / 48.0;
        s.stereoLink = c.link;
        s.mix = 0.8;
        s.autoGainOn = c.autoGain;
        s.characterOn = c.characterBefore;
        s.characterRouting = kCharacterPre;
        auto reference = std::make_unique<DspEngine>();
        auto block = std::make_unique<DspEngine>();
        reference->prepare(48000, kMaxLookaheadMs);
        block->prepare(48000, kMaxLookaheadMs);
        reference->setSettings(s);
        block->setSettings(s);
        // The engines are not reset between lengths or rounds. From the second round on, the
        // one-frame block follows one of 1000 frames and has to pick up the state that it left.
        for (int round = 0; round < 3; ++round) {
            for (const int frames : lengths) {
                const auto size = static_cast<std::size_t>(frames);
                std::vector<float> l(size), r(size);
                for (std::size_t i = 0; i < size; ++i) {
                    l[i] = 0.9f * sample(random);
                    r[i] = 0.3f * sample(random);
                }
                // Any value but -1 is the frame of the first difference, so the failure message
                // shows where in the block it lies.
                ASSERT_EQ(firstDifference(*reference, *block, l, r, nullptr, nullptr), -1) << "length " << frames;
            }
        }
        const PeakHolds a = reference->takePeakHolds();
        const PeakHolds b = block->takePeakHolds();
        EXPECT_EQ(a.gainReductionDb[0], b.gainReductionDb[0]);
        EXPECT_EQ(a.gainReductionDb[1], b.gainReductionDb[1]);
        EXPECT_EQ(a.levelDb[0], b.levelDb[0]);
    }
}

// Settings that switch the steady loop from one variant to another without any glide: what one
// variant leaves (envelopes that differ between the channels when the link comes on, the last
// sidechain frames Character "Pre" delays the key with, kept with and without Auto Gain) must be
// what the reference leaves.
TEST(DspEngineBlock, SwitchingBetweenSteadyVariantsCarriesTheStateOver) {
    // This record is edited step by step and never set back, so each step adds to those before it.
    CompressorSettings s;
    s.threshold = -30.0;
    s.style = kStylePunch;
    s.stereoLink = false;
    s.externalSidechain = true;
    auto reference = std::make_unique<DspEngine>();
    auto block = std::make_unique<DspEngine>();
    reference->prepare(48000, kMaxLookaheadMs);
    block->prepare(48000, kMaxLookaheadMs);
    // The first step changes nothing and runs the starting variant. The last one takes the link
    // off again with Classic, Auto Gain and Character "Pre" still in, a combination that the
    // earlier steps do not reach.
    const std::function<void(CompressorSettings&)> steps[] = {
        [](CompressorSettings&) {},
        [](CompressorSettings& c) { c.stereoLink = true; },
        [](CompressorSettings& c) { c.style = kStyleClassic; },
        [](CompressorSettings& c) { c.autoGainOn = true; },
        [](CompressorSettings& c) {
            c.characterOn = true;
            c.characterRouting = kCharacterPre;
        },
        [](CompressorSettings& c) { c.stereoLink = false; },
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // An odd length, so with four blocks to a step the settings change after every 1204 frames, at
    // a point that is not a multiple of 64.
    std::vector<float> l(301), r(301), kl(301), kr(301);
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        steps[step](s);
        reference->setSettings(s);
        block->setSettings(s);
        for (int b = 0; b < 4; ++b) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = 0.8f * sample(random);
                r[i] = 0.2f * sample(random);
                // Loud on the left, quiet on the right: the channels' envelopes part.
                kl[i] = sample(random);
                kr[i] = 0.05f * sample(random);
            }
            ASSERT_EQ(firstDifference(*reference, *block, l, r, kl.data(), kr.data()), -1) << "step " << step;
        }
    }
}

// Compares the block form with itself: one engine writes to separate buffers, the other over its
// own input.
TEST(DspEngineBlock, InPlaceBuffersGiveTheSameOutput) {
    CompressorSettings s;
    s.threshold = -30.0;
    s.stereoLink = false;
    auto a = std::make_unique<DspEngine>();
    auto b = std::make_unique<DspEngine>();
    a->prepare(48000, kMaxLookaheadMs);
    b->prepare(48000, kMaxLookaheadMs);
    a->setSettings(s);
    b->setSettings(s);
    std::vector<float> left(512), right(512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(0.8 * std::sin(0.05 * static_cast<double>(i)));
        right[i] = static_cast<float>(0.4 * std::cos(0.03 * static_cast<double>(i)));
    }
    std::vector<float> outL(512), outR(512);
    // This call must come first: the next one overwrites left and right, and the first engine
    // would then be fed audio that is already processed.
    a->processBlock(left.data(), right.data(), nullptr, nullptr, outL.data(), outR.data(), 512);
    b->processBlock(left.data(), right.data(), nullptr, nullptr, left.data(), right.data(), 512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], outL[i]) << i;
        ASSERT_EQ(right[i], outR[i]) << i;
    }
}

}  // namespace
}  // namespace VandrelKX
