// SPDX-License-Identifier: GPL-3.0-or-later
// The host window under wine: how it is placed and sized, its size limits, where the page is
// loaded from, and every way the window can end.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/test-host-window.h"
#include "webview/host-window-win32.h"

namespace {

using webbridge::WebviewWin32;

// Drives the native window code with the page-related operations replaced by trivial ones, so the
// tests need no page. HostWindowTest supplies a new parent window for each of its tests, and a
// TestWindow is created inside it or, in one case, without a parent. Results are read back through
// Win32 calls on the real handle instead of from the object's own state. The path functions are
// checked separately, partly with made-up module paths and partly against the running program.
class TestWindow : public WebviewWin32 {
public:
    using WebviewWin32::WebviewWin32;
    // Tells a size change from a recorded limit, and shows that nothing happens once the window is
    // gone.
    int resizes = 0;

    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, std::function<void(const webbridge::json&)>) override {}
    void Init(const std::string&) override {}
    // Runs the work at once on the calling thread, so no message loop is needed.
    void Dispatch(std::function<void()> work) override { work(); }
    bool Embed() override { return true; }
    void Resize() override { ++resizes; }

    // Asks GetWindow afresh on each call, so it gives null once the window has ended. A test that
    // needs the old handle afterwards must save it first.
    HWND handle() { return static_cast<HWND>(GetWindow()); }
};

// A top-level window standing for the host's plug-in window.
class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = VandrelKX::testing::createTestHostWindow();
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // A test may already have destroyed the parent, so its handle is checked before use.
        if (IsWindow(parent)) DestroyWindow(parent);
    }

    HWND parent = nullptr;
};

// Measures the whole window including its frame, not the client area.
SIZE outerSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring title(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

TEST_F(HostWindowTest, WithAParentItIsAVisiblePlainChildAtTheOrigin) {
    TestWindow window(parent, false, {});
    HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);

    wchar_t className[32] = {};
    GetClassNameW(handle, className, 32);
    EXPECT_STREQ(className, L"webview");
    EXPECT_EQ(GetParent(handle), parent);
    // Compares the complete style, so an extra bit such as a border or caption fails as well.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD | WS_VISIBLE));
    RECT rect{};
    GetWindowRect(handle, &rect);
    // GetWindowRect gives screen coordinates. Mapping the rectangle as two points moves both
    // corners into the parent's client area, where 0, 0, 640, 480 holds wherever the parent stands
    // on the screen.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    EXPECT_EQ(title(handle), L"");
}

TEST_F(HostWindowTest, WithoutAParentItIsAVisibleTopLevelOverlappedWindow) {
    TestWindow window(nullptr, false, {});
    HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);

    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    // WS_OVERLAPPEDWINDOW combines several bits, so the masked value is compared with the whole
    // set; a test for non-zero would pass with just one of them.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    EXPECT_NE(style & WS_VISIBLE, 0);
    EXPECT_EQ(style & WS_CHILD, 0);
    // For a top-level window GA_PARENT gives the desktop window, whereas GetParent would give the
    // owner or null.
    EXPECT_EQ(GetAncestor(handle, GA_PARENT), GetDesktopWindow());
    const SIZE size = outerSize(handle);
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 480);
    EXPECT_EQ(title(handle), L"");
}

