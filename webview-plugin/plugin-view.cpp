// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview-plugin/plugin-view.h"

#include "core/entry-point-guard.h"
#include "sdk-supplement/host-run-loop.h"

#include <cstring>
#include <utility>

namespace webbridge {

using namespace Steinberg;

namespace {

#if SMTG_OS_WINDOWS
const FIDString kOwnPlatformType = kPlatformTypeHWND;
#else
const FIDString kOwnPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

}  // namespace

WebviewPluginView::WebviewPluginView(Vst::EditController* controller, const std::string* title,
                                     std::vector<Bindings*> bindings, ViewRect* size, std::string pageAddress,
                                     BrowserFactory makeBrowser)
    : EditorView(controller, size), title(title), bindings(std::move(bindings)), pageAddress(std::move(pageAddress)),
      makeBrowser(std::move(makeBrowser)) {}

WebviewPluginView::~WebviewPluginView() {
    // The browser destroys its window; it must go before the run loop it is driven by.
    heldBrowser.reset();
#if SMTG_OS_LINUX
    runLoop = nullptr;
#endif
    if (plugFrame != nullptr) plugFrame->release();
    plugFrame = nullptr;
}

tresult PLUGIN_API WebviewPluginView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kOwnPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API WebviewPluginView::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (parent == nullptr) return kInvalidArgument;
    // When the browser cannot be made (memory ran out), what the attach set up is taken down as a
    // removal would, and the view is not attached.
    return VandrelKX::guardEntryPoint(
        kResultFalse, [&] { return EditorView::attached(parent, type); },
        [&] {
            if (VandrelKX::guardEntryPoint(false, [&] { return removed() == kResultOk; }) == false)
                systemWindow = nullptr;
        });
}

// A removal that fails part way (memory ran out while the size is stored) still leaves the view
// detached, so the host's window can go.
tresult PLUGIN_API WebviewPluginView::removed() {
    return VandrelKX::guardEntryPoint(
        kResultFalse, [&] { return EditorView::removed(); }, [&] { systemWindow = nullptr; });
}

void WebviewPluginView::attachedToParent() {
    if (heldBrowser && !browserTerminated) {
        EditorView::attachedToParent();
        return;
    }
    if (heldBrowser) {
        // The window of the browser was destroyed when the view was removed: a host that docks or
        // moves the editor attaches it again and must get the page again, in a new browser.
        std::unique_ptr<Webview> old;
        {
            std::lock_guard<std::mutex> lock(browserMutex);
            old = std::move(heldBrowser);
        }
        old.reset();
    }
    createBrowser();
    EditorView::attachedToParent();
}

void WebviewPluginView::createBrowser() {
    browserTerminated = false;
    BrowserHost host;
#if SMTG_OS_LINUX
    // Linux hosts offer their run loop on the frame; the one given to the factory stands in.
    Linux::IRunLoop* loop = nullptr;
    if (plugFrame == nullptr ||
        plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)
        loop = nullptr;
    if (loop != nullptr)
        runLoop = owned(loop);
    else
        runLoop = VandrelKX::hostRunLoop();
    host.runLoop = runLoop.get();
#endif
    std::unique_ptr<Webview> created;
    if (makeBrowser)
        created = makeBrowser(
            systemWindow, false, [this](Webview* browser) { onWebviewReady(browser); }, host);
    std::lock_guard<std::mutex> lock(browserMutex);
    heldBrowser = std::move(created);
    if (heldBrowser) heldBrowser->SetContentScale(contentScale);
}

void WebviewPluginView::onWebviewReady(Webview* browser) {
    if (browser == nullptr) return;
    for (Bindings* each : bindings)
        if (each != nullptr) each->Bind(browser);
    browser->SetTitle(title != nullptr ? *title : std::string());
    browser->SetViewSize(rect.getWidth(), rect.getHeight(), 3);
    if (!pageAddress.empty())
        browser->Navigate(pageAddress);
    else
        browser->Navigate(browser->ContentRootPath() + "/index.html");
}

void WebviewPluginView::removedFromParent() {
    if (heldBrowser && !browserTerminated) {
        heldBrowser->Terminate();
        browserTerminated = true;
    }
    EditorView::removedFromParent();
}

tresult PLUGIN_API WebviewPluginView::onSize(ViewRect* newSize) {
    return VandrelKX::guardEntryPoint(kResultFalse, [&] {
        {
            std::lock_guard<std::mutex> lock(browserMutex);
            if (heldBrowser && newSize != nullptr) heldBrowser->SetViewSize(newSize->getWidth(), newSize->getHeight(), 0);
        }
        return EditorView::onSize(newSize);
    });
}

tresult PLUGIN_API WebviewPluginView::onFocus(TBool state) {
    return VandrelKX::guardEntryPoint(kResultFalse, [&] {
        if (heldBrowser) heldBrowser->SetVisible(state != 0);
        return kResultOk;
    });
}

tresult PLUGIN_API WebviewPluginView::setFrame(IPlugFrame* frame) {
    if (frame == plugFrame) return kResultOk;
    if (plugFrame != nullptr) plugFrame->release();
    plugFrame = frame;
    if (plugFrame != nullptr) plugFrame->addRef();
#if SMTG_OS_LINUX
    // A host that offered its run loop only here (not to the factory) gives the module's timers
    // their loop: the meters' delivery and the processor's watches start running then.
    Linux::IRunLoop* loop = nullptr;
    if (plugFrame != nullptr && VandrelKX::hostRunLoop() == nullptr &&
        plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) == kResultOk &&
        loop != nullptr) {
        VandrelKX::setHostRunLoop(loop);
        loop->release();
    }
#endif
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::canResize() {
    return kResultFalse;
}

void WebviewPluginView::setContentScale(double scale) {
    if (!(scale > 0.0)) return;
    std::lock_guard<std::mutex> lock(browserMutex);
    contentScale = scale;
    if (heldBrowser) heldBrowser->SetContentScale(scale);
}

}  // namespace webbridge
