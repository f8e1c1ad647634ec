// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/stage-latencies.h"

#include "dsp/dsp-primitives.h"

#include <algorithm>

namespace VandrelKX {

// Scales fixed base sizes by one shared rate factor, so the partition stays an eighth of the
// filter length.
int spectralFftSize(int quality, double sampleRate) noexcept {
    constexpr int kBaseSizes[kSpectralQualityCount] = {512, 1024, 2048, 4096};
    // Keeps the table index valid: -1 reads 512, 7 reads 4096.
    const int q = std::clamp(quality, 0, kSpectralQualityCount - 1);
    return kBaseSizes[q] * rateFactor(sampleRate);
}

int spectralMaxFftSize(double sampleRate) noexcept {
    // The table ascends, so the last quality is the largest.
    return spectralFftSize(kSpectralQualityCount - 1, sampleRate);
}

int linearPhaseFirLength(double sampleRate) noexcept {
    return 4096 * rateFactor(sampleRate);
}

int linearPhasePartitionSize(double sampleRate) noexcept {
    return 512 * rateFactor(sampleRate);
}

int linearPhaseLatency(double sampleRate) noexcept {
    // The -1 is unscaled, so doubling the rate factor turns 2559 into 5119, not 5118.
    return linearPhasePartitionSize(sampleRate) + linearPhaseFirLength(sampleRate) / 2 - 1;
}

}  // namespace VandrelKX
