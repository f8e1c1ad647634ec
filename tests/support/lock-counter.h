// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the mutex locks a thread takes, for tests that prove a code path takes no lock. The test
// executable defines pthread_mutex_lock and pthread_mutex_trylock and exports them, so the loaded
// module's calls reach the counter before the C library's own functions. Linux only.
#pragma once

#include <cstddef>

namespace VandrelKX::testing {

// Counts the locks taken on the constructing thread while it lives.
class LockCounter {
public:
    LockCounter() noexcept;
    ~LockCounter();
    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;

    std::size_t locks() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};

}  // namespace VandrelKX::testing
