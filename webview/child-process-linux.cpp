// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/child-process-linux.h"

#include <signal.h>

extern char** environ;

namespace webbridge {

int startChildProcess(pid_t& child, const char* program, bool searchPath, posix_spawn_file_actions_t& actions,
                      int firstClosed, char* const arguments[]) noexcept {
    if (const int failed = posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed)) return failed;
    posix_spawnattr_t attributes;
    if (const int failed = posix_spawnattr_init(&attributes)) return failed;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = searchPath ? posix_spawnp(&child, program, &actions, &attributes, arguments, environ)
                                   : posix_spawn(&child, program, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace webbridge