TEST_F(HostWindowTest, ViewSizeHintsSetTheFrameAndEitherResizeOrRecordALimit) {
    struct Case {
        int width, height, hint;
        bool sizingFrame;
        SIZE expectedSize;
        bool resized;
        POINT minTrack;  // {-7, -7}: left as Windows filled it
        POINT maxTrack;
    };
    constexpr POINT kUntouched{-7, -7};
    // Hint 3 resizes without a sizing frame, while 0 and 9 resize with one. Hints 1 and 2 leave
    // the window at 640 by 480 and record a minimum or a maximum. A limit with a zero or negative
    // side is not applied, even if its other side is positive, as {0, 200} and {1100, -1} show.
    const Case cases[] = {
        {800, 600, 3, false, {800, 600}, true, kUntouched, kUntouched},
        {800, 600, 0, true, {800, 600}, true, kUntouched, kUntouched},
        {700, 500, 9, true, {700, 500}, true, kUntouched, kUntouched},
        {300, 200, 1, true, {640, 480}, false, {300, 200}, kUntouched},
        {0, 200, 1, true, {640, 480}, false, kUntouched, kUntouched},
        {1100, 850, 2, true, {640, 480}, false, kUntouched, {1100, 850}},
        {1100, -1, 2, true, {640, 480}, false, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " hint " << c.hint);
        // A new window for each case keeps a recorded limit from leaking into the next one.
        TestWindow window(parent, false, {});
        HWND handle = window.handle();
        window.SetViewSize(c.width, c.height, c.hint);

        const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
        EXPECT_EQ((style & WS_THICKFRAME) != 0, c.sizingFrame);
        EXPECT_EQ((style & WS_MAXIMIZEBOX) != 0, c.sizingFrame);
        // The requested size is that of the outer window: 800 by 600 is measured with the frame
        // included, whether or not it is a sizing frame.
        const SIZE size = outerSize(handle);
        EXPECT_EQ(size.cx, c.expectedSize.cx);
        EXPECT_EQ(size.cy, c.expectedSize.cy);
        EXPECT_EQ(window.resizes > 0, c.resized);

        MINMAXINFO info;
        // Sending the message directly lets the test choose the incoming values, so a field still
        // at -7 was not written by the window.
        info.ptMaxSize = info.ptMaxPosition = info.ptMinTrackSize = info.ptMaxTrackSize = kUntouched;
        EXPECT_EQ(SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMinTrackSize.x, c.minTrack.x);
        EXPECT_EQ(info.ptMinTrackSize.y, c.minTrack.y);
        EXPECT_EQ(info.ptMaxTrackSize.x, c.maxTrack.x);
        EXPECT_EQ(info.ptMaxTrackSize.y, c.maxTrack.y);
        // A maximum also caps the maximised size: 1100 by 850 appears in both fields, while the
        // maximised position stays untouched.
        EXPECT_EQ(info.ptMaxSize.x, c.maxTrack.x);
        EXPECT_EQ(info.ptMaxSize.y, c.maxTrack.y);
        EXPECT_EQ(info.ptMaxPosition.x, kUntouched.x);
    }
}

TEST_F(HostWindowTest, TitleComesFromUtf8WithBadBytesReplaced) {
    TestWindow window(parent, false, {});
    // The literal with the bad byte is split in two because a hex escape would otherwise take the
    // following "b" as another digit.
    const std::pair<std::string, std::wstring> cases[] = {
        {"VandrelKX", L"VandrelKX"},
        {"Caf\xc3\xa9", L"Caf\u00e9"},
        {"a\xff"
         "b",
         L"a\ufffdb"},
        {"", L""},
    };
    // One window takes the titles in turn, so the final empty string must clear the title set
    // before it.
    for (const auto& [utf8, expected] : cases) {
        window.SetTitle(utf8);
        EXPECT_EQ(title(window.handle()), expected) << utf8;
    }
}

TEST(HostWindowContentRoot, IsTheResourcesFolderBesideTheModulesFolder) {
    // The prefix has 7 characters and the extension 5, so 7 + 247 + 5 = 259, the longest module
    // path accepted here. One more character gives an empty result.
    const std::wstring name259 = L"C:\\A\\B\\" + std::wstring(247, L'n') + L".vst3";
    ASSERT_EQ(name259.size(), 259u);
    // The lone surrogate 0xD800 sits in a folder that would be part of the result and has no UTF-8
    // form, so the answer is empty instead of an altered path. The final 0 ends the string for the
    // conversion to std::wstring.
    const wchar_t unpaired[] = {L'C', L':', L'\\', 0xD800, L'\\', L'B', L'\\', L'm', 0};
    // The file name and the folder holding it are dropped, then Resources is added, so a
    // 259-character module path can still give a short root. In the long-folder case the module
    // path has only 255 characters, but the 248-character folder plus the 14 added ones comes to
    // 262.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"C:\\A\\B\\m.vst3", "C:\\A\\Resources\\"},
        {L"C:\\Plug-Ins\\VandrelKX.vst3\\Contents\\x86_64-win\\VandrelKX.vst3",
         "C:\\Plug-Ins\\VandrelKX.vst3\\Contents\\Resources\\"},
        {L"C:\\Caf\u00e9\\B\\m.vst3", "C:\\Caf\xc3\xa9\\Resources\\"},
        {name259, "C:\\A\\Resources\\"},
        {name259 + L"x", ""},
        // The folder fits, but with "\..\Resources\" added it would not.
        {L"C:\\" + std::wstring(245, L'f') + L"\\m.vst3", ""},
        {unpaired, ""},
        {L"", ""},
    };
    for (const auto& [modulePath, expected] : cases) {
        EXPECT_EQ(webbridge::contentRootForModule(modulePath), expected) << modulePath.size() << " characters";
    }
}

