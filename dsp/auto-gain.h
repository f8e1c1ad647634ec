// SPDX-License-Identifier: GPL-3.0-or-later
// "Auto Gain": matches the K-weighted (ITU-R BS.1770) loudness of the processed signal to that of the
// unprocessed input, gated at -70 LKFS, limited to +-24 dB and smoothed. prepare and setSpeed compute
// coefficients; nothing allocates; everything may run on the audio thread.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"

#include <array>

namespace VandrelKX {

class AutoGain {
public:
    AutoGain() noexcept = default;

    void prepare(double rate) noexcept;
    void designKWeighting() noexcept;
    void setSpeed(int value) noexcept;
    void updateSpeedCoefficients() noexcept;
    void setEnabled(bool on) noexcept;
    void reset() noexcept;
    // Returns the gain to apply to the processed pair.
    double process(double dryLeft, double dryRight, double processedLeft, double processedRight) noexcept;
    // process for count frames in a row, each processed pair scaled in place by its gain, with the
    // two dry and the two processed channels' filters side by side in SSE2 registers (the same
    // arithmetic per channel). Stops after the frame at which Auto Gain goes idle and answers the
    // number of frames it took: count while it keeps running.
    int processBlock(const double* dryLeft, const double* dryRight, double* processedLeft, double* processedRight,
                     int count) noexcept;
    double gainDb() const noexcept;
    bool isIdle() const noexcept { return !enabled && gain == 1.0; }

    double sampleRate = 48000.0;
    BiquadCoefficients shelf{};
    BiquadCoefficients highPass{};
    // Per channel (dry left, dry right, processed left, processed right): shelf, then high-pass.
    std::array<std::array<BiquadState, 2>, 4> filterStates{};
    double loudnessCoefficient = 0.0;
    double gateCoefficient = 0.0;
    double gainCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double gateThreshold = 0.0;
    double dryPower = 0.0;
    double processedPower = 0.0;
    double gatePower = 0.0;
    double gain = 1.0;
    double target = 1.0;
    int countdown = 0;
    bool enabled = false;
    int speed = kAutoGainNormal;

private:
    double weightedPower(int channel, double sample) noexcept;
};

}  // namespace VandrelKX
