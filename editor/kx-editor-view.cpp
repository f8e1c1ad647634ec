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
      editController(controller), sizeSettings(normalizeUiSizeSettings(settings)),
      autoScale(normalizeAutoScale(systemScale)), workAreaWidth(workAreaWidth), workAreaHeight(workAreaHeight),
      displayFacts(std::move(display)) {
    const ViewLayout layout = currentLayout();
    rect = ViewRect(0, 0, layout.pixelWidth, layout.pixelHeight);
    currentScale = layout.scale;
    currentWidth = layout.width;
    currentHeight = layout.height;
    setContentScale(currentScale);
}

KxEditorView::~KxEditorView() {
    uiSizeRegistry().detachView(editController, this);
}

ViewLayout KxEditorView::currentLayout() const {
    return layoutFor(sizeSettings);
}

ViewLayout KxEditorView::layoutFor(const UiSizeSettings& settings) const {
    const bool autoMode = settings.mode != kUiSizeModeFixed;
    const double scale = autoMode ? normalizeAutoScale(autoScale) : normalizeFixedScale(settings.scale);
    return computeViewLayout(settings.width, settings.height, scale, usableExtent(workAreaWidth),
                             usableExtent(workAreaHeight), autoMode);
}

UiSizeSettings KxEditorView::currentSettings() const {
    UiSizeSettings s = sizeSettings;
    if (s.mode != kUiSizeModeFixed) s.scale = currentScale;
    return s;
}

void KxEditorView::storeSettings() {
    uiSizeRegistry().updateSettings(editController, currentSettings());
}

void KxEditorView::refreshWorkArea() {
    if (systemWindow != nullptr && displayFacts) displayFacts->windowWorkArea(systemWindow, workAreaWidth, workAreaHeight);
}

void KxEditorView::attachedToParent() {
    setContentScale(currentScale);
    WebviewPluginView::attachedToParent();
    uiSizeRegistry().attachView(editController, this);
    if (systemWindow != nullptr && !hostScaleSet && displayFacts) {
        if (const unsigned dpi = displayFacts->windowDpi(systemWindow); dpi != 0)
            autoScale = normalizeAutoScale(dpi / kReferenceDpi);
    }
    refreshWorkArea();
    requestResize(currentLayout());
}

void KxEditorView::removedFromParent() {
    uiSizeRegistry().detachView(editController, this);
    const UiSizeSettings s = currentSettings();
    uiSizeRegistry().updateSettings(editController, s);
    saveUiSizeFile(s);
    WebviewPluginView::removedFromParent();
}

