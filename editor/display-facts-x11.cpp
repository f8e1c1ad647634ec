// SPDX-License-Identifier: GPL-3.0-or-later
// The display facts on Linux, from the X server: monitors from XRandR, the scale from the Xft.dpi
// resource, the work area from the window manager's _NET_WORKAREA, the browser's child window by its
// class hint.
#include "editor/display-facts.h"

#include "webview/x-error-trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace VandrelKX {

namespace {

// Answers an editor's questions about its surroundings on X11: the dots per inch, the usable area
// of the monitor under the pointer or under a window, and the resizing of the browser's child
// window. The free functions each read one fact from the server and fall back to a plainer one
// when it is missing, so a desktop without XRandR monitors or a work area still gets usable
// numbers. X11DisplayFacts combines them over one lazily opened connection, and monitors always
// hands monitorAt a list with at least one entry.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    // The right and bottom edges are excluded: a monitor at x = 0 with width 1920 holds 1919 but
    // not 1920, so neighbours side by side never both claim a point.
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// An X window is an integer id that travels in a pointer-sized handle. The pointer is only
// converted and must never be dereferenced.
Window windowOf(void* window) {
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window));
}

// The root window's property as 32-bit items (Xlib hands them out as longs).
std::vector<long> cardinalProperty(Display* display, Window root, const char* name) {
    std::vector<long> values;
    // True asks only for an atom that already exists, so a property nobody has set yields an empty
    // list and adds no name to the server.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 values are read and a longer property is cut
    // there. A property of another type comes back with no items even though the call succeeds.
    if (XGetWindowProperty(display, root, atom, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    // Xlib may allocate the buffer even when the format or the count is not the wanted one, so it
    // is freed outside the branch above.
    if (data != nullptr) XFree(data);
    return values;
}

// Xft.dpi from the resources on the root window, read afresh on every call.
unsigned resourceDpi(Display* display) {
    const Atom atom = XInternAtom(display, "RESOURCE_MANAGER", True);
    if (atom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The property is read directly because XResourceManagerString returns the copy Xlib took when
    // the connection was opened, which would miss a scale changed since. The length is again in
    // 32-bit units, here up to 4 MiB.
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1 << 20, False, XA_STRING, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    if (text.empty()) return 0;

    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    if (database == nullptr) return 0;
    unsigned dpi = 0;
    char* resourceType = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &resourceType, &value) && value.addr != nullptr) {
        // Text without a number parses as 0 and is refused by the range check, which also keeps
        // the rounded value within an unsigned. A result of 0 tells the caller that no setting was
        // found.
        const double parsed = std::strtod(value.addr, nullptr);
        if (std::isfinite(parsed) && parsed > 0.0 && parsed < 100000.0)
            dpi = static_cast<unsigned>(std::lround(parsed));
    }
    // The value points into the database, so the database may go only after the number has been
    // parsed.
    XrmDestroyDatabase(database);
    return dpi;
}

// The monitors XRandR knows, the primary one first; the whole screen when it knows none.
std::vector<Area> monitors(Display* display) {
    std::vector<Area> found;
    const Window root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const Area area{info[i].x, info[i].y, info[i].width, info[i].height};
                // The primary monitor goes to the front and the others keep their order.
                // pointerMonitor takes the front one when it has no pointer position.
                if (info[i].primary)
                    found.insert(found.begin(), area);
                else
                    found.push_back(area);
            }
            XRRFreeMonitors(info);
        }
    }
    // Callers use front() without a check, so the list must never be empty.
    if (found.empty()) {
        const int screen = DefaultScreen(display);
        found.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return found;
}

// The window manager's work area of the current desktop intersected with the monitor, else the
// monitor.
Area workAreaOf(Display* display, const Area& monitor) {
    const Window root = DefaultRootWindow(display);
    const std::vector<long> areas = cardinalProperty(display, root, "_NET_WORKAREA");
    const std::vector<long> desktop = cardinalProperty(display, root, "_NET_CURRENT_DESKTOP");
    // The property holds four values per desktop: x, y, width and height. An unknown or negative
    // desktop counts as the first, and so does one the list does not reach: desktop 2 needs 12
    // values, so a list of 4 falls back to index 0.
    std::size_t index = desktop.empty() || desktop[0] < 0 ? 0 : static_cast<std::size_t>(desktop[0]);
    if (areas.size() < 4 * (index + 1)) index = 0;
    if (areas.size() < 4) return monitor;
    const long* a = &areas[4 * index];
    // The work area can span several monitors, so it is cut to this one. An area of 3840 x 1053 at
    // (0, 27) and a 1920 x 1080 monitor at (1920, 0) give 1920 x 1053 at (1920, 27).
    const long left = std::max<long>(a[0], monitor.x);
    const long top = std::max<long>(a[1], monitor.y);
    const long right = std::min<long>(a[0] + a[2], monitor.x + monitor.width);
    const long bottom = std::min<long>(a[1] + a[3], monitor.y + monitor.height);
    // A work area that misses this monitor altogether would give a zero or negative size, so the
    // full monitor is used.
    if (right <= left || bottom <= top) return monitor;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// The monitor holding the point, else the one nearest to it.
Area monitorAt(const std::vector<Area>& all, int x, int y) {
    const Area* nearest = &all.front();
    long best = std::numeric_limits<long>::max();
    for (const Area& m : all) {
        if (m.contains(x, y)) return m;
        // The distance runs to the last pixel inside, not to the excluded edge: for a monitor from
        // 0 with width 1920, x = 2000 is 81 away. An axis on which the point lies within the
        // monitor adds 0.
        const long dx = x < m.x ? m.x - x : (x >= m.x + m.width ? x - (m.x + m.width - 1) : 0);
        const long dy = y < m.y ? m.y - y : (y >= m.y + m.height ? y - (m.y + m.height - 1) : 0);
        // Only a strictly smaller distance replaces the choice, so the earlier monitor wins a tie,
        // and the primary one comes first.
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = &m;
        }
    }
    return *nearest;
}

