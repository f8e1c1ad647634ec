// SPDX-License-Identifier: GPL-3.0-or-later
// Key forwarding to the host window and REAPER's record-arm state. The keys are checked where they
// arrive: in a test parent window's message queue on Windows, as X events of a test host window on
// an X display elsewhere.
#include "editor/host-key-forwarding.h"

#include "plugin/controller.h"
#include "tests/support/webview-test-support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/private-x-display.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <optional>
#endif

using namespace VandrelKX;
using webbridge::json;

namespace {

// Follows a key from the page's JSON arguments to an event in the parent of the web view's window,
// one stage at a time. jsonArgToInt reads a single element, readHostKey builds a HostKey from six,
// postKeyToHostWindow sends it, and bindHostKeyForwarding offers this to the page as
// forwardKeyToHost. The record-arm tests stand apart and ask a controller that was initialized
// with a fake host. The KeyForwarding fixture and its tests exist once for Windows and once for
// X11 under the same names, so a change to the shared behaviour concerns both.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Integers wrap and floating-point numbers do not. An integer keeps its low 32 bits, so 2^32 + 1
// reads as 1 and 2^31 as kInt32Min. A floating-point number is cut toward zero, and NaN or a value
// outside the range gives kInt32Min; 2147483647.5 still fits because its fraction goes first.
// Other JSON types give 0, even an array that holds a number.
TEST(JsonArgToInt, ReadsBooleansIntegersAndTruncatedNumbersAndNothingElse) {
    struct Case {
        json value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {true, 1},
        {false, 0},
        {65, 65},
        {-1, -1},
        {std::uint64_t{4294967297u}, 1},  // low 32 bits
        {std::int64_t{-4294967295}, 1},
        {std::uint64_t{2147483648u}, kInt32Min},
        {65.9, 65},
        {-65.9, -65},
        {2147483647.5, 2147483647},
        {-2147483648.0, kInt32Min},
        {2147483648.0, kInt32Min},  // outside the range
        {-2147483649.0, kInt32Min},
        {std::numeric_limits<double>::infinity(), kInt32Min},
        {std::numeric_limits<double>::quiet_NaN(), kInt32Min},
        {"65", 0},
        {nullptr, 0},
        {json::object(), 0},
        {json{65}, 0},
    };
    for (const Case& c : cases) {
        // The function takes the whole argument list and an index, so each value is wrapped in a
        // list of one.
        const json params = json::array({c.value});
        EXPECT_EQ(jsonArgToInt(params, 0), c.expected) << c.value.dump();
    }
}

TEST(HostKey, ArgumentsAreReadInOrderAndBadOnesRefused) {
    HostKey key;
    // The order is down, key, extended, repeat, alt, ctrl. Any nonzero integer counts as true, so
    // 2 sets repeat and -1 sets alt, and elements after the sixth are ignored.
    ASSERT_TRUE(readHostKey(json{true, 65.9, false, 2, -1, 0.5, "ignored"}, key));
    EXPECT_TRUE(key.down);
    EXPECT_EQ(key.virtualKey, 65);
    EXPECT_FALSE(key.extended);
    EXPECT_TRUE(key.repeat);
    EXPECT_TRUE(key.alt);
    EXPECT_FALSE(key.ctrl) << "0.5 truncates to 0";

    // An integer keeps its low 32 bits, so 2^32 + 65 is key 65; 254.5 truncates to the last key, 254.
    ASSERT_TRUE(readHostKey(json{1, 4294967361u, 0, 0, 0, 0}, key));
    EXPECT_EQ(key.virtualKey, 65);
    ASSERT_TRUE(readHostKey(json{1, 254.5, 0, 0, 0, 0}, key));
    EXPECT_EQ(key.virtualKey, 254);

    // Valid keys run from 1 to 254. The text "65" is refused because it reads as 0, and the last
    // three values because they are not arrays.
    const json refused[] = {
        json{1, 65, 0, 0, 0},  // five elements
        json{1, 0, 0, 0, 0, 0}, json{1, 255, 0, 0, 0, 0}, json{1, -65, 0, 0, 0, 0}, json{1, "65", 0, 0, 0, 0},
        json(nullptr),          json::object(),           json("1,65,0,0,0,0"),
    };
    for (const json& params : refused) {
        HostKey untouched;
        // The 7 is a marker: a refused call must leave the caller's key as it was, not half
        // filled.
        untouched.virtualKey = 7;
        EXPECT_FALSE(readHostKey(params, untouched)) << params.dump();
        EXPECT_EQ(untouched.virtualKey, 7) << params.dump();
    }
}

// A host context that offers REAPER's interface, with a track whose record-arm value the test sets.
class ReaperHostContext : public vkxtest::TestHostApplication, public IReaperHostExtension {
public:
    ReaperHostContext(bool offersTrackInfo, bool hasTrack) : offersTrackInfo(offersTrackInfo), hasTrack(hasTrack) {}

