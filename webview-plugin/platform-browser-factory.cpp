// SPDX-License-Identifier: GPL-3.0-or-later
// In a file of its own, so that only what shows the platform's browser links it.
#include "webview-plugin/plugin-view.h"

namespace webbridge {

BrowserFactory platformBrowserFactory() {
    return [](void* parentWindow, bool debug, ReadyCallback ready, const BrowserHost& host) {
        return makeWebview(parentWindow, debug, std::move(ready), host);
    };
}

}  // namespace webbridge
