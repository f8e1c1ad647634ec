// SPDX-License-Identifier: GPL-3.0-or-later
// The Multiband bands side by side in vector lanes against the one-lane form, and the
// block form against the frame-by-frame one.
#include "dsp/lane-widths.h"
#include "dsp/vector-lanes.h"
#include "dsp/multiband-compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

std::uint64_t bitsOf(double x) {
    // Comparing bits is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the
    // same bits count as equal, so NaN results can be checked too.
    return std::bit_cast<std::uint64_t>(x);
}

// Arguments around every edge of the reductions and of their fall-backs, and ordinary ones.
std::vector<double> mathArguments() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v{0.0,   -0.0,   1e-320,  1e-300, 9.9e-301, 1e300, 1.1e300, inf,          -inf,    -1.0,
                          1.0,   2.0,    0.5,     1e-6,   1.0001,   700.0, -700.0,  700.5,        -700.01, 1e-9,
                          -1e-9, 3.0e-5, 123.456, -87.25, 0.999999, 1e150, -1e150,  std::nan(""), 5e-324,  -6.5e-3};
    // The fixed seed gives the same 800 random arguments on every run, so a failure can be
    // repeated.
    std::mt19937_64 rng(7);
    // Powers of ten from -320 reach the subnormals, and those above about 308.25 overflow to
    // infinity, so the random part covers the extremes as well.
    std::uniform_real_distribution<double> exponent(-320.0, 310.0);
    std::uniform_real_distribution<double> small(-40.0, 40.0);
    for (int i = 0; i < 400; ++i) {
        v.push_back(std::pow(10.0, exponent(rng)));
        v.push_back(small(rng));
    }
    return v;
}

template <class V>
void expectLanesMatchScalar() {
    constexpr int n = kLaneCount<V>;
    const std::vector<double> args = mathArguments();
    // Every lane sees every argument, next to different neighbours (so that one lane's fall-back
    // to the scalar form is seen by the others too).
    for (std::size_t i = 0; i < args.size(); ++i) {
        V x;
        // Lane k reads 37 * k places further on, wrapping at the end of the list. With 830
        // arguments, i = 800 gives lane 1 the index 837 % 830 = 7. As i runs over the list, each
        // lane meets each argument once.
        for (int k = 0; k < n; ++k) x[k] = args[(i + static_cast<std::size_t>(k) * 37) % args.size()];
        const V log = lanesLog(x);
        const V exp = lanesExp(x);
        // The absolute value keeps negative arguments from turning into NaN under the root; the
        // scalar side below does the same with fabs.
        const V root = lanesSqrt(lanesAbsolute(x));
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(x[k]);
            EXPECT_EQ(bitsOf(log[k]), bitsOf(fastLog(x[k])));
            EXPECT_EQ(bitsOf(exp[k]), bitsOf(fastExp(x[k])));
            EXPECT_EQ(bitsOf(root[k]), bitsOf(std::sqrt(std::fabs(x[k]))));
        }
    }
}

TEST(BandLanes, LogExpAndSqrtGiveTheScalarBitsInEveryLane) {
    expectLanesMatchScalar<Lanes2>();
    expectLanesMatchScalar<Lanes4>();
}

TEST(BandLanes, MaxAndMinAnswerLikeTheStandardOnesForNaNAndSignedZeros) {
    const double nan = std::nan("");
    // std::max and std::min return their first argument when the comparison is false, as it is
    // with NaN and with zeros of either sign. So max(NaN, 1) is NaN but max(1, NaN) is 1, and
    // max(-0.0, 0.0) keeps -0.0. The lane forms must follow the same argument order.
    const double cases[][2]{{1.0, 2.0}, {2.0, 1.0}, {0.0, -0.0}, {-0.0, 0.0}, {nan, 1.0}, {1.0, nan}};
    for (const auto& c : cases) {
        // Lane 0 holds the pair as listed and lane 1 the same pair swapped, so both argument
        // orders are checked in one vector.
        const Lanes2 a{c[0], c[1]};
        const Lanes2 b{c[1], c[0]};
        const Lanes2 hi = lanesMax(a, b);
        const Lanes2 lo = lanesMin(a, b);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(bitsOf(hi[k]), bitsOf(std::max(a[k], b[k])));
            EXPECT_EQ(bitsOf(lo[k]), bitsOf(std::min(a[k], b[k])));
        }
    }
}

