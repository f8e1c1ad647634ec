// SPDX-License-Identifier: GPL-3.0-or-later
// What the update checker needs from the platform: the clock, a detached thread, and a hold on this
// module that keeps its code loaded while the worker runs even when the host releases the module.
// Implemented in update-worker-posix.cpp and update-worker-win32.cpp.
#pragma once

#include <cstdint>

namespace VandrelKX {

// Whole seconds since 1970-01-01 UTC.
std::int64_t currentUnixTime();

// Adds a reference to the loaded module that contains address; null when it cannot be had (the
// worker then runs without one). The reference belongs to the caller.
void* holdModuleContaining(const void* address);

// Drops a reference taken by holdModuleContaining from code that goes on running afterwards, so
// only where another reference is known to keep the module loaded.
void releaseModule(void* module);

// Runs entry(argument) on a new thread that nobody waits for. False when no thread could be made
// (entry then never runs).
bool startDetachedThread(void (*entry)(void*), void* argument);

// The worker's last act: arranges for module (may be null) to be released once no code of this
// module is left on the calling thread's stack, and for the thread to end. On Windows this does not
// return; elsewhere the caller must return straight back to the thread's start.
void releaseModuleAndEndThread(void* module);

}  // namespace VandrelKX
