// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/crossover-network.h"

#include "tests/support/frequency-response.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

using testing::dtftMagnitude;
using testing::logFrequencies;
using testing::toDb;

// Smallest ratio between neighbouring crossovers that the cases below expect, matching the 1.0 /
// 3.0 octave given to sanitizeCrossovers as its last argument.
constexpr double kThirdOctave = 1.2599210498948732;  // 2^(1/3)
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of sanitizeCrossovers. Both input and expected hold bandCount - 1 frequencies, because
// n bands have n - 1 borders between them.
struct SanitizeCase {
    const char* name;
    int bandCount;
    double sampleRate;
    std::vector<double> input;
    std::vector<double> expected;
};

TEST(SanitizeCrossovers, SortsSpacesAndLimitsFrequencies) {
    // At 44.1 kHz this lies below the 20 kHz ceiling passed in the call, so the rate sets the
    // limit; at 48 kHz 0.45 x rate is 21600 Hz and the ceiling wins.
    const double top441 = 0.45 * 44100.0;  // 19845 Hz
    // Upward example: 1000, 1050, 900 sort to 900, 1000, 1050; 900 needs its neighbour at 1133.9
    // or more, and that one needs 1428.7, so both move. Downward example: five values crowded
    // under 19845 Hz end at about 7875, 9922, 12502, 15751 and 19845, since the spacing is kept by
    // lowering the others once the top one is limited.
    const SanitizeCase cases[] = {
        {"already spaced", 6, 48000, {150, 2500, 6000, 10000, 14000}, {150, 2500, 6000, 10000, 14000}},
        {"sorted, then pushed apart upwards",
         4,
         48000,
         {1000, 1050, 900},
         {900, 900 * kThirdOctave, 900 * kThirdOctave * kThirdOctave}},
        {"pulled below 0.45 x rate", 2, 44100, {25000}, {top441}},
        {"top wins, each lower one a third below the next",
         6,
         44100,
         {16000, 17000, 18000, 19000, 20000},
         {top441 / std::pow(kThirdOctave, 4), top441 / std::pow(kThirdOctave, 3), top441 / std::pow(kThirdOctave, 2),
          top441 / kThirdOctave, top441}},
        {"non-finite values count as 20 Hz", 3, 48000, {kNaN, kInf}, {20, 20 * kThirdOctave}},
        {"negative infinity too, and below 20 Hz is raised", 4, 48000, {-kInf, 5, 3000}, {20, 20 * kThirdOctave, 3000}},
        {"20 kHz is the ceiling at high rates", 2, 96000, {30000}, {20000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The -1 filling can't be a valid frequency, so an untouched slot shows where writing
        // stopped.
        std::vector<double> out(8, -1.0);
        sanitizeCrossovers(c.bandCount, c.input.data(), out.data(), c.sampleRate, 20, 20000, 1.0 / 3.0);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9 * c.expected[i]) << "crossover " << i;
        EXPECT_EQ(out[c.expected.size()], -1.0) << "wrote past bandCount - 1";
    }
}

// Counts outside the range act like the nearest valid one: 12 bands are treated as 8. The inputs
// lie at least a third of an octave apart up to the seventh, so those come out unmoved.
TEST(SanitizeCrossovers, BandCountIsClampedToOneToEight) {
    std::vector<double> in{100, 200, 400, 800, 1600, 3200, 6400, 12800, 16000};
    std::vector<double> out(9, -1.0);
    sanitizeCrossovers(1, in.data(), out.data(), 48000, 20, 20000, 1.0 / 3.0);
    EXPECT_EQ(out[0], -1.0) << "one band has no crossover";
    sanitizeCrossovers(12, in.data(), out.data(), 48000, 20, 20000, 1.0 / 3.0);
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(out[i], in[i]);
    EXPECT_EQ(out[7], -1.0) << "eight bands have seven crossovers";
}

// The analogue LR4 low-pass is a squared second-order Butterworth: |H| = 1 / (1 + (f/fc)^4).
double referenceLowpass(double f, double fc) {
    // At f = fc this gives 0.5, about -6 dB, the point where a low band and its high counterpart
    // meet at equal level.
    return 1.0 / (1.0 + std::pow(f / fc, 4.0));
}

// A band's magnitude is the product of the high-passes of the crossovers beneath it and the
// low-pass of its own upper one. In the middle band at 2000 Hz that is 0.9999 x 0.5 = 0.49995,
// which is why the last check needs the wider tolerance of 1e-4.
TEST(Lr4Magnitude, MatchesTheSquaredButterworthAndTheBandsAddUpToOne) {
    const double xo[] = {200, 2000};
    EXPECT_DOUBLE_EQ(lr4BandMagnitude(0, 3, xo, 200), 0.5);
    EXPECT_NEAR(lr4BandMagnitude(1, 3, xo, 200), 0.5 * referenceLowpass(200, 2000), 1e-12);
    EXPECT_NEAR(lr4BandMagnitude(1, 3, xo, 2000), 0.5 * (1 - referenceLowpass(2000, 200)), 1e-12);
    EXPECT_NEAR(lr4BandMagnitude(2, 3, xo, 2000), 0.5 * (1 - referenceLowpass(2000, 200)), 1e-12);
    EXPECT_NEAR(lr4BandMagnitude(1, 3, xo, 2000), 0.5, 1e-4);

    const double six[] = {150, 2500, 6000, 10000, 14000};
    for (double f : logFrequencies(1, 24000, 40)) {
        EXPECT_NEAR(lr4LowpassMagnitude(f, 1234), referenceLowpass(f, 1234), 1e-14);
        double sum = 0;
        // The sum telescopes: each band takes its low-pass share of what the earlier ones left
        // over, and the last takes the whole remainder, so the total is 1 at any frequency.
        for (int b = 0; b < 6; ++b) sum += lr4BandMagnitude(b, 6, six, f);
        EXPECT_NEAR(sum, 1.0, 1e-12) << "f " << f;
    }
}

// A crossover at or below zero puts all frequencies above it, hence 0 for the low-pass and 1 for
// the high-pass. With one band or none there is no border, so the full signal counts as band 0.
TEST(Lr4Magnitude, DegenerateArgumentsHaveDefinedValues) {
    EXPECT_EQ(lr4LowpassMagnitude(100, 0), 0.0);
    EXPECT_EQ(lr4LowpassMagnitude(100, -5), 0.0);
    EXPECT_EQ(lr4HighpassMagnitude(100, 0), 1.0);
    const double xo[] = {1000};
    EXPECT_EQ(lr4BandMagnitude(0, 1, xo, 50), 1.0);
    EXPECT_EQ(lr4BandMagnitude(0, 0, xo, 50), 1.0);
}

struct Response {
    std::vector<std::vector<double>> bands;  // impulse response of each band, left channel
    std::vector<double> sum;
};

// Feeds a single 1 into the left channel and records what each band returns. The network must be
// prepared, designed and still at rest, since leftover state would be added to the response.
Response impulseResponse(CrossoverNetwork& network, std::size_t length) {
    Response r;
    // Sized by the count the network really uses, not the one a caller asked for.
    r.bands.assign(static_cast<std::size_t>(network.bandCount), std::vector<double>(length));
    r.sum.assign(length, 0.0);
    double out[kCrossoverMaxBands][2];
    for (std::size_t n = 0; n < length; ++n) {
        const double in[2]{n == 0 ? 1.0 : 0.0, 0.0};
        network.split(in, out);
        for (int b = 0; b < network.bandCount; ++b) {
            r.bands[static_cast<std::size_t>(b)][n] = out[b][0];
            r.sum[n] += out[b][0];
        }
    }
    return r;
}

// Bilinear-transformed (frequency-warped) LR4: the digital Butterworth magnitude with the
// analogue ratio f/fc replaced by tan(pi f / fs) / tan(pi fc / fs).
double digitalLr4Lowpass(double f, double fc, double fs) {
    // Warping matters near half the rate. For fc = 12000 at 48 kHz, f = 18000 gives a ratio of
    // 2.414 and a magnitude of about 0.029, where the analogue ratio 1.5 would give 0.165.
    const double r = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * fc / fs);
    return 1.0 / (1.0 + std::pow(r, 4.0));
}

