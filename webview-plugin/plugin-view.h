// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 editor view that shows a web page: attached to a host window it creates a browser
// inside it, and once the browser is ready every binding object registers its page functions, the
// window gets its title and size and the page is loaded. Generic: any edit controller, any binding
// objects, any page. Host UI thread; the mutex only guards the browser pointer against onSize and
// setContentScale from another thread.
#pragma once

#include "webview/make-webview.h"
#include "webview/webview.h"

#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webbridge {

// Makes the browser inside a host window, as makeWebview does; views take it as an argument so that
// the page logic can run against another browser.
using BrowserFactory = std::function<std::unique_ptr<Webview>(void* parentWindow, bool debug, ReadyCallback ready,
                                                              const BrowserHost& host)>;

// The platform's own browser (makeWebview).
BrowserFactory platformBrowserFactory();

class WebviewPluginView : public Steinberg::Vst::EditorView {
public:
    // title points at a string that outlives the view; the binding objects are not owned. An empty
    // page address loads index.html from the browser's content root.
    WebviewPluginView(Steinberg::Vst::EditController* controller, const std::string* title,
                      std::vector<Bindings*> bindings, Steinberg::ViewRect* size, std::string pageAddress,
                      BrowserFactory makeBrowser);
    ~WebviewPluginView() override;

    // CPluginView
    void attachedToParent() override;
    void removedFromParent() override;

    // IPlugView
    // Only this platform's window type (HWND on Windows, X11EmbedWindowID on Linux).
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    // Refuses a type or parent that is not a window of this platform, without making a browser.
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    // Holds one reference on the frame, released on a change, on null and in the destructor.
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;

    // Ignored unless scale > 0; the browser gets it now or when it is made.
    void setContentScale(double scale);

    // The browser the view holds, or null (for tests and derived views).
    Webview* browser() const { return heldBrowser.get(); }

private:
    void onWebviewReady(Webview* browser);
    void createBrowser();

    std::mutex browserMutex;
    const std::string* title;
    std::unique_ptr<Webview> heldBrowser;
    // The held browser's window was destroyed by a removal; the next attach makes a new browser.
    bool browserTerminated = false;
    std::vector<Bindings*> bindings;
    std::string pageAddress;
    double contentScale = 1.0;
    BrowserFactory makeBrowser;
#if SMTG_OS_LINUX
    // The run loop the held browser runs on, kept while the browser lives.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
#endif
};

}  // namespace webbridge
