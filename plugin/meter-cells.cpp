// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/meter-cells.h"

#include <cstring>

namespace VandrelKX {

// Folds received packets into atomic cells and turns the cells into one snapshot per poll. receive
// raises the peak cells to new maxima and overwrites the other cells, then adds one to
// blockCounter. takeSnapshot compares that count with lastSeenCounter and empties the peak cells
// only when it has moved, while the latest values are copied either way. lastSeenCounter is a
// plain member, so only one thread at a time may take snapshots. The six levels start at 0 until
// setLevels or a packet replaces them.
MeterCells::MeterCells() noexcept {
    setLevels(0.0f);
}

void MeterCells::setLevels(float value) noexcept {
    for (auto& level : levels) level.store(value, std::memory_order_relaxed);
}

void MeterCells::receive(const void* data, std::uint32_t size) noexcept {
    // A longer block is accepted, and only its first sizeof(MeterPacket) bytes are read.
    if (data == nullptr || size < sizeof(MeterPacket)) return;
    MeterPacket packet;
    // Copying into a local packet means the data needs no particular alignment.
    std::memcpy(&packet, data, sizeof(packet));
    if (packet.packetVersion != kMeterPacketVersion) return;

    // Packets with peaks of 3 and then 1.5 between two polls leave 3 for the snapshot.
    grPeak.raise(0, packet.grPeak[0]);
    grPeak.raise(1, packet.grPeak[1]);
    detectorPeak.raise(0, packet.detectorPeak[0]);
    detectorPeak.raise(1, packet.detectorPeak[1]);
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i].store(packet.levels[i], std::memory_order_relaxed);
    sidechainActive.store(packet.sidechainActive != 0, std::memory_order_relaxed);
    transportIdle.store(packet.transportIdle != 0, std::memory_order_relaxed);
    spectralState.store(packet.spectralState, std::memory_order_relaxed);
    latencySamples.store(packet.latencySamples, std::memory_order_relaxed);
    sampleRate.store(packet.sampleRate, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSpectralMeterBands; ++i) {
        spectralGainReduction.raise(i, packet.spectralGainReduction[i]);
        spectralLevel.raise(i, packet.spectralLevel[i]);
    }
    multibandState.store(packet.multibandState, std::memory_order_relaxed);
    multibandBandCount.store(packet.multibandBandCount, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kMultibandMeterBands; ++i) {
        bandGainReduction.raise(i, packet.bandGainReduction[i]);
        bandLevel.raise(i, packet.bandLevel[i]);
    }
    autoGainState.store(packet.autoGainState, std::memory_order_relaxed);
    autoGainDb.store(packet.autoGainDb, std::memory_order_relaxed);
    // Counted after every field is stored, and read by the snapshot before it takes the peaks.
    blockCounter.fetch_add(1, std::memory_order_release);
}

MeterSnapshot MeterCells::takeSnapshot() noexcept {
    MeterSnapshot snapshot;
    const std::uint32_t counter = blockCounter.load(std::memory_order_acquire);
    // Inequality still works when the 32-bit count wraps to 0. A move from 7 to 10 gives one fresh
    // snapshot holding the peaks of all three packets.
    snapshot.fresh = counter != lastSeenCounter;
    lastSeenCounter = counter;
    if (snapshot.fresh) {
        for (std::size_t i = 0; i < 2; ++i) {
            snapshot.grPeak[i] = grPeak.take(i);
            snapshot.detectorPeak[i] = detectorPeak.take(i);
        }
    }
    for (std::size_t i = 0; i < levels.size(); ++i) snapshot.levels[i] = levels[i].load(std::memory_order_relaxed);
    snapshot.sidechainActive = sidechainActive.load(std::memory_order_relaxed);
    snapshot.transportIdle = transportIdle.load(std::memory_order_relaxed);
    snapshot.spectralState = spectralState.load(std::memory_order_relaxed);
    snapshot.latencySamples = latencySamples.load(std::memory_order_relaxed);
    snapshot.sampleRate = sampleRate.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < kSpectralMeterBands; ++i) {
        if (snapshot.fresh) {
            snapshot.spectralGainReduction[i] = spectralGainReduction.take(i);
            snapshot.spectralLevel[i] = spectralLevel.take(i);
        } else {
            // The snapshot's spectralLevel starts at 0, which would read as full level, so the
            // floor is written here. Gain reduction needs no such step, its initial 0 being its
            // floor.
            snapshot.spectralLevel[i] = kMeterLevelFloorDb;
        }
    }
    snapshot.multibandState = multibandState.load(std::memory_order_relaxed);
    snapshot.multibandBandCount = multibandBandCount.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < kMultibandMeterBands; ++i) {
        // Every band slot is filled, whatever multibandBandCount says.
        snapshot.bandGainReduction[i] = snapshot.fresh ? bandGainReduction.take(i) : 0.0f;
        snapshot.bandLevel[i] = snapshot.fresh ? bandLevel.take(i) : kMeterLevelFloorDb;
    }
    snapshot.autoGainState = autoGainState.load(std::memory_order_relaxed);
    snapshot.autoGainDb = autoGainDb.load(std::memory_order_relaxed);
    return snapshot;
}

}  // namespace VandrelKX
