// SPDX-License-Identifier: GPL-3.0-or-later
// Catches the X errors of one display connection while a few requests run, and hands every other
// connection's errors to the handler that was installed before. Xlib's default handler ends the
// process, which must never happen to a host because a window id it gave names no window (any
// more) or a window of its plug-in went away. Traps nest; all of it runs on the host's UI thread.
#pragma once

#include <X11/Xlib.h>

namespace webbridge {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap() { finish(); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer the requests made so far; true when one of them failed. The
    // trap stays set.
    bool failed();
    // Waits for the answers and puts the earlier handler back; true when none of the requests
    // failed. Later calls answer the same.
    bool finish();

private:
    static int handle(Display* display, XErrorEvent* error);

    Display* display;
    XErrorTrap* outer = nullptr;
    XErrorHandler previous = nullptr;
    bool anyFailed = false;
    bool finished = false;
};

}  // namespace webbridge
