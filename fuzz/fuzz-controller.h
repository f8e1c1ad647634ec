// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets of the controller share: a host context, a controller initialized the way a
// host does it, the check that every parameter value stayed a normalized number, and a browser host
// without a browser.
#pragma once

#include "fuzz/fuzz-support.h"
#include "plugin/controller.h"
#include "webview/webview.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace VandrelKX::fuzzing {

inline Steinberg::Vst::HostApplication& hostApplication() {
    static Steinberg::Vst::HostApplication host;
    return host;
}

// A controller as a host has it after initialize; released with the owner.
struct InitializedController {
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    InitializedController() { controller->initialize(&hostApplication()); }
    ~InitializedController() { controller->terminate(); }

    // Every parameter holds a number in 0..1.
    void requireNormalizedValues() const {
        const Steinberg::int32 count = controller->getParameterCount();
        for (Steinberg::int32 i = 0; i < count; ++i) {
            Steinberg::Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != Steinberg::kResultOk) fail("a parameter without info");
            const double value = controller->getParamNormalized(info.id);
            if (!(value >= 0.0 && value <= 1.0)) fail("a parameter value outside 0..1");
        }
    }
};

// A browser host without a browser: scripts are dropped, work runs at once.
class SilentWebview : public webbridge::Webview {
public:
    void SetTitle(const std::string&) override {}
    void SetViewSize(int, int, int) override {}
    std::string ContentRootPath() override { return {}; }
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, std::function<void(const webbridge::json&)>) override { ++evaluated; }
    void Init(const std::string&) override {}
    void* GetWindow() override { return nullptr; }
    void Terminate() override {}
    void Dispatch(std::function<void()> work) override { work(); }
    int evaluated = 0;
};

}  // namespace VandrelKX::fuzzing
