// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk-supplement/host-run-loop.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/base/smartpointer.h"

#include <mutex>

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
}

}  // namespace VandrelKX
#endif
