// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/compressor-settings.h"

#include <gtest/gtest.h>

namespace VandrelKX {
namespace {

// Reads a record made with default initialisers and no setter calls. The two EXPECT_DOUBLE_EQ
// lines allow a few units of rounding, while the switches and choices must match exactly.
TEST(CompressorSettings, DefaultRecordCarriesTheDocumentedChoicesAndSwitches) {
    const CompressorSettings s;
    EXPECT_TRUE(s.stereoLink);
    EXPECT_FALSE(s.externalSidechain);
    EXPECT_FALSE(s.characterOn);
    EXPECT_EQ(s.characterRouting, kCharacterPost);
    EXPECT_EQ(s.spectralQuality, kSpectralNormal);
    EXPECT_EQ(s.bandCount, 3);
    EXPECT_EQ(s.autoGainSpeed, kAutoGainNormal);
    EXPECT_DOUBLE_EQ(s.mix, 1.0);
    EXPECT_DOUBLE_EQ(s.spectralWidth, 1.0 / 3.0);
}

TEST(CompressorSettings, BandsInsideTheRecordCarryTheirOwnCrossoversWhileALoneBandHas1kHz) {
    const CompressorSettings s;
    // One entry per band, so this list must grow with kMaxBands or the loop reads past its end.
    // All bands count as active although bandCount is 3.
    const double expected[] = {20, 150, 2500, 6000, 10000, 14000};
    for (int b = 0; b < kMaxBands; ++b) {
        EXPECT_DOUBLE_EQ(s.bands[b].crossover, expected[b]) << "band " << b + 1;
        EXPECT_TRUE(s.bands[b].active) << "band " << b + 1;
        EXPECT_DOUBLE_EQ(s.bands[b].ratio, 2.5);
    }
    EXPECT_DOUBLE_EQ(BandSettings{}.crossover, 1000.0);
}

// Changing one field of one nested band must break equality, so the comparison has to reach into
// bands.
TEST(CompressorSettings, CopiesCompareEqualFieldByField) {
    CompressorSettings a;
    a.bands[4].solo = true;
    CompressorSettings b = a;
    EXPECT_EQ(a, b);
    b.bands[4].gain = 1.0;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace VandrelKX
