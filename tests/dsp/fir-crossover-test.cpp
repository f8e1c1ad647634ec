// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/fir-crossover.h"

#include "dsp/stage-latencies.h"

#include "tests/support/allocation-counter.h"
#include "tests/support/frequency-response.h"
#include "tests/support/test-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace VandrelKX {
namespace {

using testing::dtftMagnitude;
using testing::logFrequencies;
using testing::noise;

// The sizes the multiband compressor uses: P = 512c, L = 4096c.
void prepareAsCompressor(FirCrossover& fir, double rate) {
    // Both sizes follow from the rate, so tests read them back through partitionLength and
    // filterLength. After this the tests call configure and then reset, which puts the configured
    // layout in force from the first block instead of at a later block boundary.
    fir.prepare(rate, linearPhaseFirLength(rate), linearPhasePartitionSize(rate));
}

// Band outputs of a whole signal, [band][sample], left channel (right gets the negated signal).
struct Split {
    std::vector<std::vector<double>> bands;
    std::vector<std::vector<double>> rightBands;
};

// Feeds the signal one sample at a time and collects what split returns. The splitter is not reset
// here, so history from an earlier run carries over, and the vectors are sized from the band count
// at entry, which must not change during the run.
Split run(FirCrossover& fir, const std::vector<double>& signal) {
    Split s;
    s.bands.assign(static_cast<std::size_t>(fir.activeBandCount()), std::vector<double>(signal.size()));
    s.rightBands = s.bands;
    double out[kCrossoverMaxBands][2];
    for (std::size_t n = 0; n < signal.size(); ++n) {
        // Opposite signs on the two channels reveal a swap or a mix-up between them, which
        // identical inputs would hide.
        const double in[2]{signal[n], -signal[n]};
        fir.split(in, out);
        for (int b = 0; b < fir.activeBandCount(); ++b) {
            s.bands[static_cast<std::size_t>(b)][n] = out[b][0];
            s.rightBands[static_cast<std::size_t>(b)][n] = out[b][1];
        }
    }
    return s;
}

std::vector<double> impulseAt(std::size_t position, std::size_t length) {
    std::vector<double> x(length, 0.0);
    x[position] = 1.0;
    return x;
}

// N bands use the first N - 1 entries, so this one ascending list serves layouts of two to six
// bands.
const double kDefaultCrossovers[] = {150, 2500, 6000, 10000, 14000};

TEST(FirCrossover, BandsSumToTheInputDelayedByTheLatencyAtEveryRate) {
    // The latency is P + D = 512c + (2048c - 1) = 2560c - 1.
    const struct {
        // 44100 and 48000 share c = 1 and hence the same latency in samples; 96000 has c = 2 and
        // 192000 has c = 4.
        double rate;
        int latency;
    } cases[] = {{44100, 2559}, {48000, 2559}, {96000, 5119}, {192000, 10239}};
    for (const auto& c : cases) {
        for (int bands : {2, 6}) {
            SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << bands << " bands");
            FirCrossover fir;
            prepareAsCompressor(fir, c.rate);
            ASSERT_TRUE(fir.isPrepared());
            fir.configure(bands, kDefaultCrossovers);
            fir.reset();
            // The odd 77 samples make the signal end inside a block, after several full blocks of
            // settled output.
            const auto x = noise(static_cast<std::size_t>(c.latency) + 4 * fir.partitionLength() + 77, 11);
            const Split s = run(fir, x);
            for (std::size_t n = 0; n < x.size(); ++n) {
                double sumLeft = 0;
                double sumRight = 0;
                for (int b = 0; b < bands; ++b) {
                    sumLeft += s.bands[static_cast<std::size_t>(b)][n];
                    sumRight += s.rightBands[static_cast<std::size_t>(b)][n];
                }
                const double expected = n >= static_cast<std::size_t>(c.latency) ? x[n - c.latency] : 0.0;
                // This bound is far below float rounding, so the rounding errors of the filtered
                // bands must cancel in the sum. They do so when the top band is the delayed input
                // less the other bands; filtering the top band separately in float would miss the
                // bound.
                ASSERT_NEAR(sumLeft, expected, 1e-12) << "sample " << n;
                ASSERT_NEAR(sumRight, -expected, 1e-12) << "sample " << n;
            }
        }
    }
}

