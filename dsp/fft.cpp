// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/fft.h"

#include "dsp/lane-widths.h"

#include <fftw3.h>
#include <xmmintrin.h>
#include <emmintrin.h>
#ifdef VKX_FOUR_LANES
#include <immintrin.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>

namespace VandrelKX {

namespace {

// FFTW's planner and plan destruction share global state; transforms do not.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Plans alive, counted under the planner mutex.
int livePlanCount = 0;

// -1: no injected failure; 0: every size fails; otherwise the size that fails.
std::atomic<int> injectedFailureSize{-1};

#ifdef VKX_FOUR_LANES
// Four bins per AVX step from bin `from` on, with the operations of the two-bin step below in the
// same order; answers where it stopped.
__attribute__((target("avx"))) int multiplyAccumulateFourBins(const float* a, const float* b, float* accumulator,
                                                              int from, int size, float scale) noexcept {
    const __m256 negateReal = _mm256_castsi256_ps(_mm256_set1_epi64x(0x80000000LL));
    const __m256 scales = _mm256_set1_ps(scale);
    int i = from;
    for (; i + 7 < size; i += 8) {
        const __m256 x = _mm256_loadu_ps(a + i);
        const __m256 y = _mm256_loadu_ps(b + i);
        const __m256 xRe = _mm256_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
        const __m256 xIm = _mm256_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
        const __m256 ySwapped = _mm256_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256 product =
            _mm256_add_ps(_mm256_mul_ps(xRe, y), _mm256_xor_ps(_mm256_mul_ps(xIm, ySwapped), negateReal));
        _mm256_storeu_ps(accumulator + i,
                         _mm256_add_ps(_mm256_loadu_ps(accumulator + i), _mm256_mul_ps(product, scales)));
    }
    return i;
}
#endif

bool isAligned(const float* p) noexcept {
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

}  // namespace

// The plans transform between two aligned scratch arrays: the real one (N floats) and the
// half-spectrum one (N/2 + 1 complex values, N + 2 floats). The half-spectrum array is the
// product's layout except that the Nyquist value sits at N instead of at 1, so packing is one
// copy; the scratch arrays also let callers pass unaligned or aliased arrays.
struct FftSetup::Plans {
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan backwardPlan = nullptr;
    float* realScratch = nullptr;
    float* halfSpectrum = nullptr;
    bool counted = false;

