// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/character-stage.h"

#include "dsp/dsp-primitives.h"
#include "dsp/lane-widths.h"
#include "dsp/stage-latencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

constexpr double kRate = 48000;

std::unique_ptr<CharacterStage> stageWith(bool on, int mode, double drive, double mix, double rate = kRate) {
    auto stage = std::make_unique<CharacterStage>();
    stage->prepare(rate);
    stage->setParameters(on, mode, drive, mix);
    return stage;
}

// RMS of the output over the second half of a run of a sine.
double sineGainDb(CharacterStage& stage, double frequency, double amplitude, int samples = 48000) {
    double in = 0, out = 0;
    for (int n = 0; n < samples; ++n) {
        const double x = amplitude * std::sin(2 * std::numbers::pi * frequency * n / kRate);
        double l = x, r = x;
        stage.process(l, r);
        // The stage delays by about 4 samples; compare powers, not samples.
        if (n >= samples / 2) {
            in += x * x;
            out += l * l;
        }
    }
    return 10 * std::log10(out / in);
}

// What the stage runs (both channels in one register, the curve without library calls) against the
// one-channel reference with the library's logarithm and exponential, for random settings and
// signals. The two curves differ by a few units in the last place; the antiderivative's difference
// quotient magnifies that by up to 1e6 for inputs just apart, so outputs (about full scale) may
// differ by up to 1e-9.
TEST(CharacterStage, TwoLanePathMatchesTheOneChannelReference) {
    constexpr double kTolerance = 1e-9;
    std::mt19937 random(17);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        SaturationParams p;
        const double drive = 24.0 * uniform(random);
        p.preGain = std::pow(10.0, (drive - 6.0) / 20.0);
        p.tubeCompensation = std::pow(10.0, 0.1 * uniform(random));
        p.tubeOutputGain = 1.1275845028154716 / p.preGain * p.tubeCompensation;
        p.tapeOutputGain = std::pow(10.0, 0.2 * uniform(random)) / p.preGain;
        p.mix = trial % 5 == 0 ? 0.0 : uniform(random);
        p.modeBlend = trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 1.0 : uniform(random);
        p.shelfB0 = 0.9;
        p.shelfB1 = 0.05;
        p.shelfA1 = -0.05;
        Saturator satL, satR;
        Oversampler overL, overR;
        StereoSaturator stereoSat;
        StereoOversampler stereoOver;
        const double level = trial % 4 == 0 ? 4.0 : trial % 4 == 1 ? 1e-3 : 0.7;
        for (int n = 0; n < 3000; ++n) {
            // Held values now and then, so that the inputs of the curve nearly coincide.
            const bool hold = n % 700 > 600;
            const double l = hold ? 0.3 * level : level * sample(random);
            const double r = hold ? -0.2 * level : level * sample(random);
            const double expectedL = overL.process(l, satL, p);
            const double expectedR = overR.process(r, satR, p);
            const StereoSample got = stereoOver.process(StereoSample{l, r}, stereoSat, p);
            ASSERT_NEAR(got[0], expectedL, kTolerance) << "trial " << trial << " sample " << n;
            ASSERT_NEAR(got[1], expectedR, kTolerance) << "trial " << trial << " sample " << n;
        }
    }
}

// The block form the oversampler runs, in both its SSE2 and (where the processor has it) AVX2
// curve, against calls of the two-lane sample form, bit for bit: blocks of random length (odd ones
// and ones longer than its chunk too), random settings that switch between the curves now and
// then (so the antiderivatives restart), held inputs (the midpoint branch) and levels beyond the
// range of the fast exponential's reduction.
TEST(CharacterStage, BlockSaturatorIsTheSampleFormBitForBit) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::uniform_int_distribution<int> length(0, 150);
    const auto same = [](StereoSample a, StereoSample b) {
        return std::bit_cast<std::uint64_t>(a[0]) == std::bit_cast<std::uint64_t>(b[0]) &&
               std::bit_cast<std::uint64_t>(a[1]) == std::bit_cast<std::uint64_t>(b[1]);
    };
    for (const int width : {2, 4}) {
        if (!lanesMayRun(width)) continue;
        const LaneWidthLimit limit(width);
        const bool wide = width == 4;
        StereoSaturator bySample, byBlock;
        for (int trial = 0; trial < 30; ++trial) {
            SaturationParams p;
            p.preGain = std::pow(10.0, (24.0 * uniform(random) - 6.0) / 20.0);
            p.tubeCompensation = 1.0 + 0.5 * uniform(random);
            p.tubeOutputGain = 1.1275845028154716 / p.preGain * p.tubeCompensation;
            p.tapeOutputGain = (1.0 + 0.5 * uniform(random)) / p.preGain;
            p.mix = trial % 7 == 0 ? 0.0 : uniform(random);
            p.modeBlend = trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 1.0 : uniform(random);
            p.dcBlockerPole = 0.9998;
            p.shelfB0 = 0.9;
            p.shelfB1 = 0.05;
            p.shelfA1 = -0.05;
            const double level = trial % 5 == 0 ? 2000.0 : trial % 5 == 1 ? 1e-3 : 0.8;
            for (int n = 0; n < 40; ++n) {
                std::vector<StereoSample> block(static_cast<std::size_t>(length(random)));
                for (std::size_t k = 0; k < block.size(); ++k) {
                    // Held inputs, one of them creeping by steps just around the midpoint threshold.
                    const bool hold = n % 10 > 7 && k % 4 != 3;
                    const double creep = 2e-7 * static_cast<double>(k);
                    block[k] = hold ? StereoSample{0.25 * level, -0.5 * level + creep}
                                    : StereoSample{level * sample(random), level * sample(random)};
                }
                std::vector<StereoSample> expected(block.size());
                for (std::size_t k = 0; k < block.size(); ++k) expected[k] = bySample.process(block[k], p);
                byBlock.processBlock(block.data(), static_cast<int>(block.size()), p);
                for (std::size_t k = 0; k < block.size(); ++k)
                    ASSERT_TRUE(same(block[k], expected[k]))
                        << "wide " << wide << " trial " << trial << " block " << n << " sample " << k << ": "
                        << block[k][0] << " " << expected[k][0] << ", " << block[k][1] << " " << expected[k][1];
            }
        }
    }
}

