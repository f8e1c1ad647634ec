// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor view needs to know of the display and of its windows, answered by the platform:
// Win32 on Windows (display-facts-win32.cpp), X11 with XRandR on Linux (display-facts-x11.cpp).
// Host UI thread. A window is the host's parent window as the view was given it.
#pragma once

#include <memory>

namespace VandrelKX {

struct MonitorFacts {
    unsigned dpi = 0;       // 0 when unknown
    int workAreaWidth = 0;  // device pixels; 0 x 0 when unknown
    int workAreaHeight = 0;
};

class DisplayFacts {
public:
    virtual ~DisplayFacts() = default;
    // The monitor under the mouse pointer, or the primary one when the pointer's position is unknown.
    virtual MonitorFacts pointerMonitor() = 0;
    // The DPI the window is shown at; 0 when unknown.
    virtual unsigned windowDpi(void* window) = 0;
    // The work area of the monitor nearest the window; false (outputs unchanged) when unknown.
    virtual bool windowWorkArea(void* window, int& width, int& height) = 0;
    // Resizes the window's first child of the class "webview"; false when there is none.
    virtual bool resizeWebviewChild(void* window, int width, int height) = 0;
};

std::unique_ptr<DisplayFacts> makePlatformDisplayFacts();

}  // namespace VandrelKX
