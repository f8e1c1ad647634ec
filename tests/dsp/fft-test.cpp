// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/fft.h"

#include "dsp/aligned-float-buffer.h"

#include "tests/support/test-signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <complex>
#include <string>
#include <thread>
#include <vector>

namespace VandrelKX {
namespace {

using testing::noise;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Direct O(N^2) DFT in double, X[k] = sum x[n] e^(-2 pi i k n / N), packed into the layout the
// wrapper promises (DC, Nyquist, then re/im of bins 1 .. N/2 - 1).
std::vector<double> directForward(const std::vector<float>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> packed(x.size());
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (int j = 0; j < n; ++j) sum += static_cast<double>(x[j]) * std::polar(1.0, -kTwoPi * k * j / n);
        if (k == 0) {
            packed[0] = sum.real();
        } else if (k == n / 2) {
            packed[1] = sum.real();
        } else {
            packed[2 * k] = sum.real();
            packed[2 * k + 1] = sum.imag();
        }
    }
    return packed;
}

// Unscaled inverse of a Hermitian spectrum given in the packed layout.
std::vector<double> directBackward(const std::vector<float>& packed) {
    const int n = static_cast<int>(packed.size());
    std::vector<double> x(packed.size());
    for (int j = 0; j < n; ++j) {
        double sum = packed[0] + packed[1] * ((j % 2 == 0) ? 1.0 : -1.0);
        for (int k = 1; k < n / 2; ++k) {
            const double phase = kTwoPi * k * j / n;
            sum += 2.0 * (packed[2 * k] * std::cos(phase) - packed[2 * k + 1] * std::sin(phase));
        }
        x[j] = sum;
    }
    return x;
}

// Float rounding of an N-point FFT grows with N; layout or sign faults give errors of order N.
double tolerance(int n) {
    return 2e-6 * n + 1e-6;
}

struct SignalCase {
    const char* name;
    int size;
    std::vector<float> (*make)(int n);
};

std::vector<float> dc(int n) {
    return std::vector<float>(static_cast<std::size_t>(n), 0.75f);
}
std::vector<float> nyquist(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = (j % 2 == 0) ? 1.0f : -1.0f;
    return x;
}
std::vector<float> cosineBin1(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = static_cast<float>(std::cos(kTwoPi * j / n));
    return x;
}
std::vector<float> sineBin3(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = static_cast<float>(0.5 * std::sin(kTwoPi * 3 * j / n));
    return x;
}
std::vector<float> impulseAt1(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    x[1] = 1.0f;
    return x;
}
std::vector<float> noiseSignal(int n) {
    return noise<float>(n, 1234u + static_cast<unsigned>(n));
}

const SignalCase kSignalCases[] = {
    {"dc", 2, dc},
    {"nyquist", 2, nyquist},
    {"dc", 16, dc},
    {"nyquist", 16, nyquist},
    {"cosineBin1", 8, cosineBin1},
    {"sineBin3", 32, sineBin3},
    {"impulseAt1", 64, impulseAt1},
    {"noise", 4, noiseSignal},
    {"noise", 30, noiseSignal},
    {"noise", 512, noiseSignal},
    {"noise", 1024, noiseSignal},
    {"sineBin3", 4096, sineBin3},
};

TEST(Fft, ForwardMatchesDirectDftInThePackedLayout) {
    for (const auto& c : kSignalCases) {
        SCOPED_TRACE(std::string(c.name) + " N=" + std::to_string(c.size));
        auto setup = FftSetup::create(c.size);
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->size(), c.size);
        const auto x = c.make(c.size);
        std::vector<float> spectrum(x.size(), -99.0f);
        setup->forward(x.data(), spectrum.data());
        const auto expected = directForward(x);
        for (int i = 0; i < c.size; ++i) ASSERT_NEAR(spectrum[i], expected[i], tolerance(c.size)) << "element " << i;
    }
}