// The block form the engine runs against frame-by-frame processing, bit for bit: blocks of random
// length, with settings changed now and then between blocks (so the drive and mix glide, the
// curves blend and the stage fades out and in between steady stretches) and a non-finite input
// here and there.
TEST(CharacterStage, BlockFormIsFrameByFrameProcessingBitForBit) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::uniform_int_distribution<int> length(0, 150);
    auto byFrame = stageWith(true, 0, 6, 1);
    auto byBlock = stageWith(true, 0, 6, 1);
    bool on = true;
    int mode = 0;
    double drive = 6, mix = 1;
    std::vector<double> left, right;
    for (int block = 0; block < 1200; ++block) {
        // One setting at a time, in turn, seldom enough that each glide, blend or fade runs out (a
        // drive or mix glide takes thousands of frames to settle, a blend or fade 480) and a steady
        // stretch follows.
        if (block % 120 == 119) {
            switch (block / 120 % 5) {
            case 0: drive = 24.0 * uniform(random); break;
            case 1: mix = uniform(random); break;
            case 2: mode = 1 - mode; break;
            default: on = !on; break;
            }
            byFrame->setParameters(on, mode, drive, mix);
            byBlock->setParameters(on, mode, drive, mix);
        }
        const int n = length(random);
        left.resize(static_cast<std::size_t>(n));
        right.resize(left.size());
        const double level = block % 10 == 3 ? 3.0 : 0.6;
        for (int k = 0; k < n; ++k) {
            left[k] = level * std::sin(0.01 * (block * 150 + k)) + 0.1 * (uniform(random) - 0.5);
            right[k] = level * (uniform(random) - 0.5);
        }
        if (n > 0 && block % 25 == 7) left[n / 2] = std::numeric_limits<double>::infinity();
        if (n > 0 && block % 25 == 13) right[n - 1] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> expectedL = left, expectedR = right;
        for (int k = 0; k < n; ++k) byFrame->process(expectedL[k], expectedR[k]);
        byBlock->processBlock(left.data(), right.data(), n);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(left[k]), std::bit_cast<std::uint64_t>(expectedL[k]))
                << "block " << block << " frame " << k << ": " << left[k] << " " << expectedL[k];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(right[k]), std::bit_cast<std::uint64_t>(expectedR[k]))
                << "block " << block << " frame " << k;
        }
        ASSERT_EQ(byBlock->isActive(), byFrame->isActive()) << block;
        ASSERT_EQ(byBlock->modePosition, byFrame->modePosition) << block;
    }
}

TEST(CharacterStage, DriveAndMixAreLimitedAndSixDecibelsIsUnityIntoTheCurve) {
    struct Case {
        double drive;
        double mix;
        double driveUsed;
        double mixUsed;
    };
    for (const Case& c :
         {Case{6, 1, 6, 1}, Case{30, 1.5, 24, 1}, Case{-3, -0.5, 0, 0},
          Case{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, 0}}) {
        auto stage = stageWith(true, 0, c.drive, c.mix);
        EXPECT_EQ(stage->driveCurrent, c.driveUsed) << c.drive;
        EXPECT_EQ(stage->params.mix, c.mixUsed) << c.mix;
        EXPECT_DOUBLE_EQ(stage->params.preGain, std::pow(10.0, (c.driveUsed - 6) / 20)) << c.drive;
    }
    EXPECT_EQ(stageWith(true, 0, 6, 1)->params.preGain, 1.0);
}

