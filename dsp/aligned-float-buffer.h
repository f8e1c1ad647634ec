// SPDX-License-Identifier: GPL-3.0-or-later
// Owner of one zeroed array of 32-bit floats with the alignment FFTW's SIMD transforms want.
// Allocates only when constructed; create it while preparing, never on the audio thread.
#pragma once

#include <cstddef>

namespace VandrelKX {

class AlignedFloatBuffer {
public:
    AlignedFloatBuffer() noexcept = default;
    // When the allocation fails (or count is 0) the buffer is empty; owners check before use.
    explicit AlignedFloatBuffer(std::size_t count) noexcept;
    ~AlignedFloatBuffer();

    AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer& operator=(AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    float* data() noexcept { return memory; }
    const float* data() const noexcept { return memory; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return memory == nullptr; }
    float& operator[](std::size_t i) noexcept { return memory[i]; }
    const float& operator[](std::size_t i) const noexcept { return memory[i]; }

private:
    void release() noexcept;

    float* memory = nullptr;
    std::size_t count = 0;
};

}  // namespace VandrelKX
