// SPDX-License-Identifier: GPL-3.0-or-later
// An Xvfb display of the test's own, named by DISPLAY while the object lives, so that a test may set
// what the display says of itself (resources, work area, monitors) without touching the displays of
// tests that run beside it. Linux only.
#pragma once

#include "tests/support/scoped-environment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace VandrelKX::testing {

class PrivateXDisplay {
public:
    // screen: the screen's size and depth, as Xvfb takes it ("1920x1080x24").
    explicit PrivateXDisplay(const char* screen = "1920x1080x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fdText = std::to_string(fds[1]);
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", fdText,     "-screen", "0",
                                              screen, "-nolisten",  "tcp",  "-noreset"};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) server = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections; a server that does not start
        // fails the test within seconds.
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        while (server > 0 && poll(&waiting, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return;
        name = ":" + number;
        environment = std::make_unique<ScopedEnvironment>("DISPLAY", name.c_str());
        display = XOpenDisplay(name.c_str());
    }
    ~PrivateXDisplay() {
        if (display != nullptr) XCloseDisplay(display);
        environment.reset();
        if (server > 0) {
            kill(server, SIGTERM);
            int status = 0;
            waitpid(server, &status, 0);
        }
    }
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    // The test's own connection; null when the server did not start.
    Display* display = nullptr;
    std::string name;

    Window root() const { return DefaultRootWindow(display); }

    // The resources on the root window, as xrdb would leave them (an empty text removes them).
    void setResources(const std::string& text) {
        const Atom atom = XInternAtom(display, "RESOURCE_MANAGER", False);
        if (text.empty())
            XDeleteProperty(display, root(), atom);
        else
            XChangeProperty(display, root(), atom, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(display, False);
    }

    // The window manager's work area of each desktop (x, y, width, height per desktop).
    void setWorkArea(const std::vector<long>& areas) {
        const Atom atom = XInternAtom(display, "_NET_WORKAREA", False);
        XChangeProperty(display, root(), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(areas.data()), static_cast<int>(areas.size()));
        XSync(display, False);
    }

    void movePointer(int x, int y) {
        XWarpPointer(display, None, root(), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

private:
    pid_t server = -1;
    std::unique_ptr<ScopedEnvironment> environment;
};

}  // namespace VandrelKX::testing
