// SPDX-License-Identifier: GPL-3.0-or-later
// A browser for tests of the views: records what the view asks of it and answers page calls through
// the bridge's own OnMessage, and a factory that makes such browsers and keeps their ready callbacks,
// so that a test decides when a browser becomes ready.
#pragma once

#include "tests/support/page-call.h"
#include "webview-plugin/plugin-view.h"
#include "webview/webview.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vkxtest {

struct BrowserLog {
    std::vector<std::string> titles;
    struct Size {
        int width, height, hint;
        bool operator==(const Size&) const = default;
    };
    std::vector<Size> sizes;
    std::vector<std::string> navigations;
    std::vector<double> scales;
    std::vector<bool> visibility;
    std::vector<std::string> evaluated;
    int terminations = 0;
    bool destroyed = false;
    // Makes the size, visibility, scale and terminate calls throw, as a browser that runs out of
    // memory while it builds its message does.
    bool throwOnCalls = false;
    int thrown = 0;
    void maybeThrow() {
        if (!throwOnCalls) return;
        ++thrown;
        throw std::bad_alloc();
    }
};

class TestBrowser : public webbridge::Webview {
public:
    TestBrowser(std::shared_ptr<BrowserLog> log, std::string contentRoot)
        : log(std::move(log)), contentRoot(std::move(contentRoot)) {}
    ~TestBrowser() override { log->destroyed = true; }

    void SetTitle(const std::string& title) override { log->titles.push_back(title); }
    void SetViewSize(int width, int height, int hint) override {
        log->maybeThrow();
        log->sizes.push_back({width, height, hint});
    }
    std::string ContentRootPath() override { return contentRoot; }
    void Navigate(const std::string& url) override { log->navigations.push_back(url); }
    void EvalJS(const std::string& script, std::function<void(const webbridge::json&)>) override {
        log->evaluated.push_back(script);
    }
    void Init(const std::string&) override {}
    void* GetWindow() override { return nullptr; }
    void Terminate() override {
        log->maybeThrow();
        ++log->terminations;
    }
    void SetVisible(bool visible) override {
        log->maybeThrow();
        log->visibility.push_back(visible);
    }
    void SetContentScale(double scale) override {
        log->maybeThrow();
        log->scales.push_back(scale);
    }
    void Dispatch(std::function<void()> work) override { work(); }

    // Calls a page function as the page does and answers the result the bridge resolves the
    // page's promise with (null when nothing was resolved).
    webbridge::json call(const std::string& name, const webbridge::json& params) {
        const std::size_t before = log->evaluated.size();
        OnMessage(webbridge::json{{"id", 1}, {"method", name}, {"params", params}}.dump());
        return resolvedValue(log->evaluated, before, 1).value_or(nullptr);
    }

private:
    std::shared_ptr<BrowserLog> log;
    std::string contentRoot;
};

// Makes TestBrowsers; refuse = true answers null, as a machine without the browser runtime does;
// fail = true throws, as a browser that cannot be made for want of memory does.
struct TestBrowserFactory {
    struct Made {
        TestBrowser* browser;
        std::shared_ptr<BrowserLog> log;
        webbridge::ReadyCallback ready;
        void* parent;
    };
    std::vector<Made> made;
    bool refuse = false;
    bool fail = false;
    std::string contentRoot = "C:\\Plugins\\VandrelKX.vst3\\Contents\\Resources\\";
    webbridge::BrowserHost lastHost;

    webbridge::BrowserFactory factory() {
        return [this](void* parent, bool, webbridge::ReadyCallback ready,
                      const webbridge::BrowserHost& host) -> std::unique_ptr<webbridge::Webview> {
            lastHost = host;
            if (refuse) return nullptr;
            if (fail) throw std::bad_alloc();
            auto log = std::make_shared<BrowserLog>();
            auto browser = std::make_unique<TestBrowser>(log, contentRoot);
            made.push_back({browser.get(), log, std::move(ready), parent});
            return browser;
        };
    }
    // Lets the newest browser become ready.
    void makeReady() { made.back().ready(made.back().browser); }
};

}  // namespace vkxtest
