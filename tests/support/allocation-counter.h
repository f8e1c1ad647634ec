// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the heap allocations a thread makes, for tests that prove a code path allocates nothing.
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

}  // namespace VandrelKX::testing