    // Answers for REAPER's interface itself and leaves every other one to the base class. The cast
    // matters because the class has two bases, and the caller needs the address of the REAPER
    // part.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, IReaperHostExtension::iid)) {
            // The caller receives a reference of its own and will release it.
            addRef();
            *obj = static_cast<IReaperHostExtension*>(this);
            return Steinberg::kResultOk;
        }
        return TestHostApplication::queryInterface(iid, obj);
    }
    // Both interfaces share the one count kept by TestHostApplication, so the object lives until
    // the last reference through either of them is gone.
    Steinberg::uint32 PLUGIN_API addRef() override { return TestHostApplication::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return TestHostApplication::release(); }

    // Without offersTrackInfo every name gives null, as from a host that lacks the function.
    void* PLUGIN_API getReaperApi(const char* name) override {
        return offersTrackInfo && std::string(name) == "GetMediaTrackInfo_Value" ? reinterpret_cast<void*>(&trackInfo)
                                                                                 : nullptr;
    }
    // The context plays the track as well: it hands out its own address, and trackInfo casts that
    // back to read recordArm. Both places must agree on the type ReaperHostContext, since a void
    // pointer keeps no base class offset.
    void* PLUGIN_API getReaperParent(Steinberg::uint32 which) override {
        return which == 1 && hasTrack ? this : nullptr;
    }

    static double trackInfo(void* track, const char* attribute) {
        auto* host = static_cast<ReaperHostContext*>(track);
        // A question about a different attribute gets -7, which cannot pass for an armed track,
        // because negative values read as not armed.
        return std::string(attribute) == "I_RECARM" ? host->recordArm : -7.0;
    }

    bool offersTrackInfo;
    bool hasTrack;
    double recordArm = 0.0;
};

// The value is compared with one half: 0.5 counts as armed, 0.49 does not, and NaN or a negative
// value also gives 0. The answer -1 is kept for the cases where there is nothing to ask, be it the
// interface, the function or the track.
TEST(TrackRecordArm, OneWhenArmedZeroWhenNotAndMinusOneWithoutReapersTrack) {
    struct Case {
        const char* what;
        bool reaper, offersTrackInfo, hasTrack;
        double recordArm;
        std::int32_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"not REAPER", false, true, true, 1.0, -1},     {"no GetMediaTrackInfo_Value", true, false, true, 1.0, -1},
        {"no track", true, true, false, 1.0, -1},       {"armed", true, true, true, 1.0, 1},
        {"disarmed", true, true, true, 0.0, 0},         {"half", true, true, true, 0.5, 1},
        {"just below half", true, true, true, 0.49, 0}, {"NaN", true, true, true, nan, 0},
        {"negative", true, true, true, -1.0, 0},
    };
    for (const Case& c : cases) {
        Steinberg::IPtr<Steinberg::FUnknown> host;
        if (c.reaper) {
            // The raw pointer is used to set the value first; owned() then takes over the initial
            // reference without adding another.
            auto* reaper = new ReaperHostContext(c.offersTrackInfo, c.hasTrack);
            reaper->recordArm = c.recordArm;
            host = Steinberg::owned(static_cast<Steinberg::Vst::IHostApplication*>(reaper));
        } else {
            host = Steinberg::owned(static_cast<Steinberg::Vst::IHostApplication*>(new vkxtest::TestHostApplication));
        }
        auto controller = Steinberg::owned(new VandrelKXController);
        ASSERT_EQ(controller->initialize(host), Steinberg::kResultOk);
        EXPECT_EQ(queryTrackRecordArm(*controller), c.expected) << c.what;
        controller->terminate();
        // Even the armed case must turn into -1 here, so the controller may not answer from the
        // host it had before terminate().
        EXPECT_EQ(queryTrackRecordArm(*controller), -1) << c.what << ", after terminate";
    }
}

