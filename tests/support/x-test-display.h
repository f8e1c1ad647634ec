// SPDX-License-Identifier: GPL-3.0-or-later
// An X display for tests: the one DISPLAY names, or else an Xvfb of the test's own, started with
// -displayfd and ended with the object, with DISPLAY pointing at it meanwhile. When neither works,
// display stays null and error says why: tests that need a display fail then, they never pass
// without one.
#pragma once

#include "tests/support/scoped-environment.h"

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

extern char** environ;

namespace VandrelKX::testing {

class TestXDisplay {
public:
    TestXDisplay() {
        const char* named = std::getenv("DISPLAY");
        if (named == nullptr || named[0] == '\0') startServer();
        if (!error.empty()) return;
        display = XOpenDisplay(nullptr);
        if (display == nullptr) error = "cannot open the X display";
    }
    ~TestXDisplay() {
        if (display != nullptr) XCloseDisplay(display);
        environment.reset();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    TestXDisplay(const TestXDisplay&) = delete;
    TestXDisplay& operator=(const TestXDisplay&) = delete;

    Display* display = nullptr;
    std::string error;

private:
    void startServer() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            error = "no pipe for Xvfb";
            return;
        }
        const std::string fd = std::to_string(pipeFds[1]);
        char* arguments[] = {
            const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        const_cast<char*>("-screen"),
            const_cast<char*>("0"),         const_cast<char*>("640x480x24"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) {
            server = 0;
            close(pipeFds[0]);
            error = "DISPLAY is not set and Xvfb cannot be started";
            return;
        }
        // Xvfb writes the display number and a line end once it accepts connections.
        std::string number;
        pollfd readable{pipeFds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&readable, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
        if (number.find('\n') == std::string::npos) {
            error = "Xvfb named no display within 10 seconds";
            return;
        }
        number.erase(number.find('\n'));
        environment.emplace("DISPLAY", (":" + number).c_str());
    }

    pid_t server = 0;
    std::optional<ScopedEnvironment> environment;
};

}  // namespace VandrelKX::testing
