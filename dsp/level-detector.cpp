// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-detector.h"

namespace VandrelKX {

// Turns the sample rate and the style into the peakWeight and msCoefficient that measure uses;
// both setters recompute the pair and leave the running mean square as it is.
void LevelDetector::prepare(double rate) noexcept {
    sampleRate = sanitizeSampleRate(rate);
    updateCoefficients();
}

void LevelDetector::setStyle(int newStyle) noexcept {
    if (newStyle == style) return;
    style = newStyle;
    updateCoefficients();
}

void LevelDetector::updateCoefficients() noexcept {
    const DetectorMode mode = detectorModeFor(style);
    peakWeight = mode.peakWeight;
    msCoefficient = onePoleCoefficient(mode.windowMs, sampleRate);
}

}  // namespace VandrelKX