// One controller sees the value change and then the track vanish, so neither the answer nor the
// track pointer may be remembered between calls. The raw pointer stays valid because host holds
// the reference until the test ends.
TEST(TrackRecordArm, IsAskedAfreshEveryTime) {
    auto* reaper = new ReaperHostContext(true, true);
    auto host = Steinberg::owned(static_cast<Steinberg::Vst::IHostApplication*>(reaper));
    auto controller = Steinberg::owned(new VandrelKXController);
    ASSERT_EQ(controller->initialize(host), Steinberg::kResultOk);
    EXPECT_EQ(queryTrackRecordArm(*controller), 0);
    reaper->recordArm = 1.0;
    EXPECT_EQ(queryTrackRecordArm(*controller), 1);
    reaper->hasTrack = false;
    EXPECT_EQ(queryTrackRecordArm(*controller), -1);
    controller->terminate();
}

// The arguments whose answer is false before any window is looked at.
const json kRefusedKeys[] = {
    json{1, 0, 0, 0, 0, 0},
    json{1, 255, 0, 0, 0, 0},
    json{1, 65, 0, 0, 0},
    json::object(),
};

#ifdef _WIN32

// A top-level test window with a child window in it, as the host's window holds the web view's.
class KeyForwarding : public ::testing::Test {
protected:
    // SetUp runs for each test, but the window class stays registered after the first. Later
    // registrations fail because the name is taken, and the windows are then made from the
    // existing class, so the result is not checked.
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"vkx-key-forwarding-test";
        RegisterClassW(&windowClass);
        host = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
        ASSERT_NE(host, nullptr);
        webviewWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_CHILD, 0, 0, 100, 50, host, nullptr,
                                        windowClass.hInstance, nullptr);
        ASSERT_NE(webviewWindow, nullptr);
        // Creating windows can queue messages; they are removed so that a test starts with an
        // empty queue.
        drain();
    }
    // The child goes first because destroying the host would destroy it too and leave a dead
    // handle. GoogleTest calls TearDown even after a failed SetUp, hence the null checks.
    void TearDown() override {
        if (webviewWindow) DestroyWindow(webviewWindow);
        if (host) DestroyWindow(host);
    }

    // Every keyboard message queued for the window.
    std::vector<MSG> keyMessages(HWND window) {
        // PM_REMOVE takes the messages out of the queue, so each call reports only what came since
        // the last one. The range includes the WM_SYSKEY messages.
        std::vector<MSG> messages;
        MSG message;
        while (PeekMessageW(&message, window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) messages.push_back(message);
        return messages;
    }
    void drain() {
        MSG message;
        // A null window matches every window of this thread.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {}
    }

    HWND host = nullptr;
    HWND webviewWindow = nullptr;
};

