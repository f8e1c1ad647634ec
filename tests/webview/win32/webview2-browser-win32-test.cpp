// SPDX-License-Identifier: GPL-3.0-or-later
// The WebView2 browser against the stand-in runtime beside this test program: its start-up and
// where that start-up stops, settings and scale, page messages, permissions, the hold on the
// product's page, scripts, visibility, and what happens after it is destroyed.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/message-pump.h"
#include "tests/support/test-host-window.h"
#include "tests/webview/win32/stand-in-runtime.h"
#include "webview/utf-text.h"
#include "webview/webview2-browser-win32.h"

namespace {

using webbridge::EdgeChromiumBrowser;
using webbridge::json;
using webbridge::Webview;
using Calls = std::vector<std::string>;

constexpr INT32 kCamera = 2;
constexpr INT32 kClipboardRead = 6;
constexpr wchar_t kRemote[] = L"https://evil.example/";

Calls callsFrom(std::size_t first) {
    Calls calls;
    // Each text is copied at once, because standInCall's pointer lasts only until the record
    // changes. Tests take the count before an action and pass it here, so they compare exactly the
    // calls that action caused.
    for (std::size_t i = first; i < standInCallCount(); ++i) calls.emplace_back(standInCall(i));
    return calls;
}

Calls allCalls() {
    return callsFrom(0);
}

bool contains(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Runs the message loop until the stand-in has delivered everything it queued; gives up after a
// few seconds, so a browser that keeps the runtime busy fails instead of hanging.
bool runRuntime() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The count is checked again after each round, so tasks queued by a running task, as in the
    // start-up where the environment's completion asks for a controller, are waited for as well.
    while (standInPendingTasks() > 0 && std::chrono::steady_clock::now() < end)
        VandrelKX::testing::pumpMessages(std::chrono::milliseconds(2));
    return standInPendingTasks() == 0;
}

std::string utf8(const std::wstring& text) {
    return webbridge::wideToUtf8(text, false);
}

// The calls of a start-up without debug mode that runs to its end, with the default answers and no
// scale set. The request for the environment is missing, since its text holds the user data
// folder; the start-up test puts it in front.
const Calls kStartUp = {
    "Environment.CreateCoreWebView2Controller",
    "Controller.get_CoreWebView2",
    "WebView.QueryInterface(ICoreWebView2_10)",
    "WebView.get_Settings",
    "Settings.put_IsZoomControlEnabled(0)",
    "Settings.QueryInterface(ICoreWebView2Settings5)",
    "Settings.put_IsPinchZoomEnabled(0)",
    "Controller.QueryInterface(ICoreWebView2Controller3)",
    "Controller.put_ShouldDetectMonitorScaleChanges(0)",
    "Controller.put_RasterizationScale(1)",
    "WebView.add_WebMessageReceived",
    "WebView.add_PermissionRequested",
    "WebView.add_NavigationStarting",
    "WebView.add_NewWindowRequested",
    std::string("WebView.AddScriptToExecuteOnDocumentCreated(") + EdgeChromiumBrowser::kPageShim + ")",
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent = VandrelKX::testing::createTestHostWindow();
        ASSERT_NE(parent, nullptr);
        standInReset(nullptr);
    }

    void TearDown() override {
        browser.reset();
        EXPECT_TRUE(runRuntime());
        // Every reference the browser took on the runtime's objects was given back.
        EXPECT_EQ(standInLiveObjects(), 0u);
        DestroyWindow(parent);
    }

