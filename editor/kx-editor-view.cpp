// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/kx-editor-view.h"

#include "core/entry-point-guard.h"
#include "ui-size/ui-size-registry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace VandrelKX {

using namespace Steinberg;

namespace {

constexpr double kScaleTolerance = 1e-9;
// How long after a size request of the view's the host's sizes count as its answer to it.
constexpr std::chrono::milliseconds kHostAnswerTime{1000};

}  // namespace

KxEditorView::KxEditorView(Vst::EditController* controller, const std::string* title,
                           std::vector<webbridge::Bindings*> bindings, const UiSizeSettings& settings,
                           double systemScale, int workAreaWidth, int workAreaHeight,
                           webbridge::BrowserFactory makeBrowser, std::unique_ptr<DisplayFacts> display)
    : WebviewPluginView(controller, title, std::move(bindings), nullptr, std::string(), std::move(makeBrowser)),
      controller_(controller), settings_(normalizeUiSizeSettings(settings)),
      autoScale_(normalizeAutoScale(systemScale)), workAreaWidth_(workAreaWidth), workAreaHeight_(workAreaHeight),
      display_(std::move(display)) {
    const ViewLayout layout = currentLayout();
    rect = ViewRect(0, 0, layout.pixelWidth, layout.pixelHeight);
    currentScale_ = layout.scale;
    currentWidth_ = layout.width;
    currentHeight_ = layout.height;
    setContentScale(currentScale_);
}

KxEditorView::~KxEditorView() {
    uiSizeRegistry().detachView(controller_, this);
}

ViewLayout KxEditorView::currentLayout() const {
    return layoutFor(settings_);
}

ViewLayout KxEditorView::layoutFor(const UiSizeSettings& settings) const {
    const bool autoMode = settings.mode != kUiSizeModeFixed;
    const double scale = autoMode ? normalizeAutoScale(autoScale_) : normalizeFixedScale(settings.scale);
    return computeViewLayout(settings.width, settings.height, scale, usableExtent(workAreaWidth_),
                             usableExtent(workAreaHeight_), autoMode);
}

UiSizeSettings KxEditorView::currentSettings() const {
    UiSizeSettings s = settings_;
    if (s.mode != kUiSizeModeFixed) s.scale = currentScale_;
    return s;
}

void KxEditorView::storeSettings() {
    uiSizeRegistry().updateSettings(controller_, currentSettings());
}

void KxEditorView::refreshWorkArea() {
    if (systemWindow != nullptr && display_) display_->windowWorkArea(systemWindow, workAreaWidth_, workAreaHeight_);
}

void KxEditorView::attachedToParent() {
    setContentScale(currentScale_);
    WebviewPluginView::attachedToParent();
    uiSizeRegistry().attachView(controller_, this);
    if (systemWindow != nullptr && !hostScaleSet_ && display_) {
        if (const unsigned dpi = display_->windowDpi(systemWindow); dpi != 0)
            autoScale_ = normalizeAutoScale(dpi / kReferenceDpi);
    }
    refreshWorkArea();
    requestResize(currentLayout());
}

void KxEditorView::removedFromParent() {
    uiSizeRegistry().detachView(controller_, this);
    const UiSizeSettings s = currentSettings();
    uiSizeRegistry().updateSettings(controller_, s);
    saveUiSizeFile(s);
    WebviewPluginView::removedFromParent();
}

bool KxEditorView::requestResize(const ViewLayout& layout) {
    if (resizeInProgress_) {
        resizeAgain_ = true;
        return true;
    }
    if (plugFrame != nullptr && (layout.pixelWidth != rect.getWidth() || layout.pixelHeight != rect.getHeight())) {
        resizeInProgress_ = true;
        sizeAppliedDuringResize_ = false;
        pendingScale_ = layout.scale;
        ViewRect r(0, 0, layout.pixelWidth, layout.pixelHeight);
        const tresult result = plugFrame->resizeView(this, &r);
        if (result == kResultOk && !sizeAppliedDuringResize_) onSize(&r);
        // A host may go on answering after resizeView has returned: Ardour's window reports its old
        // size and then the size it settles on, which may not be the one asked for (its window does
        // not shrink below its first size). Those sizes are the host's answer, not the user's.
        if (result == kResultOk) hostAnswersUntil_ = std::chrono::steady_clock::now() + kHostAnswerTime;
        resizeInProgress_ = false;
        if (resizeAgain_) {
            resizeAgain_ = false;
            const ViewLayout again = currentLayout();
            if (again.pixelWidth != rect.getWidth() || again.pixelHeight != rect.getHeight() ||
                std::fabs(again.scale - currentScale_) > kScaleTolerance)
                requestResize(again);
        }
        return result == kResultOk;
    }
    rect = ViewRect(0, 0, layout.pixelWidth, layout.pixelHeight);
    currentScale_ = layout.scale;
    setContentScale(currentScale_);
    currentWidth_ = layout.width;
    currentHeight_ = layout.height;
    storeSettings();
    return true;
}

tresult PLUGIN_API KxEditorView::onSize(ViewRect* newSize) {
    return VandrelKX::guardEntryPoint(kResultFalse, [&] { return applyHostSize(newSize); });
}