// 96 is the customary X11 value for an unscaled desktop, so a missing setting means a scale of 1.
unsigned dpiOrReference(Display* display) {
    const unsigned dpi = resourceDpi(display);
    return dpi != 0 ? dpi : 96;
}

class X11DisplayFacts : public DisplayFacts {
public:
    ~X11DisplayFacts() override {
        if (connection != nullptr) XCloseDisplay(connection);
    }

    MonitorFacts pointerMonitor() override {
        MonitorFacts facts;
        Display* d = display();
        if (d == nullptr) return facts;
        // Set before the first request, since Xlib's default error handler ends the whole process,
        // which here includes whatever hosts the editor.
        webbridge::XErrorTrap trap(d);
        const std::vector<Area> all = monitors(d);
        Area monitor = all.front();
        Window rootReturn = None, childReturn = None;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        // XQueryPointer returns False when the pointer is on another X screen; the monitor then
        // stays the front one.
        if (XQueryPointer(d, DefaultRootWindow(d), &rootReturn, &childReturn, &rootX, &rootY, &windowX, &windowY,
                          &mask))
            monitor = monitorAt(all, rootX, rootY);
        const Area work = workAreaOf(d, monitor);
        facts.dpi = dpiOrReference(d);
        facts.workAreaWidth = work.width;
        facts.workAreaHeight = work.height;
        return facts;
    }

    // The setting belongs to the display, so every window gets the same answer and the handle is
    // only checked for null. A result of 0 means no window or no connection, never a missing
    // setting.
    unsigned windowDpi(void* window) override {
        Display* d = display();
        if (d == nullptr || window == nullptr) return 0;
        return dpiOrReference(d);
    }

    bool windowWorkArea(void* window, int& width, int& height) override {
        Display* d = display();
        if (d == nullptr || window == nullptr) return false;
        webbridge::XErrorTrap trap(d);
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = None;
        // The position in the attributes is relative to the parent window, so the window's own
        // origin is translated to root coordinates, the system the monitors use. On failure width
        // and height keep the caller's values.
        if (!XGetWindowAttributes(d, windowOf(window), &attributes) ||
            !XTranslateCoordinates(d, windowOf(window), DefaultRootWindow(d), 0, 0, &x, &y, &child) || trap.failed())
            return false;
        // The window's centre decides: at x = 1800 with width 400 the centre is 2000, so a window
        // that straddles an edge at 1920 belongs to the right-hand monitor.
        const Area work = workAreaOf(d, monitorAt(monitors(d), x + attributes.width / 2, y + attributes.height / 2));
        width = work.width;
        height = work.height;
        return true;
    }

    bool resizeWebviewChild(void* window, int width, int height) override {
        Display* d = display();
        // X does not accept a window size of zero, and a negative one would turn into a huge
        // unsigned number in the casts below.
        if (d == nullptr || window == nullptr || width <= 0 || height <= 0) return false;
        webbridge::XErrorTrap trap(d);
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        // This lists direct children only, so a browser window nested deeper is not found.
        if (!XQueryTree(d, windowOf(window), &root, &parent, &children, &count)) return false;
        std::optional<Window> webview;
        for (unsigned i = 0; i < count && !webview; ++i) {
            XClassHint hint{};
            if (XGetClassHint(d, children[i], &hint)) {
                // The class is compared before the strings are freed. Both strings belong to the
                // caller and are released for every child, matching or not.
                if (hint.res_class != nullptr && std::strcmp(hint.res_class, "webview") == 0) webview = children[i];
                if (hint.res_name != nullptr) XFree(hint.res_name);
                if (hint.res_class != nullptr) XFree(hint.res_class);
            }
        }
        if (children != nullptr) XFree(children);
        if (!webview) return false;
        XResizeWindow(d, *webview, static_cast<unsigned>(width), static_cast<unsigned>(height));
        return !trap.failed();
    }

private:
    // One connection per view, opened on first use.
    Display* display() {
        // A failed attempt is remembered, so without an X server later calls return null at once
        // instead of trying to connect again. The null name takes the display from the DISPLAY
        // environment variable.
        if (connection == nullptr && !connectionTried) {
            connectionTried = true;
            connection = XOpenDisplay(nullptr);
        }
        return connection;
    }

    // Owned by this object and closed in the destructor. It stays null until the first query, and
    // for good if opening failed.
    Display* connection = nullptr;
    bool connectionTried = false;
};

}  // namespace

std::unique_ptr<DisplayFacts> makePlatformDisplayFacts() {
    return std::make_unique<X11DisplayFacts>();
}

}  // namespace VandrelKX
