// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/host-window-x11.h"

#include "webview/browser-protocol.h"
#include "webview/utf-text.h"
#include "webview/x-error-trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <filesystem>

namespace webbridge {

namespace {

// Opens an Xlib connection, creates the browser's window on it and keeps the recorded size in step
// with the server's events. The run loop calls onDescriptorReady when the connection has data;
// that fills Xlib's queue, and handleQueuedEvents empties it, calling Resize for a new size. A
// window id of 0 marks a window that is gone and makes the window operations return early. The two
// functions at the end derive the resources folder from the module's own path.
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 480;
constexpr int kMaxSide = 32767;  // X window sizes are 16-bit

int anchor;  // an address inside this module, for dladdr

unsigned long backgroundPixel(Display* display) {
    XColor colour{};
    colour.red = static_cast<unsigned short>(((protocol::kPageBackgroundRgb >> 16) & 0xff) * 0x101);
    colour.green = static_cast<unsigned short>(((protocol::kPageBackgroundRgb >> 8) & 0xff) * 0x101);
    colour.blue = static_cast<unsigned short>((protocol::kPageBackgroundRgb & 0xff) * 0x101);
    colour.flags = DoRed | DoGreen | DoBlue;
    const int screen = DefaultScreen(display);
    return XAllocColor(display, DefaultColormap(display, screen), &colour) != 0 ? colour.pixel
                                                                                 : BlackPixel(display, screen);
}

}  // namespace

WebviewX11::WebviewX11(void* parentWindow, bool debug, ReadyCallback ready, Steinberg::Linux::IRunLoop* runLoop)
    : debug(debug), ready(std::move(ready)), loop(runLoop) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const auto parent = static_cast<::Window>(reinterpret_cast<uintptr_t>(parentWindow));
    {
        XErrorTrap trap(display);
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        // The page's background from the first moment the window shows, before the browser draws.
        attributes.background_pixel = backgroundPixel(display);
        const ::Window created = XCreateWindow(display, parent != 0 ? parent : DefaultRootWindow(display), 0, 0,
                                               kInitialWidth, kInitialHeight, 0, CopyFromParent, InputOutput,
                                               CopyFromParent, CWEventMask | CWBackPixel, &attributes);
        XClassHint classHint;
        char className[] = "webview";
        classHint.res_name = className;
        classHint.res_class = className;
        XSetClassHint(display, created, &classHint);
        XMapWindow(display, created);
        if (trap.finish() && created != 0) {
            window = created;
            currentWidth = kInitialWidth;
            currentHeight = kInitialHeight;
        }
    }
    if (window == 0) {
        XCloseDisplay(display);
        display = nullptr;
        return;
    }
    if (loop) {
        events = Steinberg::owned(new RunLoopHandler(this));
        eventsRegistered = loop->registerEventHandler(events, ConnectionNumber(display)) == Steinberg::kResultOk;
    }
}

WebviewX11::~WebviewX11() {
    if (events) {
        // The handler was given a pointer to this object, so it is detached first. The loop must
        // also stop watching the descriptor before XCloseDisplay closes it.
        events->detach();
        if (eventsRegistered) loop->unregisterEventHandler(events);
    }
    if (display != nullptr) {
        if (window != 0) {
            XErrorTrap trap(display);
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }
}

void WebviewX11::onDescriptorReady(int) {
    if (display == nullptr) return;
    XEventsQueued(display, QueuedAfterReading);
    handleQueuedEvents();
}

// Xlib calls that wait for a reply can move events from the socket into its queue, and the
// descriptor then shows nothing to read. Calling this after such requests keeps those events from
// lying there unhandled.
void WebviewX11::handleQueuedEvents() {
    while (display != nullptr && XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (window == 0 || event.xany.window != window) continue;
        if (event.type == ConfigureNotify) {
            // Moves and restacking change nothing to fit, nor does the answer to our own resize.
            if (event.xconfigure.width == currentWidth && event.xconfigure.height == currentHeight) continue;
            // Stored before Resize, so that an override reading width() and height() gets the new
            // size.
            currentWidth = event.xconfigure.width;
            currentHeight = event.xconfigure.height;
            Resize();
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            // Destroying a parent also destroys its children, so this can come without a call to
            // Terminate.
            window = 0;
        }
    }
}

void WebviewX11::SetTitle(const std::string& title) {
    if (window == 0) return;
    // Malformed bytes become U+FFFD: the properties are declared UTF-8.
    const std::u16string wide = utf8ToUtf16(title);
    const std::string text = utf16ToUtf8(wide.data(), wide.size());
    {
        XErrorTrap trap(display);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const int length = static_cast<int>(text.size());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes,
                        length);
        XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    }
    handleQueuedEvents();
}

void WebviewX11::writeSizeHints() {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    // XAllocSizeHints starts with the flags clear and XSetWMNormalHints replaces the whole
    // property, so both limits are written each time: after a minimum of 300 by 200, setting a
    // maximum of 900 by 600 sends both.
    if (minWidth > 0 && minHeight > 0) {
        hints->flags |= PMinSize;
        hints->min_width = minWidth;
        hints->min_height = minHeight;
    }
    if (maxWidth > 0 && maxHeight > 0) {
        hints->flags |= PMaxSize;
        hints->max_width = maxWidth;
        hints->max_height = maxHeight;
    }
    {
        XErrorTrap trap(display);
        XSetWMNormalHints(display, window, hints);
    }
    XFree(hints);
}

void WebviewX11::SetViewSize(int width, int height, int hint) {
    if (window == 0) return;
    if (hint == 1 || hint == 2) {
        (hint == 1 ? minWidth : maxWidth) = width;
        (hint == 1 ? minHeight : maxHeight) = height;
        writeSizeHints();
        handleQueuedEvents();
        return;
    }
    // X cannot make a window of no size or of more than 16 bits a side.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return;
    {
        XErrorTrap trap(display);
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (trap.finish()) {
            // With the size recorded here, the ConfigureNotify that answers this request matches
            // it and is skipped, so Resize does not run again for it.
            currentWidth = width;
            currentHeight = height;
        }
    }
    Resize();
    handleQueuedEvents();
}

std::string WebviewX11::ContentRootPath() {
    return contentRootForModule(moduleFilePath());
}

void* WebviewX11::GetWindow() {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

void WebviewX11::Terminate() {
    if (window == 0) return;
    {
        XErrorTrap trap(display);
        XDestroyWindow(display, window);
    }
    // Cleared at once, without waiting for DestroyNotify: events still queued for the window are
    // then thrown away, and the destructor does not destroy it again.
    window = 0;
    handleQueuedEvents();
}

std::string moduleFilePath() {
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    std::error_code error;
    // dladdr can give a relative name, which is completed from the current directory.
    const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string() : absolute.lexically_normal().string();
}

std::string contentRootForModule(const std::string& modulePath) {
    const std::filesystem::path module(modulePath);
    if (modulePath.empty() || !module.is_absolute() || !module.has_filename()) return {};
    // Normalizing has to come before taking parents: /p/a/b/../m.so becomes /p/a/m.so and gives
    // /p/Resources/, whereas the raw path would give /p/a/b/Resources/.
    const std::filesystem::path moduleFolder = module.lexically_normal().parent_path();
    std::string root = (moduleFolder.parent_path() / "Resources").lexically_normal().string();
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

}  // namespace webbridge