TEST_F(KeyForwarding, TheHostWindowsQueueReceivesTheKeyboardMessageWindowsWouldSend) {
    // Scan codes of a US layout: A 0x1E, F 0x21, F10 0x44, the left arrow 0x4B.
    struct Case {
        json params;
        UINT message;
        WPARAM virtualKey;
        std::uint32_t lParam;
    };
    // The low word of lParam is a repeat count of 1 and the next byte the scan code, so A down is
    // 0x001E0001. Extended adds 0x01000000, alt 0x20000000, repeat 0x40000000, and a release
    // 0xC0000000; releasing F with alt gives 0xE0210001. Alt makes it a WM_SYSKEY message unless
    // ctrl is down too, though the alt bit stays. F10 (121) is a system key even without alt.
    const Case cases[] = {
        {json{1, 65, 0, 0, 0, 0}, WM_KEYDOWN, 65, 0x001E0001},
        {json{0, 65, 0, 0, 0, 0}, WM_KEYUP, 65, 0xC01E0001},
        {json{1, 65, 0, 1, 0, 0}, WM_KEYDOWN, 65, 0x401E0001},
        {json{1, 70, 0, 0, 1, 0}, WM_SYSKEYDOWN, 70, 0x20210001},
        {json{0, 70, 0, 0, 1, 0}, WM_SYSKEYUP, 70, 0xE0210001},
        {json{1, 70, 0, 0, 1, 1}, WM_KEYDOWN, 70, 0x20210001},
        {json{1, 121, 0, 0, 0, 0}, WM_SYSKEYDOWN, 121, 0x00440001},
        {json{1, 37, 1, 0, 0, 0}, WM_KEYDOWN, 37, 0x014B0001},
        {json{true, 65.9, false, false, false, false}, WM_KEYDOWN, 65, 0x001E0001},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(postKeyToHostWindow(webviewWindow, c.params)) << c.params.dump();
        const std::vector<MSG> messages = keyMessages(host);
        ASSERT_EQ(messages.size(), 1u) << c.params.dump();
        EXPECT_EQ(messages[0].message, c.message) << c.params.dump();
        EXPECT_EQ(messages[0].wParam, c.virtualKey) << c.params.dump();
        // LPARAM has 64 bits in a 64-bit process; only the low 32 carry the key data.
        EXPECT_EQ(static_cast<std::uint32_t>(messages[0].lParam), c.lParam) << std::hex << messages[0].lParam;
    }
    EXPECT_TRUE(keyMessages(webviewWindow).empty());
}

TEST_F(KeyForwarding, NothingIsPostedWithoutAHostWindowOrWithBadArguments) {
    for (const json& params : kRefusedKeys) EXPECT_FALSE(postKeyToHostWindow(webviewWindow, params)) << params.dump();
    // A top-level window's parent is the desktop.
    EXPECT_FALSE(postKeyToHostWindow(host, json{1, 65, 0, 0, 0, 0}));
    EXPECT_FALSE(postKeyToHostWindow(nullptr, json{1, 65, 0, 0, 0, 0}));
    EXPECT_TRUE(keyMessages(host).empty());
    // With a null window this looks at the whole thread, so a message posted to no window at all
    // would be found too.
    EXPECT_TRUE(keyMessages(nullptr).empty());
}

TEST_F(KeyForwarding, ThePageFunctionSendsFromTheWindowOfItsBrowser) {
    vkxtest::RecordingWebview webview;
    webview.window = webviewWindow;
    // The window is set before binding but changed again below, and the second answer follows the
    // change, so the bound function looks up the window at each call.
    bindHostKeyForwarding(&webview);
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0, 0, 0, 0}), json(true));
    EXPECT_EQ(keyMessages(host).size(), 1u);
    // Too few arguments answer the page with false, not with an error.
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0}), json(false));
    // The host is a top-level window, so as the browser's window it has no host to send to.
    webview.window = host;
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0, 0, 0, 0}), json(false));
}

#else

// Carries the window's number in a pointer, the form in which the forwarding code takes handles.
void* windowHandle(Window window) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
}

