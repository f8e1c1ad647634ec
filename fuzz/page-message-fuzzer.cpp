// SPDX-License-Identifier: GPL-3.0-or-later
// Page messages into the bridge with every page function registered (the parameter and preset
// functions), bound to a real controller. Nothing may end the process; the values stay normalized.
#include "fuzz/fuzz-controller.h"

#include "editor/preset-bindings.h"
#include "webview/webview-controller-bindings.h"

#include <string>

using namespace VandrelKX;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::profileFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InitializedController rig;
    fuzzing::SilentWebview webview;
    webbridge::WebviewControllerBindings parameterFunctions(rig.controller);
    PresetBindings presetFunctions(rig.controller);
    parameterFunctions.Bind(&webview);
    presetFunctions.Bind(&webview);
    // One message per line, so one input can call several functions in turn.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        webview.OnMessage(text.substr(start, end - start));
        start = end + 1;
    }
    rig.requireNormalizedValues();
    return 0;
}
