// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host-window.h"

#include "host/x11-pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace VandrelKX::harness {

// Each HostWindow has its own connection to the X server, kept here beside the id of the window
// made on it. The create function fills both, the query methods send their requests over the same
// connection, and the destructor gives both back. The size and capture queries sync first, so that
// requests still queued on this connection are carried out before they look.
struct HostWindow::Platform {
    Display* display = nullptr;
    Window window = None;
};

std::unique_ptr<HostWindow> HostWindow::create(int width, int height, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<HostWindow> made(new HostWindow);
    made->platform = std::make_unique<Platform>();
    made->platform->display = display;
    const int screen = DefaultScreen(display);
    made->platform->window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, made->platform->window, "VandrelKX host window");
    XMapWindow(display, made->platform->window);
    // Xlib only queues the requests above; this sends them and waits, so the window exists on the
    // server before another connection is given its id.
    XSync(display, False);
    return made;
}

HostWindow::~HostWindow() {
    if (!platform || platform->display == nullptr) return;
    // The window goes first, because destroying it needs the open connection.
    XDestroyWindow(platform->display, platform->window);
    XCloseDisplay(platform->display);
}

void* HostWindow::handle() const {
    // The pointer carries the id's number itself, not an address, so it must never be
    // dereferenced.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(platform->window));
}

Steinberg::FIDString HostWindow::platformType() {
    return Steinberg::kPlatformTypeX11EmbedWindowID;
}

std::optional<std::pair<int, int>> HostWindow::webviewChildSize() const {
    Display* d = platform->display;
    XSync(d, False);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<std::pair<int, int>> size;
    if (!XQueryTree(d, platform->window, &root, &parent, &children, &count)) return size;
    // XQueryTree lists children from bottom to top, so the lowest match in the stacking order
    // wins.
    for (unsigned i = 0; i < count && !size; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(d, children[i], &hint)) continue;
        if (hint.res_class != nullptr && std::strcmp(hint.res_class, "webview") == 0) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(d, children[i], &attributes))
                size = std::make_pair(attributes.width, attributes.height);
        }
        // Xlib allocates both strings for each child, and they are freed after a match too, since
        // the loop ends only at its condition.
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    if (children != nullptr) XFree(children);
    return size;
}

std::vector<std::uint8_t> HostWindow::captureRgb(int& width, int& height) const {
    std::vector<std::uint8_t> rgb;
    Display* d = platform->display;
    XSync(d, False);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = None;
    // The attributes give a position relative to the parent, so the window's corner (0, 0) is
    // translated to root coordinates instead.
    if (!XGetWindowAttributes(d, platform->window, &attributes) ||
        !XTranslateCoordinates(d, platform->window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return rgb;
    // From the root window, so that the browser's windows inside this one are in the picture.
    rgb = rootRgb(d, x, y, attributes.width, attributes.height);
    // On failure the caller's width and height stay untouched.
    if (!rgb.empty()) {
        width = attributes.width;
        height = attributes.height;
    }
    return rgb;
}

}  // namespace VandrelKX::harness