TEST(Fft, BackwardMatchesDirectInverseUnscaledAndRoundTripMultipliesByN) {
    for (const auto& c : kSignalCases) {
        SCOPED_TRACE(std::string(c.name) + " N=" + std::to_string(c.size));
        auto setup = FftSetup::create(c.size);
        ASSERT_NE(setup, nullptr);
        // The signal's values serve as an arbitrary packed spectrum, DC and Nyquist included.
        const auto packed = c.make(c.size);
        std::vector<float> out(packed.size());
        setup->backward(packed.data(), out.data());
        const auto expected = directBackward(packed);
        for (int j = 0; j < c.size; ++j) ASSERT_NEAR(out[j], expected[j], tolerance(c.size)) << "sample " << j;

        const auto x = c.make(c.size);
        std::vector<float> spectrum(x.size()), back(x.size());
        setup->forward(x.data(), spectrum.data());
        setup->backward(spectrum.data(), back.data());
        for (int j = 0; j < c.size; ++j)
            ASSERT_NEAR(back[j], c.size * static_cast<double>(x[j]), tolerance(c.size)) << "sample " << j;
    }
}

TEST(Fft, UnalignedAndInPlaceArraysGiveTheSameTransforms) {
    const int n = 256;
    auto setup = FftSetup::create(n);
    ASSERT_NE(setup, nullptr);
    const auto x = noise<float>(n, 7u);
    const auto expected = directForward(x);

    // One float past an aligned start is misaligned for FFTW's SIMD code paths.
    std::vector<float> storage(n + 1);
    float* shifted = storage.data() + 1;
    std::copy(x.begin(), x.end(), shifted);
    setup->forward(shifted, shifted);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(shifted[i], expected[i], tolerance(n)) << i;

    setup->backward(shifted, shifted);
    for (int j = 0; j < n; ++j) ASSERT_NEAR(shifted[j], n * static_cast<double>(x[j]), 1e-3) << j;
}

TEST(Fft, MultiplyAccumulateAddsTheScaledCircularConvolution) {
    for (int n : {2, 8, 64, 1024}) {
        SCOPED_TRACE("N=" + std::to_string(n));
        auto setup = FftSetup::create(n);
        ASSERT_NE(setup, nullptr);
        const auto a = noise<float>(n, 11u);
        const auto b = noise<float>(n, 12u);
        const auto c = noise<float>(n, 13u);
        std::vector<float> specA(n), specB(n), acc(n);
        setup->forward(a.data(), specA.data());
        setup->forward(b.data(), specB.data());
        setup->forward(c.data(), acc.data());  // the accumulator starts non-zero
        const float scale = 1.0f / static_cast<float>(n);
        spectrumMultiplyAccumulate(specA.data(), specB.data(), acc.data(), n, scale);
        std::vector<float> out(n);
        setup->backward(acc.data(), out.data());
        for (int j = 0; j < n; ++j) {
            double conv = 0.0;
            for (int m = 0; m < n; ++m) conv += static_cast<double>(a[m]) * b[((j - m) % n + n) % n];
            ASSERT_NEAR(out[j], n * static_cast<double>(c[j]) + conv, 1e-4 * n) << "sample " << j;
        }
    }
}

TEST(Fft, SizesThatCannotBeTransformedGiveNoSetup) {
    for (int n : {0, -8, 1, 7, 513}) EXPECT_EQ(FftSetup::create(n), nullptr) << "N=" << n;
}

TEST(Fft, InjectedFailureNullsTheChosenSizeOrEverySizeWhileItLives) {
    {
        FftSetupFailureInjection failure(1024);
        EXPECT_EQ(FftSetup::create(1024), nullptr);
        EXPECT_NE(FftSetup::create(512), nullptr);
    }
    {
        FftSetupFailureInjection failure;
        EXPECT_EQ(FftSetup::create(512), nullptr);
        EXPECT_EQ(FftSetup::create(64), nullptr);
    }
    EXPECT_NE(FftSetup::create(1024), nullptr);
}

