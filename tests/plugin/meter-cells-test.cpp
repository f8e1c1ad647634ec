// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/meter-cells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace VandrelKX;

namespace {

// Checks how meter packets turn into the snapshot a poll takes. Packets go in through receive,
// which raises the peak cells and replaces the latest values; takeSnapshot hands both out and puts
// the peaks back to their floors. The helper here makes a valid packet whose left gain reduction
// the caller picks, with fixed values elsewhere, so a test changes just the fields it is about.
MeterPacket packetWith(float grLeft) {
    MeterPacket packet{};
    packet.packetVersion = kMeterPacketVersion;
    packet.grPeak[0] = grLeft;
    packet.detectorPeak[0] = packet.detectorPeak[1] = -30.0f;
    for (float& level : packet.levels) level = -12.0f;
    for (float& level : packet.spectralLevel) level = -120.0f;
    for (float& level : packet.bandLevel) level = -120.0f;
    packet.latencySamples = 480;
    packet.sampleRate = 48000.0f;
    return packet;
}

}  // namespace

TEST(MeterCells, APollReportsTheHighestPeakSinceTheLastPollThenTheFloors) {
    MeterCells cells;
    cells.setLevels(-120.0f);
    MeterPacket three = packetWith(3.0f);
    MeterPacket six = packetWith(6.0f);
    // Set in the middle packet alone, so finding these values in the snapshot shows that the
    // packet after it did not overwrite them.
    six.spectralGainReduction[10] = 2.5f;
    six.bandLevel[2] = -7.0f;
    cells.receive(&three, sizeof(three));
    cells.receive(&six, sizeof(six));
    cells.receive(&three, sizeof(three));

    const MeterSnapshot first = cells.takeSnapshot();
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(first.grPeak[0], 6.0f);
    EXPECT_EQ(first.detectorPeak[0], -30.0f);
    EXPECT_EQ(first.spectralGainReduction[10], 2.5f);
    EXPECT_EQ(first.bandLevel[2], -7.0f);
    EXPECT_EQ(first.levels[3], -12.0f);
    EXPECT_EQ(first.latencySamples, 480);

    // No packet since: the peaks are at their floors, the latest values repeat.
    const MeterSnapshot second = cells.takeSnapshot();
    EXPECT_FALSE(second.fresh);
    EXPECT_EQ(second.grPeak[0], 0.0f);
    EXPECT_EQ(second.detectorPeak[0], -120.0f);
    EXPECT_EQ(second.spectralGainReduction[10], 0.0f);
    EXPECT_EQ(second.spectralLevel[10], -120.0f);
    EXPECT_EQ(second.bandLevel[2], -120.0f);
    EXPECT_EQ(second.levels[3], -12.0f);
    EXPECT_EQ(second.latencySamples, 480);

    // The taken peaks went back to their floors: a lower packet now shows as it is.
    MeterPacket one = packetWith(1.0f);
    cells.receive(&one, sizeof(one));
    EXPECT_EQ(cells.takeSnapshot().grPeak[0], 1.0f);
}

TEST(MeterCells, UnusableBlocksChangeNothingAndAreNotFresh) {
    MeterCells cells;
    cells.setLevels(-120.0f);
    MeterPacket wrongVersion = packetWith(9.0f);
    // Relies on 5 differing from kMeterPacketVersion. Should the current version become 5, this
    // case would need another number.
    wrongVersion.packetVersion = 5;
    MeterPacket good = packetWith(9.0f);
    MeterPacket nanPeak = packetWith(std::numeric_limits<float>::quiet_NaN());
    struct Case {
        const char* what;
        const void* data;
        std::uint32_t size;
    };
    // Each case breaks one condition and keeps the others valid: the null pointer comes with the
    // full 512 bytes, and the short block holds an otherwise good packet. The sizes are literals,
    // so they must follow any change in the size of MeterPacket.
    const Case cases[] = {
        {"null data", nullptr, 512},
        {"one byte short", &good, 511},
        {"another version", &wrongVersion, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cells.receive(c.data, c.size);
        const MeterSnapshot snapshot = cells.takeSnapshot();
        EXPECT_FALSE(snapshot.fresh);
        EXPECT_EQ(snapshot.grPeak[0], 0.0f);
        // Still the value from setLevels; had the refused packet been read, this would be -12.
        EXPECT_EQ(snapshot.levels[0], -120.0f);
    }
    // A NaN never raises a peak cell, though the packet itself counts.
    cells.receive(&nanPeak, sizeof(nanPeak));
    const MeterSnapshot snapshot = cells.takeSnapshot();
    EXPECT_TRUE(snapshot.fresh);
    EXPECT_EQ(snapshot.grPeak[0], 0.0f);
}

TEST(PeakCellArray, IndicesOutsideTheArrayAreIgnoredAndTakeTheFloor) {
    PeakCellArray<6> cells(-120.0f);
    cells.raise(6, 5.0f);
    // The cast wraps to the largest std::size_t, an index for which a check written as index + 1
    // would overflow to 0 and pass.
    cells.raise(static_cast<std::size_t>(-1), 5.0f);
    cells.raise(2, -10.0f);
    // A lower value does not replace a higher one, so the take below still finds -10.
    cells.raise(2, -20.0f);
    EXPECT_EQ(cells.take(6), -120.0f);
    EXPECT_EQ(cells.take(2), -10.0f);
    EXPECT_EQ(cells.take(2), -120.0f);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(cells.take(i), -120.0f) << i;
}
