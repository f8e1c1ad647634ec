// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/lock-counter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

using LockFunction = int (*)(pthread_mutex_t*);

thread_local bool countingOnThisThread = false;
// Never reset; each counter subtracts its own starting value, so nested counters can share it.
thread_local std::size_t locksOnThisThread = 0;

LockFunction realLock = nullptr;
LockFunction realTryLock = nullptr;

// Looked up before main, so that no lock is taken while a lock is being counted.
__attribute__((constructor)) void findRealFunctions() {
    // RTLD_NEXT searches past this object, since finding the wrapper below instead would make it
    // call itself without end.
    realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    realTryLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (countingOnThisThread) ++locksOnThisThread;
    return realLock(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    // Counted before the attempt, so a try that finds the mutex busy counts too.
    if (countingOnThisThread) ++locksOnThisThread;
    return realTryLock(mutex);
}

namespace VandrelKX::testing {

LockCounter::LockCounter() noexcept : startCount(locksOnThisThread), wasCounting(countingOnThisThread) {
    countingOnThisThread = true;
}

LockCounter::~LockCounter() {
    // Puts back the earlier state rather than false, so an outer counter goes on counting after an
    // inner one ends.
    countingOnThisThread = wasCounting;
}

std::size_t LockCounter::locks() const noexcept {
    return locksOnThisThread - startCount;
}

}  // namespace VandrelKX::testing
