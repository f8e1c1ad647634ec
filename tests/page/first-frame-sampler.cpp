// SPDX-License-Identifier: GPL-3.0-or-later
// Watches an opening editor's first frames: waits for the module's window (class "webview") to
// appear on the display, then for the browser's window inside it to map, and from that moment
// takes pictures of the module's window as fast as the server gives them, for the given time.
// Reports how many pictures it took and how many pixels of each were white (every channel at 244 or
// more, the toolkit's and the browser's default background; the page's lightest text stays below),
// and writes the first picture and the one with the most white.
//   first-frame-sampler OUT_PREFIX WAIT_SECONDS WATCH_MILLISECONDS
// Exit status: 0 no white pixel, 1 white pixels, 2 no editor window came.
#include "host/x11-pixels.h"
#include "tests/support/png-file.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool isWebview(Display* d, Window w) {
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint) == 0) return false;
    const bool match = hint.res_name != nullptr && std::string(hint.res_name) == "webview";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

Window findWebview(Display* d, Window w, int depth = 0) {
    if (depth > 12) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = isWebview(d, children[i]) ? children[i] : findWebview(d, children[i], depth + 1);
    if (children) XFree(children);
    return found;
}

bool childMapped(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return false;
    bool mapped = false;
    for (unsigned i = 0; i < count && !mapped; ++i) {
        XWindowAttributes a{};
        mapped = XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable;
    }
    if (children) XFree(children);
    return mapped;
}

struct Picture {
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0, white = 0;
};

Picture take(Display* d, Window w) {
    Picture p;
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return p;
    // Only what lies on the screen.
    const int screenWidth = DisplayWidth(d, DefaultScreen(d)), screenHeight = DisplayHeight(d, DefaultScreen(d));
    const int left = std::max(0, x), top = std::max(0, y);
    const int width = std::min(x + a.width, screenWidth) - left, height = std::min(y + a.height, screenHeight) - top;
    if (width <= 0 || height <= 0) return p;
    p.rgb = VandrelKX::harness::rootRgb(d, left, top, width, height);
    if (p.rgb.empty()) return p;
    p.width = width;
    p.height = height;
    for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        if (p.rgb[i] >= 244 && p.rgb[i + 1] >= 244 && p.rgb[i + 2] >= 244) ++p.white;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT_PREFIX WAIT_SECONDS WATCH_MILLISECONDS\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    const auto wait = std::chrono::seconds(std::atoi(argv[2]));
    const auto watch = std::chrono::milliseconds(std::atoi(argv[3]));
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return 2;
    XSetErrorHandler(ignoreErrors);
    const auto giveUp = Clock::now() + wait;
    Window webview = 0;
    while (webview == 0 || !childMapped(d, webview)) {
        if (Clock::now() > giveUp) {
            std::printf("no editor window within %d s\n", std::atoi(argv[2]));
            return 2;
        }
        if (webview == 0) webview = findWebview(d, DefaultRootWindow(d));
        std::this_thread::sleep_for(std::chrono::milliseconds(webview == 0 ? 5 : 1));
    }
    const auto mapped = Clock::now();
    Picture first, worst;
    int pictures = 0, whitePictures = 0;
    long worstAt = 0;
    while (Clock::now() - mapped < watch) {
        Picture p = take(d, webview);
        if (p.width == 0) continue;
        ++pictures;
        if (p.white > 0) ++whitePictures;
        if (pictures == 1) first = p;
        if (p.white > worst.white || worst.width == 0) {
            worstAt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mapped).count();
            worst = std::move(p);
        }
    }
    if (first.width > 0) VandrelKX::testing::writePng(prefix + "-first.png", first.rgb, first.width, first.height);
    if (worst.width > 0) VandrelKX::testing::writePng(prefix + "-whitest.png", worst.rgb, worst.width, worst.height);
    std::printf("pictures %d, with white %d, first picture %d white pixels, most %d white pixels at %ld ms\n", pictures,
                whitePictures, first.white, worst.white, worstAt);
    XCloseDisplay(d);
    return whitePictures > 0 ? 1 : 0;
}
