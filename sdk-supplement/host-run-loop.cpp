// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk-supplement/host-run-loop.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/base/smartpointer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace VandrelKX {
namespace {

std::mutex& runLoopMutex() {
    static std::mutex mutex;
    return mutex;
}

Steinberg::IPtr<Steinberg::Linux::IRunLoop>& keptRunLoop() {
    static Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
    return runLoop;
}

// Held while an arrival is handed out, so that a waiter cannot go away in the middle of its own.
std::mutex& waitersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<RunLoopWaiter*>& waiters() {
    static std::vector<RunLoopWaiter*> list;
    return list;
}

}  // namespace

Steinberg::Linux::IRunLoop* hostRunLoop() {
    std::lock_guard lock(runLoopMutex());
    return keptRunLoop().get();
}

void setHostRunLoop(Steinberg::Linux::IRunLoop* runLoop) {
    // The old loop is released outside the lock: its release may call back into the module.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> previous;
    {
        std::lock_guard lock(runLoopMutex());
        previous = keptRunLoop();
        keptRunLoop() = runLoop;
    }
    if (runLoop == nullptr) return;
    std::lock_guard lock(waitersMutex());
    const std::vector<RunLoopWaiter*> arrived = std::move(waiters());
    waiters().clear();
    for (RunLoopWaiter* waiter : arrived) waiter->runLoopArrived(runLoop);
}

void waitForHostRunLoop(RunLoopWaiter* waiter) {
    if (waiter == nullptr) return;
    std::lock_guard lock(waitersMutex());
    auto& list = waiters();
    if (std::find(list.begin(), list.end(), waiter) == list.end()) list.push_back(waiter);
}

void stopWaitingForHostRunLoop(RunLoopWaiter* waiter) {
    std::lock_guard lock(waitersMutex());
    auto& list = waiters();
    list.erase(std::remove(list.begin(), list.end(), waiter), list.end());
}

}  // namespace VandrelKX
#endif
