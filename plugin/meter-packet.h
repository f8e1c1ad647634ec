// SPDX-License-Identifier: GPL-3.0-or-later
// The meter packet: what the processor's audio thread sends the edit controller about sixty times a
// second while the editor is open. 512 bytes, little-endian, every field 4 bytes wide, no gaps; the
// layout is the wire format between two components that may live in different processes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VandrelKX {

inline constexpr std::int32_t kMeterPacketVersion = 4;
inline constexpr int kSpectralMeterBands = 48;
inline constexpr int kMultibandMeterBands = 6;

struct MeterPacket {
    std::int32_t packetVersion;
    std::int32_t sidechainActive;
    float grPeak[2];
    float detectorPeak[2];
    // Input left, input right, output left, output right, sidechain left, sidechain right.
    float levels[6];
    std::int32_t transportIdle;
    std::int32_t spectralState;
    std::int32_t latencySamples;
    float sampleRate;
    float spectralGainReduction[kSpectralMeterBands];
    float spectralLevel[kSpectralMeterBands];
    std::int32_t multibandState;
    std::int32_t multibandBandCount;
    float bandGainReduction[kMultibandMeterBands];
    float bandLevel[kMultibandMeterBands];
    std::int32_t autoGainState;
    float autoGainDb;
};

static_assert(sizeof(float) == 4, "the packet's floats are 32-bit");
static_assert(sizeof(MeterPacket) == 512);
static_assert(offsetof(MeterPacket, packetVersion) == 0);
static_assert(offsetof(MeterPacket, sidechainActive) == 4);
static_assert(offsetof(MeterPacket, grPeak) == 8);
static_assert(offsetof(MeterPacket, detectorPeak) == 16);
static_assert(offsetof(MeterPacket, levels) == 24);
static_assert(offsetof(MeterPacket, transportIdle) == 48);
static_assert(offsetof(MeterPacket, spectralState) == 52);
static_assert(offsetof(MeterPacket, latencySamples) == 56);
static_assert(offsetof(MeterPacket, sampleRate) == 60);
static_assert(offsetof(MeterPacket, spectralGainReduction) == 64);
static_assert(offsetof(MeterPacket, spectralLevel) == 256);
static_assert(offsetof(MeterPacket, multibandState) == 448);
static_assert(offsetof(MeterPacket, multibandBandCount) == 452);
static_assert(offsetof(MeterPacket, bandGainReduction) == 456);
static_assert(offsetof(MeterPacket, bandLevel) == 480);
static_assert(offsetof(MeterPacket, autoGainState) == 504);
static_assert(offsetof(MeterPacket, autoGainDb) == 508);

}  // namespace VandrelKX