TEST_F(HostWindowTest, ContentRootComesFromTheFileOfTheModuleHoldingTheCode) {
    // This test program holds the code, so it stands for the module.
    const std::wstring program = webbridge::moduleFileName(GetModuleHandleW(nullptr), 32768);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(webbridge::thisModule(), GetModuleHandleW(nullptr));
    // The first parent_path removes the file name, the second the folder it lies in.
    const std::filesystem::path expected = std::filesystem::path(program).parent_path().parent_path() / "Resources";
    TestWindow window(parent, false, {});
    EXPECT_EQ(window.ContentRootPath(), webbridge::wideToUtf8(expected.wstring(), true) + "\\");
}

TEST(HostWindowContentRoot, AModuleNameThatFillsTheBufferIsAFailureNotAShorterPath) {
    HMODULE program = GetModuleHandleW(nullptr);
    const std::wstring whole = webbridge::moduleFileName(program, 32768);
    ASSERT_FALSE(whole.empty());
    const auto length = static_cast<DWORD>(whole.size());
    // The buffer must also hold the terminating null. A path of 20 characters fails with room for
    // 20 or 19 and is returned whole with room for 21.
    EXPECT_EQ(webbridge::moduleFileName(program, length), L"");
    EXPECT_EQ(webbridge::moduleFileName(program, length - 1), L"");
    EXPECT_EQ(webbridge::moduleFileName(program, length + 1), whole);
}

TEST_F(HostWindowTest, EveryWayOfEndingTheWindowForgetsItsHandle) {
    const std::pair<const char*, std::function<void(TestWindow&)>> endings[] = {
        {"Terminate", [](TestWindow& window) { window.Terminate(); }},
        {"WM_CLOSE", [](TestWindow& window) { SendMessageW(window.handle(), WM_CLOSE, 0, 0); }},
        {"parent destroyed", [this](TestWindow&) { DestroyWindow(parent); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // An ending may have destroyed the parent, and an entry placed after it needs a new one to
        // create its window in.
        if (!IsWindow(parent)) SetUp();
        TestWindow window(parent, false, {});
        // Saved before the ending runs, because window.handle() gives null afterwards.
        HWND handle = window.handle();
        ASSERT_TRUE(IsWindow(handle));
        end(window);
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(window.GetWindow(), nullptr);
        // The object stays usable; its window operations no longer do anything.
        window.Terminate();
        window.SetViewSize(800, 600, 0);
        window.SetTitle("gone");
        // Hint 0 resizes a live window, so a count of zero shows that the call above stopped
        // early.
        EXPECT_EQ(window.resizes, 0);
    }
}

TEST_F(HostWindowTest, TheDestructorDestroysAWindowThatStillExists) {
    HWND handle = nullptr;
    {
        // The inner block ends the object's life while the saved handle and the parent remain
        // available for checking.
        TestWindow window(parent, false, {});
        handle = window.handle();
        ASSERT_TRUE(IsWindow(handle));
    }
    EXPECT_FALSE(IsWindow(handle));
    // The parent lives on and its child list no longer holds the window.
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"webview", nullptr), nullptr);
}

}  // namespace
