// SPDX-License-Identifier: GPL-3.0-or-later
// No WebView2Loader.dll beside this test program nor on the system's search path: no browser.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/test-host-window.h"
#include "webview/make-webview.h"

namespace {

TEST(BrowserWithoutRuntime, MakeWebviewAnswersNullAndLeavesNoWindow) {
    ASSERT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
    HWND parent = VandrelKX::testing::createTestHostWindow();
    ASSERT_NE(parent, nullptr);

    bool ready = false;
    EXPECT_EQ(webbridge::makeWebview(parent, false, [&ready](webbridge::Webview*) { ready = true; }), nullptr);
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"webview", nullptr), nullptr);
    EXPECT_FALSE(ready);
    DestroyWindow(parent);
}

}  // namespace
