// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/lookahead-delay.h"

#include <algorithm>
#include <cmath>

namespace VandrelKX {

// Turns lookahead times into whole samples and sets up the ring buffers that process reads behind
// its write index. The constructor runs prepare, which sizes the buffers for the maximum and
// resets; setLookahead then only moves targetDelay, to which process crossfades once audio has
// started. Delay and buffer size go through the same rounding and limits, so the delay never
// exceeds the buffer.
int msToSamples(double ms, double sampleRate) noexcept {
    const double product = ms * sampleRate * 0.001;
    if (!(product > 0.0)) return 0;
    return static_cast<int>(std::lround(std::min(product, 1e8)));
}

double clampMaxLookaheadMs(double ms) noexcept {
    if (!(ms > 0.0)) return 0.0;
    return std::min(ms, 1000.0);
}

int lookaheadSamples(double sampleRate, double lookaheadMs, double maxLookaheadMs) noexcept {
    const double rate = sanitizeSampleRate(sampleRate);
    const int most = msToSamples(clampMaxLookaheadMs(maxLookaheadMs), rate);
    return std::min(msToSamples(lookaheadMs, rate), most);
}

LookaheadDelay::LookaheadDelay() {
    prepare(48000.0, 10.0);
}

void LookaheadDelay::prepare(double rate, double maximumMs) {
    sampleRate = sanitizeSampleRate(rate);
    maxLookaheadMs = clampMaxLookaheadMs(maximumMs);
    const int maxSamples = msToSamples(maxLookaheadMs, sampleRate);
    // A power of two lets mask wrap the indices with one AND. The extra slot keeps the oldest
    // sample readable: 480 samples of delay give a size of 512.
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(maxSamples) + 1) size <<= 1;
    bufferLeft.assign(size, 0.0);
    bufferRight.assign(size, 0.0);
    mask = static_cast<std::int64_t>(size) - 1;
    const double fade = std::min(0.01 * sampleRate, 1e8);
    const long fadeSamples = fade > 0.0 ? std::lround(fade) : 0;
    fadeLength = fadeSamples < 2 ? 1 : static_cast<int>(fadeSamples);
    targetDelay = lookaheadSamples(sampleRate, lookaheadMs, maxLookaheadMs);
    reset();
}

void LookaheadDelay::reset() noexcept {
    std::fill(bufferLeft.begin(), bufferLeft.end(), 0.0);
    std::fill(bufferRight.begin(), bufferRight.end(), 0.0);
    writeIndex = 0;
    fading = false;
    started = false;
    fadeCount = 0;
    currentDelay = nextDelay = targetDelay;
}

void LookaheadDelay::setLookahead(double ms) noexcept {
    lookaheadMs = ms;
    targetDelay = lookaheadSamples(sampleRate, ms, maxLookaheadMs);
    // Before the first sample there is no audio to fade from, so the delay applies at once.
    if (!started) {
        currentDelay = targetDelay;
        fading = false;
    }
}

}  // namespace VandrelKX