bool KxEditorView::requestResize(const ViewLayout& layout) {
    if (resizeInProgress) {
        resizeAgain = true;
        return true;
    }
    if (plugFrame != nullptr && (layout.pixelWidth != rect.getWidth() || layout.pixelHeight != rect.getHeight())) {
        resizeInProgress = true;
        sizeAppliedDuringResize = false;
        pendingScale = layout.scale;
        ViewRect r(0, 0, layout.pixelWidth, layout.pixelHeight);
        const tresult result = plugFrame->resizeView(this, &r);
        if (result == kResultOk && !sizeAppliedDuringResize) onSize(&r);
        // A host may go on answering after resizeView has returned: Ardour's window reports its old
        // size and then the size it settles on, which may not be the one asked for (its window does
        // not shrink below its first size). Those sizes are the host's answer, not the user's.
        if (result == kResultOk) hostAnswersUntil = std::chrono::steady_clock::now() + kHostAnswerTime;
        resizeInProgress = false;
        if (resizeAgain) {
            resizeAgain = false;
            const ViewLayout again = currentLayout();
            if (again.pixelWidth != rect.getWidth() || again.pixelHeight != rect.getHeight() ||
                std::fabs(again.scale - currentScale) > kScaleTolerance)
                requestResize(again);
        }
        return result == kResultOk;
    }
    rect = ViewRect(0, 0, layout.pixelWidth, layout.pixelHeight);
    currentScale = layout.scale;
    setContentScale(currentScale);
    currentWidth = layout.width;
    currentHeight = layout.height;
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
    const bool hostAnswer = !resizeInProgress && std::chrono::steady_clock::now() < hostAnswersUntil;
    const double s = resizeInProgress ? pendingScale : currentScale;
    if (resizeInProgress) sizeAppliedDuringResize = true;
    // The page shrinks before its window does and grows after it, so it never lays itself out
    // larger than the window it is in.
    if (s < currentScale) {
        currentScale = s;
        setContentScale(s);
    }
    if (systemWindow != nullptr && displayFacts) displayFacts->resizeWebviewChild(systemWindow, w, h);
    if (s > currentScale) {
        currentScale = s;
        setContentScale(s);
    }
    const tresult result = CPluginView::onSize(newSize);
    if (w > 0 && h > 0) {
        currentWidth = std::clamp(logicalFromPixels(w, currentScale), kMinLogicalWidth, kMaxLogicalWidth);
        currentHeight = std::clamp(logicalFromPixels(h, currentScale), kMinLogicalHeight, kMaxLogicalHeight);
        // Only a size the user gave the window in the host becomes the requested size: not the
        // host's own answer to a request of the view's, which leaves the request standing.
        if (!resizeInProgress && changed && !hostAnswer) {
            sizeSettings.width = currentWidth;
            sizeSettings.height = currentHeight;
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
    if (!resizeInProgress) hostAnswersUntil = {};
    const PixelSizeBounds bounds = pixelSizeBounds(resizeInProgress ? pendingScale : currentScale);
    r->right = r->left + std::clamp(r->getWidth(), bounds.minWidth, bounds.maxWidth);
    r->bottom = r->top + std::clamp(r->getHeight(), bounds.minHeight, bounds.maxHeight);
    return kResultTrue;
}

tresult PLUGIN_API KxEditorView::setContentScaleFactor(ScaleFactor factor) {
    return VandrelKX::guardEntryPoint(kResultFalse, [&] { return applyHostScale(factor); });
}

tresult KxEditorView::applyHostScale(ScaleFactor factor) {
    if (!(factor > 0.0f)) return kResultFalse;
    hostScaleSet = true;
    autoScale = normalizeAutoScale(factor);
    refreshWorkArea();
    // In fixed mode the host's scale only waits for a later switch to auto.
    if (sizeSettings.mode != kUiSizeModeFixed) requestResize(currentLayout());
    return kResultOk;
}

bool KxEditorView::applyPageChange(const UiSizeSettings& changed) {
    refreshWorkArea();
    const UiSizeSettings saved = sizeSettings;
    // The settings change first: the host's onSize inside resizeView and a request that comes in
    // meanwhile both work from them.
    sizeSettings = changed;
    if (requestResize(layoutFor(sizeSettings))) {
        storeSettings();
        return true;
    }
    sizeSettings = saved;
    return false;
}

bool KxEditorView::setAutoMode() {
    UiSizeSettings changed = sizeSettings;
    changed.mode = kUiSizeModeAuto;
    return applyPageChange(changed);
}

bool KxEditorView::setFixedScale(double scale) {
    UiSizeSettings changed = sizeSettings;
    changed.mode = kUiSizeModeFixed;
    changed.scale = normalizeFixedScale(scale);
    return applyPageChange(changed);
}

bool KxEditorView::setLogicalSize(int width, int height) {
    UiSizeSettings changed = sizeSettings;
    changed.width = std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth);
    changed.height = std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight);
    return applyPageChange(changed);
}

UiSizeReport KxEditorView::sizeReport() const {
    UiSizeReport report;
    report.settings = currentSettings();
    report.scale = currentScale;
    report.autoScale = autoScale;
    report.fitScale = fitScaleForWorkArea(usableExtent(workAreaWidth), usableExtent(workAreaHeight));
    report.width = currentWidth;
    report.height = currentHeight;
    report.maxWidth = maxLogicalWidth(currentScale);
    report.maxHeight = maxLogicalHeight(currentScale);
    return report;
}

IPlugView* createEditorView(Vst::EditController* controller, const std::string* title,
                            const std::vector<webbridge::Bindings*>& bindings, webbridge::BrowserFactory makeBrowser,
                            std::unique_ptr<DisplayFacts> display) {
    // Called from the host's createView, which no exception may leave.
    try {
        MonitorFacts monitor;
        // There is no window yet, so the monitor under the pointer supplies the starting scale and
        // work area. It must be read before display is moved into the view.
        if (display) monitor = display->pointerMonitor();
        const UiSizeSettings settings = uiSizeRegistry().getSettings(controller);
        return new KxEditorView(controller, title, bindings, settings, scaleFromDpi(monitor.dpi), monitor.workAreaWidth,
                                monitor.workAreaHeight, std::move(makeBrowser), std::move(display));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace VandrelKX
