// SPDX-License-Identifier: GPL-3.0-or-later
// Test signals shared by the DSP tests.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace VandrelKX::testing {

// Uniform white noise in [-amplitude, amplitude); the same seed gives the same samples, so a
// failing case comes back the same on every run.
template <typename Sample = double>
std::vector<Sample> noise(std::size_t count, unsigned seed, Sample amplitude = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<Sample> dist(-amplitude, amplitude);
    std::vector<Sample> x(count);
    for (auto& v : x) v = dist(rng);
    return x;
}

}  // namespace VandrelKX::testing