// Random band settings within and around the ranges the parameters allow.
std::array<BandSettings, kMaxBands> randomBands(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Starting from the defaults leaves any field not drawn below at a valid value.
    std::array<BandSettings, kMaxBands> bands = defaultBands();
    for (int b = 0; b < kMaxBands; ++b) {
        BandSettings& s = bands[static_cast<std::size_t>(b)];
        s.active = unit(rng) > 0.2;
        s.solo = unit(rng) > 0.85;
        // Scales each default crossover by a factor between 0.7 and 1.3.
        s.crossover = kDefaultBandCrossoversHz[static_cast<std::size_t>(b)] * (0.7 + 0.6 * unit(rng));
        s.threshold = -60.0 + 60.0 * unit(rng);
        // Here and for attack, range and gain, a share of the draws gives the exact neutral value
        // (ratio 1, the others 0), which a continuous distribution would practically never hit.
        s.ratio = unit(rng) > 0.1 ? 1.0 + 19.0 * unit(rng) : 1.0;
        s.attack = unit(rng) > 0.1 ? 0.05 + 100.0 * unit(rng) : 0.0;
        s.release = 5.0 + 1000.0 * unit(rng);
        s.range = unit(rng) > 0.1 ? 40.0 * unit(rng) : 0.0;
        s.gain = unit(rng) > 0.5 ? -12.0 + 24.0 * unit(rng) : 0.0;
        // Maps the draw to modes 0 to 3. The remainder covers a draw that rounds up to 1.0, which
        // would otherwise give mode 4.
        s.mode = static_cast<int>(unit(rng) * 4.0) % 4;
    }
    return bands;
}

// Noise whose level jumps now and then, with stretches of silence and the odd non-finite sample.
struct Source {
    std::mt19937 rng;
    std::normal_distribution<double> noise{0.0, 1.0};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    double level = 0.3;
    double sideLevel = 0.1;
    // The seed fixes the whole sequence, noise and level jumps alike. The tests draw each frame
    // once and copy it to both compressors, since a second call to next would give a different
    // frame.
    explicit Source(unsigned seed) : rng(seed) {}
    void next(double& l, double& r) {
        // A jump comes about once in 500 frames.
        if (unit(rng) < 0.002) {
            const double pick = unit(rng);
            // A fifth of the jumps go to silence and a tenth to the loud level 4.0; the rest fall
            // between 1 and 0.001, evenly spread in decibels. The side level is then a random part
            // of the new level, so silence mutes both.
            level = pick < 0.2 ? 0.0 : pick < 0.3 ? 4.0 : std::pow(10.0, -3.0 * unit(rng));
            sideLevel = level * unit(rng);
        }
        // a is common to both channels and b enters with opposite signs, so left and right are
        // related but not equal, which gives channel linking something to act on.
        const double a = level * noise(rng);
        const double b = sideLevel * noise(rng);
        l = a + b;
        r = a - b;
        // About one frame in 2000 gets a bad left sample while the right stays finite. These
        // values pass through both compressors and are compared by their bits like the others.
        if (unit(rng) < 0.0005) l = unit(rng) < 0.5 ? std::numeric_limits<double>::infinity() : std::nan("");
    }
};

