// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/spectral-compressor.h"

#include "dsp/lane-widths.h"

#include "tests/support/allocation-counter.h"
#include "tests/support/test-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

using testing::noise;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The compressor is large (buffers for the biggest FFT of the rate); keep it off the stack.
std::unique_ptr<SpectralCompressor> preparedCompressor(double rate, int quality, const SpectralParameters& p = {}) {
    auto c = std::make_unique<SpectralCompressor>();
    c->prepare(rate);
    c->setParameters(p);
    c->setQuality(quality);
    return c;
}

struct Stereo {
    std::vector<double> left, right;
};

// Runs one stereo signal (the same on wet, dry and sidechain unless given) and returns the wet
// and dry outputs.
struct Outputs {
    Stereo wet, dry;
};

Outputs process(SpectralCompressor& c, const Stereo& wetIn, const Stereo& dryIn, const Stereo& sidechainIn) {
    Outputs out;
    const std::size_t n = wetIn.left.size();
    out.wet.left.resize(n);
    out.wet.right.resize(n);
    out.dry.left.resize(n);
    out.dry.right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double wl = wetIn.left[i], wr = wetIn.right[i], dl = dryIn.left[i], dr = dryIn.right[i];
        c.processSample(wl, wr, dl, dr, sidechainIn.left[i], sidechainIn.right[i]);
        out.wet.left[i] = wl;
        out.wet.right[i] = wr;
        out.dry.left[i] = dl;
        out.dry.right[i] = dr;
    }
    return out;
}

// A cosine exactly on bin `bin` of an N-point frame: whole periods in every frame, so its
// windowed spectrum is the same in every frame and lies on bins bin - 1 .. bin + 1 only.
std::vector<double> binSine(std::size_t count, int bin, int n, double amplitude) {
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = amplitude * std::cos(kTwoPi * bin * static_cast<double>(i % n) / n);
    return x;
}

