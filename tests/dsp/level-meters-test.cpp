// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-meters.h"

#include "dsp/lane-widths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

// The block form folds runs of the per-sample steps and takes the sample levels in single
// precision; against update, sample by sample, it may differ by that rounding only.
constexpr double kToleranceDb = 1e-3;

// The name serves the failure trace; the samples are stored as float because that is what the
// block form reads.
struct Signal {
    const char* name;
    std::vector<float> samples;
};

// The tone frequencies are reckoned at 48 kHz while the meters below run at 44.1 kHz. The
// comparison isn't affected, since both meters get the same samples and the same rate.
std::vector<Signal> signals() {
    constexpr double kRate = 48000.0;
    std::vector<Signal> out;
    auto add = [&](const char* name, auto generate) {
        Signal s{name, std::vector<float>(48000)};
        for (std::size_t n = 0; n < s.samples.size(); ++n)
            s.samples[n] = static_cast<float>(generate(static_cast<double>(n)));
        out.push_back(std::move(s));
    };
    add("1 kHz tone", [](double n) { return 0.5 * std::sin(2 * std::numbers::pi * 1000 * n / kRate); });
    add("110 Hz tone fading out",
        [](double n) { return 0.9 * std::exp(-n / 6000.0) * std::sin(2 * std::numbers::pi * 110 * n / kRate); });
    add("a burst, then silence", [](double n) { return n < 3000 ? 0.8 * std::sin(0.3 * n) : 0.0; });
    // The steps stand at -40, 0, -140 and about -10.5 dB, so the third one lies below the -120 dB
    // floor and the last has to rise out of it again.
    add("steps up and down", [](double n) { return n < 12000 ? 0.01 : n < 24000 ? 1.0 : n < 36000 ? 1e-7 : 0.3; });
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal noise{"noise with NaNs and infinities", std::vector<float>(48000)};
    for (std::size_t n = 0; n < noise.samples.size(); ++n) {
        // Full-scale noise and noise 60 dB lower take turns every 2500 samples, so the meter has
        // both rises and long falls to follow.
        noise.samples[n] = uniform(random) * (n % 5000 < 2500 ? 1.0f : 0.001f);
        if (n % 997 == 0) noise.samples[n] = std::numeric_limits<float>::quiet_NaN();
        // Comes after the NaN line, so where both conditions hold, as at n = 0, the infinity wins.
        if (n % 1499 == 0) noise.samples[n] = std::numeric_limits<float>::infinity();
    }
    out.push_back(std::move(noise));
    return out;
}

TEST(LevelMeters, BlocksGiveTheLevelsOfTheSampleBySampleMeter) {
    for (const Signal& signal : signals()) {
        // Lengths of 1 and 3 are shorter than a group of four lanes, and 255 leaves a remainder
        // after whole groups. The last block may be cut short: with 4096 it has 2944 samples.
        for (int blockLength : {1, 3, 255, 256, 512, 1000, 4096}) {
            SCOPED_TRACE(::testing::Message() << signal.name << ", blocks of " << blockLength);
            LevelMeters perSample;
            LevelMeters perBlock;
            perSample.setSampleRate(44100.0);
            perBlock.setSampleRate(44100.0);
            const auto channel = LevelMeters::kOutputLeft;
            for (std::size_t start = 0; start < signal.samples.size(); start += static_cast<std::size_t>(blockLength)) {
                const int n = static_cast<int>(
                    std::min<std::size_t>(static_cast<std::size_t>(blockLength), signal.samples.size() - start));
                for (int i = 0; i < n; ++i)
                    perSample.update(channel, signal.samples[start + static_cast<std::size_t>(i)]);
                perBlock.updateBlock(channel, signal.samples.data() + start, n);
                // Neither meter is reset between blocks, so an error in one block carries into the
                // next. The assertion stops at the first block that shows it.
                ASSERT_NEAR(perBlock.levelDb(channel), perSample.levelDb(channel), kToleranceDb) << "at " << start;
                // Compared exactly, because the copy has to be the rounded value of this very
                // level; a copy left over from an earlier block would fail.
                ASSERT_EQ(perBlock.levelCopy(channel), static_cast<float>(perBlock.levelDb(channel)));
            }
        }
    }
}

