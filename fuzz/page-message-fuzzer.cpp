// SPDX-License-Identifier: GPL-3.0-or-later
// Page messages into the bridge with every page function registered (the parameter, preset, size
// and editor functions), bound to a real controller. Nothing may end the process; the values stay
// normalized. The update functions get a checker whose services reach no network and start no
// thread, and web links reach a stand-in opener that does nothing.
#include "fuzz/fuzz-controller.h"

#include "editor/kx-bindings.h"
#include "editor/preset-bindings.h"
#include "update/update-checker.h"
#include "webview-plugin/webview-controller-bindings.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>

using namespace VandrelKX;

namespace {

std::int64_t fixedNow() {
    return 1766275200;
}
HttpResult noNetwork(const std::string&) {
    return HttpResult{};
}
std::string settingsPath() {
    return (fuzzing::documentsFolder() / "update-settings.txt").string();
}
std::string cachePath() {
    return (fuzzing::documentsFolder() / "update-cache.txt").string();
}
bool noThread(void (*)(void*), void*) {
    return false;
}
constexpr UpdateCheckerServices kOfflineServices{&fixedNow, &noNetwork, &settingsPath, &cachePath, &noThread};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Links are handed to an xdg-open of our own, first on the path, that opens nothing.
    const std::filesystem::path bin = fuzzing::profileFolder() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InitializedController rig;
    fuzzing::SilentWebview webview;
    webbridge::WebviewControllerBindings parameterFunctions(rig.controller);
    PresetBindings presetFunctions(rig.controller);
    UpdateChecker checker;
    KxBindings editorFunctions(rig.controller, checker, kOfflineServices);
    parameterFunctions.Bind(&webview);
    editorFunctions.Bind(&webview);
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
