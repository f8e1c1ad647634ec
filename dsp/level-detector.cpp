// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/level-detector.h"

namespace VandrelKX {

// Turns sample rate and style into the detector's coefficients; a change of either recomputes them
// and leaves the running mean square as it is.
void LevelDetector::prepare(double newRate) noexcept {
    rate = sanitizeSampleRate(newRate);
    updateCoefficients();
}

void LevelDetector::setStyle(int newStyle) noexcept {
    if (newStyle == detectorStyle) return;
    detectorStyle = newStyle;
    updateCoefficients();
}

void LevelDetector::updateCoefficients() noexcept {
    const DetectorMode mode = detectorModeFor(detectorStyle);
    coefficients.peakWeight = mode.peakWeight;
    // The weights add up to 1: a peak weight of 0.25 leaves 0.75.
    coefficients.rmsWeight = 1.0 - mode.peakWeight;
    coefficients.rms = mode.peakWeight < 1.0;
    coefficients.msCoefficient = onePoleCoefficient(mode.windowMs, rate);
}

}  // namespace VandrelKX
