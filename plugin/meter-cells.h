// SPDX-License-Identifier: GPL-3.0-or-later
// The edit controller's meter state: received packets are folded into lock-free cells (peaks kept as
// maxima until a poll takes them, latest values overwritten), and a poll turns the cells into one
// MeterSnapshot. Runs on the controller's UI thread; every cell is atomic all the same, so a receiver
// on another thread stays safe. Nothing here allocates.
#pragma once

#include "dsp/level-detector.h"
#include "plugin/meter-packet.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace VandrelKX {

inline constexpr float kMeterGainReductionFloorDb = 0.0f;
inline constexpr float kMeterLevelFloorDb = static_cast<float>(kLevelFloorDb);

// N peak cells sharing one floor: raised with compare-and-exchange, taken with exchange.
template <std::size_t N>
class PeakCellArray {
public:
    explicit PeakCellArray(float floorValue) noexcept : floor(floorValue) {
        for (auto& cell : cells) cell.store(floor, std::memory_order_relaxed);
    }

    // Ignored outside 0..N-1; a NaN never raises a cell (it compares less than nothing).
    void raise(std::size_t index, float value) noexcept {
        if (index >= N) return;
        float seen = cells[index].load(std::memory_order_relaxed);
        while (seen < value && !cells[index].compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
    }

    // The highest value since the last take, the floor going back in; the floor outside 0..N-1.
    float take(std::size_t index) noexcept {
        if (index >= N) return floor;
        return cells[index].exchange(floor, std::memory_order_relaxed);
    }

    const float floor;

private:
    std::array<std::atomic<float>, N> cells;
};

// One poll's view of the meters.
struct MeterSnapshot {
    bool fresh = false;
    float grPeak[2] = {0.0f, 0.0f};
    float detectorPeak[2] = {kMeterLevelFloorDb, kMeterLevelFloorDb};
    float levels[6] = {};
    bool sidechainActive = false;
    bool transportIdle = false;
    std::int32_t spectralState = 0;
    std::int32_t latencySamples = 0;
    float sampleRate = 0.0f;
    float spectralGainReduction[kSpectralMeterBands] = {};
    float spectralLevel[kSpectralMeterBands] = {};
    std::int32_t multibandState = 0;
    std::int32_t multibandBandCount = 0;
    float bandGainReduction[kMultibandMeterBands] = {};
    float bandLevel[kMultibandMeterBands] = {};
    std::int32_t autoGainState = 0;
    float autoGainDb = 0.0f;
};

class MeterCells {
public:
    MeterCells() noexcept;

    // Sets the six latest levels (the controller starts them at -120 dB when it initializes).
    void setLevels(float value) noexcept;

    // Folds one received block into the cells. Blocks without data, shorter than a packet or of
    // another packet version are ignored and do not make the next snapshot fresh.
    void receive(const void* data, std::uint32_t size) noexcept;

    // The peaks since the previous snapshot (floors and fresh false when no packet arrived), and the
    // latest values.
    MeterSnapshot takeSnapshot() noexcept;

private:
    // grPeak left, right (floor 0), detectorPeak left, right (floor -120).
    PeakCellArray<2> grPeak{kMeterGainReductionFloorDb};
    PeakCellArray<2> detectorPeak{kMeterLevelFloorDb};
    std::array<std::atomic<float>, 6> levels;
    std::atomic<bool> sidechainActive{false};
    std::atomic<bool> transportIdle{false};
    PeakCellArray<kSpectralMeterBands> spectralGainReduction{kMeterGainReductionFloorDb};
    PeakCellArray<kSpectralMeterBands> spectralLevel{kMeterLevelFloorDb};
    std::atomic<std::int32_t> spectralState{0};
    std::atomic<std::int32_t> latencySamples{0};
    std::atomic<float> sampleRate{0.0f};
    PeakCellArray<kMultibandMeterBands> bandGainReduction{kMeterGainReductionFloorDb};
    PeakCellArray<kMultibandMeterBands> bandLevel{kMeterLevelFloorDb};
    std::atomic<std::int32_t> multibandState{0};
    std::atomic<std::int32_t> multibandBandCount{0};
    std::atomic<std::int32_t> autoGainState{0};
    std::atomic<float> autoGainDb{0.0f};
    std::atomic<std::uint32_t> blockCounter{0};
    std::uint32_t lastSeenCounter = 0;
};

}  // namespace VandrelKX
