// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/allocation-counter.h"

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace {

// Routes the replaced operator new and delete forms through allocate and release, which share one
// underlying allocator. allocate consults per-thread state: a running total and a countdown to a
// forced failure. AllocationCounter and AllocationFailure objects switch and read that state, so
// each must be used and destroyed on the thread that built it.
thread_local bool countingOnThisThread = false;
thread_local std::size_t allocationsOnThisThread = 0;
// Allocations left until the one that fails; 0 when none is to fail.
thread_local std::size_t allocationsUntilFailure = 0;
thread_local bool failureHappened = false;

void* allocate(std::size_t size, std::size_t alignment) {
    // Counted before the failure check, so an attempt that is made to fail counts too.
    if (countingOnThisThread) ++allocationsOnThisThread;
    // With 3 set, the calls step it to 2, 1 and 0, and the third fails. It then rests at 0, so
    // later calls succeed.
    if (allocationsUntilFailure != 0 && --allocationsUntilFailure == 0) {
        failureHappened = true;
        return nullptr;
    }
    // malloc(0) may return null, which operator new would take for a failure.
    if (size == 0) size = 1;
#ifdef _WIN32
    // One allocator for every alignment, so that every delete can use _aligned_free.
    if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
    return _aligned_malloc(size, alignment);
#else
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 become
    // 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
#endif
}

void release(void* memory) noexcept {
#ifdef _WIN32
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

}  // namespace

namespace VandrelKX::testing {

AllocationCounter::AllocationCounter() noexcept
    : startCount(allocationsOnThisThread), wasCounting(countingOnThisThread) {
    countingOnThisThread = true;
}

AllocationCounter::~AllocationCounter() {
    // Restores the earlier state rather than false, so an outer counter goes on counting after a
    // nested one ends.
    countingOnThisThread = wasCounting;
}

std::size_t AllocationCounter::allocations() const noexcept {
    // The total is never reset; a counter built at 5 answers 2 once it reaches 7.
    return allocationsOnThisThread - startCount;
}

AllocationFailure::AllocationFailure(std::size_t nth) noexcept {
    allocationsUntilFailure = nth;
    failureHappened = false;
}

AllocationFailure::~AllocationFailure() {
    // Disarms a countdown that never ran out, or a later allocation outside the scope would fail.
    allocationsUntilFailure = 0;
}

bool AllocationFailure::happened() const noexcept {
    return failureHappened;
}

}  // namespace VandrelKX::testing

void* operator new(std::size_t size) {
    if (void* memory = allocate(size, alignof(std::max_align_t))) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwarding to the single-object form counts the allocation once and throws on failure.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* memory = allocate(size, static_cast<std::size_t>(alignment))) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* memory) noexcept {
    release(memory);
}
void operator delete[](void* memory) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    // The size is not needed, as the pointer alone identifies the block.
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    release(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    release(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    release(memory);
}
