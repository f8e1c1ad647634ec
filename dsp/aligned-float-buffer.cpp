// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/aligned-float-buffer.h"

#include <fftw3.h>

#include <cstring>

namespace VandrelKX {

// Pointer and count move together over one FFTW allocation: both describe a live array, or they
// are null and zero after a refused request, a move or a release.
AlignedFloatBuffer::AlignedFloatBuffer(std::size_t floats) noexcept {
    // The division keeps floats * sizeof(float) from wrapping round to a small allocation.
    if (floats == 0 || floats > static_cast<std::size_t>(-1) / sizeof(float)) return;
    memory = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
    if (memory == nullptr) return;
    std::memset(memory, 0, floats * sizeof(float));
    count = floats;
}

AlignedFloatBuffer::~AlignedFloatBuffer() {
    release();
}

AlignedFloatBuffer::AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept : memory(other.memory), count(other.count) {
    // Without this both destructors would free the same array.
    other.memory = nullptr;
    other.count = 0;
}

AlignedFloatBuffer& AlignedFloatBuffer::operator=(AlignedFloatBuffer&& other) noexcept {
    if (this != &other) {
        // The array held so far must go before its pointer is overwritten.
        release();
        memory = other.memory;
        count = other.count;
        other.memory = nullptr;
        other.count = 0;
    }
    return *this;
}

void AlignedFloatBuffer::release() noexcept {
    if (memory != nullptr) fftwf_free(memory);
    memory = nullptr;
    count = 0;
}

}  // namespace VandrelKX
