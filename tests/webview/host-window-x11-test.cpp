// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 child window the Linux browser lives in, seen from the test's own display connection.
#include "webview/host-window-x11.h"

#include "tests/support/browser-fixture.h"

#include <X11/Xatom.h>

#include <vector>

using VandrelKX::testing::BrowserFixture;
using webbridge::json;

namespace {

// The window part alone: a browser that never starts and counts its fittings.
class CountingWindow final : public webbridge::WebviewX11 {
public:
    using WebviewX11::WebviewX11;
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, std::function<void(const json&)>) override {}
    void Init(const std::string&) override {}
    // Runs the work before returning, so nothing dispatched here waits for a turn of the run loop.
    void Dispatch(std::function<void()> work) override { work(); }
    bool Embed() override { return false; }
    void Resize() override { ++resizes; }
    int resizes = 0;
};

// Reads over the test's connection, so it returns what the server holds rather than what the
// window object remembers. A property that is not set gives an empty string and type 0.
std::string property(Display* display, ::Window window, const char* name, Atom* type = nullptr) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    // The length 1024 counts 32-bit units, so at most 4096 bytes come back and a longer value is
    // cut. AnyPropertyType accepts whatever type was stored and reports it, which lets the caller
    // check it.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // The count is in items of the property's format, so it equals the byte count only for
        // 8-bit data such as these titles.
        value.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (type != nullptr) *type = actualType;
    return value;
}

::Window idOf(webbridge::Webview& window) {
    // The window id travels inside the pointer value and nothing is dereferenced; a null pointer
    // becomes 0, which is no window.
    return static_cast<::Window>(reinterpret_cast<uintptr_t>(window.GetWindow()));
}

}  // namespace

using HostWindowX11 = BrowserFixture;

TEST_F(HostWindowX11, IsAMappedChildAtTheParentsOriginWithTheClassWebview) {
    CountingWindow window(reinterpret_cast<void*>(parent), false, {}, &loop);
    const ::Window id = idOf(window);
    ASSERT_NE(id, 0u);

    ::Window root = 0, ancestor = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display, id, &root, &ancestor, &children, &count), 0);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(ancestor, parent);

    // The position is relative to the parent, so 0,0 is its origin. IsViewable also needs every
    // ancestor to be mapped; an unmapped parent would give IsUnviewable.
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, id, &attributes), 0);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    EXPECT_EQ(attributes.map_state, IsViewable);

    XClassHint hint{};
    ASSERT_NE(XGetClassHint(display, id, &hint), 0);
    EXPECT_STREQ(hint.res_class, "webview");
    // Xlib allocates both strings of the hint, and the caller has to free each.
    XFree(hint.res_name);
    XFree(hint.res_class);
}

TEST_F(HostWindowX11, WithoutAParentItIsATopLevelWindow) {
    CountingWindow window(nullptr, false, {}, &loop);
    ::Window root = 0, ancestor = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display, idOf(window), &root, &ancestor, &children, &count), 0);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(ancestor, DefaultRootWindow(display));
}

TEST_F(HostWindowX11, TheTitleIsWrittenAsUtf8WithBadBytesReplaced) {
    CountingWindow window(reinterpret_cast<void*>(parent), false, {}, &loop);
    // C3 A9 is a well-formed two-byte character and must survive, while FF can never occur in
    // UTF-8 and becomes EF BF BD, the replacement character. The space and "!" also end the hex
    // escapes; a hex digit there would be read into them.
    window.SetTitle("Vandrel\xC3\xA9 \xFF!");
    const std::string expected = "Vandrel\xC3\xA9 \xEF\xBF\xBD!";
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        SCOPED_TRACE(name);
        Atom type = 0;
        EXPECT_EQ(property(display, idOf(window), name, &type), expected);
        EXPECT_EQ(type, utf8);
    }
}

