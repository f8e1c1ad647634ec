// SPDX-License-Identifier: GPL-3.0-or-later
// Creates the platform's browser inside a host window: WebView2 on Windows, the WebKitGTK helper
// process on Linux. Called on the host's UI thread; the browser becomes ready asynchronously and
// then calls the ready callback once, on the same thread.
#pragma once

#include "webview/webview.h"

#include <functional>
#include <memory>

namespace Steinberg::Linux {
class IRunLoop;
}

namespace webbridge {

using ReadyCallback = std::function<void(Webview*)>;

// What a browser needs of the host besides its parent window.
struct BrowserHost {
    // Linux: the host's run loop, which carries the browser's socket and timers; without one no
    // browser can run there. Not used on Windows.
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
};

// parentWindow is the host's window: an HWND on Windows, an X11 window id on Linux. Answers the
// browser, owned by the caller, or null when it cannot run (its window is then gone too).
std::unique_ptr<Webview> makeWebview(void* parentWindow, bool debug, ReadyCallback ready, const BrowserHost& host = {});

}  // namespace webbridge
