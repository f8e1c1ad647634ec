// SPDX-License-Identifier: GPL-3.0-or-later
// The input, output and sidechain level meters the processor keeps while the editor is open:
// instant rise, exponential fall with a 0.3 s time constant, floor at -120 dB. The processor feeds
// them a block at a time (updateBlock); update is the same meter a sample at a time, the reference
// the block form is held to. Audio thread only; nothing here allocates.
#pragma once

#include "dsp/level-detector.h"

#include <array>
#include <cstddef>
#include <cmath>

namespace VandrelKX {

class LevelMeters {
public:
    enum Channel { kInputLeft, kInputRight, kOutputLeft, kOutputRight, kSidechainLeft, kSidechainRight, kChannelCount };

    static constexpr double kFloorDb = kLevelFloorDb;
    static constexpr double kReleaseTimeSeconds = 0.3;

    LevelMeters() noexcept {
        setRunFalls();
        reset();
    }

    // Coefficient of the fall for a sample rate; a rate that is not above 0 keeps the previous one.
    void setSampleRate(double rate) noexcept {
        if (rate > 0.0 && std::isfinite(rate)) {
            coefficient = std::exp(-(1.0 / kReleaseTimeSeconds) / rate);
            setRunFalls();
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
    // four runs of the block (eight where four lanes of doubles may run, dsp/lane-widths.h: their
    // fused steps round a little differently) fold side by side in one register and join at the
    // end; the sample levels d come from a logarithm in single precision (a polynomial within
    // 2.3e-5 dB). The result is update's within a thousandth of a dB. Null samples count as silence.
    void updateBlock(Channel channel, const float* samples, int count) noexcept;

    double levelDb(Channel channel) const noexcept { return levelsDb[channel]; }
    float levelCopy(Channel channel) const noexcept { return levelCopies[channel]; }
    double releaseCoefficient() const noexcept { return coefficient; }

private:
    std::array<double, kChannelCount> levelsDb{};
    std::array<float, kChannelCount> levelCopies{};
    // The 48 kHz value until the host's rate is known.
    double coefficient = 0.9999305579667652;
    // Longest run of updateBlock; runs are whole multiples of four samples, and runFalls[k] is the
    // coefficient to the power 4 k.
    static constexpr int kRunLength = 64;
    std::array<double, kRunLength / 4 + 1> runFalls{};
    // updateBlock over samples with runs of Runs::kLanes lanes.
    template <class Runs>
    void updateRuns(double& level, const float* samples, int count) const noexcept;
    void updateEightLanes(double& level, const float* samples, int count) const noexcept;
    void setRunFalls() noexcept {
        for (std::size_t k = 0; k < runFalls.size(); ++k)
            runFalls[k] = std::pow(coefficient, 4.0 * static_cast<double>(k));
    }
    // coefficient^silenceLength, for the length of the last block of silence.
    int silenceLength = 0;
    double silenceFall = 1.0;
};

}  // namespace VandrelKX