    // Creates and embeds the browser as makeWebview does, with an opener that records the
    // addresses instead of starting the user's browser. The runtime has not run yet.
    void begin(const StandInConfig& config = {}, bool debug = false) {
        // Tests with a table call this once per case, so the previous browser is destroyed and its
        // tasks delivered before the record is emptied; otherwise its last calls would land in the
        // new record. A failed ASSERT ends only this function, not the test that called it.
        browser.reset();
        ASSERT_TRUE(runRuntime());
        standInReset(&config);
        // onReady and answered are left as they are: bindAnswer is called before begin and has to
        // last through several starts.
        readyCalls = 0;
        readyBrowser = nullptr;
        opened.clear();
        browser = std::make_unique<EdgeChromiumBrowser>(parent, debug, [this](Webview* webview) {
            ++readyCalls;
            readyBrowser = webview;
            if (onReady) onReady(webview);
        });
        browser->SetExternalOpener([this](const std::string& url) { opened.push_back(url); });
        // True means just that the request for the environment was accepted; controller, settings
        // and handlers follow when the message loop runs.
        ASSERT_TRUE(browser->Embed());
    }

    void start(const StandInConfig& config = {}, bool debug = false) {
        begin(config, debug);
        ASSERT_TRUE(runRuntime());
    }

    // Queues one event, lets the runtime deliver it and answers the calls that followed.
    Calls deliver(const std::function<void()>& queueEvent) {
        const std::size_t before = standInCallCount();
        queueEvent();
        EXPECT_TRUE(runRuntime());
        return callsFrom(before);
    }

    // A page function that records its arguments and answers 42.
    void bindAnswer() {
        // The binding happens inside the ready callback, so its stub script comes after the page
        // shim, the last call of kStartUp.
        onReady = [this](Webview* webview) {
            webview->BindFunction("getAnswer", [this](Webview*, int32_t, const std::string&, const json& arguments) {
                answered.push_back(arguments);
                return json(42);
            });
        };
    }

    // The product's page as the runtime reports it: a file: URL under the content root.
    std::wstring pageUrl(const std::wstring& file = L"index.html") {
        std::wstring url = L"file:///";
        for (char16_t c : webbridge::utf8ToUtf16(browser->ContentRootPath())) url += c == u'\\' ? L'/' : wchar_t(c);
        return url + file;
    }

    HWND parent = nullptr;
    std::unique_ptr<EdgeChromiumBrowser> browser;
    std::function<void(Webview*)> onReady;
    int readyCalls = 0;
    Webview* readyBrowser = nullptr;
    std::vector<std::string> opened;
    std::vector<json> answered;
};

TEST_F(BrowserTest, StartsUpInOrderThroughTheMessageLoopAndIsReadyOnceWithTheShimFirst) {
    bindAnswer();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        begin({}, debug);
        wchar_t localAppData[MAX_PATH];
        ASSERT_TRUE(
            SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)));
        const std::wstring folder = std::wstring(localAppData) + L"\\webbridge\\" +
                                    webbridge::userDataFolderName(webbridge::moduleFileName(GetModuleHandleW(nullptr)));
        EXPECT_EQ(browser->UserDataFolder(), folder);
        // Nothing but the request itself before the message loop runs.
        EXPECT_EQ(allCalls(), Calls{"CreateCoreWebView2EnvironmentWithOptions(null, " + utf8(folder) + ", null)"});
        EXPECT_EQ(readyCalls, 0);

        ASSERT_TRUE(runRuntime());
        Calls expected = kStartUp;
        expected.insert(expected.begin(), allCalls().front());
        // kStartUp ends with four handler registrations and the page shim, so five from the end is
        // right after the scale and before add_WebMessageReceived. This has to come before the
        // stub script is added below, which would shift the place by one.
        if (debug) expected.insert(expected.end() - 5, "WebView.OpenDevToolsWindow");
        expected.push_back("WebView.AddScriptToExecuteOnDocumentCreated(" + Webview::StubScript("getAnswer") + ")");
        EXPECT_EQ(allCalls(), expected);
        EXPECT_EQ(readyCalls, 1);
        EXPECT_EQ(readyBrowser, browser.get());
        EXPECT_EQ(standInControllerParent(), browser->GetWindow());
    }
}

