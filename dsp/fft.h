// SPDX-License-Identifier: GPL-3.0-or-later
// Real single-precision FFTs over FFTW for the Spectral mode and the linear-phase crossovers.
// Set-ups are created while preparing (they allocate and plan under one process-wide lock, because
// FFTW's planner is not thread-safe); transforms and the spectral multiply-accumulate run on the
// audio thread and allocate, lock and throw nothing.
#pragma once

#include <memory>

namespace VandrelKX {

// Layout of a spectrum of N floats (N even), used by every function here: element 0 holds the real
// DC value, element 1 the real Nyquist value, elements 2k and 2k + 1 the real and imaginary parts
// of bin k for k = 1 .. N/2 - 1. Neither direction scales: forward then backward multiplies by N.
class FftSetup {
public:
    // A set-up for real transforms of `size` points, or null when it cannot be made (a size that
    // is odd or below 2, an allocation or a plan that fails, or an injected failure).
    static std::unique_ptr<FftSetup> create(int size);

    ~FftSetup();
    FftSetup(const FftSetup&) = delete;
    FftSetup& operator=(const FftSetup&) = delete;

    int size() const noexcept { return n; }

    // Real signal of N floats to a spectrum of N floats. `input` and `spectrum` may be the same
    // array; any alignment is accepted (an aligned array saves one copy).
    void forward(const float* input, float* spectrum) noexcept;

    // Spectrum of N floats to a real signal of N floats, unscaled. In place is allowed.
    void backward(const float* spectrum, float* output) noexcept;

    // The same transforms without the packing copies, for callers that keep the half spectrum:
    // N/2 + 1 complex values in N + 2 floats, bin k at 2k and 2k + 1 (so the Nyquist value sits at
    // N, and the imaginary parts of DC and Nyquist are 0). Both arrays must be aligned (an
    // AlignedFloatBuffer) and distinct. forwardHalf leaves its input unchanged; backwardHalf uses
    // its spectrum as scratch and ignores the two imaginary parts that must be 0. The results are
    // bit for bit those of forward and backward.
    void forwardHalf(const float* input, float* halfSpectrum) noexcept;
    void backwardHalf(float* halfSpectrum, float* output) noexcept;

private:
    struct Plans;
    FftSetup(int size, std::unique_ptr<Plans> plans) noexcept;

    int n;
    std::unique_ptr<Plans> plans;
};

// accumulator += a * b * scale, bin by bin, for two spectra of `size` floats in the layout above:
// DC and Nyquist multiply as two separate reals, the other bins as complex numbers. Circular
// convolution of the two signals, scaled, when transformed back.
void spectrumMultiplyAccumulate(const float* a, const float* b, float* accumulator, int size, float scale) noexcept;

// For tests of failure paths: while one lives, every FftSetup::create of the given size (or of
// any size, for 0) returns null. Process-wide; instances must not overlap.
class FftSetupFailureInjection {
public:
    explicit FftSetupFailureInjection(int size = 0) noexcept;
    ~FftSetupFailureInjection();
    FftSetupFailureInjection(const FftSetupFailureInjection&) = delete;
    FftSetupFailureInjection& operator=(const FftSetupFailureInjection&) = delete;
};

}  // namespace VandrelKX