// Two compressors on the same settings and signals: one always on the lanes (except for short runs
// through the reference, so that the state goes back and forth), one always on the reference. Every
// output sample and every meter must agree bit for bit.
TEST(MultibandLanes, TheLanesGiveTheReferenceBitsOverRandomSettingsAndSignals) {
    constexpr int kRuns = 16;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        std::mt19937 rng(static_cast<unsigned>(1000 + run));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Even runs use the minimum-phase crossovers and odd runs the linear-phase ones. Since the
        // rate follows run % 3 and the band count run % 5, the three mix differently from run to
        // run.
        const int phase = run % 2 == 0 ? kMultibandMinimum : kMultibandLinear;
        auto lanes = std::make_unique<MultibandCompressor>();
        auto reference = std::make_unique<MultibandCompressor>();
        const double rate = run % 3 == 0 ? 44100.0 : 48000.0;
        lanes->prepare(rate);
        reference->prepare(rate);
        Source source(static_cast<unsigned>(run));
        std::uniform_int_distribution<int> bandCounts(2, 6);
        int bandCount = 2 + run % 5;
        lanes->setBandLayout(bandCount, phase);
        reference->setBandLayout(bandCount, phase);
        // Frames the lane instance still has to process with one lane; 0 means it runs at full
        // width.
        int referenceRun = 0;
        for (int block = 0; block < 16; ++block) {
            // Blocks 4, 9 and 14 draw a new band count. Both instances must get the same calls in
            // the same order, or their states would part for reasons unrelated to lane width.
            if (block % 5 == 4) {
                bandCount = bandCounts(rng);
                lanes->setBandLayout(bandCount, phase);
                reference->setBandLayout(bandCount, phase);
            }
            const auto bands = randomBands(rng);
            const int style = static_cast<int>(unit(rng) * 4.0) % 4;
            const double knee = unit(rng) > 0.2 ? 24.0 * unit(rng) : 0.0;
            const bool link = unit(rng) > 0.4;
            lanes->setParameters(bandCount, phase, bands, style, knee, link);
            reference->setParameters(bandCount, phase, bands, style, knee, link);
            // The reset comes after the layout and parameter changes of the same block, so it is
            // tested with fresh settings pending.
            if (block == 9) {
                lanes->reset();
                reference->reset();
            }
            // Some blocks long enough for the smoothers to land on their targets.
            const int length = block % 4 == 3 ? 14000 : 1500;
            for (int i = 0; i < length; ++i) {
                double l;
                double r;
                source.next(l, r);
                // processSample overwrites its arguments, so each instance needs its own copy of
                // the frame. The three pairs are the signal, the signal at 0.8 and the signal with
                // its channels swapped, so a mix-up between pairs shows in the output.
                double a[6]{l, r, 0.8 * l, 0.8 * r, r, l};
                double b[6]{l, r, 0.8 * l, 0.8 * r, r, l};
                if (referenceRun > 0) {
                    --referenceRun;
                    // The limit holds while this object lives, which is this one call; the next
                    // frame is free to use the lanes again.
                    const LaneWidthLimit oneLane(1);
                    lanes->processSample(a[0], a[1], a[2], a[3], a[4], a[5]);
                } else {
                    // The current frame still runs on the lanes; the following 1 to 40 frames or
                    // so then use one lane. State written by either form must therefore be
                    // readable by the other.
                    if (unit(rng) < 0.002) referenceRun = 1 + static_cast<int>(unit(rng) * 40.0);
                    lanes->processSample(a[0], a[1], a[2], a[3], a[4], a[5]);
                }
                {
                    // The inner scope ends the limit right after the reference call, so it never
                    // covers a call on the lane instance.
                    const LaneWidthLimit oneLane(1);
                    reference->processSample(b[0], b[1], b[2], b[3], b[4], b[5]);
                }
                // Checking after every frame stops at the first difference, before it spreads
                // through the filter and envelope states.
                for (int k = 0; k < 6; ++k)
                    ASSERT_EQ(bitsOf(a[k]), bitsOf(b[k])) << "block " << block << " sample " << i;
            }
            // Goes over all kMaxBands meters, so entries beyond the current band count must agree
            // too. The meters are floats, hence the 32-bit casts.
            for (int band = 0; band < kMaxBands; ++band) {
                const auto at = static_cast<std::size_t>(band);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes->gainReductionMeters()[at]),
                          std::bit_cast<std::uint32_t>(reference->gainReductionMeters()[at]))
                    << "block " << block << " band " << band;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes->levelMeters()[at]),
                          std::bit_cast<std::uint32_t>(reference->levelMeters()[at]))
                    << "block " << block << " band " << band;
            }
            // Clearing after every third block only lets the meters be compared both just after a
            // clear and after several blocks without one.
            if (block % 3 == 2) {
                lanes->resetMeters();
                reference->resetMeters();
            }
        }
    }
}

void expectSameMeters(const MultibandCompressor& a, const MultibandCompressor& b) {
    // ASSERT_EQ needs a function returning void, and a failure here leaves only this helper: the
    // calling test goes on with its next statement.
    for (int band = 0; band < kMaxBands; ++band) {
        const auto at = static_cast<std::size_t>(band);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.gainReductionMeters()[at]),
                  std::bit_cast<std::uint32_t>(b.gainReductionMeters()[at]))
            << "band " << band;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.levelMeters()[at]), std::bit_cast<std::uint32_t>(b.levelMeters()[at]))
            << "band " << band;
    }
}

