// SPDX-License-Identifier: GPL-3.0-or-later
// Brute-force frequency responses for filter tests: the discrete-time Fourier transform of a
// measured impulse response, evaluated directly at chosen frequencies.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace VandrelKX::testing {

// |H(f)| of an impulse response h sampled at sampleRate. The phasor is renewed every 4096 samples
// so that rounding in the rotation cannot build up over long responses.
inline double dtftMagnitude(const std::vector<double>& h, double frequencyHz, double sampleRate) {
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> sum = 0.0;
    std::complex<double> phasor = 1.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        if (n % 4096 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += h[n] * phasor;
        phasor *= step;
    }
    return std::abs(sum);
}

inline double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }

// Log-spaced frequencies from lowHz to highHz inclusive.
inline std::vector<double> logFrequencies(double lowHz, double highHz, int count) {
    std::vector<double> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        f[static_cast<std::size_t>(i)] = lowHz * std::pow(highHz / lowHz, static_cast<double>(i) / (count - 1));
    return f;
}

}  // namespace VandrelKX::testing