// Amplitude of the bin-centred sine in the last N samples of `y`, by projection.
double amplitudeAtBin(const std::vector<double>& y, int bin, int n) {
    double re = 0.0, im = 0.0;
    const std::size_t start = y.size() - static_cast<std::size_t>(n);
    for (std::size_t i = start; i < y.size(); ++i) {
        const double phase = kTwoPi * bin * static_cast<double>(i % n) / n;
        re += y[i] * std::cos(phase);
        im += y[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / n;
}

// The fade-in after a reset: sample m (from 0) is scaled by min(m + 1, L) / L.
double fadeGain(std::size_t m, int fadeLength) {
    return m < static_cast<std::size_t>(fadeLength) ? static_cast<double>(m + 1) / fadeLength : 1.0;
}

struct TransparentCase {
    double rate;
    int quality;
    int expectedN;
    bool byRange;  // made transparent by range 0, else by ratio 1
};

// With every bin gain at 1 the analysis/synthesis chain is the identity: the squared periodic Hann
// window summed over four frames at hop N/4 is 3/2, the backward transform scales by N, and the
// synthesis gain is 2/(3N). So the wet output is the faded input delayed by N, to float rounding,
// and the dry output is the faded dry input delayed by N exactly.
TEST(SpectralCompressor, TransparentSettingsDelayWetAndDryByExactlyTheFftSize) {
    const TransparentCase cases[] = {
        {44100, 0, 512, true},   {48000, 1, 1024, false}, {48000, 3, 4096, true},
        {64000, 0, 1024, false}, {96000, 2, 4096, true},  {192000, 3, 16384, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE("rate " + std::to_string(tc.rate) + " quality " + std::to_string(tc.quality));
        SpectralParameters p;
        p.threshold = -60.0;  // the noise below is far above it
        if (tc.byRange)
            p.range = 0.0;
        else
            p.ratio = 1.0;
        auto c = preparedCompressor(tc.rate, 1, p);
        // Outputs a while at another size first: the quality change must start cleanly.
        const std::size_t warm = 3000;
        const Stereo warmIn{noise(warm, 1, 0.5), noise(warm, 2, 0.5)};
        process(*c, warmIn, warmIn, warmIn);
        c->setQuality(tc.quality);
        ASSERT_EQ(c->frameSize(), tc.expectedN);
        ASSERT_EQ(c->hopLength(), tc.expectedN / 4);

        const std::size_t len = static_cast<std::size_t>(tc.expectedN) * 4;
        const Stereo wet{noise(len, 3, 0.5), noise(len, 4, 0.5)};
        const Stereo dry{noise(len, 5, 0.5), noise(len, 6, 0.5)};
        const Stereo side{noise(len, 7, 0.9), noise(len, 8, 0.9)};
        const Outputs out = process(*c, wet, dry, side);

        const auto n = static_cast<std::size_t>(tc.expectedN);
        const int fade = c->fadeInSamples();
        EXPECT_EQ(fade, static_cast<int>(std::lround(0.005 * tc.rate)));
        double worstWet = 0.0, worstDry = 0.0;
        for (std::size_t i = 0; i < len; ++i) {
            const bool delayed = i >= n;
            const double g = delayed ? fadeGain(i - n, fade) : 0.0;
            const double wl = delayed ? g * wet.left[i - n] : 0.0;
            const double wr = delayed ? g * wet.right[i - n] : 0.0;
            const double dl = delayed ? g * dry.left[i - n] : 0.0;
            const double dr = delayed ? g * dry.right[i - n] : 0.0;
            worstWet = std::max({worstWet, std::fabs(out.wet.left[i] - wl), std::fabs(out.wet.right[i] - wr)});
            worstDry = std::max({worstDry, std::fabs(out.dry.left[i] - dl), std::fabs(out.dry.right[i] - dr)});
        }
        EXPECT_LT(worstWet, 2e-6);  // float FFT rounding on signals of 0.5
        EXPECT_EQ(worstDry, 0.0);   // the dry path is a double delay line
    }
}

struct CompressionCase {
    const char* name;
    double threshold, ratio, range, low, high;
    double levelDb;
    double expectedReductionDb;  // from the static curve, worked out by hand
    bool checkOutput;            // only when the bins near k share one weight
};

// A sine centred on bin k reads its own level on bin k: the Hann window puts power (N/4)^2 on
// bin k and (N/8)^2 on each neighbour, 3N^2/32 in all, and the power scale is 32/(3N^2). At a
// fixed threshold and ratio the bin then settles to the static gain reduction of that level,
// scaled by the bin's frequency weight.
TEST(SpectralCompressor, BinCentredSineReadsItsLevelAndSettlesToTheStaticGainReduction) {
    const double sixthOctave = std::exp2(1.0 / 6.0);
    const CompressionCase cases[] = {
        // 20 dB over, 4:1 (above the 6 dB knee): 20 * 3/4.
        {"above knee", -30, 4, 40, 20, 20000, -10, 15.0, true},
        {"range limits", -30, 4, 12, 20, 20000, -10, 12.0, true},
        // 1 dB under, inside the knee: (3/4) * (-1 + 3)^2 / 12.
        {"inside knee", -30, 4, 40, 20, 20000, -31, 0.25, true},
        {"below knee", -20, 2, 40, 20, 20000, -40, 0.0, true},
        {"full scale", -30, 2, 40, 20, 20000, 0, 15.0, true},
        // 3000 Hz lies about 2.9 octaves above the range: weight 0.
        {"outside range", -30, 4, 40, 200, 400, -10, 0.0, true},
        // A sixth of an octave below Low: weight (cos(pi/2) + 1) / 2 = 0.5.
        {"half weight", -30, 4, 40, 3000 * sixthOctave, 20000, -10, 7.5, false},
        // Low above High swaps the edges.
        {"swapped edges", -30, 4, 40, 20000, 1000, -10, 15.0, true},
    };
    const double rate = 48000;
    const int n = 1024;   // quality Normal
    const int bin = 64;   // 3000 Hz
    const int band = 34;  // 20 * 1000^(34/48) = 2.69 kHz .. 3.10 kHz
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SpectralParameters p;
        p.threshold = tc.threshold;
        p.ratio = tc.ratio;
        p.range = tc.range;
        p.low = tc.low;
        p.high = tc.high;
        p.attack = 1.0;
        p.release = 20.0;
        auto c = preparedCompressor(rate, 1, p);
        ASSERT_EQ(c->frameSize(), n);
        const double amplitude = std::pow(10.0, tc.levelDb / 20.0);
        const std::size_t len = static_cast<std::size_t>(n) * 40;
        const auto sine = binSine(len, bin, n, amplitude);
        const Stereo in{sine, sine};
        const Outputs out = process(*c, in, in, in);

        EXPECT_NEAR(c->binLevelDb(0, bin), tc.levelDb, 0.01);
        EXPECT_NEAR(c->binGainReductionDb(0, bin), tc.expectedReductionDb, 0.01);
        EXPECT_NEAR(c->levelMeters()[band], tc.levelDb, 0.01);
        if (tc.checkOutput) {
            EXPECT_NEAR(c->gainReductionMeters()[band], tc.expectedReductionDb, 0.01);
            const double expected = amplitude * std::pow(10.0, -tc.expectedReductionDb / 20.0);
            EXPECT_NEAR(amplitudeAtBin(out.wet.left, bin, n) / expected, 1.0, 1e-3);
            EXPECT_NEAR(amplitudeAtBin(out.wet.right, bin, n) / expected, 1.0, 1e-3);
        }

        c->reset();
        for (int b = 0; b < SpectralCompressor::kMeterBands; ++b) {
            EXPECT_EQ(c->levelMeters()[b], -120.0f);
            EXPECT_EQ(c->gainReductionMeters()[b], 0.0f);
        }
    }
}

// The detector listens to the sidechain only; linked, the louder channel drives both.
TEST(SpectralCompressor, LinkingDecidesWhetherOneSidechainChannelCompressesBoth) {
    const int n = 1024, bin = 64;
    const double amplitude = std::pow(10.0, -10.0 / 20.0);
    const double reduced = amplitude * std::pow(10.0, -15.0 / 20.0);  // 20 dB over at 4:1
    struct Case {
        bool linked;
        double expectedLeft, expectedRight;
    } cases[] = {{true, reduced, reduced}, {false, amplitude, reduced}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.linked ? "linked" : "unlinked");
        SpectralParameters p;
        p.range = 40.0;
        p.attack = 1.0;
        p.linked = tc.linked;
        auto c = preparedCompressor(48000, 1, p);
        const std::size_t len = static_cast<std::size_t>(n) * 40;
        const auto sine = binSine(len, bin, n, amplitude);
        const std::vector<double> silence(len, 0.0);
        const Outputs out = process(*c, Stereo{sine, sine}, Stereo{sine, sine}, Stereo{silence, sine});
        EXPECT_NEAR(amplitudeAtBin(out.wet.left, bin, n) / tc.expectedLeft, 1.0, 1e-3);
        EXPECT_NEAR(amplitudeAtBin(out.wet.right, bin, n) / tc.expectedRight, 1.0, 1e-3);
        // The dry pair is only delayed.
        EXPECT_NEAR(amplitudeAtBin(out.dry.left, bin, n) / amplitude, 1.0, 1e-9);
        // The meters follow the detection that ran: linked, the louder (right) sidechain.
        EXPECT_NEAR(c->gainReductionMeters()[34], 15.0, 0.01);
    }
}

TEST(SpectralCompressor, NonFiniteOrOversizedSamplesDoNotStick) {
    const int n = 1024, bin = 64;
    const double amplitude = std::pow(10.0, -10.0 / 20.0);
    const double reduced = amplitude * std::pow(10.0, -15.0 / 20.0);
    // 1e300 is finite as a double but infinite as a float; 3e38 fits a float but overflows the
    // transform's sums.
    struct Case {
        double bad;
        bool entersAsSilence;
    } cases[] = {{kNaN, true}, {kInf, true}, {-kInf, true}, {1e300, true}, {3e38, false}};
    for (const auto& [bad, entersAsSilence] : cases) {
        SCOPED_TRACE(::testing::Message() << "bad sample " << bad);
        SpectralParameters p;
        p.range = 40.0;
        p.attack = 1.0;
        p.release = 10.0;
        auto c = preparedCompressor(48000, 1, p);
        const std::size_t len = static_cast<std::size_t>(n) * 100;
        auto sine = binSine(len, bin, n, amplitude);
        const std::size_t burstStart = 5000, burstEnd = 5100;
        auto burst = sine;
        for (std::size_t i = burstStart; i < burstEnd; ++i) burst[i] = bad;
        const Stereo in{burst, burst};
        const Outputs out = process(*c, in, in, in);

        // Values a float cannot hold never reach the transforms, so the wet output stays finite
        // throughout; the others are out of the rings and the overlap-add after 2N samples.
        if (entersAsSilence) {
            for (std::size_t i = 0; i < len; ++i)
                ASSERT_TRUE(std::isfinite(out.wet.left[i]) && std::isfinite(out.wet.right[i])) << i;
        }
        for (std::size_t i = burstEnd + 2 * n; i < len; ++i) {
            ASSERT_TRUE(std::isfinite(out.wet.left[i]) && std::isfinite(out.wet.right[i])) << i;
            ASSERT_TRUE(std::isfinite(out.dry.left[i]) && std::isfinite(out.dry.right[i])) << i;
        }
        for (int k = 0; k <= n / 2; ++k) {
            ASSERT_TRUE(std::isfinite(c->binGainReductionDb(0, k))) << "bin " << k;
            ASSERT_TRUE(std::isfinite(c->binLevelDb(0, k))) << "bin " << k;
        }
        // ... and the compressor is back at its steady state.
        EXPECT_NEAR(amplitudeAtBin(out.wet.left, bin, n) / reduced, 1.0, 1e-3);
        EXPECT_NEAR(c->binGainReductionDb(0, bin), 15.0, 0.01);
    }
}

TEST(SpectralCompressor, QualityAndParameterChangesAtAPreparedRateAllocateNothing) {
    auto c = preparedCompressor(96000, 0);
    SpectralParameters p;
    p.width = 2.0;
    p.low = 100.0;
    double wl = 0.3, wr = -0.2, dl = 0.1, dr = 0.1;
    testing::AllocationCounter counter;
    for (int q : {3, 0, 2, 1, 3}) {
        c->setQuality(q);
        p.threshold -= 1.0;
        c->setParameters(p);
        for (int i = 0; i < c->frameSize() * 2; ++i) c->processSample(wl, wr, dl, dr, 0.5, -0.5);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(c->frameSize(), 8192);  // quality Max at 96 kHz
}

TEST(SpectralCompressor, InvalidRatesPrepareAs48kHz) {
    for (double rate : {0.0, -44100.0, kNaN, kInf}) {
        SCOPED_TRACE(rate);
        auto c = preparedCompressor(rate, 3);
        EXPECT_TRUE(c->isPrepared());
        EXPECT_EQ(c->preparedSampleRate(), 48000.0);
        EXPECT_EQ(c->largestFrameSize(), 4096);
        EXPECT_EQ(c->frameSize(), 4096);
        EXPECT_EQ(c->fadeInSamples(), 240);
    }
}

TEST(SpectralCompressor, FailedSetupLeavesItUnpreparedAndStoresTheQualityOnly) {
    auto c = std::make_unique<SpectralCompressor>();
    {
        FftSetupFailureInjection failure(2048);  // quality Fine at 48 kHz
        c->prepare(48000);
    }
    EXPECT_FALSE(c->isPrepared());
    c->setQuality(3);
    EXPECT_EQ(c->currentQuality(), 3);
    EXPECT_EQ(c->frameSize(), 1024);
    double wl = 0.25, wr = -0.5, dl = 0.75, dr = 1.0;
    c->processSample(wl, wr, dl, dr, 1.0, 1.0);
    EXPECT_EQ(wl, 0.25);
    EXPECT_EQ(wr, -0.5);
    EXPECT_EQ(dl, 0.75);
    EXPECT_EQ(dr, 1.0);

    c->prepare(48000);  // the stored quality applies once prepared
    EXPECT_TRUE(c->isPrepared());
    EXPECT_EQ(c->frameSize(), 4096);
}

TEST(SpectralCompressor, MeterBandsCoverTheirBinsWithNarrowBandsOnTheNearestBin) {
    struct Case {
        int quality, band, first, last;
    } cases[] = {
        {0, 0, 1, 1},      {0, 13, 1, 1}, {0, 14, 2, 2},  // 93.75 Hz per bin
        {0, 47, 185, 213}, {3, 0, 2, 2},  {3, 47, 1478, 1706},
    };
    for (const auto& tc : cases) {
        auto c = preparedCompressor(48000, tc.quality);
        SCOPED_TRACE(::testing::Message() << "quality " << tc.quality << " band " << tc.band);
        EXPECT_EQ(c->meterBandFirstBin(tc.band), tc.first);
        EXPECT_EQ(c->meterBandLastBin(tc.band), tc.last);
    }
}

TEST(SpectralCompressor, NeighbourhoodsSpanTheWidthInOctavesAndAtLeastOneBinEachSide) {
    struct Case {
        double width;
        int bin, low, high;
    } cases[] = {
        {0.0, 10, 9, 11},                               // 1/64 octave: only the adjacent bins
        {1.0 / 3.0, 100, 90, 112},                      // 100 * 2^(-1/6) = 89.1, 100 * 2^(1/6) = 112.2
        {2.0, 1000, 500, 2000},    {20.0, 10, 1, 160},  // 8 octaves: 10/16 .. 10 * 16
        {8.0, 1000, 63, 2047},                          // clamped to the last bin below Nyquist
        {kNaN, 10, 9, 11},
    };
    for (const auto& tc : cases) {
        SpectralParameters p;
        p.width = tc.width;
        auto c = preparedCompressor(48000, 3, p);  // N 4096
        c->updateDerivedValues();
        EXPECT_EQ(c->neighbourhoodLowBin(tc.bin), tc.low) << "width " << tc.width;
        EXPECT_EQ(c->neighbourhoodHighBin(tc.bin), tc.high) << "width " << tc.width;
    }
}

// Low and High rebuild the weights and Width the neighbourhoods, each only when it changed; a
// running compressor must end up with the tables a fresh one makes for the same settings.
TEST(SpectralCompressor, ChangedRangeOrWidthRebuildsTheTablesOfAFreshCompressor) {
    struct Case {
        const char* name;
        double low, high, width;
    } cases[] = {
        {"width only", 20.0, 20000.0, 1.5},
        {"low only", 900.0, 20000.0, 1.0 / 3.0},
        {"high only", 20.0, 300.0, 1.0 / 3.0},
        {"all three", 5000.0, 700.0, 0.05},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto running = preparedCompressor(96000, 2);
        const Stereo in{noise(3000, 1, 0.5), noise(3000, 2, 0.5)};
        process(*running, in, in, in);
        SpectralParameters p;
        p.low = tc.low;
        p.high = tc.high;
        p.width = tc.width;
        running->setParameters(p);
        EXPECT_TRUE(running->weightsPending());
        process(*running, in, in, in);
        EXPECT_FALSE(running->weightsPending());
        auto fresh = preparedCompressor(96000, 2, p);
        fresh->updateDerivedValues();
        for (int k = 1; k < fresh->frameSize() / 2; ++k) {
            ASSERT_EQ(running->frequencyWeight(k), fresh->frequencyWeight(k)) << "bin " << k;
            ASSERT_EQ(running->neighbourhoodLowBin(k), fresh->neighbourhoodLowBin(k)) << "bin " << k;
            ASSERT_EQ(running->neighbourhoodHighBin(k), fresh->neighbourhoodHighBin(k)) << "bin " << k;
        }
    }
}

TEST(SpectralCompressor, UnchangedParametersMarkNothingAndTimeConstantsUseTheFrameRate) {
    SpectralParameters p;
    auto c = preparedCompressor(48000, 1, p);
    c->updateDerivedValues();
    // 187.5 frames per second at hop 256: 10 ms gives exp(-1 / 1.875).
    EXPECT_DOUBLE_EQ(c->frameAttackCoefficient(), std::exp(-8.0 / 15.0));
    EXPECT_DOUBLE_EQ(c->frameReleaseCoefficient(), std::exp(-1.0 / (0.15 * 187.5)));

    c->setParameters(p);
    EXPECT_FALSE(c->weightsPending());
    EXPECT_FALSE(c->timeConstantsPending());

    p.threshold = -20.0;
    c->setParameters(p);
    EXPECT_FALSE(c->weightsPending());
    EXPECT_TRUE(c->timeConstantsPending());
    p.width = 1.0;
    c->setParameters(p);
    EXPECT_TRUE(c->weightsPending());
}

// The per-bin detection runs several bins at a time with an inline logarithm; its plain form, with
// the library's log10 and the curve worked out per bin, is the reference. Random settings and signals
// (loud, quiet and silent stretches, so that bins attack, release and sit at the floor) must agree:
// bin levels and reductions to 1e-9 dB, outputs to 1e-6 (a few float steps of a gain). The fast form
// takes four bins per step where the processor has AVX2 and two otherwise; those two must agree bit
// for bit.
SpectralParameters randomSpectralParameters(std::mt19937& rng, int trial) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    SpectralParameters p;
    p.threshold = -60.0 + 55.0 * unit(rng);
    p.ratio = 1.0 + 19.0 * unit(rng);
    p.attack = 0.1 + 50.0 * unit(rng);
    p.release = 5.0 + 500.0 * unit(rng);
    p.range = trial == 5 ? 0.0 : 40.0 * unit(rng);
    p.low = 20.0 * std::pow(1000.0, unit(rng));
    p.high = 20.0 * std::pow(1000.0, unit(rng));
    p.width = 0.1 + 2.0 * unit(rng);
    p.linked = trial % 2 == 0;
    return p;
}

void expectIdentical(const Outputs& a, const Outputs& b, const SpectralCompressor& c, const SpectralCompressor& d,
                     const std::string& where) {
    for (std::size_t i = 0; i < a.wet.left.size(); ++i) {
        ASSERT_EQ(a.wet.left[i], b.wet.left[i]) << where << " sample " << i;
        ASSERT_EQ(a.wet.right[i], b.wet.right[i]) << where << " sample " << i;
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 1; k < c.frameSize() / 2; ++k) {
            ASSERT_EQ(c.binLevelDb(ch, k), d.binLevelDb(ch, k)) << where << " bin " << k;
            ASSERT_EQ(c.binGainReductionDb(ch, k), d.binGainReductionDb(ch, k)) << where << " bin " << k;
        }
    }
}

