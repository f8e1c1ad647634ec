// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux part of the browser host: an Xlib child window (class hint "webview") of the host's
// X11 window, on a display connection of its own whose descriptor the host's run loop watches.
// Implements the window operations of the bridge and declares the two a concrete browser adds
// (Embed, Resize). Every operation runs on the host's UI thread; X errors caused by this window
// (a parent that does not exist, a window destroyed under it) are caught, never fatal.
#pragma once

#include "webview/make-webview.h"
#include "webview/run-loop-handler.h"
#include "webview/webview.h"

#include "pluginterfaces/base/smartpointer.h"

#include <string>

struct _XDisplay;

namespace webbridge {

class WebviewX11 : public Webview, private RunLoopClient {
public:
    // parentWindow: the host's X11 window id, or null for a top-level window. The window is 640 by
    // 480 at 0,0 and mapped. Without a display or when the parent does not exist there is no
    // window (GetWindow answers null) and every window operation does nothing.
    WebviewX11(void* parentWindow, bool debug, ReadyCallback ready, Steinberg::Linux::IRunLoop* runLoop);
    ~WebviewX11() override;

    void SetTitle(const std::string& title) override;
    void SetViewSize(int width, int height, int hint) override;
    std::string ContentRootPath() override;
    void* GetWindow() override;
    void Terminate() override;

    // Starts the browser inside the window; true when the start was begun.
    virtual bool Embed() = 0;
    // Fits the browser to the window.
    virtual void Resize() {}

    int width() const { return currentWidth; }
    int height() const { return currentHeight; }

protected:
    unsigned long windowId() const { return window; }
    Steinberg::Linux::IRunLoop* runLoop() const { return loop.get(); }
    bool debugFlag() const { return debug; }
    // The ready callback, for the browser to call once.
    const ReadyCallback& readyCallback() const { return ready; }

private:
    void onDescriptorReady(int fd) override;
    // Handles the events Xlib holds already, without reading more.
    void handleQueuedEvents();
    void writeSizeHints();

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    bool debug;
    ReadyCallback ready;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
    Steinberg::IPtr<RunLoopHandler> events;
    bool eventsRegistered = false;
    int currentWidth = 0;
    int currentHeight = 0;
    int minWidth = 0, minHeight = 0;
    int maxWidth = 0, maxHeight = 0;
};

// The file of the module that holds this code (found with dladdr), made absolute; empty when it
// cannot be found.
std::string moduleFilePath();
// The bundle's resources folder for a module file: "Resources" beside the module's folder,
// absolute, ".." resolved, ending in "/"; empty for an empty or relative path.
std::string contentRootForModule(const std::string& modulePath);

}  // namespace webbridge
