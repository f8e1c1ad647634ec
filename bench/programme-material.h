// SPDX-License-Identifier: GPL-3.0-or-later
// The material the engine and module benchmarks process, so that their figures compare: about a
// second of 48 kHz stereo in 512-frame blocks, looped.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace VandrelKX::bench {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSignalBlocks = 94;  // about a second of material, looped

// Programme-like material that crosses the default threshold: two tones with a slow swell and noise.
struct Material {
    std::vector<float> left, right;
    Material() : left(kBlock * kSignalBlocks), right(kBlock * kSignalBlocks) {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t n = 0; n < left.size(); ++n) {
            const double t = static_cast<double>(n) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 2 * t);
            left[n] = static_cast<float>(swell * 0.6 * std::sin(2 * std::numbers::pi * 110 * t)) + noise(random);
            right[n] = static_cast<float>(swell * 0.5 * std::sin(2 * std::numbers::pi * 165 * t)) + noise(random);
        }
    }
};

}  // namespace VandrelKX::bench