// A host window that listens for keys, with the web view's window inside it, on an Xvfb display of
// the test's own.
class KeyForwarding : public ::testing::Test {
protected:
    // One Xvfb serves the whole suite, so tests share its connection and event queue; TearDown has
    // to leave the queue empty for the next test.
    static void SetUpTestSuite() { x = new VandrelKX::testing::PrivateXDisplay; }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }

    void SetUp() override {
        // If the display did not start, the member display stays null, and TearDown returns early
        // because of it.
        ASSERT_NE(x->display, nullptr) << "no Xvfb display could be started";
        display = x->display;
        const Window root = DefaultRootWindow(display);
        host = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
        // X delivers key events only to clients that have selected them, so without this mask the
        // host window would never report a forwarded key.
        XSelectInput(display, host, KeyPressMask | KeyReleaseMask);
        webviewWindow = XCreateSimpleWindow(display, host, 0, 0, 100, 50, 0, 0, 0);
        // postKeyToHostWindow gets only a window number, not this connection, so both windows must
        // exist on the server before it is called.
        XSync(display, False);
    }
    void TearDown() override {
        if (display == nullptr) return;
        // Destroying the host removes the web view's window inside it as well.
        XDestroyWindow(display, host);
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent ignored;
            XNextEvent(display, &ignored);
        }
    }

    // The next key event for the host window, waiting at most two seconds.
    std::optional<XKeyEvent> nextKey() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            // Events that Xlib has already read sit in its own queue, where poll() cannot see
            // them, so that queue is emptied before waiting on the socket.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                // Other events, and keys for other windows, are dropped.
                if ((event.type == KeyPress || event.type == KeyRelease) && event.xkey.window == host)
                    return event.xkey;
            }
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            // The wait is cut into steps of 50 ms so that the deadline is checked even when
            // nothing arrives.
            poll(&readable, 1, 50);
        }
        return std::nullopt;
    }
    // True when no key event is waiting after the server has handled everything sent so far.
    bool noKeyArrived() {
        // This looks for a key on any window, while nextKey accepts only the host's. The events it
        // reads are consumed.
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) return false;
        }
        return true;
    }

    static VandrelKX::testing::PrivateXDisplay* x;
    Display* display = nullptr;
    Window host = 0;
    Window webviewWindow = 0;
};
// A static data member that is not inline needs this definition outside the class.
VandrelKX::testing::PrivateXDisplay* KeyForwarding::x = nullptr;

TEST_F(KeyForwarding, TheHostWindowReceivesTheKeyWithItsCodeAndModifiers) {
    struct Case {
        json params;
        int type;
        KeySym symbol;
        unsigned state;
    };
    // The extended flag decides between keys that share a code: 0x0D is Return without it and the
    // keypad's Enter with it. The state comes from the alt and ctrl arguments alone, so pressing
    // Alt itself (0x12) with both at 0 has state 0. Repeat leaves no trace in the event.
    const Case cases[] = {
        {json{1, 65, 0, 0, 0, 0}, KeyPress, XK_a, 0},
        {json{0, 65, 0, 0, 0, 0}, KeyRelease, XK_a, 0},
        {json{1, 65, 0, 1, 0, 0}, KeyPress, XK_a, 0},
        {json{1, 70, 0, 0, 1, 0}, KeyPress, XK_f, Mod1Mask},
        {json{1, 70, 0, 0, 1, 1}, KeyPress, XK_f, Mod1Mask | ControlMask},
        {json{0, 83, 0, 0, 0, 1}, KeyRelease, XK_s, ControlMask},
        {json{1, 121, 0, 0, 0, 0}, KeyPress, XK_F10, 0},
        {json{1, 0x32, 0, 0, 0, 0}, KeyPress, XK_2, 0},
        {json{1, 0x25, 1, 0, 0, 0}, KeyPress, XK_Left, 0},
        {json{1, 0x22, 0, 0, 0, 0}, KeyPress, XK_Page_Down, 0},
        {json{1, 0x2E, 1, 0, 0, 0}, KeyPress, XK_Delete, 0},
        {json{1, 0x0D, 0, 0, 0, 0}, KeyPress, XK_Return, 0},
        {json{1, 0x0D, 1, 0, 0, 0}, KeyPress, XK_KP_Enter, 0},
        {json{1, 0x11, 1, 0, 0, 0}, KeyPress, XK_Control_R, 0},
        {json{1, 0x12, 0, 0, 0, 0}, KeyPress, XK_Alt_L, 0},
        {json{1, 0x64, 0, 0, 0, 0}, KeyPress, XK_KP_4, 0},
        {json{1, 0x6B, 0, 0, 0, 0}, KeyPress, XK_KP_Add, 0},
        {json{1, 0xBA, 0, 0, 0, 0}, KeyPress, XK_semicolon, 0},
        {json{1, 0xDE, 0, 0, 0, 0}, KeyPress, XK_apostrophe, 0},
        {json{1, 0x20, 0, 0, 0, 0}, KeyPress, XK_space, 0},
        {json{true, 65.9, false, false, false, false}, KeyPress, XK_a, 0},
    };
    for (const Case& c : cases) {
        // Key codes depend on the display's keyboard map, so the expected one is looked up by
        // symbol. The lookup returns 0 when the map has no such key, and comparing with that would
        // prove nothing.
        const KeyCode expected = XKeysymToKeycode(display, c.symbol);
        ASSERT_NE(expected, 0) << "the test display has no key for " << XKeysymToString(c.symbol);
        ASSERT_TRUE(postKeyToHostWindow(windowHandle(webviewWindow), c.params)) << c.params.dump();
        // Each event is fetched before the next key is sent, so a result cannot be matched to the
        // wrong case.
        const std::optional<XKeyEvent> key = nextKey();
        ASSERT_TRUE(key) << c.params.dump() << ": no key event arrived";
        EXPECT_EQ(key->type, c.type) << c.params.dump();
        EXPECT_EQ(key->keycode, expected) << c.params.dump();
        EXPECT_EQ(key->state, c.state) << c.params.dump();
        // The server sets this flag on events made with XSendEvent, so a host can tell a forwarded
        // key from a typed one.
        EXPECT_TRUE(key->send_event) << c.params.dump();
    }
}

