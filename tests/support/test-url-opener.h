// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in xdg-open put first on PATH for one test, with the test run loop set as the host's, so
// that the opener's child is reaped as in a host. The stand-in writes the numbers of the file
// descriptors it holds, one a line, to fds.log, and then its argument count and its arguments, one a
// line, to argv.log beside itself (each renamed into place, so a reader never sees half of one).
#pragma once

#include "sdk-supplement/host-run-loop.h"
#include "tests/support/scoped-environment.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/test-run-loop.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#if SMTG_OS_LINUX
namespace VandrelKX::testing {

class TestUrlOpener {
public:
    TestUrlOpener() {
        const auto opener = folder.path() / "xdg-open";
        writeBytes(opener, "#!/bin/sh\n"
                           "here=\"$(dirname \"$0\")\"\n"
                           "ls /proc/$$/fd > \"$here/fds.log.tmp\" && mv \"$here/fds.log.tmp\" \"$here/fds.log\"\n"
                           "log=\"$here/argv.log\"\n"
                           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                           " > \"$log.tmp\" && mv \"$log.tmp\" \"$log\"\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* oldPath = std::getenv("PATH");
        path.emplace("PATH", (folder.string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin")).c_str());
        setHostRunLoop(&runLoop);
    }
    ~TestUrlOpener() { setHostRunLoop(nullptr); }
    TestUrlOpener(const TestUrlOpener&) = delete;
    TestUrlOpener& operator=(const TestUrlOpener&) = delete;

    std::filesystem::path log() const { return folder.path() / "argv.log"; }
    std::filesystem::path descriptorLog() const { return folder.path() / "fds.log"; }

    // Runs the host's run loop until the opener has written its log and its child has been reaped
    // (the reaper's timer is gone), for at most five seconds. Answers the log, or nothing when the
    // opener never ran.
    std::optional<std::string> waitForLog() {
        runLoop.runFor(std::chrono::seconds(5),
                       [&] { return std::filesystem::exists(log()) && runLoop.registeredTimers() == 0; });
        if (!std::filesystem::exists(log())) return std::nullopt;
        return readBytes(log());
    }

    TemporaryFolder folder;
    TestRunLoop runLoop;

private:
    std::optional<ScopedEnvironment> path;
};

}  // namespace VandrelKX::testing
#endif
