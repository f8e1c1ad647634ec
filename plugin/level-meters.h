// SPDX-License-Identifier: GPL-3.0-or-later
// The input, output and sidechain level meters the processor keeps while the editor is open:
// instant rise, exponential fall with a 0.3 s time constant, floor at -120 dB. The processor feeds
// them a block at a time (updateBlock: the block's peak, one logarithm per block and channel);
// update is the same meter a sample at a time. Audio thread only; nothing here allocates.
#pragma once

#include "dsp/level-detector.h"

#include <array>
#include <cmath>

namespace VandrelKX {

class LevelMeters {
public:
    enum Channel { kInputLeft, kInputRight, kOutputLeft, kOutputRight, kSidechainLeft, kSidechainRight, kChannelCount };

    static constexpr double kFloorDb = kLevelFloorDb;
    static constexpr double kReleaseTimeSeconds = 0.3;

    LevelMeters() noexcept { reset(); }

    // Coefficient of the fall for a sample rate; a rate that is not above 0 keeps the previous one.
    void setSampleRate(double rate) noexcept {
        if (rate > 0.0 && std::isfinite(rate)) {
            coefficient = std::exp(-(1.0 / kReleaseTimeSeconds) / rate);
            runFall = std::pow(coefficient, kRunLength);
            silenceLength = 0;
        }
    }

    void reset() noexcept {
        levelsDb.fill(kFloorDb);
        levelCopies.fill(static_cast<float>(kFloorDb));
    }

    // A sample that is not finite reads as the floor: an infinity would hold the meter at +inf for
    // good, since nothing falls from there.
    void update(Channel channel, double sample) noexcept {
        const double magnitude = std::isfinite(sample) ? std::fabs(sample) : 0.0;
        const double sampleDb = 20.0 * std::log10(magnitude > kLevelFloorAmplitude ? magnitude : kLevelFloorAmplitude);
        double& level = levelsDb[channel];
        if (sampleDb > level)
            level = sampleDb;
        else
            level = sampleDb + (level - sampleDb) * coefficient;
        levelCopies[channel] = static_cast<float>(level);
    }

    // update for every sample of a block, in order. The meter is a chain of steps
    // m -> max(d, c m + (1 - c) d), and any run of them folds into one step m -> max(A, C m + B), so
    // four runs of the block fold side by side in one register and join at the end; the sample
    // levels d come from a logarithm in single precision. The result is update's up to the
    // rounding of single precision (well below a thousandth of a dB). Null samples count as silence.
    void updateBlock(Channel channel, const float* samples, int count) noexcept;

    double levelDb(Channel channel) const noexcept { return levelsDb[channel]; }
    float levelCopy(Channel channel) const noexcept { return levelCopies[channel]; }
    double releaseCoefficient() const noexcept { return coefficient; }

private:
    std::array<double, kChannelCount> levelsDb{};
    std::array<float, kChannelCount> levelCopies{};
    // The 48 kHz value until the host's rate is known.
    double coefficient = 0.9999305579667652;
    // Samples per run of updateBlock, and coefficient to that power.
    static constexpr int kRunLength = 64;
    double runFall = std::pow(0.9999305579667652, kRunLength);
    // coefficient^silenceLength, for the length of the last block of silence.
    int silenceLength = 0;
    double silenceFall = 1.0;
};

}  // namespace VandrelKX