// A unit impulse into a two-band splitter: the low band must be symmetric about `centre`, be 0 for
// the first block and have L - 1 taps.
void expectSymmetricLowBand(FirCrossover& fir, int centre) {
    // Two bands need one crossover, so a pointer to a single value is enough.
    const double xo = 1000;
    fir.configure(2, &xo);
    fir.reset();
    const int p = fir.partitionLength();
    const int l = fir.filterLength();
    // One block of delay, the filter itself, and one more block in which the output should have
    // died away.
    const Split s = run(fir, impulseAt(0, static_cast<std::size_t>(p + l + p)));
    const auto& low = s.bands[0];

    std::size_t peak = 0;
    // The strict comparison keeps the first of several equal peaks, so a peak doubled by an
    // off-by-one centre would be caught.
    for (std::size_t n = 0; n < low.size(); ++n)
        if (std::fabs(low[n]) > std::fabs(low[peak])) peak = n;
    EXPECT_EQ(peak, static_cast<std::size_t>(centre));
    const double tolerance = 1e-6 * std::fabs(low[peak]);
    // The largest offset reaches both outer taps. With P = 512 and L = 4096 the centre is 2559 and
    // k runs to 2047, covering samples 512 to 4606, which are the L - 1 = 4095 taps.
    for (int k = 1; k <= centre - p; ++k)
        ASSERT_NEAR(low[centre - k], low[centre + k], tolerance) << "tap offset " << k;
    // Output depends on input only from a block later, so these samples are exact zeros and not
    // just small ones.
    for (int n = 0; n < p; ++n) ASSERT_EQ(low[n], 0.0) << n;
    // The last tap is at p + l - 2. Beyond it the transforms may leave rounding noise, hence a
    // tolerance here.
    for (std::size_t n = static_cast<std::size_t>(p + l - 1); n < low.size(); ++n)
        ASSERT_NEAR(low[n], 0.0, tolerance) << n;
}

TEST(FirCrossover, LowBandImpulseResponseIsSymmetricAboutTheLatency) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        FirCrossover fir;
        prepareAsCompressor(fir, rate);
        expectSymmetricLowBand(fir, 2560 * rateFactor(rate) - 1);
    }
}

TEST(FirCrossover, SizesAreRaisedToWholePartitions) {
    const struct {
        // The length becomes a whole number of partitions, at least two, and a partition has at
        // least 32 samples: 5000 / 512 needs 10 partitions, or 5120; 100 still gets 2 * 512 =
        // 1024; and 0 / 0 ends at 64 / 32.
        int firLength, partitionSize;
        int expectedLength, expectedPartition;
    } cases[] = {{5000, 512, 5120, 512}, {100, 512, 1024, 512}, {4096, 8, 4096, 32}, {0, 0, 64, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.firLength << " / " << c.partitionSize);
        FirCrossover fir;
        fir.prepare(48000, c.firLength, c.partitionSize);
        ASSERT_TRUE(fir.isPrepared());
        EXPECT_EQ(fir.filterLength(), c.expectedLength);
        EXPECT_EQ(fir.partitionLength(), c.expectedPartition);
        // L - 1 is an odd number of taps, so there is a true middle one: for L = 5120 it is tap
        // 2559, counted from 0.
        EXPECT_EQ(fir.centreTap(), c.expectedLength / 2 - 1);
        expectSymmetricLowBand(fir, c.expectedPartition + c.expectedLength / 2 - 1);
    }
}

// Independent reference: products of 1 / (1 + (f/fc)^4) and its complement.
double referenceBand(int band, const std::vector<double>& xo, double f) {
    // This low-pass magnitude is 1/2, or -6 dB, at the crossover, and adding its complement gives
    // exactly 1 at every frequency.
    const auto low = [](double f, double fc) { return 1.0 / (1.0 + std::pow(f / fc, 4.0)); };
    double g = 1.0;
    // Every crossover below the band takes away what belongs to lower bands, and the one above
    // limits it, which the top band lacks. For crossovers 200 and 2000, band 1 at 200 Hz is 0.5 *
    // 1 / (1 + 0.1^4) = 0.49995.
    for (int i = 0; i < band; ++i) g *= 1.0 - low(f, xo[static_cast<std::size_t>(i)]);
    if (band < static_cast<int>(xo.size())) g *= low(f, xo[static_cast<std::size_t>(band)]);
    return g;
}

