// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/stage-latencies.h"

#include "dsp/dsp-primitives.h"

namespace VandrelKX {

int spectralFftSize(int quality, double sampleRate) noexcept {
    constexpr int kBaseSizes[] = {512, 1024, 2048, 4096};
    const int q = quality < 0 ? 0 : (quality > 3 ? 3 : quality);
    return kBaseSizes[q] * rateFactor(sampleRate);
}

int linearPhaseLatency(double sampleRate) noexcept {
    return 2560 * rateFactor(sampleRate) - 1;
}

}  // namespace VandrelKX
