// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture for the Linux browser tests: an Xvfb display of the test's own (so that they run in a
// plain terminal and never open windows on the user's desktop), a host parent window, the harness's run loop, and a folder of test pages under the content root
// the browser sees (the test program lies in a bundle-shaped folder, see tests/webview).
#pragma once

#include "host/host-harness.h"
#include "webview/host-window-x11.h"
#include "webview/make-webview.h"
#include "webview/webview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// After GoogleTest: X11's macros (None, Bool) would break its templates.
#include "tests/support/private-x-display.h"

namespace VandrelKX::testing {

using webbridge::json;

// Upper bounds only, so that a broken run fails instead of hanging; WebKit starts within a second
// or two here.
inline constexpr unsigned kBrowserWaitMs = 20000;
inline constexpr unsigned kScriptWaitMs = 5000;

inline std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(x.display, nullptr) << "Xvfb did not start";
        // DISPLAY names the private display now, for this connection and for the helper programs.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "cannot open the display " << x.name;
        parent = makeParent(800, 600);
        contentRoot = webbridge::contentRootForModule(webbridge::moduleFilePath());
        ASSERT_FALSE(contentRoot.empty());
        pages = std::filesystem::path(contentRoot) / testName();
        std::filesystem::remove_all(pages);
        std::filesystem::create_directories(pages);
    }

    void TearDown() override {
        // Helpers of browsers that are gone are collected from the loop's timers; the loop must
        // outlive them, and every browser must leave nothing registered behind.
        EXPECT_TRUE(
            loop.runUntil([&] { return loop.timerCount() == 0 && loop.eventHandlerCount() == 0; }, kBrowserWaitMs))
            << loop.timerCount() << " timers and " << loop.eventHandlerCount() << " descriptors left";
        std::error_code ignored;
        if (!pages.empty()) std::filesystem::remove_all(pages, ignored);
        if (display != nullptr) XCloseDisplay(display);
    }

    ::Window makeParent(int width, int height) {
        const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0,
                                                    WhitePixel(display, DefaultScreen(display)));
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    // Writes a page into this test's folder under the content root; answers its path.
    std::string writePage(const std::string& name, const std::string& html) {
        const std::filesystem::path file = pages / name;
        std::ofstream(file, std::ios::binary) << html;
        return file.string();
    }

    bool waitFor(const std::function<bool()>& condition, unsigned milliseconds = kBrowserWaitMs) {
        return loop.runUntil(condition, milliseconds);
    }

    // Evaluates the script and waits for its completion; nullopt when it never came.
    std::optional<json> evaluate(webbridge::Webview& browser, const std::string& script) {
        auto result = std::make_shared<std::optional<json>>();
        browser.EvalJS(script, [result](const json& value) { *result = value; });
        loop.runUntil([&] { return result->has_value(); }, kScriptWaitMs);
        return *result;
    }

    // Waits until the script evaluates to the expected value.
    bool waitForValue(webbridge::Webview& browser, const std::string& script, const json& expected) {
        return waitFor([&] {
            const std::optional<json> value = evaluate(browser, script);
            return value && *value == expected;
        });
    }

    // Navigates and waits until the page has loaded.
    bool load(webbridge::Webview& browser, const std::string& path) {
        browser.Navigate(path);
        return waitForValue(browser, "document.readyState === 'complete' && location.pathname",
                            json(std::filesystem::path(path).generic_string()));
    }

    // A browser on the window, ready: onReady runs inside the ready callback (bind, init there).
    std::unique_ptr<webbridge::Webview> openBrowser(::Window window,
                                                    std::function<void(webbridge::Webview*)> onReady = {}) {
        auto ready = std::make_shared<bool>(false);
        auto browser = webbridge::makeWebview(reinterpret_cast<void*>(window), false,
                                              [ready, onReady](webbridge::Webview* webview) {
                                                  if (onReady) onReady(webview);
                                                  *ready = true;
                                              },
                                              {&loop});
        if (browser == nullptr) {
            ADD_FAILURE() << "makeWebview answered null";
            return nullptr;
        }
        if (!waitFor([&] { return *ready; })) {
            ADD_FAILURE() << "the browser never became ready";
            return nullptr;
        }
        return browser;
    }

    PrivateXDisplay x;  // first made, last gone: everything below lives on it
    VandrelKX::harness::HostRunLoop loop;
    Display* display = nullptr;
    ::Window parent = 0;
    std::string contentRoot;
    std::filesystem::path pages;
};

}  // namespace VandrelKX::testing
