// SPDX-License-Identifier: GPL-3.0-or-later
// Programs the module starts as children of the host (the browser helper, the link opener) get a
// clean slate: the host's devices, sockets and files that it left open across exec stay with the
// host, and the child's signals are the defaults, none blocked, whatever the host set for itself.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace webbridge {

// Starts `program` (looked up on PATH when `searchPath`) with `arguments` and the process's
// environment, after the caller's `actions`; every descriptor from `firstClosed` up is closed in the
// child. Answers 0 with the child in `child`, or the error number.
int startChildProcess(pid_t& child, const char* program, bool searchPath, posix_spawn_file_actions_t& actions,
                      int firstClosed, char* const arguments[]) noexcept;

}  // namespace webbridge