// The block forms (four lanes, and eight where the processor has AVX2 and FMA) against update over random
// signals cut into random blocks of 1 to 1000 samples, at several rates.
TEST(LevelMeters, EveryBlockFormFollowsTheSampleBySampleMeterOnRandomSignals) {
    // One generator feeds both the samples and the block lengths. A width that is skipped draws no
    // lengths, so the signals of later cases depend on which widths ran.
    std::mt19937 random(23);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr std::size_t kLength = 60000;
    // Lives outside the lambda because the gain must last from one jump to the next. The samples
    // therefore have to be generated in rising order from n = 0, where the first gain is drawn.
    float burstGain = 1.0f;
    struct Case {
        const char* name;
        double rate;
        std::function<float(std::size_t)> sample;
    };
    const Case cases[] = {
        {"silence", 48000.0, [](std::size_t) { return 0.0f; }},
        {"denormals and values about the floor", 44100.0,
         [&](std::size_t) { return uniform(-1.0f, 1.0f) * ((random() & 1) != 0 ? 1e-39f : 3e-6f); }},
        {"noise in bursts of random level", 96000.0,
         [&](std::size_t n) {
             // The level jumps every 337 samples, between -150 and +20 dB.
             if (n % 337 == 0) burstGain = std::pow(10.0f, uniform(-7.5f, 1.0f));
             return burstGain * uniform(-1.0f, 1.0f);
         }},
        {"impulses over silence", 192000.0,
         [&](std::size_t) { return random() % 4000 == 0 ? uniform(-1.5f, 1.5f) : 0.0f; }},
        {"noise with NaNs and infinities of both signs", 48000.0,
         [&](std::size_t) {
             // A single draw decides among the four outcomes, so about 3 samples in 50 are not
             // finite, and the generator advances a second time only for ordinary ones.
             const unsigned pick = random() % 50;
             return pick == 0 ? kNaN : pick == 1 ? kInf : pick == 2 ? -kInf : uniform(-0.7f, 0.7f);
         }},
    };
    std::uniform_int_distribution<int> blockLength(1, 1000);
    for (const Case& c : cases) {
        std::vector<float> samples(kLength);
        // Filled once per case, before the loop over the widths, so both widths meter the same
        // signal, though cut into different blocks.
        for (std::size_t n = 0; n < kLength; ++n) samples[n] = c.sample(n);
        for (int width : {2, 4}) {
            // The widths 2 and 4 stand for four and eight lanes of samples here. One that may not
            // run is passed over without failing the test.
            if (!lanesMayRun(width)) continue;
            // Has to be declared before the meters run and stay in scope until the iteration ends,
            // so that the limit covers all their blocks.
            const LaneWidthLimit limit(width);
            SCOPED_TRACE(::testing::Message() << c.name << (width == 2 ? ", four lanes" : ", eight lanes"));
            LevelMeters perSample;
            LevelMeters perBlock;
            perSample.setSampleRate(c.rate);
            perBlock.setSampleRate(c.rate);
            const auto channel = LevelMeters::kInputRight;
            // Start high, so that silence has something to fall from.
            perSample.update(channel, 0.9);
            perBlock.update(channel, 0.9);
            for (std::size_t start = 0; start < kLength;) {
                // The minimum trims the last block to what is left. It is at least 1, because the
                // loop ends once start reaches kLength, so start always advances.
                const int n = std::min(blockLength(random), static_cast<int>(kLength - start));
                for (int i = 0; i < n; ++i) perSample.update(channel, samples[start + static_cast<std::size_t>(i)]);
                perBlock.updateBlock(channel, samples.data() + start, n);
                ASSERT_NEAR(perBlock.levelDb(channel), perSample.levelDb(channel), kToleranceDb)
                    << "block of " << n << " at " << start;
                ASSERT_EQ(perBlock.levelCopy(channel), static_cast<float>(perBlock.levelDb(channel)));
                start += static_cast<std::size_t>(n);
            }
        }
    }
}

TEST(LevelMeters, ABlockWithoutSamplesIsSilenceAndRisesNothing) {
    LevelMeters m;
    std::vector<float> loud(300, 0.5f);
    m.updateBlock(LevelMeters::kSidechainLeft, loud.data(), 300);
    EXPECT_NEAR(m.levelDb(LevelMeters::kSidechainLeft), 20 * std::log10(0.5), 1e-4) << "instant rise";
    // Copied after the loud block and before the empty one, so both meters begin their fall from
    // the same state, near -6.02 dB.
    LevelMeters reference = m;
    // A null pointer with a count stands for that many zero samples: the level must fall as far as
    // it does over 48000 single updates with 0.0.
    m.updateBlock(LevelMeters::kSidechainLeft, nullptr, 48000);
    for (int i = 0; i < 48000; ++i) reference.update(LevelMeters::kSidechainLeft, 0.0);
    EXPECT_NEAR(m.levelDb(LevelMeters::kSidechainLeft), reference.levelDb(LevelMeters::kSidechainLeft), kToleranceDb);
    EXPECT_EQ(m.levelDb(LevelMeters::kInputLeft), -120.0) << "other channels untouched";
}

}  // namespace
}  // namespace VandrelKX