// The per-bin detection at its widest, two bins per step and one bin per step (the plain form every
// width is held to), run on the same signals: every width does the same arithmetic in the same
// order, so all three give the same bits.
struct DetectionForms {
    std::unique_ptr<SpectralCompressor> fast, pairs, reference;

    DetectionForms(double rate, int quality, const SpectralParameters& p)
        : fast(preparedCompressor(rate, quality, p)), pairs(preparedCompressor(rate, quality, p)),
          reference(preparedCompressor(rate, quality, p)) {}

    void setParameters(const SpectralParameters& p) {
        for (auto* c : {fast.get(), pairs.get(), reference.get()}) c->setParameters(p);
    }

    void expectAgreement(const Stereo& wet, const Stereo& side, const std::string& where) {
        const Outputs a = process(*fast, wet, wet, side);
        Outputs b, plain;
        {
            const LaneWidthLimit twoLanes(2);
            b = process(*pairs, wet, wet, side);
        }
        {
            const LaneWidthLimit oneLane(1);
            plain = process(*reference, wet, wet, side);
        }
        expectIdentical(a, plain, *fast, *reference, where + " widest");
        expectIdentical(b, plain, *pairs, *reference, where + " two lanes");
    }
};

TEST(SpectralCompressor, FastBinDetectionMatchesThePlainFormForRandomSettingsAndSignals) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 12; ++trial) {
        const SpectralParameters p = randomSpectralParameters(rng, trial);
        const int quality = trial % 4;
        const double rate = trial % 3 == 0 ? 96000.0 : 48000.0;
        DetectionForms forms(rate, quality, p);

        const std::size_t count = 3 * static_cast<std::size_t>(forms.fast->frameSize()) + 1000;
        Stereo wet{noise(count, 100 + trial, 0.8), noise(count, 200 + trial, 0.3)};
        Stereo side{noise(count, 300 + trial, 0.5), noise(count, 400 + trial, 0.9)};
        for (std::size_t i = count / 3; i < count / 2; ++i) side.left[i] = side.right[i] = 0.0;
        for (std::size_t i = count / 2; i < 2 * count / 3; ++i) side.left[i] *= 0.01;
        forms.expectAgreement(wet, side, "trial " + std::to_string(trial));
    }
}