TEST(FirCrossover, EachFilteredBandFollowsTheLr4BandMagnitude) {
    const struct {
        double rate;
        std::vector<double> crossovers;
    } cases[] = {
        {48000, {200, 2000}},
        {48000, {150, 2500, 6000, 10000, 14000}},
        {96000, {80, 800, 8000}},
    };
    for (const auto& c : cases) {
        const int bands = static_cast<int>(c.crossovers.size()) + 1;
        FirCrossover fir;
        prepareAsCompressor(fir, c.rate);
        fir.configure(bands, c.crossovers.data());
        fir.reset();
        const int p = fir.partitionLength();
        const int l = fir.filterLength();
        const Split s = run(fir, impulseAt(0, static_cast<std::size_t>(p + l)));
        // The truncated filter cannot resolve details finer than a few bins of fs / L; stay that far
        // above DC.
        const double lowest = 8.0 * c.rate / l;
        // The top band is left out; the test that sums the bands to the delayed input pins it
        // down.
        for (int b = 0; b < bands - 1; ++b) {
            SCOPED_TRACE(::testing::Message() << c.rate << " Hz, band " << b);
            const auto& band = s.bands[static_cast<std::size_t>(b)];
            // Drops the empty first block and keeps the L - 1 taps. Removing a pure delay leaves
            // the magnitude unchanged.
            const std::vector<double> h(band.begin() + p, band.begin() + p + l - 1);
            double worst = 0;
            for (double f : logFrequencies(lowest, 0.45 * c.rate, 80))
                worst = std::max(worst, std::fabs(dtftMagnitude(h, f, c.rate) - referenceBand(b, c.crossovers, f)));
            EXPECT_LT(worst, 1e-4) << "more than -80 dB of the pass band off";
        }
    }
}

