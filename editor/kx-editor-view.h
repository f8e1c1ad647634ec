// SPDX-License-Identifier: GPL-3.0-or-later
// The product's editor view: the web page of WebviewPluginView in a resizable window whose size in
// device pixels is its logical size times a scale. Auto mode follows the host's content scale (else
// the window's DPI, else the display's at creation) and lowers it to fit the monitor's work area;
// fixed mode keeps the user's scale and only shrinks the logical size. Every size change of its own
// is negotiated with the host (IPlugFrame::resizeView), and the size in effect is kept in the size
// registry and, on removal, in ui-size.txt. Host UI thread only.
#pragma once

#include "editor/display-facts.h"
#include "ui-size/ui-size-view.h"
#include "webview-plugin/plugin-view.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace VandrelKX {

class KxEditorView : public webbridge::WebviewPluginView,
                     public Steinberg::IPlugViewContentScaleSupport,
                     public UiSizeView {
public:
    KxEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                 std::vector<webbridge::Bindings*> bindings, const UiSizeSettings& settings, double systemScale,
                 int workAreaWidth, int workAreaHeight, webbridge::BrowserFactory makeBrowser,
                 std::unique_ptr<DisplayFacts> display);
    ~KxEditorView() override;

    // CPluginView
    void attachedToParent() override;
    void removedFromParent() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    // Clamps the host's rectangle in place to the pixel bounds at the scale in effect (or asked for).
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    ViewLayout currentLayout() const;
    // The settings, with the scale in effect in auto mode.
    UiSizeSettings currentSettings() const;
    void storeSettings();
    void refreshWorkArea() override;
    // The one road by which the view changes its own size; false when the host refused.
    bool requestResize(const ViewLayout& layout);
    // UiSizeView
    bool setAutoMode() override;
    bool setFixedScale(double scale) override;
    bool setLogicalSize(int width, int height) override;
    UiSizeReport sizeReport() const override;

    OBJ_METHODS(KxEditorView, WebviewPluginView)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(WebviewPluginView)
    REFCOUNT_METHODS(WebviewPluginView)

private:
    // The bodies of onSize and setContentScaleFactor, which keep exceptions from reaching the host.
    Steinberg::tresult applyHostSize(Steinberg::ViewRect* newSize);
    Steinberg::tresult applyHostScale(ScaleFactor factor);
    ViewLayout layoutFor(const UiSizeSettings& settings) const;
    // Asks for the layout of the changed settings; puts the old ones back when the host refuses.
    bool applyPageChange(const UiSizeSettings& changed);

    Steinberg::Vst::EditController* editController;
    UiSizeSettings sizeSettings;
    double autoScale;
    bool hostScaleSet = false;
    int32_t workAreaWidth;
    int32_t workAreaHeight;
    double currentScale = 1.0;
    int32_t currentWidth = kDefaultLogicalWidth;
    int32_t currentHeight = kDefaultLogicalHeight;
    bool resizeInProgress = false;
    bool sizeAppliedDuringResize = false;
    bool resizeAgain = false;
    // Until then the host's sizes are its answer to the view's last size request, not sizes the user
    // chose (a user's resize is checked with checkSizeConstraint first, which ends the wait).
    std::chrono::steady_clock::time_point hostAnswersUntil{};
    double pendingScale = 1.0;
    std::unique_ptr<DisplayFacts> displayFacts;
};

// The editor view for a controller, with the platform's browser and display; the host owns it by
// reference count. The title is the controller's product name, kept by pointer.
Steinberg::IPlugView* createEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                                       const std::vector<webbridge::Bindings*>& bindings);
// The same with a browser and display of the caller's.
Steinberg::IPlugView* createEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                                       const std::vector<webbridge::Bindings*>& bindings,
                                       webbridge::BrowserFactory makeBrowser, std::unique_ptr<DisplayFacts> display);

}  // namespace VandrelKX
