// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the heap allocations a thread makes, for tests that prove a code path allocates nothing,
// and makes a chosen one fail, for tests of what a failed allocation leads to.
// Linking this unit replaces the global operator new/delete of the test executable, so every C++
// allocation passes through the counter. On Linux that includes a module the test loads, which binds
// to the executable's operator new; a Windows DLL links its own runtime and is not seen.
#pragma once

#include <cstddef>

namespace VandrelKX::testing {

// Counts the allocations made on the constructing thread while it lives.
class AllocationCounter {
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

// While it lives, the n-th C++ allocation (counting from 1) of the constructing thread fails: operator
// new throws std::bad_alloc, its nothrow forms answer null. Every other allocation succeeds.
class AllocationFailure {
public:
    explicit AllocationFailure(std::size_t nth) noexcept;
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Whether the n-th allocation came (and failed).
    bool happened() const noexcept;
};

}  // namespace VandrelKX::testing
