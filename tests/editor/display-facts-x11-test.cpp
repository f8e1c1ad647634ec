// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux display facts against an Xvfb display of the test's own, on which the test sets the
// resources, the work area, the monitors and the pointer as a desktop would.
#include "editor/display-facts.h"

// Before Xlib, whose None macro would clash with GoogleTest's.
#include <gtest/gtest.h>

#include "tests/support/private-x-display.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

using VandrelKX::DisplayFacts;
using VandrelKX::makePlatformDisplayFacts;
using VandrelKX::testing::PrivateXDisplay;

namespace {

// Sets up a desktop situation through one X connection and then asks a DisplayFacts object about
// it. That object is given no Display, only window handles, so whatever a test changes has to
// reach the server before the question is put; the helpers therefore end in XSync. The answers
// cover the scale, the usable area of a monitor and the resizing of the web view's window,
// including windows that no longer exist.
class X11DisplayFacts : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running with a null display.
    void SetUp() override { ASSERT_NE(x.display, nullptr) << "Xvfb did not start"; }

    // The class name is set before the window is mapped, and windows without one get no class
    // property at all. The casts are needed because XClassHint has non-const fields.
    Window window(Window parent, int left, int top, int width, int height, const char* className = nullptr) {
        Window made = XCreateSimpleWindow(x.display, parent, left, top, width, height, 0, 0, 0);
        if (className != nullptr) {
            XClassHint hint{};
            hint.res_name = const_cast<char*>(className);
            hint.res_class = const_cast<char*>(className);
            XSetClassHint(x.display, made, &hint);
        }
        XMapWindow(x.display, made);
        XSync(x.display, False);
        return made;
    }
    // An X window is a number, not an address; the pointer only carries it.
    static void* handle(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

    // Places a monitor of the given width at the top edge, 1080 pixels high and with no output
    // attached. The millimetre sizes keep four pixels per millimetre both ways.
    void addMonitor(const char* name, int left, int width, bool primary) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x.display, 0);
        monitor->name = XInternAtom(x.display, name, False);
        monitor->primary = primary;
        monitor->x = left;
        monitor->y = 0;
        monitor->width = width;
        monitor->height = 1080;
        monitor->mwidth = width / 4;
        monitor->mheight = 270;
        XRRSetMonitor(x.display, x.root(), monitor);
        XFree(monitor);
        XSync(x.display, False);
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own display and no
    // resources or monitors leak into the next.
    PrivateXDisplay x;
};

}  // namespace

TEST_F(X11DisplayFacts, ScaleComesFromTheXftDpiResource) {
    struct Case {
        const char* resources;
        unsigned dpi;
    };
    // A missing or unreadable value falls back to 96, and a fraction is dropped: 120.4 gives 120.
    const Case cases[] = {
        {"", 96},
        {"Xft.dpi:\t144\n", 144},
        {"Xcursor.size: 24\nXft.dpi: 120.4\nXft.antialias: 1\n", 120},
        {"Xft.dpi: none\n", 96},
        {"Xft.hinting: 1\n", 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        x.setResources(c.resources);
        auto facts = makePlatformDisplayFacts();
        EXPECT_EQ(facts->pointerMonitor().dpi, c.dpi);
        EXPECT_EQ(facts->windowDpi(handle(x.root())), c.dpi);
    }
}

TEST_F(X11DisplayFacts, WorkAreaIsTheWindowManagersWithinTheMonitor) {
    struct Case {
        std::vector<long> workArea;  // empty: no window manager
        int width, height;
    };
    // The expected size is the overlap of the work area with the 1920 x 1080 monitor. An area from
    // 100 to 3100 is cut at 1920, which leaves 1820.
    const Case cases[] = {
        {{}, 1920, 1080},
        {{0, 0, 1920, 1040}, 1920, 1040},
        {{100, 0, 3000, 1000}, 1820, 1000},
        // Outside the monitor: the monitor itself.
        {{3000, 0, 500, 500}, 1920, 1080},
    };
    const Window host = window(x.root(), 10, 10, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workArea.size());
        // An absent property stands for a desktop without a window manager, which is not the same
        // as an empty area.
        if (c.workArea.empty())
            XDeleteProperty(x.display, x.root(), XInternAtom(x.display, "_NET_WORKAREA", False));
        else
            x.setWorkArea(c.workArea);
        XSync(x.display, False);
        auto facts = makePlatformDisplayFacts();
        const VandrelKX::MonitorFacts monitor = facts->pointerMonitor();
        EXPECT_EQ(monitor.workAreaWidth, c.width);
        EXPECT_EQ(monitor.workAreaHeight, c.height);
        int width = 0, height = 0;
        ASSERT_TRUE(facts->windowWorkArea(handle(host), width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(X11DisplayFacts, MonitorIsTheOneUnderThePointerOrUnderTheWindow) {
    addMonitor("LEFT", 0, 800, true);
    addMonitor("RIGHT", 800, 1120, false);
    auto facts = makePlatformDisplayFacts();
    // The same facts object must notice both pointer moves, so the position has to be read at each
    // call. The monitors meet at 800: 1000 lies on the right one, 100 on the left.
    x.movePointer(1000, 500);
    EXPECT_EQ(facts->pointerMonitor().workAreaWidth, 1120);
    x.movePointer(100, 100);
    EXPECT_EQ(facts->pointerMonitor().workAreaWidth, 800);

    int width = 0, height = 0;
    ASSERT_TRUE(facts->windowWorkArea(handle(window(x.root(), 1200, 100, 400, 300)), width, height));
    EXPECT_EQ(width, 1120);
    ASSERT_TRUE(facts->windowWorkArea(handle(window(x.root(), 100, 100, 400, 300)), width, height));
    EXPECT_EQ(width, 800);
}

TEST_F(X11DisplayFacts, ResizesOnlyTheWebviewChild) {
    const Window host = window(x.root(), 0, 0, 800, 600);
    // This sibling comes first under the same parent, so taking the first child would resize the
    // wrong window.
    const Window other = window(host, 0, 0, 50, 50, "other");
    const Window webview = window(host, 0, 0, 640, 480, "webview");
    auto facts = makePlatformDisplayFacts();
    // The new width may exceed the host's own 800.
    EXPECT_TRUE(facts->resizeWebviewChild(handle(host), 1500, 700));
    XWindowAttributes attributes{};
    XGetWindowAttributes(x.display, webview, &attributes);
    EXPECT_EQ(attributes.width, 1500);
    EXPECT_EQ(attributes.height, 700);
    XGetWindowAttributes(x.display, other, &attributes);
    EXPECT_EQ(attributes.width, 50);

    // This window has no children, so there is nothing to resize.
    EXPECT_FALSE(facts->resizeWebviewChild(handle(other), 100, 100));
}

TEST_F(X11DisplayFacts, AWindowThatIsGoneIsUnknownAndEndsNothing) {
    const Window gone = window(x.root(), 0, 0, 100, 100);
    // Xlib's default error handler ends the process on a request for a destroyed window, so the
    // calls below must deal with that error themselves.
    XDestroyWindow(x.display, gone);
    XSync(x.display, False);
    auto facts = makePlatformDisplayFacts();
    int width = -1, height = -1;
    EXPECT_FALSE(facts->windowWorkArea(handle(gone), width, height));
    // On failure the output arguments keep their old values.
    EXPECT_EQ(width, -1);
    EXPECT_FALSE(facts->resizeWebviewChild(handle(gone), 100, 100));
    // No window gives 0, unlike a missing resource, which gives 96.
    EXPECT_EQ(facts->windowDpi(nullptr), 0u);
}