TEST(FirCrossover, CrossoverChangeFadesFromTheOldFiltersToTheNewOverOneBlock) {
    // Three splitters hear the same signal: one keeps the old layout, one has the new layout from
    // the start, one changes in the middle. The changed one must follow the first, then blend
    // linearly over one block, then follow the second.
    const struct {
        const char* name;
        int oldBands;
        std::vector<double> oldXo;
        int newBands;
        std::vector<double> newXo;
        bool blends;
    } cases[] = {
        {"same band count: crossfade", 3, {300, 3000}, 3, {500, 3000}, true},
        {"other band count: no crossfade", 3, {300, 3000}, 4, {300, 3000, 8000}, false},
        {"unchanged layout: nothing happens", 3, {300, 3000}, 3, {300, 3000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirCrossover before, after, changing;
        for (auto* f : {&before, &after, &changing}) prepareAsCompressor(*f, 48000);
        before.configure(c.oldBands, c.oldXo.data());
        changing.configure(c.oldBands, c.oldXo.data());
        after.configure(c.newBands, c.newXo.data());
        // Resetting after configure makes all three start from their configured layout with empty
        // history, so later differences come only from the change.
        for (auto* f : {&before, &after, &changing}) {
            f->reset();
        }

        const int p = before.partitionLength();
        const auto x = noise(static_cast<std::size_t>(12 * p), 5);
        // With P = 512 this is sample 2660. The rest of block 5 was already computed with the old
        // filters when block 4 ended, so the old output lasts until sample 3071 and the change is
        // first heard in block 6.
        const int changeAt = 5 * p + 100;  // inside block 5; the block computed at its end blends
        double a[kCrossoverMaxBands][2], b[kCrossoverMaxBands][2], m[kCrossoverMaxBands][2];
        for (int n = 0; n < static_cast<int>(x.size()); ++n) {
            if (n == changeAt) changing.configure(c.newBands, c.newXo.data());
            const double in[2]{x[static_cast<std::size_t>(n)], 0.5 * x[static_cast<std::size_t>(n)]};
            before.split(in, a);
            after.split(in, b);
            changing.split(in, m);
            const int block = n / p;
            const int i = n % p;
            // The same filters and the same input history must give the same bits, so no tolerance
            // is needed before the change, nor after the fade against the splitter that had the
            // new layout all along.
            if (block <= 5 || (c.newXo == c.oldXo && c.newBands == c.oldBands)) {
                ASSERT_EQ(m[0][0], a[0][0]) << "before the change, sample " << n;
            } else if (block == 6 && c.blends) {
                // The weight is taken at the middle of each sample, so for P = 512 it runs from
                // 0.00098 to 0.99902 and reaches neither end within the block.
                const double t = (i + 0.5) / p;
                const double expected = a[0][0] + t * (b[0][0] - a[0][0]);
                ASSERT_NEAR(m[0][0], expected, 1e-6) << "blend, sample " << n;
            } else {
                // A changed band count arrives here already in block 6, since the old and new
                // bands do not correspond and are switched without a fade.
                ASSERT_EQ(m[0][0], b[0][0]) << "after the change, sample " << n;
            }
        }
    }
}

TEST(FirCrossover, ResponseDoesNotDependOnWhereInTheHistoryRingTheInputFalls) {
    // The filter partitions are matched to past blocks by counting back from the newest slot of a
    // ring; an impulse arriving at any block and slot must give the same response.
    FirCrossover fir;
    prepareAsCompressor(fir, 48000);
    fir.configure(6, kDefaultCrossovers);
    fir.reset();
    const int p = fir.partitionLength();
    const int l = fir.filterLength();
    const std::size_t span = static_cast<std::size_t>(p + l);
    const Split first = run(fir, impulseAt(0, span));
    // The offsets vary both the slot within a block and the block itself: 2p - 1 is the last slot
    // of block 1, and 11p + 1 lies beyond the 8 partitions that the filter spans.
    for (int offset : {3 * p + 17, 2 * p - 1, 5 * p + 300, 11 * p + 1}) {
        SCOPED_TRACE(offset);
        FirCrossover later;
        prepareAsCompressor(later, 48000);
        later.configure(6, kDefaultCrossovers);
        later.reset();
        const Split s =
            run(later, impulseAt(static_cast<std::size_t>(offset), span + static_cast<std::size_t>(offset) + p));
        for (int b = 0; b < 6; ++b) {
            const auto& ref = first.bands[static_cast<std::size_t>(b)];
            const auto& got = s.bands[static_cast<std::size_t>(b)];
            // Blocks are cut at other places, so the float rounding differs slightly.
            for (std::size_t n = 0; n < span; ++n)
                ASSERT_NEAR(got[n + static_cast<std::size_t>(offset)], ref[n], 1e-6) << "band " << b << " lag " << n;
        }
    }
}

TEST(FirCrossover, ResetSilencesEveryBandForTheFirstBlockAndTheSumForTheLatency) {
    FirCrossover fir;
    prepareAsCompressor(fir, 48000);
    fir.configure(4, kDefaultCrossovers);
    fir.reset();
    // Only fills the history with signal; the output is discarded. Anything the following reset
    // fails to clear would show up in the second run.
    run(fir, noise(10000, 1));
    fir.reset();
    const int p = fir.partitionLength();
    // 512 + 2047 = 2559 samples.
    const int latency = p + fir.centreTap();
    const Split s = run(fir, noise(static_cast<std::size_t>(latency + 10), 2));
    for (int n = 0; n < latency; ++n) {
        double sum = 0;
        for (int b = 0; b < 4; ++b) {
            const double v = s.bands[static_cast<std::size_t>(b)][static_cast<std::size_t>(n)];
            // After the first block single bands may already sound, because a linear-phase filter
            // responds ahead of its centre tap. Up to the latency those parts must cancel across
            // the bands, so from there on only the sum is checked.
            if (n < p) {
                ASSERT_EQ(v, 0.0) << "band " << b << " sample " << n;
            }
            sum += v;
        }
        ASSERT_NEAR(sum, 0.0, 1e-12) << "sample " << n;
    }
}

TEST(FirCrossover, NonFiniteInputEntersAsZero) {
    FirCrossover guarded, reference;
    for (auto* f : {&guarded, &reference}) {
        prepareAsCompressor(*f, 48000);
        f->configure(3, kDefaultCrossovers);
        f->reset();
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto x = noise(6000, 9);
    double a[kCrossoverMaxBands][2], b[kCrossoverMaxBands][2];
    for (std::size_t n = 0; n < x.size(); ++n) {
        double in[2]{x[n], x[n]};
        double zeroed[2]{x[n], x[n]};
        // The two bad samples fall in different blocks, 1 and 2, and between them cover NaN and
        // both infinities.
        if (n == 700 || n == 1500) {
            in[0] = n == 700 ? nan : -inf;
            in[1] = inf;
            zeroed[0] = zeroed[1] = 0.0;
        }
        guarded.split(in, a);
        reference.split(zeroed, b);
        for (int band = 0; band < 3; ++band) {
            // Equality must hold in every later sample too: a NaN that reached a transform would
            // spread over the whole block and stay in the history for the length of the filter.
            ASSERT_EQ(a[band][0], b[band][0]) << n;
            ASSERT_EQ(a[band][1], b[band][1]) << n;
        }
    }
}

TEST(FirCrossover, WithoutTransformsTheFilteredBandsAreSilentAndTheTopBandIsTheDelayedInput) {
    FirCrossover fir;
    {
        // Makes every set-up fail, but only while prepare runs. Configure and reset come after its
        // scope ends, so they must cope with a splitter that has no transforms.
        FftSetupFailureInjection failing;
        prepareAsCompressor(fir, 48000);
    }
    EXPECT_FALSE(fir.isPrepared());
    fir.configure(3, kDefaultCrossovers);
    fir.reset();
    const auto x = noise(6000, 4);
    const Split s = run(fir, x);
    // The latency is the same as with working transforms, P + L / 2 - 1 = 512 + 2047, so the
    // signal keeps its timing and passes whole through the top band.
    const std::size_t latency = 2559;
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_EQ(s.bands[0][n], 0.0);
        ASSERT_EQ(s.bands[1][n], 0.0);
        ASSERT_EQ(s.bands[2][n], n >= latency ? x[n - latency] : 0.0) << n;
    }
}

TEST(FirCrossover, AnUnpreparedSplitterReturnsSilence) {
    FirCrossover fir;
    // Left uninitialised on purpose of the check: the zeros below have to be written by split,
    // even before prepare and configure.
    double out[kCrossoverMaxBands][2];
    const double in[2]{1.0, 1.0};
    for (int n = 0; n < 3; ++n) {
        fir.split(in, out);
        for (int b = 0; b < fir.activeBandCount(); ++b) {
            EXPECT_EQ(out[b][0], 0.0);
            EXPECT_EQ(out[b][1], 0.0);
        }
    }
}

TEST(FirCrossover, RedesignAndResetAllocateNothing) {
    FirCrossover fir;
    prepareAsCompressor(fir, 96000);
    fir.configure(3, kDefaultCrossovers);
    fir.reset();
    const auto x = noise(20000, 6);
    const double moved[] = {400, 1200, 5000, 9000, 15000};
    double out[kCrossoverMaxBands][2];
    // Created after the preparation and the test signal, whose allocations are permitted, so that
    // the count covers just the loop.
    testing::AllocationCounter counter;
    for (std::size_t n = 0; n < x.size(); ++n) {
        // With P = 1024 at this rate the changes fall in blocks 2, 8 and 14, far enough apart for
        // each to take effect and any fade to end before the next.
        if (n == 3000) fir.configure(3, moved);  // crossfade
        if (n == 9000) fir.configure(6, moved);  // band count change
        if (n == 15000) {
            fir.configure(2, kDefaultCrossovers);
            fir.reset();  // designs at once
        }
        const double in[2]{x[n], -x[n]};
        fir.split(in, out);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace VandrelKX
