// SPDX-License-Identifier: GPL-3.0-or-later
// Delays the main stereo signal by the lookahead time, so that the gain reduction computed from the
// undelayed sidechain arrives ahead of the audio. A change of delay while audio runs moves the read
// position with a 10 ms crossfade. Only prepare (and construction) allocates.
#pragma once

#include "dsp/dsp-primitives.h"

#include <cstdint>
#include <vector>

namespace VandrelKX {

// lround(ms x rate / 1000), limited to 1e8; 0 when the product is not positive (or NaN).
int msToSamples(double ms, double sampleRate) noexcept;
// 0..1000 ms; NaN and values that are not positive give 0.
double clampMaxLookaheadMs(double ms) noexcept;
// The delay, in samples, of a lookahead: also the latency the broadband chain adds.
int lookaheadSamples(double sampleRate, double lookaheadMs, double maxLookaheadMs) noexcept;

class LookaheadDelay {
public:
    LookaheadDelay();

    void prepare(double rate, double maximumMs);
    void reset() noexcept;
    void setLookahead(double ms) noexcept;

    std::int64_t readIndex(int delay) const noexcept { return (writeIndex - delay) & mask; }

    void process(double& left, double& right) noexcept {
        started = true;
        bufferLeft[static_cast<std::size_t>(writeIndex)] = left;
        bufferRight[static_cast<std::size_t>(writeIndex)] = right;
        if (!fading) {
            if (currentDelay == targetDelay) {
                const auto at = static_cast<std::size_t>(readIndex(currentDelay));
                left = bufferLeft[at];
                right = bufferRight[at];
                writeIndex = (writeIndex + 1) & mask;
                return;
            }
            fading = true;
            nextDelay = targetDelay;
            fadeCount = 0;
        }
        ++fadeCount;
        const double x = smoothstep(static_cast<double>(fadeCount) / fadeLength);
        const auto from = static_cast<std::size_t>(readIndex(currentDelay));
        const auto to = static_cast<std::size_t>(readIndex(nextDelay));
        left = (1.0 - x) * bufferLeft[from] + x * bufferLeft[to];
        right = (1.0 - x) * bufferRight[from] + x * bufferRight[to];
        if (fadeCount >= fadeLength) {
            currentDelay = nextDelay;
            fading = false;
        }
        writeIndex = (writeIndex + 1) & mask;
    }

    std::vector<double> bufferLeft;
    std::vector<double> bufferRight;
    std::int64_t mask = 0;
    std::int64_t writeIndex = 0;
    double sampleRate = 48000.0;
    double maxLookaheadMs = 10.0;
    double lookaheadMs = 0.0;
    int fadeLength = 1;
    int targetDelay = 0;
    int currentDelay = 0;
    int nextDelay = 0;
    int fadeCount = 0;
    bool fading = false;
    bool started = false;
};

}  // namespace VandrelKX