// processBlock against processSample frame by frame on the same settings and signals: blocks of
// random lengths, settings changed between them (so that crossovers glide and smoothers move
// across block edges), layouts changed and the odd block taken frame by frame on the block
// instance too. Every output sample of all six arrays and every meter must agree bit for bit.
TEST(MultibandBlock, TheBlockFormGivesTheFrameByFrameBits) {
    constexpr int kRuns = 12;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        std::mt19937 rng(static_cast<unsigned>(5000 + run));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> lengths(1, 1000);
        std::uniform_int_distribution<int> bandCounts(2, 6);
        const int phase = run % 2 == 0 ? kMultibandMinimum : kMultibandLinear;
        const double rate = run % 3 == 0 ? 44100.0 : 48000.0;
        auto block = std::make_unique<MultibandCompressor>();
        auto frames = std::make_unique<MultibandCompressor>();
        block->prepare(rate);
        frames->prepare(rate);
        Source source(static_cast<unsigned>(77 + run));
        int bandCount = 2 + run % 5;
        block->setBandLayout(bandCount, phase);
        frames->setBandLayout(bandCount, phase);
        std::vector<double> a[6];
        std::vector<double> b[6];
        for (int piece = 0; piece < 40; ++piece) {
            SCOPED_TRACE(piece);
            // Pieces 12, 25 and 38 change the layout. Piece 12 also gets new parameters below,
            // while 25 and 38 are not multiples of 3 and run the new layout on the parameters set
            // earlier.
            if (piece % 13 == 12) {
                bandCount = bandCounts(rng);
                block->setBandLayout(bandCount, phase);
                frames->setBandLayout(bandCount, phase);
            }
            // Parameters change only every third piece, so smoothing begun in one piece can carry
            // on through later ones that set nothing.
            if (piece % 3 == 0) {
                const auto bands = randomBands(rng);
                const int style = static_cast<int>(unit(rng) * 4.0) % 4;
                const double knee = unit(rng) > 0.2 ? 24.0 * unit(rng) : 0.0;
                const bool link = unit(rng) > 0.4;
                block->setParameters(bandCount, phase, bands, style, knee, link);
                frames->setParameters(bandCount, phase, bands, style, knee, link);
            }
            const int n = lengths(rng);
            // Lengths vary from 1 to 1000, so the arrays are resized for each piece; old contents
            // do not matter, as the loop below writes every element.
            for (int k = 0; k < 6; ++k) {
                a[k].resize(static_cast<std::size_t>(n));
                b[k].resize(static_cast<std::size_t>(n));
            }
            for (int i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(i);
                double l;
                double r;
                source.next(l, r);
                const double frame[6]{l, r, 0.8 * l, 0.8 * r, r, l};
                // Both sets of arrays start from the same frame, because the two instances
                // overwrite their own set in place.
                for (int k = 0; k < 6; ++k) a[k][at] = b[k][at] = frame[k];
            }
            // About one piece in seven goes through processSample on the block instance, so the
            // state left by one form has to suit the other in both directions. No lane limit is
            // set in this test.
            if (unit(rng) < 0.15) {
                for (int i = 0; i < n; ++i) {
                    const auto at = static_cast<std::size_t>(i);
                    block->processSample(a[0][at], a[1][at], a[2][at], a[3][at], a[4][at], a[5][at]);
                }
            } else {
                block->processBlock(a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), n);
            }
            for (int i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(i);
                frames->processSample(b[0][at], b[1][at], b[2][at], b[3][at], b[4][at], b[5][at]);
            }
            // The outputs can be compared only once the piece is done, since the block form yields
            // all its frames together. The message names the array and frame, which shows whether
            // a difference sits at a block edge.
            for (int k = 0; k < 6; ++k) {
                for (int i = 0; i < n; ++i) {
                    const auto at = static_cast<std::size_t>(i);
                    ASSERT_EQ(bitsOf(a[k][at]), bitsOf(b[k][at])) << "array " << k << " frame " << i << " of " << n;
                }
            }
            expectSameMeters(*block, *frames);
            // Both instances clear together after every fourth piece; clearing one alone would
            // make the next meter comparison fail.
            if (piece % 4 == 3) {
                block->resetMeters();
                frames->resetMeters();
            }
        }
    }
}

}  // namespace
}  // namespace VandrelKX
