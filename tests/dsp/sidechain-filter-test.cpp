// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/sidechain-filter.h"

#include "tests/support/frequency-response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace VandrelKX {
namespace {

using testing::butterworthMagnitude;

SidechainFilter filterFor(int type, double hz, double rate = 48000) {
    SidechainFilter f;
    // The rate is set before type and frequency, so both are applied to a filter that already
    // knows it. No sample has been processed yet, so the returned filter starts from silence.
    f.prepare(rate);
    f.setType(type);
    f.setFrequency(hz);
    return f;
}

// Amplitude of a unit sine at frequencyHz after the filter, from the second of two seconds.
double sineGain(SidechainFilter& f, double frequencyHz, double rate) {
    const int n = static_cast<int>(rate);
    double sumSin = 0, sumCos = 0;
    // The first second only lets the filter settle. The second one is projected on sine and
    // cosine: an output A * sin(phase + s) sums to n/2 * A * cos(s) and n/2 * A * sin(s), so hypot
    // removes the phase shift and 2/n gives A. This needs whole periods in one second, hence whole
    // frequencies in Hz.
    for (int i = 0; i < 2 * n; ++i) {
        const double phase = 2 * std::numbers::pi * frequencyHz * i / rate;
        const double y = f.process(0, std::sin(phase));
        if (i >= n) {
            sumSin += y * std::sin(phase);
            sumCos += y * std::cos(phase);
        }
    }
    return 2.0 / n * std::hypot(sumSin, sumCos);
}

TEST(SidechainFilter, HighAndLowPassResponsesAtChosenFrequencies) {
    struct Case {
        int type;
        double corner;
        double frequency;
        double rate;
        // The corner the filter really uses after limiting: a request of 5 Hz becomes 10, and
        // 30000 Hz at 48 kHz becomes 21600, which is 0.45 of the rate.
        double designedCorner;
    };
    const Case cases[] = {
        {kSidechainHighPass, 100, 50, 48000, 100},       {kSidechainHighPass, 100, 100, 48000, 100},
        {kSidechainHighPass, 100, 1000, 48000, 100},     {kSidechainHighPass, 5, 20, 48000, 10},
        {kSidechainLowPass, 1000, 1000, 44100, 1000},    {kSidechainLowPass, 1000, 4000, 44100, 1000},
        {kSidechainLowPass, 30000, 15000, 48000, 21600},
    };
    for (const Case& c : cases) {
        SidechainFilter f = filterFor(c.type, c.corner, c.rate);
        EXPECT_NEAR(sineGain(f, c.frequency, c.rate),
                    butterworthMagnitude(c.type == kSidechainHighPass ? BiquadKind::highPass : BiquadKind::lowPass,
                                         c.designedCorner, c.frequency, c.rate),
                    1e-4)
            << "type " << c.type << " corner " << c.corner << " at " << c.frequency;
    }
    SidechainFilter atCorner = filterFor(kSidechainHighPass, 2000, 48000);
    // A Butterworth filter passes sqrt(0.5) of the amplitude at its corner, which is -3.01 dB.
    EXPECT_NEAR(20 * std::log10(sineGain(atCorner, 2000, 48000)), -3.01, 0.01);
}

TEST(SidechainFilter, OffAndUnknownTypesPassTheInputBitForBit) {
    // Type numbers outside the known ones must read back as off, not merely act like it.
    for (int type : {0, 3, -1}) {
        SidechainFilter f = filterFor(type, 1000);
        EXPECT_EQ(f.type(), kSidechainFilterOff);
        for (double x : {0.1234567, -1e-35, 3.0}) EXPECT_EQ(f.process(1, x), x);
        // The state stays at zero, so the bypass leaves nothing behind for a later type change to
        // pick up.
        EXPECT_EQ(f.state(1).z1, 0.0);
    }
}

TEST(SidechainFilter, TypeChangeClearsStatesAndFrequencyChangeKeepsThem) {
    SidechainFilter f = filterFor(kSidechainLowPass, 500);
    for (int i = 0; i < 100; ++i) f.process(0, 1.0);
    const BiquadState charged = f.state(0);
    // Makes sure the states hold something; otherwise the comparisons after the frequency change
    // would pass on zeros alone.
    ASSERT_NE(charged.z1, 0.0);
    f.setFrequency(800);
    EXPECT_EQ(f.state(0).z1, charged.z1);
    EXPECT_EQ(f.state(0).z2, charged.z2);
    f.setType(kSidechainHighPass);
    EXPECT_EQ(f.state(0).z1, 0.0);
    EXPECT_EQ(f.state(0).z2, 0.0);
}

TEST(SidechainFilter, NonFiniteInputClearsTheStatesAndTheFilterRecovers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        SidechainFilter f = filterFor(kSidechainHighPass, 200);
        SidechainFilter fresh = filterFor(kSidechainHighPass, 200);
        // Charges the states first, so that the zeros checked after the bad sample come from
        // clearing and not from a filter that never ran.
        for (int i = 0; i < 50; ++i) f.process(0, std::sin(i * 0.3));
        EXPECT_EQ(f.process(0, bad), 0.0);
        EXPECT_EQ(f.state(0).z1, 0.0);
        EXPECT_EQ(f.state(0).z2, 0.0);
        // From cleared states it behaves exactly as a fresh filter.
        for (int i = 0; i < 20; ++i) {
            const double x = std::cos(i * 0.7);
            ASSERT_EQ(f.process(0, x), fresh.process(0, x)) << "sample " << i << " after " << bad;
        }
    }
}

TEST(SidechainFilter, NaNFrequencyDesignsAtTheLowerLimit) {
    SidechainFilter f = filterFor(kSidechainHighPass, std::numeric_limits<double>::quiet_NaN());
    const SidechainFilter tenHz = filterFor(kSidechainHighPass, 10);
    // Both filters are designed from the same 10 Hz corner, so the coefficients can be compared
    // exactly.
    EXPECT_EQ(f.coefficients().b0, tenHz.coefficients().b0);
    EXPECT_EQ(f.coefficients().a1, tenHz.coefficients().a1);
    // 1000 Hz lies far above a 10 Hz corner, so a gain near 1 also shows that no NaN reached the
    // coefficients.
    EXPECT_NEAR(sineGain(f, 1000, 48000), 1.0, 1e-3);
}

TEST(SidechainFilter, PrepareTakesOnlyValidNewRates) {
    SidechainFilter f = filterFor(kSidechainLowPass, 1000, 96000);
    EXPECT_EQ(f.sampleRate(), 96000.0);
    for (double bad :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        f.prepare(bad);
        EXPECT_EQ(f.sampleRate(), 96000.0);
    }
    // The refused rates must leave the design alone as well: at 96 kHz the 1000 Hz corner still
    // passes sqrt(0.5).
    EXPECT_NEAR(sineGain(f, 1000, 96000), std::sqrt(0.5), 1e-4);
}

}  // namespace
}  // namespace VandrelKX
