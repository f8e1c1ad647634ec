// SPDX-License-Identifier: GPL-3.0-or-later
// The generic plug-in view against a test browser: what it makes of attach, ready, removal and the
// host's size, focus, frame and scale calls.
#include "webview-plugin/plugin-view.h"

#include "host/host-harness.h"
#include "sdk-supplement/host-run-loop.h"
#include "tests/support/test-browser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Steinberg;
using vkxtest::TestBrowserFactory;
using webbridge::json;

namespace {

#if SMTG_OS_WINDOWS
const FIDString kOwnType = kPlatformTypeHWND;
#else
const FIDString kOwnType = kPlatformTypeX11EmbedWindowID;
#endif

// Stands in for the host's window: the test browser never looks at it.
int parentWindowStandIn = 0;
void* const kParent = &parentWindowStandIn;

// A binding object with one page function that answers how often it was bound.
class CountingBindings : public webbridge::Bindings {
public:
    explicit CountingBindings(std::string name, std::vector<std::string>* order = nullptr)
        : name(std::move(name)), order(order) {}
    void Bind(webbridge::Webview* webview) override {
        ++binds;
        if (order) order->push_back(name);
        webview->BindFunction(
            name, [this](webbridge::Webview*, int32_t, const std::string&, const json&) { return json(binds); });
    }
    std::string name;
    std::vector<std::string>* order;
    int binds = 0;
};

class CountingController : public Vst::EditControllerEx1 {
public:
    void editorAttached(Vst::EditorView*) override { ++attached; }
    void editorRemoved(Vst::EditorView*) override { ++removed; }
    void editorDestroyed(Vst::EditorView*) override { ++destroyed; }
    int attached = 0, removed = 0, destroyed = 0;
};

struct ViewRig {
    IPtr<CountingController> controller = owned(new CountingController);
    std::string title = "VandrelKX";
    std::vector<std::string> bindOrder;
    CountingBindings first{"first", &bindOrder};
    CountingBindings second{"second", &bindOrder};
    TestBrowserFactory browsers;
    ViewRect size{0, 0, 1280, 640};

    IPtr<webbridge::WebviewPluginView> make(std::string pageAddress = {}) {
        return owned(new webbridge::WebviewPluginView(controller, &title, {&first, &second}, &size,
                                                      std::move(pageAddress), browsers.factory()));
    }
};

}  // namespace