TEST_F(BrowserTest, EachFailedStepEndsTheStartUpThereAndLeavesTheBrowserWithoutEffect) {
    struct Case {
        const char* name;
        std::function<void(StandInConfig&)> change;
        bool debug;
        // Only the start of the last call, since some records carry arguments: the environment
        // request is followed by its folder.
        std::string lastCall;
    };
    // Each case changes one answer. "controller failed" hands over a valid controller with the
    // error code and "no controller" a null one with success, so the browser has to look at both.
    // Developer tools are opened in debug mode only, so that case alone runs with debug.
    const Case cases[] = {
        {"environment failed", [](StandInConfig& c) { c.environmentCompleted = E_FAIL; }, false,
         "CreateCoreWebView2EnvironmentWithOptions"},
        {"controller failed", [](StandInConfig& c) { c.controllerCompleted = E_FAIL; }, false,
         "Environment.CreateCoreWebView2Controller"},
        {"no controller", [](StandInConfig& c) { c.controllerNull = true; }, false,
         "Environment.CreateCoreWebView2Controller"},
        {"no web view", [](StandInConfig& c) { c.getCoreWebView2 = E_FAIL; }, false, "Controller.get_CoreWebView2"},
        {"web view too old", [](StandInConfig& c) { c.offersWebView10 = false; }, false,
         "WebView.QueryInterface(ICoreWebView2_10)"},
        {"no settings", [](StandInConfig& c) { c.getSettings = E_FAIL; }, false, "WebView.get_Settings"},
        {"developer tools refused", [](StandInConfig& c) { c.openDevToolsWindow = E_FAIL; }, true,
         "WebView.OpenDevToolsWindow"},
        {"web messages refused", [](StandInConfig& c) { c.addWebMessageReceived = E_FAIL; }, false,
         "WebView.add_WebMessageReceived"},
        {"permissions refused", [](StandInConfig& c) { c.addPermissionRequested = E_FAIL; }, false,
         "WebView.add_PermissionRequested"},
        {"navigation watch refused", [](StandInConfig& c) { c.addNavigationStarting = E_FAIL; }, false,
         "WebView.add_NavigationStarting"},
        {"new-window watch refused", [](StandInConfig& c) { c.addNewWindowRequested = E_FAIL; }, false,
         "WebView.add_NewWindowRequested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInConfig config;
        c.change(config);
        start(config, c.debug);
        EXPECT_EQ(readyCalls, 0);
        ASSERT_GT(standInCallCount(), 0u);
        EXPECT_EQ(allCalls().back().rfind(c.lastCall, 0), 0u) << allCalls().back();

        // After a start-up that stopped, navigation, scripts for new pages and evaluation must
        // reach no object of the runtime, and the evaluation's completion must not be called.
        const std::size_t before = standInCallCount();
        bool completed = false;
        browser->Navigate("https://product.example/");
        browser->Init("var x;");
        browser->EvalJS("1", [&completed](const json&) { completed = true; });
        ASSERT_TRUE(runRuntime());
        EXPECT_EQ(callsFrom(before), Calls{});
        EXPECT_FALSE(completed);
    }
}

TEST_F(BrowserTest, ZoomPinchAndTheRasterizationScaleStoredBeforeReady) {
    struct Case {
        bool settings5;
        bool controller3;
        std::vector<double> scalesBeforeReady;
        bool pinchTurnedOff;
        std::string scaleAtReady;  // empty: no scale call
    };
    // In the second case 0, -1 and NaN follow 1.5 and are ignored, so 1.5 is what the controller
    // gets. In the third the controller lacks the newer interface, so no scale call is expected.
    const Case cases[] = {
        {true, true, {2.0}, true, "Controller.put_RasterizationScale(2)"},
        {false, true, {1.5, 0.0, -1.0, std::nan("")}, false, "Controller.put_RasterizationScale(1.5)"},
        {true, false, {2.0}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Settings5 " << c.settings5 << ", Controller3 " << c.controller3);
        StandInConfig config;
        config.offersSettings5 = c.settings5;
        config.offersController3 = c.controller3;
        begin(config);
        // The runtime has not run yet, so there is no controller and the browser has to remember
        // the last usable value.
        for (double scale : c.scalesBeforeReady) browser->SetContentScale(scale);
        ASSERT_TRUE(runRuntime());
        const Calls calls = allCalls();
        EXPECT_TRUE(contains(calls, "Settings.put_IsZoomControlEnabled(0)"));
        EXPECT_EQ(contains(calls, "Settings.put_IsPinchZoomEnabled(0)"), c.pinchTurnedOff);
        EXPECT_EQ(contains(calls, "Controller.put_ShouldDetectMonitorScaleChanges(0)"), c.controller3);
        if (!c.scaleAtReady.empty()) {
            EXPECT_TRUE(contains(calls, c.scaleAtReady));
        }

        const std::size_t before = standInCallCount();
        // Zero, negative values and NaN must not even cause a query. 3.0 then asks for the
        // interface again and sends the scale only if it is offered.
        for (double ignored : {0.0, -2.0, std::nan("")}) browser->SetContentScale(ignored);
        browser->SetContentScale(3.0);
        Calls expected{"Controller.QueryInterface(ICoreWebView2Controller3)"};
        if (c.controller3) expected.push_back("Controller.put_RasterizationScale(3)");
        EXPECT_EQ(callsFrom(before), expected);
    }
}

TEST_F(BrowserTest, PageMessagesFromTheProductsPageAreHandledAndPostedBackUnchanged) {
    bindAnswer();
    start();
    ASSERT_EQ(readyCalls, 1);
    // The id 3 comes back in the script that resolves the page's call, with the 42 from
    // bindAnswer. The é checks both directions: UTF-16 from the runtime into the arguments, and
    // back when the text is posted.
    const std::wstring call = L"{\"id\":3,\"method\":\"getAnswer\",\"params\":[\"caf\u00e9\"]}";
    const std::string resolve = "WebView.ExecuteScript(window._rpc[3].resolve(42); delete window._rpc[3])";
    struct Case {
        const char* name;
        std::wstring source;
        const wchar_t* text;
        Calls expected;
        std::size_t answers;
    };
    // The script with the answer comes before the text is posted back. A string that is no call is
    // still posted back, and a query or fragment does not make the page a foreign one. A message
    // that is no string, or from another address, causes no call at all.
    const Case cases[] = {
        {"a call", pageUrl(), call.c_str(), {resolve, "WebView.PostWebMessageAsString(" + utf8(call) + ")"}, 1},
        {"a text that is not a call",
         pageUrl(L"index.html?tab=2#top"),
         L"hello",
         {"WebView.PostWebMessageAsString(hello)"},
         0},
        {"not a string", pageUrl(), nullptr, {}, 0},
        {"from a remote page", kRemote, call.c_str(), {}, 0},
        {"from another local file", L"file:///C:/Users/Public/page.html", call.c_str(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answered.clear();
        EXPECT_EQ(deliver([&c] { standInQueueWebMessage(c.source.c_str(), c.text); }), c.expected);
        ASSERT_EQ(answered.size(), c.answers);
        if (c.answers > 0) {
            EXPECT_EQ(answered.front(), json::parse("[\"caf\u00e9\"]"));
        }
    }
}

TEST_F(BrowserTest, OnlyTheProductsPageGetsItsClipboardReadGranted) {
    start();
    struct Case {
        std::wstring uri;
        INT32 kind;
        bool granted;
    };
    // A request that is not granted gets no put_State at all, so its state is left to the runtime.
    const Case cases[] = {
        {pageUrl(), kClipboardRead, true},
        {pageUrl(), kCamera, false},
        {kRemote, kClipboardRead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << utf8(c.uri) << " kind " << c.kind);
        EXPECT_EQ(deliver([&c] { standInQueuePermissionRequest(c.uri.c_str(), c.kind); }),
                  c.granted ? Calls{"PermissionArgs.put_State(1)"} : Calls{});
    }
}

TEST_F(BrowserTest, TheBrowserStaysOnTheProductsPageAndHandsWebAddressesToTheUsersBrowser) {
    start();
    // Makes this address one the view may show: the same address is let through below, while
    // /elsewhere on the same host is cancelled and handed to the user's browser.
    browser->Navigate("https://product.example/editor");
    // A refused navigation is cancelled; every new window is refused (handled, nothing opened).
    struct Case {
        bool newWindow;
        std::wstring uri;
        bool refused;
        bool opened;
    };
    // Refused http and https addresses are handed out; a file, ftp, about or javascript address is
    // refused and goes nowhere. The page's own address is fine for a navigation but still refused
    // as a new window.
    const Case cases[] = {
        {false, pageUrl(), false, false},
        {false, pageUrl(L"presets/list.html"), false, false},
        {false, L"https://product.example/editor", false, false},
        {false, L"https://product.example/elsewhere", true, true},
        {false, L"https://evil.example/x?y=1", true, true},
        {false, L"http://evil.example/", true, true},
        {false, L"file:///C:/Windows/win.ini", true, false},
        {false, pageUrl(L"../../secret.html"), true, false},
        {false, L"ftp://evil.example/", true, false},
        {false, L"about:blank", true, false},
        {true, L"https://evil.example/popup", true, true},
        {true, pageUrl(), true, false},
        {true, L"javascript:alert(1)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.newWindow ? "new window " : "navigation ") << utf8(c.uri));
        opened.clear();
        const Calls calls = deliver([&c] {
            if (c.newWindow)
                standInQueueNewWindow(c.uri.c_str());
            else
                standInQueueNavigation(c.uri.c_str());
        });
        const char* refusal = c.newWindow ? "NewWindowArgs.put_Handled(1)" : "NavigationArgs.put_Cancel(1)";
        EXPECT_EQ(calls, c.refused ? Calls{refusal} : Calls{});
        EXPECT_EQ(opened, c.opened ? std::vector<std::string>{utf8(c.uri)} : std::vector<std::string>{});
    }
}

TEST(ProductPageAddress, IsAFileUnderTheContentRootOrThePageTheViewAskedFor) {
    const std::wstring root = L"C:\\P\\Resources\\";
    struct Case {
        std::wstring address;
        std::wstring pageAddress;
        bool expected;
    };
    // Files are compared with the root after decoding and without regard to case: %2E%2E counts as
    // .. and is refused, as are %ZZ and %00. The separator at the end of the root keeps ResourcesX
    // out. A host in a file address is refused. The page address is matched as a whole, so /x
    // behind it does not count.
    const Case cases[] = {
        {L"file:///C:/P/Resources/index.html", L"", true},
        {L"FILE:///c:/p/resources/index.html?x=1#top", L"", true},
        {L"file:///C:/P/Resources//index.html", L"", true},
        {L"file:///C:/P/Resources/caf%C3%A9.html", L"", true},
        {L"file:///C:/P/Resources/../secret.html", L"", false},
        {L"file:///C:/P/Resources/%2E%2E/secret.html", L"", false},
        {L"file:///C:/P/Resources/a%ZZ.html", L"", false},
        {L"file:///C:/P/Resources/a%00.html", L"", false},
        {L"file:///C:/P/ResourcesX/index.html", L"", false},
        {L"file:///C:/P/Resources", L"", false},
        {L"file://server/P/Resources/index.html", L"", false},
        {L"https://evil.example/C:/P/Resources/index.html", L"", false},
        {L"https://product.example/", L"https://product.example/", true},
        {L"https://product.example/x", L"https://product.example/", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(webbridge::isProductPageAddress(c.address, root, c.pageAddress), c.expected) << utf8(c.address);
    }
    // Without a content root no file counts.
    EXPECT_FALSE(webbridge::isProductPageAddress(L"file:///C:/P/Resources/index.html", L"", L""));
}

TEST_F(BrowserTest, ScriptResultsReachTheCompletionOnlyWhenTheyParse) {
    // Before the browser is ready nothing is evaluated and the completion is never called.
    begin();
    bool calledEarly = false;
    // The call is dropped, not kept for later: the start-up that follows runs to its end and the
    // script still does not appear.
    browser->EvalJS("early()", [&calledEarly](const json&) { calledEarly = true; });
    ASSERT_TRUE(runRuntime());
    EXPECT_FALSE(contains(allCalls(), "WebView.ExecuteScript(early())"));
    EXPECT_FALSE(calledEarly);

    struct Case {
        HRESULT code;
        const wchar_t* result;
        std::optional<json> expected;
    };
    // null parses, so the completion is called with a null value. The last case has a result that
    // would parse, but the failure code alone keeps the completion from being called.
    const Case cases[] = {
        {S_OK, L"{\"a\":[1,\"\u00e9\"]}", json::parse("{\"a\":[1,\"\u00e9\"]}")},
        {S_OK, L"null", json()},
        {S_OK, L"not json", std::nullopt},
        {E_FAIL, L"1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.result));
        standInSetScriptResult(c.code, c.result);
        std::vector<json> results;
        const std::size_t before = standInCallCount();
        browser->EvalJS("answer()", [&results](const json& value) { results.push_back(value); });
        EXPECT_EQ(callsFrom(before), Calls{"WebView.ExecuteScript(answer())"});
        EXPECT_TRUE(results.empty());  // later, through the message loop
        ASSERT_TRUE(runRuntime());
        EXPECT_EQ(results, c.expected ? std::vector<json>{*c.expected} : std::vector<json>{});
    }
}

TEST_F(BrowserTest, ShowingFitsTheBrowserToTheClientAreaAndResizingFollowsTheWindow) {
    start();
    std::size_t before = standInCallCount();
    // Hiding leaves the bounds alone; showing sets them again from the client area of the
    // browser's window, after turning visibility on.
    browser->SetVisible(false);
    EXPECT_EQ(callsFrom(before), Calls{"Controller.put_IsVisible(0)"});

    before = standInCallCount();
    browser->SetVisible(true);
    RECT client{};
    GetClientRect(static_cast<HWND>(browser->GetWindow()), &client);
    EXPECT_EQ(callsFrom(before),
              (Calls{"Controller.put_IsVisible(1)", "Controller.put_Bounds(0,0," + std::to_string(client.right) + "," +
                                                        std::to_string(client.bottom) + ")"}));

    before = standInCallCount();
    browser->SetViewSize(800, 600, 3);
    // Resizing may set the bounds more than once on the way, so just the last call is compared.
    EXPECT_FALSE(callsFrom(before).empty());
    EXPECT_EQ(callsFrom(before).back(), "Controller.put_Bounds(0,0,800,600)");
}

TEST_F(BrowserTest, TheDestructorUnregistersEveryHandlerWithItsOwnTokenAndClosesTheController) {
    start();
    const std::size_t before = standInCallCount();
    browser.reset();
    auto removal = [](const char* event) {
        return std::string("WebView.remove_") + event + "(" + std::to_string(standInToken(event)) + ")";
    };
    EXPECT_EQ(callsFrom(before),
              (Calls{removal("WebMessageReceived"), removal("PermissionRequested"), removal("NavigationStarting"),
                     removal("NewWindowRequested"), "Controller.Close"}));
    // Four tokens, all different.
    EXPECT_NE(standInToken("WebMessageReceived"), standInToken("PermissionRequested"));
    EXPECT_NE(standInToken("NavigationStarting"), standInToken("NewWindowRequested"));
}

TEST_F(BrowserTest, CompletionsAndEventsArrivingAfterDestructionDoNothing) {
    // Destroyed while the environment is still being created.
    begin();
    browser.reset();
    ASSERT_TRUE(runRuntime());
    // The one call is the environment request: the completion still arrives but must not ask for a
    // controller.
    EXPECT_EQ(standInCallCount(), 1u);

    // Destroyed with a script result and events on their way.
    bindAnswer();
    start();
    ASSERT_EQ(readyCalls, 1);
    bool completed = false;
    browser->EvalJS("answer()", [&completed](const json&) { completed = true; });
    standInQueueWebMessage(pageUrl().c_str(), L"{\"id\":1,\"method\":\"getAnswer\",\"params\":[]}");
    standInQueueNavigation(kRemote);
    standInQueueNewWindow(kRemote);
    standInQueuePermissionRequest(pageUrl().c_str(), kClipboardRead);
    // Five tasks are waiting: the script result, the message, the navigation, the new window and
    // the permission request. Each holds its handler, so the handlers outlive the browser and have
    // to notice that it is gone.
    ASSERT_GT(standInPendingTasks(), 4u);
    browser.reset();
    const std::size_t afterDestruction = standInCallCount();
    ASSERT_TRUE(runRuntime());
    EXPECT_EQ(callsFrom(afterDestruction), Calls{});
    EXPECT_FALSE(completed);
    EXPECT_TRUE(answered.empty());
    EXPECT_TRUE(opened.empty());
}

TEST(UserDataFolder, IsNamedByTheFnv1aHashOfTheModulePathInUtf16) {
    // Expected values worked out separately over the UTF-16LE bytes of each path.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Program Files\\Common Files\\VST3\\VandrelKX.vst3\\Contents\\x86_64-win\\VandrelKX.vst3",
         L"c27402a2063ee43f"},
        {L"D:\\Plug-Ins\\VandrelKX.vst3\\Contents\\x86_64-win\\VandrelKX.vst3", L"bd917c25c810a224"},
        {L"a", L"089be207b544f1e4"},
        {L"", L"cbf29ce484222325"},
    };
    // Each UTF-16 unit counts as two bytes, low byte first: "a" is hashed as 61 00, and the 64-bit
    // result is written as 16 lower-case hex digits with leading zeros, as in 089be207b544f1e4.
    for (const auto& [path, name] : cases) EXPECT_EQ(webbridge::userDataFolderName(path), name) << utf8(path);

    EXPECT_EQ(webbridge::userDataFolderFor(L"C:\\Users\\u\\AppData\\Local", L"D:\\m.vst3"),
              L"C:\\Users\\u\\AppData\\Local\\webbridge\\" + webbridge::userDataFolderName(L"D:\\m.vst3"));
    // 231 + "\webbridge\" (11) + 16 = 258 characters fit; one more does not leave room for the terminator.
    EXPECT_FALSE(webbridge::userDataFolderFor(std::wstring(232, L'x'), L"D:\\m.vst3").empty());
    // A base of 232 gives 232 + 11 + 16 = 259 characters, 260 with the terminator, which is
    // MAX_PATH. With 233 it would be 261, so the answer is an empty path.
    EXPECT_TRUE(webbridge::userDataFolderFor(std::wstring(233, L'x'), L"D:\\m.vst3").empty());
    EXPECT_TRUE(webbridge::userDataFolderFor(L"", L"D:\\m.vst3").empty());
    EXPECT_TRUE(webbridge::userDataFolderFor(L"C:\\Local", L"").empty());
}

TEST_F(BrowserTest, WhenTheRuntimeCannotStartThereIsNoBrowserAndNoWindow) {
    StandInConfig config;
    // The export itself returns this error, so makeWebview sees it at once, without the message
    // loop, and must leave no window behind.
    config.createEnvironment = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    standInReset(&config);
    EXPECT_EQ(webbridge::makeWebview(parent, false, [](Webview*) {}), nullptr);
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"webview", nullptr), nullptr);

    // With the runtime answering, the factory hands the browser over, its window inside the parent.
    standInReset(nullptr);
    // The browser is handed over before the message loop has run. It is destroyed at the end of
    // this function, and TearDown then delivers the environment completion that is still queued.
    std::unique_ptr<Webview> made = webbridge::makeWebview(parent, false, [](Webview*) {});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"webview", nullptr), made->GetWindow());
}

}  // namespace
