// SPDX-License-Identifier: GPL-3.0-or-later
// A product editor view made the way the controller makes it, with a test browser, display facts
// the test sets and the harness's host frame, for a controller registered with the size registry
// inside a profile folder of its own.
#pragma once

#include "editor/kx-editor-view.h"
#include "host/host-harness.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/test-browser.h"
#include "ui-size/ui-size-registry.h"

#include "public.sdk/source/vst/vsteditcontroller.h"

#include <memory>
#include <string>
#include <vector>

namespace vkxtest {

// What the display answers; shared with the test, which may change it while the view lives.
struct DisplayState {
    VandrelKX::MonitorFacts pointer{96, 0, 0};  // no work area known unless a test gives one
    unsigned windowDpi = 0;
    int workAreaWidth = 0, workAreaHeight = 0;
    bool workAreaKnown = false;
    bool hasWebviewChild = true;
    struct Resize {
        int width, height;
        std::size_t scalesBefore;  // how many content scales the browser had been given by then
    };
    std::vector<Resize> childResizes;
    std::function<std::size_t()> scaleCount;
};

class FakeDisplayFacts : public VandrelKX::DisplayFacts {
public:
    explicit FakeDisplayFacts(std::shared_ptr<DisplayState> state) : state(std::move(state)) {}
    VandrelKX::MonitorFacts pointerMonitor() override { return state->pointer; }
    unsigned windowDpi(void*) override { return state->windowDpi; }
    bool windowWorkArea(void*, int& width, int& height) override {
        if (!state->workAreaKnown) return false;
        width = state->workAreaWidth;
        height = state->workAreaHeight;
        return true;
    }
    bool resizeWebviewChild(void*, int width, int height) override {
        if (!state->hasWebviewChild) return false;
        state->childResizes.push_back({width, height, state->scaleCount ? state->scaleCount() : 0});
        return true;
    }

private:
    std::shared_ptr<DisplayState> state;
};

inline int parentWindowStandIn = 0;

#if SMTG_OS_WINDOWS
inline const Steinberg::FIDString kOwnPlatformType = Steinberg::kPlatformTypeHWND;
#else
inline const Steinberg::FIDString kOwnPlatformType = Steinberg::kPlatformTypeX11EmbedWindowID;
#endif

struct EditorViewRig {
    VandrelKX::testing::TemporaryProfile profile;
    Steinberg::IPtr<Steinberg::Vst::EditControllerEx1> controller =
        Steinberg::owned(new Steinberg::Vst::EditControllerEx1);
    std::string title = "VandrelKX";
    std::shared_ptr<DisplayState> display = std::make_shared<DisplayState>();
    TestBrowserFactory browsers;
    VandrelKX::harness::HostPlugFrame frame;
    Steinberg::IPtr<VandrelKX::KxEditorView> view;

    EditorViewRig() { VandrelKX::uiSizeRegistry().registerController(controller); }
    ~EditorViewRig() {
        if (view) view->setFrame(nullptr);
        view = nullptr;
        VandrelKX::uiSizeRegistry().unregisterController(controller);
    }

    // Makes the view as the controller does; with `withFrame` the host frame is set.
    VandrelKX::KxEditorView& make(bool withFrame = true) {
        Steinberg::IPlugView* made = VandrelKX::createEditorView(controller, &title, {}, browsers.factory(),
                                                                 std::make_unique<FakeDisplayFacts>(display));
        view = Steinberg::owned(static_cast<VandrelKX::KxEditorView*>(made));
        if (withFrame) view->setFrame(&frame);
        display->scaleCount = [this] { return browsers.made.empty() ? 0 : browsers.made.back().log->scales.size(); };
        return *view;
    }
    Steinberg::tresult attach() { return view->attached(&parentWindowStandIn, kOwnPlatformType); }
    Steinberg::ViewRect size() {
        Steinberg::ViewRect r;
        view->getSize(&r);
        return r;
    }
    VandrelKX::UiSizeSettings stored() { return VandrelKX::uiSizeRegistry().getSettings(controller); }
    void storeSettings(const VandrelKX::UiSizeSettings& s) {
        VandrelKX::uiSizeRegistry().updateSettings(controller, s);
    }
};

}  // namespace vkxtest