TEST_F(HostWindowX11, ViewSizeHintsResizeOrRecordLimits) {
    CountingWindow window(reinterpret_cast<void*>(parent), false, {}, &loop);
    const ::Window id = idOf(window);
    auto size = [&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, id, &attributes);
        return std::vector<int>{attributes.width, attributes.height};
    };
    // Starts from zeroed hints, so a window without the property shows no flags set.
    auto hints = [&] {
        XSizeHints written{};
        long supplied = 0;
        XGetWMNormalHints(display, id, &written, &supplied);
        return written;
    };

    struct Case {
        int width, height, hint;
        std::vector<int> expectedSize;
        int expectedResizes;
    };
    // The rows share one window and depend on their order: a refused or recorded-only row expects
    // the size left by the row before. After 700x500, asking for 40000x500 must still give 700x500
    // and no fitting.
    const Case cases[] = {
        {800, 600, 3, {800, 600}, 1},   // fixed
        {700, 500, 0, {700, 500}, 1},   // none
        {300, 200, 1, {700, 500}, 0},   // minimum: recorded only
        {1000, 900, 2, {700, 500}, 0},  // maximum: recorded only
        {0, 500, 0, {700, 500}, 0},     // no window can be that size
        {40000, 500, 3, {700, 500}, 0},
        {32767, 500, 0, {32767, 500}, 1},  // X's largest side
        {32768, 500, 0, {32767, 500}, 0},
        {700, 32768, 3, {32767, 500}, 0},
        {700, 32767, 3, {700, 32767}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " hint " << c.hint);
        // Cleared for each row, so the count covers this one call.
        window.resizes = 0;
        window.SetViewSize(c.width, c.height, c.hint);
        EXPECT_EQ(size(), c.expectedSize);
        EXPECT_EQ(window.resizes, c.expectedResizes);
    }
    // The limits from the minimum and maximum rows must outlast the later resizes, even those to
    // 32767, far beyond the maximum of 1000.
    XSizeHints written = hints();
    EXPECT_TRUE(written.flags & PMinSize);
    EXPECT_EQ(written.min_width, 300);
    EXPECT_EQ(written.min_height, 200);
    EXPECT_TRUE(written.flags & PMaxSize);
    EXPECT_EQ(written.max_width, 1000);
    EXPECT_EQ(written.max_height, 900);

    // A limit with a side of 0 is kept but not written.
    window.SetViewSize(0, 200, 1);
    // The new minimum replaces 300x200, so its flag has to disappear, while the maximum set
    // earlier stays.
    EXPECT_FALSE(hints().flags & PMinSize);
    EXPECT_TRUE(hints().flags & PMaxSize);
}

TEST_F(HostWindowX11, FollowsOutsideResizesAndForgetsAWindowDestroyedWithItsParent) {
    CountingWindow window(reinterpret_cast<void*>(parent), false, {}, &loop);
    // The resize bypasses SetViewSize, so the window can learn of it only from an X event. XSync
    // makes the server carry it out first, then waitFor gives the event time to arrive.
    XResizeWindow(display, idOf(window), 500, 300);
    XSync(display, False);
    EXPECT_TRUE(waitFor([&] { return window.resizes > 0; }));
    EXPECT_EQ(window.width(), 500);
    EXPECT_EQ(window.height(), 300);

    // The server destroys child windows along with their parent, so the browser's window vanishes
    // without Terminate being called.
    XDestroyWindow(display, parent);
    XSync(display, False);
    EXPECT_TRUE(waitFor([&] { return window.GetWindow() == nullptr; }));
    // Every operation on the lost window does nothing, and no X error ends the process.
    window.SetTitle("gone");
    window.SetViewSize(100, 100, 0);
    window.Terminate();
}

TEST_F(HostWindowX11, TerminateDestroysTheWindowOnce) {
    CountingWindow window(reinterpret_cast<void*>(parent), false, {}, &loop);
    // Kept before Terminate, because afterwards GetWindow returns null and the server could no
    // longer be asked about this id.
    const ::Window id = idOf(window);
    window.Terminate();
    EXPECT_EQ(window.GetWindow(), nullptr);
    window.Terminate();
    XWindowAttributes attributes;
    XSync(display, False);
    // Xlib's default handler ends the process on an error, and asking about a destroyed window
    // raises BadWindow. The XSync before this lets earlier errors reach the usual handler instead
    // of being swallowed here. The handler is process-wide, so it is put back right after the
    // query, which waits for its reply.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_EQ(XGetWindowAttributes(display, id, &attributes), 0) << "the window still exists";
    XSetErrorHandler(previous);
}

TEST(ContentRoot, IsTheResourcesFolderBesideTheModulesFolder) {
    struct Case {
        const char* module;
        const char* root;
    };
    // The file name and its folder are dropped and Resources/ is added, after "." and ".." are
    // resolved: "/a/./b/../" becomes "/a/". For "/m.so" the root is its own parent, giving
    // "/Resources/". A relative or empty path gives an empty root.
    const Case cases[] = {
        {"/a/VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so", "/a/VandrelKX.vst3/Contents/Resources/"},
        {"/a/./b/../VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so", "/a/VandrelKX.vst3/Contents/Resources/"},
        {"/m.so", "/Resources/"},
        {"relative/x86_64-linux/VandrelKX.so", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(webbridge::contentRootForModule(c.module), c.root);
    }
    // The module here is the test program, in a bundle-shaped folder.
    const std::string module = webbridge::moduleFilePath();
    EXPECT_NE(module.find("/Contents/x86_64-linux/"), std::string::npos) << module;
}