// The planner is shared process state: set-ups made and released on several threads at once must
// all come out whole and transform correctly.
TEST(Fft, SetupsCreatedConcurrentlyOnSeveralThreadsAllWork) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                const int n = 64 << ((t + round) % 4);
                auto setup = FftSetup::create(n);
                if (setup == nullptr) {
                    ++failures[t];
                    continue;
                }
                std::vector<float> x(n, 0.0f), spectrum(n);
                x[0] = 1.0f;  // an impulse has a flat spectrum of ones
                setup->forward(x.data(), spectrum.data());
                for (int i = 0; i < n; ++i)
                    if (std::abs(spectrum[i] - ((i < 2 || i % 2 == 0) ? 1.0f : 0.0f)) > 1e-5f) {
                        ++failures[t];
                        break;
                    }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// The half-spectrum forms skip the packing copies but must give the ordered forms' numbers exactly,
// with the Nyquist value moved to N; arrays that are not aligned take the copying road.
TEST(FftSetup, HalfSpectrumTransformsGiveTheOrderedResultsBitForBit) {
    for (const bool aligned : {true, false}) {
        const int n = 512;
        auto setup = FftSetup::create(n);
        ASSERT_NE(setup, nullptr);
        const auto signal = noise<float>(static_cast<std::size_t>(n), 9);
        const std::size_t offset = aligned ? 0 : 1;
        AlignedFloatBuffer input(static_cast<std::size_t>(n) + 1), half(static_cast<std::size_t>(n) + 3),
            output(static_cast<std::size_t>(n) + 1);
        std::copy(signal.begin(), signal.end(), input.data() + offset);
        std::vector<float> ordered(static_cast<std::size_t>(n));
        setup->forward(input.data() + offset, ordered.data());
        float* h = half.data() + offset;
        setup->forwardHalf(input.data() + offset, h);
        const std::string where = aligned ? "aligned" : "unaligned";
        EXPECT_EQ(h[0], ordered[0]) << where;
        EXPECT_EQ(h[n], ordered[1]) << where;
        for (int i = 2; i < n; ++i) ASSERT_EQ(h[i], ordered[static_cast<std::size_t>(i)]) << where << " " << i;
        for (int i = 0; i < n; ++i) ASSERT_EQ(input.data()[offset + i], signal[static_cast<std::size_t>(i)]) << where;

        std::vector<float> back(static_cast<std::size_t>(n));
        setup->backward(ordered.data(), back.data());
        h[1] = 5.0f;  // the imaginary parts of DC and Nyquist are ignored
        h[n + 1] = -3.0f;
        setup->backwardHalf(h, output.data() + offset);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(output.data()[offset + i], back[static_cast<std::size_t>(i)]) << where << " " << i;
    }
}

// The multiply-accumulate runs four bins per AVX step where the processor has it and two per SSE2
// step; every bin must round as the one-bin complex product in float does, for sizes with and
// without leftover bins.
TEST(Fft, MultiplyAccumulateMatchesTheOneBinFormBitForBit) {
    // Sizes whose bins past DC and Nyquist end on each of the steps: four bins, two, one.
    for (const int n : {2, 6, 8, 12, 14, 16, 1024, 1026, 1030}) {
        const auto a = noise<float>(static_cast<std::size_t>(n), 11);
        const auto b = noise<float>(static_cast<std::size_t>(n), 12);
        auto acc = noise<float>(static_cast<std::size_t>(n), 13);
        std::vector<float> expected = acc;
        const float scale = 0.37f;
        expected[0] += a[0] * b[0] * scale;
        expected[1] += a[1] * b[1] * scale;
        for (std::size_t i = 2; i + 1 < expected.size(); i += 2) {
            const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
            const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
            expected[i] += re * scale;
            expected[i + 1] += im * scale;
        }
        spectrumMultiplyAccumulate(a.data(), b.data(), acc.data(), n, scale);
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(acc[i], expected[i]) << "size " << n << " at " << i;
    }
}

}  // namespace
}  // namespace VandrelKX