    ~Plans() {
        {
            std::lock_guard<std::mutex> lock(plannerMutex());
            if (forwardPlan != nullptr) fftwf_destroy_plan(forwardPlan);
            if (backwardPlan != nullptr) fftwf_destroy_plan(backwardPlan);
            // FFTW keeps its planner's tables until fftwf_cleanup. A plug-in module that is
            // unloaded takes FFTW's globals with it, so without this every load leaks them.
            if (counted && --livePlanCount == 0) fftwf_cleanup();
        }
        fftwf_free(realScratch);
        fftwf_free(halfSpectrum);
    }
};

std::unique_ptr<FftSetup> FftSetup::create(int size) {
    if (size < 2 || size % 2 != 0) return nullptr;
    const int injected = injectedFailureSize.load(std::memory_order_relaxed);
    if (injected == 0 || injected == size) return nullptr;

    auto plans = std::make_unique<Plans>();
    plans->realScratch = fftwf_alloc_real(static_cast<std::size_t>(size));
    plans->halfSpectrum = fftwf_alloc_real(static_cast<std::size_t>(size) + 2);
    if (plans->realScratch == nullptr || plans->halfSpectrum == nullptr) return nullptr;
    std::memset(plans->realScratch, 0, sizeof(float) * static_cast<std::size_t>(size));
    std::memset(plans->halfSpectrum, 0, sizeof(float) * (static_cast<std::size_t>(size) + 2));

    auto* complexData = reinterpret_cast<fftwf_complex*>(plans->halfSpectrum);
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        ++livePlanCount;
        plans->counted = true;
        plans->forwardPlan = fftwf_plan_dft_r2c_1d(size, plans->realScratch, complexData, FFTW_ESTIMATE);
        plans->backwardPlan = fftwf_plan_dft_c2r_1d(size, complexData, plans->realScratch, FFTW_ESTIMATE);
    }
    if (plans->forwardPlan == nullptr || plans->backwardPlan == nullptr) return nullptr;
    return std::unique_ptr<FftSetup>(new FftSetup(size, std::move(plans)));
}

FftSetup::FftSetup(int size, std::unique_ptr<Plans> ownedPlans) noexcept : n(size), plans(std::move(ownedPlans)) {}

FftSetup::~FftSetup() = default;

void FftSetup::forward(const float* input, float* spectrum) noexcept {
    const auto count = static_cast<std::size_t>(n);
    float* source = const_cast<float*>(input);  // an out-of-place r2c plan preserves its input
    if (!isAligned(input)) {
        std::memcpy(plans->realScratch, input, sizeof(float) * count);
        source = plans->realScratch;
    }
    float* half = plans->halfSpectrum;
    fftwf_execute_dft_r2c(plans->forwardPlan, source, reinterpret_cast<fftwf_complex*>(half));
    spectrum[0] = half[0];
    spectrum[1] = half[count];
    std::memcpy(spectrum + 2, half + 2, sizeof(float) * (count - 2));
}

void FftSetup::backward(const float* spectrum, float* output) noexcept {
    const auto count = static_cast<std::size_t>(n);
    float* half = plans->halfSpectrum;
    const float dc = spectrum[0];
    const float nyquist = spectrum[1];
    std::memmove(half + 2, spectrum + 2, sizeof(float) * (count - 2));
    half[0] = dc;
    half[1] = 0.0f;
    half[count] = nyquist;
    half[count + 1] = 0.0f;
    // The c2r plan overwrites the half spectrum, which is scratch.
    if (isAligned(output)) {
        fftwf_execute_dft_c2r(plans->backwardPlan, reinterpret_cast<fftwf_complex*>(half), output);
    } else {
        fftwf_execute_dft_c2r(plans->backwardPlan, reinterpret_cast<fftwf_complex*>(half), plans->realScratch);
        std::memcpy(output, plans->realScratch, sizeof(float) * count);
    }
}

void FftSetup::forwardHalf(const float* input, float* halfSpectrum) noexcept {
    if (!isAligned(input) || !isAligned(halfSpectrum)) [[unlikely]] {
        // The ordered layout differs only in where the Nyquist value sits.
        const auto count = static_cast<std::size_t>(n);
        forward(input, halfSpectrum);
        halfSpectrum[count] = halfSpectrum[1];
        halfSpectrum[1] = 0.0f;
        halfSpectrum[count + 1] = 0.0f;
        return;
    }
    fftwf_execute_dft_r2c(plans->forwardPlan, const_cast<float*>(input),
                          reinterpret_cast<fftwf_complex*>(halfSpectrum));
}

void FftSetup::backwardHalf(float* halfSpectrum, float* output) noexcept {
    const auto count = static_cast<std::size_t>(n);
    halfSpectrum[1] = 0.0f;
    halfSpectrum[count + 1] = 0.0f;
    if (!isAligned(halfSpectrum) || !isAligned(output)) [[unlikely]] {
        halfSpectrum[1] = halfSpectrum[count];
        backward(halfSpectrum, output);
        return;
    }
    fftwf_execute_dft_c2r(plans->backwardPlan, reinterpret_cast<fftwf_complex*>(halfSpectrum), output);
}

void spectrumMultiplyAccumulate(const float* a, const float* b, float* accumulator, int size, float scale) noexcept {
    if (size < 2) return;
    accumulator[0] += a[0] * b[0] * scale;
    accumulator[1] += a[1] * b[1] * scale;
    // Two bins per SSE2 step, [re im re im]: a's real parts times b, plus a's imaginary parts times b
    // with its parts swapped and the real lanes negated, gives re = ar br - ai bi and
    // im = ar bi + ai br with the one-bin form's roundings, so both forms agree bit for bit.
    const __m128 negateReal =
        _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
    const __m128 scales = _mm_set1_ps(scale);
    int i = 2;
#ifdef VKX_FOUR_LANES
    if (lanesMayRun(4)) i = multiplyAccumulateFourBins(a, b, accumulator, i, size, scale);
#endif
    for (; i + 3 < size; i += 4) {
        const __m128 x = _mm_loadu_ps(a + i);
        const __m128 y = _mm_loadu_ps(b + i);
        const __m128 xRe = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 xIm = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 ySwapped = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 product = _mm_add_ps(_mm_mul_ps(xRe, y), _mm_xor_ps(_mm_mul_ps(xIm, ySwapped), negateReal));
        _mm_storeu_ps(accumulator + i, _mm_add_ps(_mm_loadu_ps(accumulator + i), _mm_mul_ps(product, scales)));
    }
    for (; i + 1 < size; i += 2) {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        accumulator[i] += re * scale;
        accumulator[i + 1] += im * scale;
    }
}

FftSetupFailureInjection::FftSetupFailureInjection(int size) noexcept {
    injectedFailureSize.store(size < 0 ? 0 : size, std::memory_order_relaxed);
}

FftSetupFailureInjection::~FftSetupFailureInjection() {
    injectedFailureSize.store(-1, std::memory_order_relaxed);
}

}  // namespace VandrelKX
