// SPDX-License-Identifier: GPL-3.0-or-later
// The input, output and sidechain level meters the processor keeps while the editor is open:
// instant rise, exponential fall with a 0.3 s time constant, floor at -120 dB. Audio thread only;
// nothing here allocates.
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
        if (rate > 0.0 && std::isfinite(rate)) coefficient = std::exp(-(1.0 / kReleaseTimeSeconds) / rate);
    }

    void reset() noexcept {
        levelsDb.fill(kFloorDb);
        levelCopies.fill(static_cast<float>(kFloorDb));
    }

    // A NaN sample fails the comparison with the floor and so reads as -120 dB.
    void update(Channel channel, double sample) noexcept {
        const double magnitude = std::fabs(sample);
        const double sampleDb = 20.0 * std::log10(magnitude > kLevelFloorAmplitude ? magnitude : kLevelFloorAmplitude);
        double& level = levelsDb[channel];
        if (sampleDb > level)
            level = sampleDb;
        else
            level = sampleDb + (level - sampleDb) * coefficient;
        levelCopies[channel] = static_cast<float>(level);
    }

    double levelDb(Channel channel) const noexcept { return levelsDb[channel]; }
    float levelCopy(Channel channel) const noexcept { return levelCopies[channel]; }
    double releaseCoefficient() const noexcept { return coefficient; }

private:
    std::array<double, kChannelCount> levelsDb{};
    std::array<float, kChannelCount> levelCopies{};
    // The 48 kHz value until the host's rate is known.
    double coefficient = 0.9999305579667652;
};

}  // namespace VandrelKX