tresult KxEditorView::applyHostSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    const int32 w = newSize->getWidth();
    const int32 h = newSize->getHeight();
    const bool changed = w != rect.getWidth() || h != rect.getHeight();
    const bool hostAnswer = !resizeInProgress_ && std::chrono::steady_clock::now() < hostAnswersUntil_;
    const double s = resizeInProgress_ ? pendingScale_ : currentScale_;
    if (resizeInProgress_) sizeAppliedDuringResize_ = true;
    // The page shrinks before its window does and grows after it, so it never lays itself out
    // larger than the window it is in.
    if (s < currentScale_) {
        currentScale_ = s;
        setContentScale(s);
    }
    if (systemWindow != nullptr && display_) display_->resizeWebviewChild(systemWindow, w, h);
    if (s > currentScale_) {
        currentScale_ = s;
        setContentScale(s);
    }
    const tresult result = CPluginView::onSize(newSize);
    if (w > 0 && h > 0) {
        currentWidth_ = std::clamp(logicalFromPixels(w, currentScale_), kMinLogicalWidth, kMaxLogicalWidth);
        currentHeight_ = std::clamp(logicalFromPixels(h, currentScale_), kMinLogicalHeight, kMaxLogicalHeight);
        // Only a size the user gave the window in the host becomes the requested size: not the
        // host's own answer to a request of the view's, which leaves the request standing.
        if (!resizeInProgress_ && changed && !hostAnswer) {
            settings_.width = currentWidth_;
            settings_.height = currentHeight_;
        }
    }
    storeSettings();
    return result;
}

tresult PLUGIN_API KxEditorView::canResize() {
    return kResultTrue;
}

tresult PLUGIN_API KxEditorView::checkSizeConstraint(ViewRect* r) {
    if (r == nullptr) return kInvalidArgument;
    // A host asks this only for a size the user is giving the window.
    if (!resizeInProgress_) hostAnswersUntil_ = {};
    const PixelSizeBounds bounds = pixelSizeBounds(resizeInProgress_ ? pendingScale_ : currentScale_);
    r->right = r->left + std::clamp(r->getWidth(), bounds.minWidth, bounds.maxWidth);
    r->bottom = r->top + std::clamp(r->getHeight(), bounds.minHeight, bounds.maxHeight);
    return kResultTrue;
}

tresult PLUGIN_API KxEditorView::setContentScaleFactor(ScaleFactor factor) {
    return VandrelKX::guardEntryPoint(kResultFalse, [&] { return applyHostScale(factor); });
}

tresult KxEditorView::applyHostScale(ScaleFactor factor) {
    if (!(factor > 0.0f)) return kResultFalse;
    hostScaleSet_ = true;
    autoScale_ = normalizeAutoScale(factor);
    refreshWorkArea();
    // In fixed mode the host's scale only waits for a later switch to auto.
    if (settings_.mode != kUiSizeModeFixed) requestResize(currentLayout());
    return kResultOk;
}

bool KxEditorView::applyPageChange(const UiSizeSettings& changed) {
    refreshWorkArea();
    const UiSizeSettings saved = settings_;
    // The settings change first: the host's onSize inside resizeView and a request that comes in
    // meanwhile both work from them.
    settings_ = changed;
    if (requestResize(layoutFor(settings_))) {
        storeSettings();
        return true;
    }
    settings_ = saved;
    return false;
}

bool KxEditorView::setAutoMode() {
    UiSizeSettings changed = settings_;
    changed.mode = kUiSizeModeAuto;
    return applyPageChange(changed);
}

bool KxEditorView::setFixedScale(double scale) {
    UiSizeSettings changed = settings_;
    changed.mode = kUiSizeModeFixed;
    changed.scale = normalizeFixedScale(scale);
    return applyPageChange(changed);
}

bool KxEditorView::setLogicalSize(int width, int height) {
    UiSizeSettings changed = settings_;
    changed.width = std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth);
    changed.height = std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight);
    return applyPageChange(changed);
}

UiSizeReport KxEditorView::sizeReport() const {
    UiSizeReport report;
    report.settings = currentSettings();
    report.scale = currentScale_;
    report.autoScale = autoScale_;
    report.fitScale = fitScaleForWorkArea(usableExtent(workAreaWidth_), usableExtent(workAreaHeight_));
    report.width = currentWidth_;
    report.height = currentHeight_;
    report.maxWidth = maxLogicalWidth(currentScale_);
    report.maxHeight = maxLogicalHeight(currentScale_);
    return report;
}

IPlugView* createEditorView(Vst::EditController* controller, const std::string* title,
                            const std::vector<webbridge::Bindings*>& bindings, webbridge::BrowserFactory makeBrowser,
                            std::unique_ptr<DisplayFacts> display) {
    // Called from the host's createView, which no exception may leave.
    try {
        MonitorFacts monitor;
        if (display) monitor = display->pointerMonitor();
        const UiSizeSettings settings = uiSizeRegistry().getSettings(controller);
        return new KxEditorView(controller, title, bindings, settings, scaleFromDpi(monitor.dpi), monitor.workAreaWidth,
                                monitor.workAreaHeight, std::move(makeBrowser), std::move(display));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace VandrelKX