// The high band may be checked against 1 - low because the two LR4 outputs are in phase, so their
// magnitudes add up as plain numbers.
TEST(CrossoverNetwork, TwoBandsAreTheLr4LowpassAndHighpass) {
    for (double fc : {100.0, 1000.0, 12000.0}) {
        SCOPED_TRACE(fc);
        CrossoverNetwork network;
        network.prepare(48000);
        // Two bands need one crossover, so the address of the loop variable serves as the whole
        // array.
        network.design(2, &fc);
        // 32768 samples are about 0.68 s, far longer than the 100 Hz filters ring, so cutting off
        // the tail doesn't disturb the 1e-7 comparison.
        const Response r = impulseResponse(network, 1 << 15);
        for (double f : logFrequencies(20, 22000, 25)) {
            const double low = digitalLr4Lowpass(f, fc, 48000);
            EXPECT_NEAR(dtftMagnitude(r.bands[0], f, 48000), low, 1e-7) << "low band at " << f;
            EXPECT_NEAR(dtftMagnitude(r.bands[1], f, 48000), 1.0 - low, 1e-7) << "high band at " << f;
        }
    }
}

struct AllpassCase {
    const char* name;
    double sampleRate;
    int bandCount;
    std::vector<double> crossovers;
};

// Split outputs differ in phase unless the network aligns them, and misaligned bands would leave
// dips in the sum. A flat magnitude at the probed frequencies and unit energy together show that
// the bands recombine with only a phase change.
TEST(CrossoverNetwork, BandsSumToAnAllpassForEveryLayout) {
    // These frequencies go to design directly, without sanitizeCrossovers. Some are closer than a
    // third of an octave, such as 20 and 25 Hz, so flatness must not depend on the spacing rule.
    const AllpassCase cases[] = {
        {"two bands", 48000, 2, {1000}},
        {"three bands", 48000, 3, {150, 2500}},
        {"four bands", 48000, 4, {150, 2500, 6000}},
        {"five bands", 48000, 5, {150, 2500, 6000, 10000}},
        {"six bands", 48000, 6, {150, 2500, 6000, 10000, 14000}},
        {"six bands at the bottom of the range", 48000, 6, {20, 25, 32, 40, 50}},
        {"six bands at the top of the range, 44.1 kHz", 44100, 6, {16000, 17000, 18000, 19000, 20000}},
        {"six bands at 192 kHz", 192000, 6, {20, 150, 2500, 10000, 20000}},
        {"eight bands", 48000, 8, {40, 120, 400, 1200, 4000, 9000, 16000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrossoverNetwork network;
        network.prepare(c.sampleRate);
        network.design(c.bandCount, c.crossovers.data());
        // Stops here on a mismatch, as the response below takes its number of bands from the
        // network.
        ASSERT_EQ(network.bandCount, c.bandCount);
        // Long enough for the lowest crossover's poles to decay far below the tolerance.
        const Response r = impulseResponse(network, 1 << 18);
        double worstDb = 0;
        // Stops just short of half the rate and keeps the largest deviation in either direction,
        // so a peak and a dip count alike.
        for (double f : logFrequencies(10, 0.499 * c.sampleRate, 60))
            worstDb = std::max(worstDb, std::fabs(toDb(dtftMagnitude(r.sum, f, c.sampleRate))));
        EXPECT_LT(worstDb, 0.001) << "sum is not flat";
        // An allpass keeps the energy of the impulse.
        double energy = 0;
        for (double v : r.sum) energy += v * v;
        EXPECT_NEAR(energy, 1.0, 1e-6);
    }
}

// With one band there is no crossover to read, so a null pointer is accepted. The equality is
// exact: the sample must bypass the filters.
TEST(CrossoverNetwork, OneBandPassesTheInputUnchanged) {
    CrossoverNetwork network;
    network.prepare(48000);
    network.design(1, nullptr);
    double out[kCrossoverMaxBands][2];
    const double in[2]{0.25, -0.75};
    network.split(in, out);
    EXPECT_EQ(out[0][0], 0.25);
    EXPECT_EQ(out[0][1], -0.75);
}

// Both networks get the same left samples, but only one gets a signal on the right. Exact equality
// of the left outputs then rules out any influence across channels.
TEST(CrossoverNetwork, ChannelsAreSplitIndependently) {
    CrossoverNetwork stereo;
    CrossoverNetwork mono;
    const double xo[] = {300, 3000};
    for (auto* n : {&stereo, &mono}) {
        n->prepare(48000);
        n->design(3, xo);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    double a[kCrossoverMaxBands][2];
    double b[kCrossoverMaxBands][2];
    for (int i = 0; i < 2000; ++i) {
        const double left = u(rng);
        const double both[2]{left, u(rng)};
        const double leftOnly[2]{left, 0.0};
        stereo.split(both, a);
        mono.split(leftOnly, b);
        for (int band = 0; band < 3; ++band)
            ASSERT_EQ(a[band][0], b[band][0]) << "right channel leaked into left at " << i;
    }
}

// The reference gets a plain 0 wherever the guarded network gets a non-finite value. Equality over
// the thousands of samples that follow shows that nothing non-finite stayed in the filter states.
TEST(CrossoverNetwork, NonFiniteInputEntersAsSilenceAndDoesNotStick) {
    CrossoverNetwork guarded;
    CrossoverNetwork reference;
    for (auto* n : {&guarded, &reference}) {
        n->prepare(48000);
        const double xo[] = {150, 2500, 6000, 10000, 14000};
        n->design(6, xo);
    }
    double a[kCrossoverMaxBands][2];
    double b[kCrossoverMaxBands][2];
    for (int i = 0; i < 4000; ++i) {
        const double s = std::sin(0.05 * i);
        double in[2]{s, -s};
        if (i == 100) in[0] = kNaN;
        if (i == 200) in[1] = kInf;
        if (i == 300) in[0] = -kInf;
        // Replaces just the affected channel; the other one keeps its sine value in that frame.
        double zeroed[2]{std::isfinite(in[0]) ? in[0] : 0.0, std::isfinite(in[1]) ? in[1] : 0.0};
        guarded.split(in, a);
        reference.split(zeroed, b);
        for (int band = 0; band < 6; ++band) {
            ASSERT_EQ(a[band][0], b[band][0]) << "sample " << i << " band " << band;
            ASSERT_EQ(a[band][1], b[band][1]) << "sample " << i << " band " << band;
        }
    }
}

// Redesigning with unchanged frequencies gives the same coefficients, so a difference could come
// only from states being cleared or altered. Gliding crossovers rely on this to avoid clicks.
TEST(CrossoverNetwork, RedesignKeepsTheFilterStates) {
    CrossoverNetwork redesigned;
    CrossoverNetwork untouched;
    const double xo[] = {150, 2500, 6000};
    for (auto* n : {&redesigned, &untouched}) {
        n->prepare(48000);
        n->design(4, xo);
    }
    double a[kCrossoverMaxBands][2];
    double b[kCrossoverMaxBands][2];
    for (int i = 0; i < 3000; ++i) {
        if (i % 32 == 0) redesigned.design(4, xo);
        const double in[2]{std::sin(0.01 * i), std::cos(0.3 * i)};
        redesigned.split(in, a);
        untouched.split(in, b);
        for (int band = 0; band < 4; ++band) ASSERT_EQ(a[band][0], b[band][0]) << "sample " << i;
    }
}

TEST(CrossoverNetwork, SilenceAfterSoundDecaysToExactZeros) {
    CrossoverNetwork network;
    network.prepare(48000);
    const double xo[] = {150, 2500, 6000, 10000, 14000};
    network.design(6, xo);
    double out[kCrossoverMaxBands][2];
    const double impulse[2]{1.0, -1.0};
    network.split(impulse, out);
    const double silence[2]{0.0, 0.0};
    // Each call overwrites out, so the checks below see the last sample only, about 4.2 s after
    // the impulse. Feedback filters can otherwise keep tiny leftovers circulating, which are slow
    // to compute on many processors.
    for (int i = 0; i < 200000; ++i) network.split(silence, out);
    for (int band = 0; band < 6; ++band) {
        EXPECT_EQ(out[band][0], 0.0);
        EXPECT_EQ(out[band][1], 0.0);
    }
}

TEST(CrossoverNetwork, ResetClearsEveryState) {
    CrossoverNetwork used;
    CrossoverNetwork fresh;
    const double xo[] = {150, 2500, 6000, 10000, 14000};
    for (auto* n : {&used, &fresh}) {
        n->prepare(44100);
        n->design(6, xo);
    }
    double a[kCrossoverMaxBands][2];
    double b[kCrossoverMaxBands][2];
    for (int i = 0; i < 500; ++i) {
        // The steady 1.0 on the right charges the low band, the state slowest to fade, so a
        // forgotten one would show up after the reset.
        const double in[2]{std::sin(0.2 * i), 1.0};
        used.split(in, a);
    }
    // No design call follows, so the match with the fresh network also shows that reset keeps the
    // coefficients.
    used.reset();
    for (int i = 0; i < 500; ++i) {
        const double in[2]{std::sin(0.07 * i), 0.5};
        used.split(in, a);
        fresh.split(in, b);
        for (int band = 0; band < 6; ++band) ASSERT_EQ(a[band][1], b[band][1]);
    }
}

// Split runs straight after prepare, without design, so prepare alone has to leave a working
// network. Reading out[2] relies on it having at least three bands at that point.
TEST(CrossoverNetwork, PrepareTakesAnInvalidRateAs48k) {
    for (double rate : {0.0, -44100.0, kNaN, kInf}) {
        CrossoverNetwork network;
        network.prepare(rate);
        EXPECT_EQ(network.sampleRate, 48000.0) << rate;
        const double in[2]{1.0, 1.0};
        double out[kCrossoverMaxBands][2];
        network.split(in, out);
        EXPECT_TRUE(std::isfinite(out[0][0]) && std::isfinite(out[2][1])) << rate;
    }
}

// splitAlongside runs two networks at once (four lanes where the processor has them, else two
// interleaved pairs); it must leave exactly the outputs and states of two separate split calls,
// for the same design, for different designs, and for different band counts, with inputs that
// reach the state flush (tiny values) and the non-finite guard.
TEST(CrossoverNetwork, SplittingAlongsideGivesExactlyTheSeparateSplits) {
    struct Case {
        const char* name;
        int bandsA, bandsB;
        double shiftB;  // factor on the second network's frequencies
    };
    const Case cases[] = {{"same design, six bands", 6, 6, 1.0},
                          {"same design, two bands", 2, 2, 1.0},
                          {"different frequencies", 5, 5, 1.3},
                          {"different band counts", 6, 3, 1.0}};
    const double frequencies[] = {150, 2500, 6000, 10000, 14000};
    for (const Case& c : cases) {
        // The networks a and b advance together in one call, while soloA and soloB take the same
        // inputs separately. Each pair shares a design, so they should never drift apart.
        CrossoverNetwork a, b, soloA, soloB;
        double shifted[5];
        // The factor 1.3 moves the highest crossover to 18200 Hz, still below half of 48 kHz.
        for (int i = 0; i < 5; ++i) shifted[i] = frequencies[i] * c.shiftB;
        for (CrossoverNetwork* n : {&a, &soloA}) {
            n->prepare(48000.0);
            n->design(c.bandsA, frequencies);
        }
        for (CrossoverNetwork* n : {&b, &soloB}) {
            n->prepare(48000.0);
            n->design(c.bandsB, shifted);
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        double outA[kCrossoverMaxBands][2], outB[kCrossoverMaxBands][2];
        double refA[kCrossoverMaxBands][2], refB[kCrossoverMaxBands][2];
        for (int i = 0; i < 4000; ++i) {
            // Loud, then silence (the states decay through the flush), then one NaN and an infinity.
            const double scale = i < 1500 ? 1.0 : 1e-300;
            double inA[2] = {u(rng) * scale, u(rng) * scale};
            double inB[2] = {u(rng) * scale, u(rng) * scale};
            // The bad values come during the quiet stretch, in different networks and channels,
            // and leave about a thousand samples in which a poisoned state would show.
            if (i == 3000) inA[0] = std::numeric_limits<double>::quiet_NaN();
            if (i == 3001) inB[1] = std::numeric_limits<double>::infinity();
            a.splitAlongside(b, inA, outA, inB, outB);
            soloA.split(inA, refA);
            soloB.split(inB, refB);
            // Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 as equal. The
            // two networks get separate loops because their band counts may differ.
            for (int band = 0; band < c.bandsA; ++band)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(outA[band][ch]),
                              std::bit_cast<std::uint64_t>(refA[band][ch]))
                        << c.name << " sample " << i << " band " << band;
            for (int band = 0; band < c.bandsB; ++band)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(outB[band][ch]),
                              std::bit_cast<std::uint64_t>(refB[band][ch]))
                        << c.name << " sample " << i << " band " << band;
        }
    }
}

// splitPair runs two signals through one design with their states side by side, splitLanes one
// signal with independent sections side by side; they must give exactly the outputs of networks of
// that design running split, for every band count, while
// the design glides (a redesign every 32 samples, taken by designLike), and with inputs that reach
// the state flush and the non-finite guard.
TEST(CrossoverNetwork, SplittingAPairOrInLanesGivesExactlyTheSeparateSplits) {
    // One frequency for each possible split, as the glide below indexes it up to
    // kCrossoverMaxSplits whatever the band count.
    const double frequencies[] = {150, 900, 2500, 6000, 10000, 14000, 17000};
    for (int bands = 1; bands <= kCrossoverMaxBands; ++bands) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(::testing::Message() << bands << " bands at " << rate);
            // The designer only computes coefficients and never filters. The pair network copies
            // them, while the solo networks design for themselves and act as references.
            CrossoverNetwork designer, pair, soloA, soloB;
            for (CrossoverNetwork* n : {&designer, &pair, &soloA, &soloB}) n->prepare(rate);
            // The filter memory lives outside the network here, and needs a reset before first
            // use. Keeping two separate states lets splitPair and splitLanes run on the same
            // design without disturbing each other.
            CrossoverPairState states;
            states.reset();
            CrossoverLaneState laneStates;
            laneStates.reset();
            std::mt19937 rng(static_cast<unsigned>(bands));
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            double outA[kCrossoverMaxBands][2], outB[kCrossoverMaxBands][2];
            double refA[kCrossoverMaxBands][2], refB[kCrossoverMaxBands][2];
            double lanesB[kCrossoverMaxBands][2];
            for (int i = 0; i < 16000; ++i) {
                // Every network takes the new design at the same sample, before any splitting; a
                // later update on one side would break the bitwise match.
                if (i % 32 == 0) {
                    double moved[kCrossoverMaxSplits];
                    // Each crossover swings by up to 20 % with its own phase. The highest can
                    // reach 17000 x 1.2 = 20400 Hz, which stays under half of 44.1 kHz.
                    for (int k = 0; k < kCrossoverMaxSplits; ++k)
                        moved[k] = frequencies[k] * (1.0 + 0.2 * std::sin(0.01 * i + k));
                    designer.design(bands, moved);
                    pair.designLike(designer);
                    soloA.design(bands, moved);
                    soloB.design(bands, moved);
                }
                // Loud, then fading by 1 dB a sample, long enough for the states' own decay to pass
                // through the flush level, then non-finite samples.
                const double scale = i < 1200 ? 1.0 : std::pow(10.0, -(i - 1200) / 20.0);
                double inA[2] = {u(rng) * scale, u(rng) * scale};
                // Left of B keeps full level while the other three channels fade, so small states
                // are flushed in some lanes while a neighbouring lane still carries a loud signal.
                double inB[2] = {u(rng), u(rng) * scale};
                if (i == 15000) inA[0] = kNaN;
                if (i == 15001) inB[1] = -kInf;
                if (i == 15002) inB[0] = kInf;
                pair.splitPair(states, inA, outA, inB, outB);
                // Takes the same input as the second signal of the pair, so refB serves as the
                // reference for both forms.
                pair.splitLanes(laneStates, inB, lanesB);
                soloA.split(inA, refA);
                soloB.split(inB, refB);
                for (int band = 0; band < bands; ++band)
                    for (int ch = 0; ch < 2; ++ch) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(outA[band][ch]),
                                  std::bit_cast<std::uint64_t>(refA[band][ch]))
                            << "sample " << i << " band " << band;
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(outB[band][ch]),
                                  std::bit_cast<std::uint64_t>(refB[band][ch]))
                            << "sample " << i << " band " << band;
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(lanesB[band][ch]),
                                  std::bit_cast<std::uint64_t>(refB[band][ch]))
                            << "in lanes, sample " << i << " band " << band;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace VandrelKX
