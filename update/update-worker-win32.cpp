// SPDX-License-Identifier: GPL-3.0-or-later
// Windows threads and module references. The worker's hold is a reference from
// GetModuleHandleExW; FreeLibraryAndExitThread drops it and ends the thread in one step, so the
// module may be unloaded only once none of its code runs on the thread.
#include "update/update-worker-platform.h"

#include <windows.h>

#include <ctime>
#include <new>

namespace VandrelKX {

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

DWORD WINAPI threadMain(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.argument);
    return 0;
}

}  // namespace

std::int64_t currentUnixTime() {
    return static_cast<std::int64_t>(_time64(nullptr));
}

void* holdModuleContaining(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module);
    return module;
}

void releaseModule(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

bool startDetachedThread(void (*entry)(void*), void* argument) {
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (!start) return false;
    HANDLE thread = CreateThread(nullptr, 0, threadMain, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // Nobody waits for the worker.
    CloseHandle(thread);
    return true;
}

void releaseModuleAndEndThread(void* module) {
    if (module) FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace VandrelKX
