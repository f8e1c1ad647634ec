// SPDX-License-Identifier: GPL-3.0-or-later
// Delays the main stereo signal by the lookahead time, so that the gain reduction computed from the
// undelayed sidechain arrives ahead of the audio. A change of delay while audio runs moves the read
// position with a 10 ms crossfade. Only prepare (and construction) allocates.
#pragma once

#include "dsp/dsp-primitives.h"

#include <algorithm>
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

    // The lines and the place in them for a stretch of frames that a caller delays itself while the
    // delay holds still: frame i of the stretch is written at (writeIndex + i) & mask and read
    // `delay` frames back from there.
    struct SteadyStretch {
        double* left;
        double* right;
        std::int64_t mask;
        std::int64_t writeIndex;
        int delay;

        // process over n frames (the lines hold at least n places): the delayed frames, which are
        // the input itself without a delay or else taken into spareLeft and spareRight; the frames
        // older than the stretch come from the lines, then the stretch goes into them.
        struct Delayed {
            const double* left;
            const double* right;
        };
        [[gnu::always_inline]] Delayed run(const double* inLeft, const double* inRight, double* spareLeft,
                                           double* spareRight, int n) noexcept {
            Delayed out{inLeft, inRight};
            if (delay > 0) {
                const int fromLines = std::min(delay, n);
                for (int i = 0; i < fromLines; ++i) {
                    const std::int64_t at = (writeIndex + i - delay) & mask;
                    spareLeft[i] = left[at];
                    spareRight[i] = right[at];
                }
                for (int i = fromLines; i < n; ++i) {
                    spareLeft[i] = inLeft[i - delay];
                    spareRight[i] = inRight[i - delay];
                }
                out = Delayed{spareLeft, spareRight};
            }
            for (int done = 0; done < n;) {
                const int stretch = static_cast<int>(std::min<std::int64_t>(n - done, mask + 1 - writeIndex));
                std::copy_n(inLeft + done, stretch, left + writeIndex);
                std::copy_n(inRight + done, stretch, right + writeIndex);
                done += stretch;
                writeIndex = (writeIndex + stretch) & mask;
            }
            return out;
        }
    };

    // No crossfade running and no change of delay waiting: process is a plain delay.
    bool isSteady() const noexcept { return !fading && currentDelay == targetDelay; }
    // Only while isSteady(); the stretch comes back through endSteady with the write index it
    // reached, and the delay carries on from there.
    SteadyStretch beginSteady() noexcept {
        return SteadyStretch{bufferLeft.data(), bufferRight.data(), mask, writeIndex, currentDelay};
    }
    void endSteady(const SteadyStretch& stretch) noexcept {
        started = true;
        writeIndex = stretch.writeIndex;
    }

    // Places in each line; a power of two.
    std::size_t capacity() const noexcept { return bufferLeft.size(); }
    int fadeFrames() const noexcept { return fadeLength; }
    // The delay read now, and the one a crossfade under way moves to.
    int delayNow() const noexcept { return currentDelay; }
    int delayFadingTo() const noexcept { return nextDelay; }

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

private:
    std::int64_t readIndex(int delay) const noexcept { return (writeIndex - delay) & mask; }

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