TEST(WebviewPluginView, ReadyBrowserBindsEveryObjectInOrderThenTitleFixedSizeAndThePage) {
    ViewRig rig;
    auto view = rig.make();
    ASSERT_EQ(view->attached(kParent, kOwnType), kResultOk);
    ASSERT_EQ(rig.browsers.made.size(), 1u);
    EXPECT_EQ(rig.browsers.made[0].parent, kParent);
    EXPECT_EQ(view->browser(), rig.browsers.made[0].browser);
    // Nothing is bound before the browser is ready.
    EXPECT_TRUE(rig.bindOrder.empty());
    EXPECT_TRUE(rig.browsers.made[0].log->navigations.empty());

    rig.browsers.makeReady();
    const auto& log = *rig.browsers.made[0].log;
    EXPECT_EQ(rig.bindOrder, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(rig.browsers.made[0].browser->call("first", json::array()), json(1));
    EXPECT_EQ(rig.browsers.made[0].browser->call("second", json::array()), json(1));
    EXPECT_EQ(log.titles, std::vector<std::string>{"VandrelKX"});
    EXPECT_EQ(log.sizes, (std::vector<vkxtest::BrowserLog::Size>{{1280, 640, 3}}));
    EXPECT_EQ(log.navigations,
              std::vector<std::string>{"C:\\Plugins\\VandrelKX.vst3\\Contents\\Resources\\/index.html"});
    EXPECT_EQ(rig.controller->attached, 1);
}

TEST(WebviewPluginView, NavigationTarget) {
    struct Case {
        const char* pageAddress;
        const char* contentRoot;
        const char* expected;
    };
    const Case cases[] = {
        {"", "/usr/lib/vst3/VandrelKX.vst3/Contents/Resources/",
         "/usr/lib/vst3/VandrelKX.vst3/Contents/Resources//index.html"},
        {"", "", "/index.html"},
        {"http://127.0.0.1:5173/index.html", "C:\\Resources\\", "http://127.0.0.1:5173/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageAddress + std::string(" | ") + c.contentRoot);
        ViewRig rig;
        rig.browsers.contentRoot = c.contentRoot;
        auto view = rig.make(c.pageAddress);
        view->attached(kParent, kOwnType);
        rig.browsers.makeReady();
        EXPECT_EQ(rig.browsers.made[0].log->navigations, std::vector<std::string>{c.expected});
    }
}

TEST(WebviewPluginView, ContentScaleIsKeptForTheBrowserAndOnlyPositiveScalesCount) {
    ViewRig rig;
    auto view = rig.make();
    view->setContentScale(1.5);
    for (double ignored : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) view->setContentScale(ignored);
    view->attached(kParent, kOwnType);
    const auto& log = *rig.browsers.made[0].log;
    EXPECT_EQ(log.scales, std::vector<double>{1.5});
    view->setContentScale(2.0);
    view->setContentScale(-2.0);
    EXPECT_EQ(log.scales, (std::vector<double>{1.5, 2.0}));
}

TEST(WebviewPluginView, SizeAndFocusReachTheBrowser) {
    ViewRig rig;
    auto view = rig.make();
    ViewRect before{0, 0, 300, 200};
    // Without a browser the rectangle is still stored.
    EXPECT_EQ(view->onSize(&before), kResultTrue);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    view->attached(kParent, kOwnType);
    ViewRect r{0, 0, 700, 500};
    EXPECT_EQ(view->onSize(&r), kResultTrue);
    ViewRect stored;
    view->getSize(&stored);
    EXPECT_EQ(stored.getWidth(), 700);
    EXPECT_EQ(stored.getHeight(), 500);
    EXPECT_EQ(view->onFocus(false), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    const auto& log = *rig.browsers.made[0].log;
    EXPECT_EQ(log.sizes, (std::vector<vkxtest::BrowserLog::Size>{{700, 500, 0}}));
    EXPECT_EQ(log.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(view->canResize(), kResultFalse);
}

TEST(WebviewPluginView, FrameHoldsOneReferenceUntilReplacedClearedOrDestroyed) {
    VandrelKX::harness::HostPlugFrame a, b;
    {
        ViewRig rig;
        auto view = rig.make();
        EXPECT_EQ(view->setFrame(&a), kResultOk);
        EXPECT_EQ(view->setFrame(&a), kResultOk);
        EXPECT_EQ(a.references, 1u);
        view->setFrame(&b);
        EXPECT_EQ(a.references, 0u);
        EXPECT_EQ(b.references, 1u);
        view->setFrame(nullptr);
        EXPECT_EQ(b.references, 0u);
        view->setFrame(&a);
    }
    EXPECT_EQ(a.references, 0u);
}

TEST(WebviewPluginView, OnlyThisPlatformsWindowTypeIsSupportedOrAttached) {
    const FIDString types[] = {kPlatformTypeHWND,
                               kPlatformTypeHIView,
                               kPlatformTypeNSView,
                               kPlatformTypeUIView,
                               kPlatformTypeX11EmbedWindowID,
                               "",
                               nullptr};
    for (FIDString type : types) {
        SCOPED_TRACE(type ? type : "(null)");
        ViewRig rig;
        auto view = rig.make();
        const bool own = type != nullptr && std::string(type) == kOwnType;
        EXPECT_EQ(view->isPlatformTypeSupported(type), own ? kResultTrue : kResultFalse);
        EXPECT_EQ(view->attached(kParent, type) == kResultOk, own);
        EXPECT_EQ(rig.browsers.made.size(), own ? 1u : 0u);
        EXPECT_EQ(rig.controller->attached, own ? 1 : 0);
    }
    ViewRig rig;
    auto view = rig.make();
    EXPECT_NE(view->attached(nullptr, kOwnType), kResultOk);
    EXPECT_TRUE(rig.browsers.made.empty());
}

TEST(WebviewPluginView, AttachAfterRemovalShowsThePageAgainInANewBrowser) {
    ViewRig rig;
    auto view = rig.make();
    view->attached(kParent, kOwnType);
    rig.browsers.makeReady();
    const auto firstLog = rig.browsers.made[0].log;
    view->removed();
    view->removed();
    EXPECT_EQ(firstLog->terminations, 1);
    EXPECT_FALSE(firstLog->destroyed);
    EXPECT_EQ(rig.controller->removed, 2);

    view->attached(kParent, kOwnType);
    ASSERT_EQ(rig.browsers.made.size(), 2u);
    EXPECT_TRUE(firstLog->destroyed);
    rig.browsers.makeReady();
    EXPECT_EQ(rig.first.binds, 2);
    EXPECT_EQ(rig.browsers.made[1].browser->call("first", json::array()), json(2));
    EXPECT_EQ(rig.browsers.made[1].log->navigations.size(), 1u);
    EXPECT_EQ(rig.controller->attached, 2);
}

TEST(WebviewPluginView, SecondAttachWithoutRemovalKeepsTheBrowser) {
    ViewRig rig;
    auto view = rig.make();
    view->attached(kParent, kOwnType);
    view->attached(kParent, kOwnType);
    EXPECT_EQ(rig.browsers.made.size(), 1u);
    EXPECT_EQ(rig.controller->attached, 2);
}

TEST(WebviewPluginView, WithoutABrowserRuntimeTheAreaStaysEmptyAndTheNextAttachTriesAgain) {
    ViewRig rig;
    rig.browsers.refuse = true;
    auto view = rig.make();
    EXPECT_EQ(view->attached(kParent, kOwnType), kResultOk);
    EXPECT_EQ(view->browser(), nullptr);
    ViewRect r{0, 0, 700, 500};
    EXPECT_EQ(view->onSize(&r), kResultTrue);
    EXPECT_EQ(view->onFocus(false), kResultOk);
    view->removed();
    rig.browsers.refuse = false;
    view->attached(kParent, kOwnType);
    EXPECT_EQ(rig.browsers.made.size(), 1u);
    EXPECT_NE(view->browser(), nullptr);
}

TEST(WebviewPluginView, ABrowserThatCannotBeMadeFailsTheAttachWithoutAnExceptionAndTheNextAttachWorks) {
    ViewRig rig;
    rig.browsers.fail = true;
    auto view = rig.make();
    tresult result = kResultOk;
    EXPECT_NO_THROW(result = view->attached(kParent, kOwnType));
    EXPECT_EQ(result, kResultFalse);
    EXPECT_EQ(view->browser(), nullptr);
    rig.browsers.fail = false;
    EXPECT_EQ(view->attached(kParent, kOwnType), kResultOk);
    ASSERT_EQ(rig.browsers.made.size(), 1u);
    EXPECT_NE(view->browser(), nullptr);
    EXPECT_EQ(rig.controller->attached, 1);
}

TEST(WebviewPluginView, DestructionDestroysTheBrowserAndTellsTheController) {
    ViewRig rig;
    auto view = rig.make();
    view->attached(kParent, kOwnType);
    const auto log = rig.browsers.made[0].log;
    view = nullptr;
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(rig.controller->destroyed, 1);
}

#if SMTG_OS_LINUX
TEST(WebviewPluginView, BrowserRunsOnTheFramesRunLoopElseOnTheFactorysOne) {
    VandrelKX::harness::HostRunLoop frameLoop, factoryLoop;
    VandrelKX::setHostRunLoop(&factoryLoop);
    {
        ViewRig rig;
        auto view = rig.make();
        view->attached(kParent, kOwnType);
        EXPECT_EQ(rig.browsers.lastHost.runLoop, &factoryLoop);

        VandrelKX::harness::HostPlugFrame frame;
        frame.setRunLoop(&frameLoop);
        auto framed = rig.make();
        framed->setFrame(&frame);
        framed->attached(kParent, kOwnType);
        EXPECT_EQ(rig.browsers.lastHost.runLoop, &frameLoop);
        framed->setFrame(nullptr);
    }
    VandrelKX::setHostRunLoop(nullptr);
}
#endif

// Size, focus and removal reach the browser, which may run out of memory; the host gets a failure
// answer instead of the exception, and a removal that failed still leaves the view detached.
TEST(WebviewPluginView, BrowserFailuresInHostCallsAnswerFalseInsteadOfThrowing) {
    ViewRig rig;
    auto view = rig.make();
    ASSERT_EQ(view->attached(kParent, kOwnType), kResultOk);
    rig.browsers.makeReady();
    rig.browsers.made.back().log->throwOnCalls = true;
    ViewRect r{0, 0, 700, 500};
    tresult size = kResultOk, focus = kResultOk, removal = kResultOk;
    EXPECT_NO_THROW(size = view->onSize(&r));
    EXPECT_NO_THROW(focus = view->onFocus(true));
    EXPECT_NO_THROW(removal = view->removed());
    EXPECT_EQ(size, kResultFalse);
    EXPECT_EQ(focus, kResultFalse);
    EXPECT_EQ(removal, kResultFalse);
    rig.browsers.made.back().log->throwOnCalls = false;
    EXPECT_EQ(view->attached(kParent, kOwnType), kResultOk);
}
