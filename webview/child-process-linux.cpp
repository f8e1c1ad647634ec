// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/child-process-linux.h"

#include "webview/module-teardown.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <vector>

// Starts child programs with posix_spawn, with default signals and no descriptors from a given
// number up, and reaps children by polling until a deadline and killing what is left.
// finishBackgroundWork runs the two reapers one after the other.
extern char** environ;

namespace webbridge {

int startChildProcess(pid_t& child, const char* program, bool searchPath, posix_spawn_file_actions_t& actions,
                      int firstClosed, char* const arguments[]) noexcept {
    // Queued after the caller's own actions, so a descriptor they duplicate to a number below
    // firstClosed survives while its original above is closed.
    if (const int failed = posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed)) return failed;
    posix_spawnattr_t attributes;
    if (const int failed = posix_spawnattr_init(&attributes)) return failed;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // exec resets caught signals by itself, but ignored ones stay ignored, so the full set is put
    // back to default.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = searchPath ? posix_spawnp(&child, program, &actions, &attributes, arguments, environ)
                                   : posix_spawn(&child, program, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

void collectChildrenBy(const pid_t* children, std::size_t count, std::chrono::steady_clock::time_point deadline) noexcept {
    std::size_t left = count;
    std::vector<bool> done;
    try {
        done.assign(count, false);
    } catch (...) {
        return;
    }
    while (left > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (done[i]) continue;
            const pid_t result = waitpid(children[i], nullptr, WNOHANG);
            // A result of 0 means still running. An error such as ECHILD counts as done: there is
            // nothing left to collect, and the kill below must not reach that number.
            if (result == children[i] || (result < 0 && errno != EINTR)) {
                done[i] = true;
                --left;
            }
        }
        // Checked after a full pass, so even a deadline already past gives every child one chance
        // to be collected unharmed.
        if (left == 0 || std::chrono::steady_clock::now() >= deadline) break;
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (done[i]) continue;
        kill(children[i], SIGKILL);
        while (waitpid(children[i], nullptr, 0) < 0 && errno == EINTR) {}
    }
}

void finishBackgroundWork() noexcept {
    finishHelperChildren();
    finishOpenerChildren();
}

}  // namespace webbridge