// Bins that sit outside the weighted range are passed over while nothing is left to release; moving
// Low, High or Width while bins are reduced, or unlinking with a right channel whose bins still hold
// an old reduction, must leave the fast form on the reference all the same. The rate of 192 kHz puts
// most bins above any High.
TEST(SpectralCompressor, FastBinDetectionFollowsThePlainFormThroughSettingChanges) {
    std::mt19937 rng(41);
    for (int trial = 0; trial < 8; ++trial) {
        SpectralParameters p = randomSpectralParameters(rng, trial);
        p.range = 12.0 + 20.0 * (trial % 3);
        p.threshold = -40.0;
        p.release = 200.0;  // long, so reductions are still releasing when the range moves away
        const int quality = trial % 4;
        const double rate = trial % 2 == 0 ? 192000.0 : 48000.0;
        DetectionForms forms(rate, quality, p);

        const auto n = static_cast<std::size_t>(forms.fast->frameSize());
        const std::size_t segment = 2 * n + 77;  // not a whole number of hops
        const Stereo wet{noise(segment, 500 + trial, 0.8), noise(segment, 600 + trial, 0.4)};
        const Stereo side{noise(segment, 700 + trial, 0.9), noise(segment, 800 + trial, 0.6)};
        for (int change = 0; change < 5; ++change) {
            forms.expectAgreement(wet, side, "trial " + std::to_string(trial) + " change " + std::to_string(change));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            switch (change) {
            case 0: p.low = p.high = 20.0 * std::pow(1000.0, unit(rng)); break;  // a narrow range elsewhere
            case 1: p.linked = !p.linked; break;
            case 2: p.width = 0.05 + 2.0 * unit(rng); break;
            default:
                std::swap(p.low, p.high);
                p.high *= 4.0;
                p.linked = !p.linked;
                break;
            }
            forms.setParameters(p);
        }
    }
}

}  // namespace
}  // namespace VandrelKX