TEST(CharacterStage, CompensationTableHoldsTheLevelOfAMinus18DbfsGaussianSignal) {
    // Rounded values of 20 log10(sigma / output RMS) for the two curves.
    struct Case {
        int drive;
        double tube;
        double tape;
    };
    const CharacterStage stage;
    for (const Case& c :
         {Case{0, 0.02, 0.03}, Case{6, 0.08, 0.13}, Case{12, 0.30, 0.50}, Case{18, 1.11, 1.59}, Case{24, 3.25, 4.04}}) {
        EXPECT_NEAR(stage.compensationTable[0][c.drive], c.tube, 0.006) << c.drive;
        EXPECT_NEAR(stage.compensationTable[1][c.drive], c.tape, 0.006) << c.drive;
    }
}

TEST(CharacterStage, GaussianMinus18DbfsComesOutAtItsInputLevelAtEveryDrive) {
    // Band-limited Gaussian noise (it stays Gaussian through a linear filter), well below the Tape
    // shelf, scaled to an RMS of -18 dBFS.
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0, 1);
    const BiquadCoefficients lowPass = designBiquad(BiquadKind::lowPass, 400, kRate);
    BiquadState s1, s2;
    std::vector<double> noise(96000);
    double power = 0;
    for (double& x : noise) {
        x = processBiquad(lowPass, s2, processBiquad(lowPass, s1, gauss(random)));
        power += x * x;
    }
    const double scale = 0.12589254117941673 / std::sqrt(power / noise.size());
    for (int mode : {0, 1}) {
        for (double drive : {0.0, 6.0, 12.0, 18.0, 24.0}) {
            auto stage = stageWith(true, mode, drive, 1);
            double in = 0, out = 0;
            for (std::size_t n = 0; n < noise.size(); ++n) {
                double l = noise[n] * scale, r = l;
                stage->process(l, r);
                if (n >= 4800) {
                    in += noise[n] * scale * noise[n] * scale;
                    out += l * l;
                }
            }
            // Within 0.15 dB: the Tape shelf also trims the treble of the distortion products,
            // which the static compensation does not see.
            EXPECT_NEAR(10 * std::log10(out / in), 0.0, 0.15) << "mode " << mode << " drive " << drive;
        }
    }
}

TEST(CharacterStage, SilenceStaysExactSilenceInBothModes) {
    for (int mode : {0, 1}) {
        auto stage = stageWith(true, mode, 18, 1);
        for (int n = 0; n < 2000; ++n) {
            double l = 0, r = 0;
            stage->process(l, r);
            ASSERT_EQ(l, 0.0) << "mode " << mode << " sample " << n;
            ASSERT_EQ(r, 0.0);
        }
    }
}

TEST(CharacterStage, SmallTubeSignalsPassWithTheCompensationGain) {
    for (double drive : {0.0, 6.0, 24.0}) {
        auto stage = stageWith(true, 0, drive, 1);
        const double expected = 20 * std::log10(stage->params.tubeCompensation);
        EXPECT_NEAR(sineGainDb(*stage, 200, 1e-4), expected, 0.002) << drive;
    }
    EXPECT_NEAR(20 * std::log10(stageWith(true, 0, 6, 1)->params.tubeCompensation), 0.08, 0.005);
}

TEST(CharacterStage, TapeLosesTrebleAboveSixKilohertzGrowingWithTheDrive) {
    // The shelf H(s) = (r s + w) / (s + w), r = 10^(-d/120), through the bilinear transform at the
    // fourfold rate, times the half-sample average of the curve's antiderivative form.
    const double rate4 = 4 * kRate, w0 = 2 * std::numbers::pi * 6000;
    const double k = w0 / std::tan(w0 / (2 * rate4));
    for (double drive : {0.0, 12.0, 24.0}) {
        const double r = std::pow(10.0, -drive / 120);
        const auto shelfDb = [&](double f) {
            const std::complex<double> s(0, k * std::tan(std::numbers::pi * f / rate4));
            const double average = std::cos(std::numbers::pi * f / rate4);
            return 20 * std::log10(std::abs((r * s + w0) / (s + w0)) * average);
        };
        auto low = stageWith(true, 1, drive, 1);
        auto high = stageWith(true, 1, drive, 1);
        const double measured = sineGainDb(*high, 16000, 1e-4) - sineGainDb(*low, 200, 1e-4);
        EXPECT_NEAR(measured, shelfDb(16000) - shelfDb(200), 0.02) << drive;
    }
    auto far = stageWith(true, 1, 24, 1);
    auto near = stageWith(true, 1, 24, 1);
    EXPECT_NEAR(sineGainDb(*far, 20000, 1e-4) - sineGainDb(*near, 100, 1e-4), -4.0, 0.6);
}

