// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/x-error-trap.h"

#include <mutex>

namespace webbridge {

namespace {

// Keeps live traps in a linked stack behind one process-wide X error handler. Construction pushes
// a trap, finish() pops it, and handle() searches from the innermost outwards. Traps must finish
// in reverse order of creation.
std::mutex& trapMutex() {
    static std::mutex m;
    return m;
}

XErrorTrap* active = nullptr;

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display(display) {
    std::lock_guard lock(trapMutex());
    outer = active;
    active = this;
    previous = XSetErrorHandler(&handle);
}

bool XErrorTrap::failed() {
    if (!finished) XSync(display, False);
    return anyFailed;
}

bool XErrorTrap::finish() {
    if (!finished) {
        // Errors arrive asynchronously, so this must run while the trap is still on the stack.
        XSync(display, False);
        std::lock_guard lock(trapMutex());
        XSetErrorHandler(previous);
        active = outer;
        finished = true;
    }
    return !anyFailed;
}

int XErrorTrap::handle(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = active; trap != nullptr; trap = trap->outer) {
        // Only the innermost trap on this display is marked; outer ones never learn of the error.
        if (trap->display == display) {
            trap->anyFailed = true;
            return 0;
        }
    }
    // Nested traps installed this same handler; the outermost one knows the one before them.
    XErrorTrap* outermost = active;
    while (outermost != nullptr && outermost->outer != nullptr) outermost = outermost->outer;
    // A nested trap's previous is normally handle itself, and calling that would recurse
    // endlessly.
    return outermost != nullptr && outermost->previous != nullptr ? outermost->previous(display, error) : 0;
}

}  // namespace webbridge
