// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency responses for filter tests: the discrete-time Fourier transform of a measured impulse
// response, evaluated directly at chosen frequencies, and the analytic responses of a second-order
// section and of the Butterworth section it should be.
#pragma once

#include "dsp/dsp-primitives.h"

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
        if (n % 4096 == 0) phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += h[n] * phasor;
        phasor *= step;
    }
    return std::abs(sum);
}

// |H(f)| of a second-order section, evaluated on the unit circle.
inline double biquadMagnitude(const BiquadCoefficients& c, double frequencyHz, double sampleRate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

// A second-order Butterworth section made by the bilinear transform with the corner pre-warped:
// |H|^2 = 1 / (1 + W^4) for the low-pass, W^4 / (1 + W^4) for the high-pass, with
// W = tan(pi f / rate) / tan(pi f0 / rate).
inline double butterworthMagnitude(BiquadKind kind, double cornerHz, double frequencyHz, double sampleRate) {
    const double w =
        std::tan(std::numbers::pi * frequencyHz / sampleRate) / std::tan(std::numbers::pi * cornerHz / sampleRate);
    const double w4 = w * w * w * w;
    return std::sqrt(kind == BiquadKind::lowPass ? 1.0 / (1.0 + w4) : w4 / (1.0 + w4));
}

inline double toDb(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

// Log-spaced frequencies from lowHz to highHz inclusive.
inline std::vector<double> logFrequencies(double lowHz, double highHz, int count) {
    std::vector<double> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        f[static_cast<std::size_t>(i)] = lowHz * std::pow(highHz / lowHz, static_cast<double>(i) / (count - 1));
    return f;
}

}  // namespace VandrelKX::testing