TEST(CharacterStage, ClaimsFourSamplesOfLatencyForItsThreeAndAHalfOfDelay) {
    auto stage = stageWith(true, 0, 6, 0);
    std::vector<double> h(4096);
    for (std::size_t n = 0; n < h.size(); ++n) {
        double l = n == 0 ? 1 : 0, r = 0;
        stage->process(l, r);
        h[n] = l;
    }
    std::size_t peak = 0;
    for (std::size_t n = 0; n < h.size(); ++n)
        if (std::fabs(h[n]) > std::fabs(h[peak])) peak = n;
    EXPECT_EQ(static_cast<int>(peak), kCharacterLatencySamples);
    // Group delay at low frequencies, sum n h[n] / sum h[n]: rounds to the stated latency.
    double moment = 0, sum = 0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        moment += static_cast<double>(n) * h[n];
        sum += h[n];
    }
    EXPECT_NEAR(sum, 1.0, 1e-9);  // unity DC gain through both octaves, up and down
    EXPECT_NEAR(moment / sum, kCharacterLatencySamples, 0.5);
}

TEST(CharacterStage, ModeChangeBlendsBothCurvesOverTenMilliseconds) {
    auto stage = stageWith(true, 0, 12, 1);
    double last = 0;
    for (int n = 0; n < 4800; ++n) {
        double l = 0.5 * std::sin(0.05 * n), r = l;
        stage->process(l, r);
        last = l;
    }
    stage->setParameters(true, 1, 12, 1);
    double largestStep = 0;
    for (int n = 4800; n < 4800 + 480; ++n) {
        double l = 0.5 * std::sin(0.05 * n), r = l;
        stage->process(l, r);
        largestStep = std::max(largestStep, std::fabs(l - last));
        last = l;
        if (n < 4800 + 479) {
            ASSERT_LT(stage->params.modeBlend, 1.0) << n;
            ASSERT_TRUE(stage->saturator.tubeReady && stage->saturator.tapeReady) << n;
        }
    }
    EXPECT_EQ(stage->params.modeBlend, 1.0);
    EXPECT_LT(largestStep, 0.5 * 0.05 * 1.5);  // no faster than the sine itself moves
    double l = 0.1, r = 0.1;
    stage->process(l, r);
    EXPECT_FALSE(stage->saturator.tubeReady);
}

TEST(CharacterStage, SwitchingOffFadesForTenMillisecondsThenLeavesSamplesAlone) {
    auto stage = stageWith(true, 1, 18, 1);
    for (int n = 0; n < 1000; ++n) {
        double l = std::sin(0.02 * n), r = l;
        stage->process(l, r);
    }
    stage->setParameters(false, 1, 18, 1);
    int fadeSamples = 0;
    while (stage->isActive() && fadeSamples < 10000) {
        double l = 0.7, r = -0.7;
        stage->process(l, r);
        ++fadeSamples;
    }
    EXPECT_NEAR(fadeSamples, 480, 1);  // 480 steps of 1/480 may leave a rounding residue for one more
    for (double x : {0.123, -2.5, 1e-38}) {
        double l = x, r = -x;
        stage->process(l, r);
        EXPECT_EQ(l, x);
        EXPECT_EQ(r, -x);
    }
    // Switched on again after audio ran: it fades in from silence of the wet side.
    stage->setParameters(true, 1, 18, 1);
    EXPECT_TRUE(stage->isActive());
    EXPECT_EQ(stage->fadeWeight(), 0.0);
    double l = 0.3, r = 0.3;
    stage->process(l, r);
    EXPECT_GT(stage->fadeWeight(), 0.0);
    EXPECT_LT(stage->fadeWeight(), 0.01);
    // After a reset the next settings apply at once.
    stage->reset();
    EXPECT_EQ(stage->fadeWeight(), 1.0);
    stage->setParameters(false, 0, 6, 1);
    EXPECT_FALSE(stage->isActive());
}

TEST(CharacterStage, NonFiniteInputCountsAsSilenceAndLeavesNoTrace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int mode : {0, 1}) {
        for (double bad : {nan, inf, -inf}) {
            auto hit = stageWith(true, mode, 12, 1);
            auto clean = stageWith(true, mode, 12, 1);
            for (int n = 0; n < 3000; ++n) {
                const double x = n == 100 ? bad : 0.4 * std::sin(0.03 * n);
                double l = x, r = x;
                double lc = n == 100 ? 0.0 : x, rc = lc;
                hit->process(l, r);
                clean->process(lc, rc);
                ASSERT_EQ(l, lc) << "mode " << mode << " sample " << n;
            }
        }
    }
}

}  // namespace
}  // namespace VandrelKX
