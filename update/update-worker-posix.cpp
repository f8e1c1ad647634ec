// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX threads and the dynamic loader. The module hold is a second dlopen of the module's own file
// with RTLD_NOLOAD, which only raises its reference count. It cannot be dropped by a dlclose in the
// worker's own code, because the call would return into code that may just have been unmapped.
// Instead the handle is parked in a thread-specific slot whose destructor is dlclose itself: the C
// library calls it after the thread's start routine has returned, when none of this module's code
// is on the thread's stack any more.
#include "update/update-worker-platform.h"

#include <dlfcn.h>
#include <pthread.h>

#include <ctime>
#include <new>

namespace VandrelKX {

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* threadMain(void* raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.argument);
    return nullptr;
}

// One slot per load of the module, made on the first hold and never deleted: a worker may still
// be about to fill it when the module's static clean-up runs at process exit.
struct ReleaseSlot {
    pthread_key_t key{};
    bool valid = false;
};

ReleaseSlot& releaseSlot() {
    // Trivially destructible, so nothing runs for it at exit or unload.
    static ReleaseSlot slot = [] {
        ReleaseSlot made;
        // dlclose is called through the destructor's type: one pointer argument, its int result
        // unused, which the platform's calling convention allows.
        auto destructor = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose));
        made.valid = pthread_key_create(&made.key, destructor) == 0;
        return made;
    }();
    return slot;
}

}  // namespace

std::int64_t currentUnixTime() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

void* holdModuleContaining(const void* address) {
    if (!releaseSlot().valid) return nullptr;
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void releaseModule(void* module) {
    if (module) dlclose(module);
}

bool startDetachedThread(void (*entry)(void*), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (!start) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete start;
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, threadMain, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) delete start;
    return started;
}

void releaseModuleAndEndThread(void* module) {
    if (!module) return;
    ReleaseSlot& slot = releaseSlot();
    // Should the slot refuse the handle, keeping the module loaded is the safe side.
    if (slot.valid) pthread_setspecific(slot.key, module);
}

}  // namespace VandrelKX
