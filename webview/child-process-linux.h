// SPDX-License-Identifier: GPL-3.0-or-later
// Programs the module starts as children of the host (the browser helper, the link opener) get a
// clean slate: the host's devices, sockets and files that it left open across exec stay with the
// host, and the child's signals are the defaults, none blocked, whatever the host set for itself.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace webbridge {

// Starts `program` (looked up on PATH when `searchPath`) with `arguments` and the process's
// environment, after the caller's `actions`; every descriptor from `firstClosed` up is closed in the
// child. Answers 0 with the child in `child`, or the error number.
int startChildProcess(pid_t& child, const char* program, bool searchPath, posix_spawn_file_actions_t& actions,
                      int firstClosed, char* const arguments[]) noexcept;

// Collects the children without leaving the caller before each is gone: each that has not ended
// by the deadline is killed, and every one is collected. For the module's last moments (its exit,
// its last controller's end), when nothing may be left for a run-loop timer to finish later.
void collectChildrenBy(const pid_t* children, std::size_t count, std::chrono::steady_clock::time_point deadline) noexcept;

// What the reapers of this module's children (the browser helpers, the link openers) end: their
// timers leave the host's run loop and their children are collected, within about a second.
void finishHelperChildren() noexcept;
void finishOpenerChildren() noexcept;

}  // namespace webbridge