TEST_F(KeyForwarding, NothingIsSentWithoutAHostWindowOrWithBadArguments) {
    for (const json& params : kRefusedKeys) {
        EXPECT_FALSE(postKeyToHostWindow(windowHandle(webviewWindow), params)) << params.dump();
    }
    // A key code without a key symbol (the Windows key).
    EXPECT_FALSE(postKeyToHostWindow(windowHandle(webviewWindow), json{1, 0x5B, 0, 0, 0, 0}));
    // A top-level window's parent is the root window.
    EXPECT_FALSE(postKeyToHostWindow(windowHandle(host), json{1, 65, 0, 0, 0, 0}));
    EXPECT_FALSE(postKeyToHostWindow(nullptr, json{1, 65, 0, 0, 0, 0}));
    // A window that is gone gives a protocol error, which must answer false, not end the process.
    const Window gone = XCreateSimpleWindow(display, host, 0, 0, 10, 10, 0, 0, 0);
    // Creating and destroying a window yields a number that was valid once. The XSync makes sure
    // the server has destroyed it before the call.
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_FALSE(postKeyToHostWindow(windowHandle(gone), json{1, 65, 0, 0, 0, 0}));
    // One check at the end covers every refused call above.
    EXPECT_TRUE(noKeyArrived());
}

TEST_F(KeyForwarding, ThePageFunctionSendsFromTheWindowOfItsBrowser) {
    vkxtest::RecordingWebview webview;
    webview.window = windowHandle(webviewWindow);
    bindHostKeyForwarding(&webview);
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0, 0, 0, 0}), json(true));
    // The true answer alone does not show delivery, so the event itself is awaited too.
    const std::optional<XKeyEvent> key = nextKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->keycode, XKeysymToKeycode(display, XK_a));
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0}), json(false));
    // The window is changed after binding, and the function must answer for the new one, whose
    // parent is the root window.
    webview.window = windowHandle(host);
    EXPECT_EQ(webview.call("forwardKeyToHost", json{1, 65, 0, 0, 0, 0}), json(false));
}

#endif

}  // namespace
