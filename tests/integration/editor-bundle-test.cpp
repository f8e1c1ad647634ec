// SPDX-License-Identifier: GPL-3.0-or-later
// The editor through the built bundle, with the harness as the host: the views the controller makes,
// the editor-open messages the processor gets, the host-side rules of IPlugView, and the view's size
// negotiated with a host frame in a real window (X11 on an Xvfb display of the test's own on Linux,
// Win32 on Windows).
#include <gtest/gtest.h>

#include "host/host-harness.h"
#include "host/host-window.h"
#include "tests/support/bundle-fixture.h"
#include "tests/support/temporary-folder.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#if SMTG_OS_WINDOWS
#include "tests/support/message-pump.h"

#include <windows.h>

#include <chrono>
#include <functional>
#endif
#if SMTG_OS_LINUX
#include "tests/support/png-file.h"
#include "tests/support/private-x-display.h"

#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace VandrelKX;
using Answer = harness::HostPlugFrame::Answer;

namespace {

// Comparing both sides as one pair makes a failed check print the width and the height together.
std::pair<int, int> extent(const ViewRect& r) {
    return {r.getWidth(), r.getHeight()};
}

class EditorThroughBundle : public ::testing::Test {
protected:
    void SetUp() override {
#if SMTG_OS_LINUX
        // Failing here skips the test body, so no window is opened without a display.
        ASSERT_NE(display.display, nullptr) << "Xvfb did not start";
#endif
        // The product's page functions would start the update check; its thread outlives a test.
        VandrelKX::testing::writeBytes(profile.documents() / "update-settings.txt", "check=0\nskip=\nremind-until=0\n");
    }
    // Releasing a view sends a message that the recorder appends to openMessages. That vector is
    // declared after the views and would be destroyed before them, so the views must go here,
    // while it still exists. The instance follows once its views are gone, and the module stays
    // loaded until the fixture's members are destroyed.
    void TearDown() override {
        views.clear();
        instance.reset();
    }

    // Loads the bundle and makes an instance whose editor-open messages are recorded.
    void start(const char* bundle = VKX_BUNDLE_PATH) {
        std::string error;
        module = harness::PluginModule::load(bundle, error);
        ASSERT_TRUE(module) << error;
        instance = harness::PluginInstance::create(*module, error);
        ASSERT_TRUE(instance) << error;
        // Set before any view is made, so the message of the first one is recorded too. The
        // recorder keeps a pointer to the fixture, which therefore has to outlive the instance.
        instance->controllerToProcessor().onMessage = [this](Vst::IMessage* message) {
            // A std::string must not be built from a null pointer, so a message without an id is
            // treated as one with an empty id.
            const std::string id = message->getMessageID() != nullptr ? message->getMessageID() : "";
            Vst::IAttributeList* attributes = message->getAttributes();
            if (attributes == nullptr) return;
            int64 open = -1;
            if (id == "VandrelKX.EditorOpen" && attributes->getInt("open", open) == kResultOk)
                openMessages.push_back(open);
            // getString takes the size of the buffer in bytes, not characters: 32768 characters of
            // two bytes are 65536.
            std::vector<Vst::TChar> text(32768);
            if (id == "VandrelKX.TestPageReport" &&
                attributes->getString("report", text.data(), static_cast<uint32>(text.size() * sizeof(Vst::TChar))) ==
                    kResultOk) {
                std::string report;
                // The text ends at the first zero or at the end of the buffer. Characters outside
                // ASCII become question marks, which leaves the JSON readable because its
                // punctuation is ASCII.
                for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i)
                    report += text[i] < 128 ? static_cast<char>(text[i]) : '?';
                pageReports.push_back(report);
            }
        };
#if SMTG_OS_LINUX
        // On Linux a plug-in view gets its timers and file events from the run loop it finds
        // through its frame. This is the loop the tests run while they wait, and it must be in
        // place before a view gets the frame.
        frame.setRunLoop(&module->runLoop());
#endif
        window = harness::HostWindow::create(1920, 1080, error);
        ASSERT_TRUE(window) << error;
    }

    // The controller hands over a reference, which owned() takes without adding another. The
    // vector then holds it, and the pointer returned is borrowed: it is good until views is
    // cleared.
    IPlugView* createView(const char* name) {
        IPlugView* view = instance->controller()->createView(name);
        if (view != nullptr) views.push_back(owned(view));
        return view;
    }
    // An editor view in the window with the frame set, as hosts open one.
    IPlugView* open() {
        IPlugView* view = createView("editor");
        EXPECT_NE(view, nullptr);
        if (view == nullptr) return nullptr;
        // The frame comes before the window, so that the view can already reach it, and on Linux
        // the run loop behind it, while attaching.
        view->setFrame(&frame);
        EXPECT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
        return view;
    }
    // A ViewRect starts as all zeros, so a view that gives no size shows up as 0 x 0.
    static ViewRect sizeOf(IPlugView* view) {
        ViewRect r;
        view->getSize(&r);
        return r;
    }
    static IPlugViewContentScaleSupport* scaleSupport(IPlugView* view) {
        void* obj = nullptr;
        if (view->queryInterface(IPlugViewContentScaleSupport::iid, &obj) != kResultOk) return nullptr;
        auto* support = static_cast<IPlugViewContentScaleSupport*>(obj);
        support->release();  // the view holds it as long as the test does
        return support;
    }
    std::string uiSizeFile() const {
        return VandrelKX::testing::readBytes(profile.documents() / "ui-size.txt");
    }

#if SMTG_OS_LINUX
    // The first member is destroyed last, so the X server is still there when the window and the
    // module go.
    VandrelKX::testing::PrivateXDisplay display;
#endif
    VandrelKX::testing::TemporaryProfile profile;
    // Declared before the instance, because the instance's code lives in the module and must not
    // be unloaded first.
    std::unique_ptr<harness::PluginModule> module;
    std::unique_ptr<harness::PluginInstance> instance;
    std::unique_ptr<harness::HostWindow> window;
    harness::HostPlugFrame frame;
    std::vector<IPtr<IPlugView>> views;
    // One entry per message in the order they came: 1 when a view opens, 0 when it closes.
    std::vector<int64> openMessages;
    // What the test page sent the processor, one JSON text per page load.
    std::vector<std::string> pageReports;
};

}  // namespace

TEST_F(EditorThroughBundle, OnlyTheEditorNameGivesAViewAndEveryViewIsOpenUntilDestroyed) {
    start();
    // The name has to match exactly, case included. The cast gives the null pointer the same type
    // as the other names, without which the list has no single element type.
    for (const char* name : {"Editor", "", "editor2", static_cast<const char*>(nullptr)})
        EXPECT_EQ(instance->controller()->createView(name), nullptr) << (name ? name : "(null)");
    EXPECT_TRUE(openMessages.empty());

    IPlugView* first = createView("editor");
    IPlugView* second = createView("editor");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Neither view has been attached, so it is making a view that reports it open, and each view
    // reports for itself.
    EXPECT_EQ(openMessages, (std::vector<int64>{1, 1}));
    // These were the last references, so both views are destroyed here.
    views.clear();
    EXPECT_EQ(openMessages, (std::vector<int64>{1, 1, 0, 0}));
}

TEST_F(EditorThroughBundle, HostRulesForViewsHold) {
    start();
    IPlugView* view = createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect r;
    EXPECT_EQ(view->getSize(&r), kResultTrue);
    EXPECT_GT(r.getWidth(), 0);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    // Removing a view that was never attached is accepted, as is removing one twice further down.
    EXPECT_EQ(view->removed(), kResultOk);
    const FIDString types[] = {kPlatformTypeHWND, kPlatformTypeHIView, kPlatformTypeNSView, kPlatformTypeUIView,
                               kPlatformTypeX11EmbedWindowID};
    for (FIDString type : types) {
        // The names are compared as text, since equal platform names need not share one pointer.
        const bool own = std::string(type) == harness::HostWindow::platformType();
        EXPECT_EQ(view->isPlatformTypeSupported(type), own ? kResultTrue : kResultFalse) << type;
        if (!own) {
            // A refused attach must leave the view usable: the same view attaches to the proper
            // type below.
            EXPECT_EQ(view->attached(window->handle(), type), kResultFalse) << type;
        }
    }
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    // The frame was set once, before the first attach; a view may be attached again without
    // setting it anew.
    EXPECT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
    EXPECT_EQ(view->canResize(), kResultTrue);
    ASSERT_NE(scaleSupport(view), nullptr);
    // Released while attached, frame and all.
    views.clear();
    // No references left means the view gave back the frame although the host never cleared it
    // with setFrame(nullptr).
    EXPECT_EQ(frame.references, 0u);
    // Two attaches still give one open and one close, because the messages follow the life of the
    // view and not its place in a window.
    EXPECT_EQ(openMessages, (std::vector<int64>{1, 0}));
}

#if SMTG_OS_LINUX
TEST_F(EditorThroughBundle, FirstSizeFollowsTheDisplaysScale) {
    // The scale is the dpi over 96. No setting gives 1.0, 120 gives 1.25 and so 1600 x 800, and
    // 144 gives 1.5, where 1280 logical pixels would need 1920 and only 1800 are usable.
    struct Case {
        const char* resources;
        std::pair<int, int> pixels;
    };
    // Xvfb's screen is 1920 x 1080, so 1800 x 960 is usable: at 1.5 the logical width is cut to 1200.
    const Case cases[] = {{"", {1280, 640}}, {"Xft.dpi: 144\n", {1800, 960}}, {"Xft.dpi: 120\n", {1600, 800}}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        // The resource is set before the view is made, and the view is measured without ever being
        // attached.
        display.setResources(c.resources);
        IPlugView* view = createView("editor");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(extent(sizeOf(view)), c.pixels);
    }
}
#endif

TEST_F(EditorThroughBundle, SizeChangeAgainstEachHostAnswer) {
    struct Case {
        Answer answer;
        std::pair<int, int> pixels;
    };
    // The view must reach the new size both when the host calls onSize and when it only answers
    // that all is well. A refusal leaves it at the size it had.
    const Case cases[] = {
        {Answer::resizeWithOnSize, {1600, 800}}, {Answer::okWithoutOnSize, {1600, 800}}, {Answer::refuse, {1280, 640}}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Opening always meets a cooperative host, so that the answer under test only affects the
        // scale change.
        frame.answer = Answer::resizeWithOnSize;
        IPlugView* view = open();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(extent(sizeOf(view)), std::make_pair(1280, 640));
        frame.answer = c.answer;
        // Requests made while opening are dropped, so the single one expected below belongs to the
        // scale change: 1280 x 640 times 1.25 is 1600 x 800.
        frame.requests.clear();
        EXPECT_EQ(scaleSupport(view)->setContentScaleFactor(1.25f), kResultOk);
        ASSERT_EQ(frame.requests.size(), 1u);
        EXPECT_EQ(extent(frame.requests[0]), std::make_pair(1600, 800));
        EXPECT_EQ(extent(sizeOf(view)), c.pixels);
        // The browser's child window may be absent, and then there is nothing to compare. After a
        // refusal its size is not checked.
        if (const auto child = window->webviewChildSize(); child && c.answer != Answer::refuse) {
            EXPECT_EQ(*child, c.pixels);
        }
        // The view itself lives until the end of the test, so it is taken out of the shared window
        // and frame before the next case opens its own.
        view->removed();
        view->setFrame(nullptr);
    }
}

TEST_F(EditorThroughBundle, UserResizeIsClampedAndStoredOnRemoval) {
    start();
    IPlugView* view = open();
    ASSERT_NE(view, nullptr);
    // The call changes the rectangle in place: each side below the minimum, 1140 x 560 at scale 1,
    // is raised to it.
    ViewRect tooSmall{0, 0, 1000, 500};
    EXPECT_EQ(view->checkSizeConstraint(&tooSmall), kResultTrue);
    EXPECT_EQ(extent(tooSmall), std::make_pair(1140, 560));

    scaleSupport(view)->setContentScaleFactor(1.25f);
    // At 1.25 the minimum is 1425 x 700 pixels, so this size passes unchanged, with the height
    // exactly on the limit.
    ViewRect dragged{0, 0, 1500, 700};
    // This is the order a host follows while the user drags: first the proposed size is
    // constrained, then the result is applied with onSize.
    view->checkSizeConstraint(&dragged);
    EXPECT_EQ(view->onSize(&dragged), kResultTrue);
    view->removed();
    // 1500 x 700 pixels at 1.25 are 1200 x 560 logical pixels.
    EXPECT_EQ(uiSizeFile(), VandrelKX::testing::asWrittenInTextMode("auto 125 1200 560\n"));
}

#if SMTG_OS_LINUX
namespace {

// Whether the window shows the test page's background colour anywhere.
bool showsTheTestPage(const harness::HostWindow& window, const std::string& screenshot) {
    // Both are filled in by the capture, which gives three bytes per pixel.
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = window.captureRgb(width, height);
    // An empty name writes no picture, so the check can be repeated while waiting without leaving
    // files.
    if (!screenshot.empty()) VandrelKX::testing::writePng(screenshot, rgb, width, height);
    // The bound is written as i + 2 because the size is unsigned and subtracting from an empty
    // capture would wrap round. With no pixels the answer is false; otherwise one exact match is
    // enough.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] == 0x1d && rgb[i + 1] == 0x2b && rgb[i + 2] == 0x3a) return true;
    return false;
}

constexpr unsigned kPageWaitMs = 20000;  // an upper bound; WebKit shows the page within seconds

}  // namespace

TEST_F(EditorThroughBundle, TestPageInTheBrowserReachesAllThreeBindingObjectsAgainAfterReattaching) {
    start(VKX_EDITOR_TEST_BUNDLE_PATH);
    IPlugView* view = open();
    ASSERT_NE(view, nullptr);
    harness::HostRunLoop& loop = module->runLoop();
    ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 1; }, kPageWaitMs)) << "the page sent no report";
    const nlohmann::json report = nlohmann::json::parse(pageReports[0], nullptr, false);
    EXPECT_EQ(report["parameterCount"], 95);
    EXPECT_EQ(report["uiSize"]["kind"], "reflow");
    EXPECT_EQ(report["uiSize"]["width"], 1280);
    ASSERT_TRUE(report["presetCategories"].is_array());
    EXPECT_FALSE(report["presetCategories"].empty());
    EXPECT_EQ(window->webviewChildSize(), std::make_pair(1280, 640));
    EXPECT_TRUE(loop.runUntil([&] { return showsTheTestPage(*window, {}); }, kPageWaitMs));
    showsTheTestPage(*window, VKX_SCREENSHOT_DIR "/editor-through-bundle.png");

    // Docked elsewhere: removed and attached again, the view shows the page again.
    view->removed();
    EXPECT_FALSE(window->webviewChildSize().has_value());
    ASSERT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
    ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 2; }, kPageWaitMs)) << "no page after re-attaching";
    EXPECT_EQ(nlohmann::json::parse(pageReports[1], nullptr, false)["parameterCount"], 95);
    EXPECT_TRUE(loop.runUntil([&] { return showsTheTestPage(*window, {}); }, kPageWaitMs));
}

// The browser helpers that are children of this process, collected or not (a child that ended
// but was not collected is still listed, with its parent).
std::vector<pid_t> helperChildren() {
    std::vector<pid_t> found;
    const std::string parent = std::to_string(getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, command, parentId;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) command = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) parentId = line.substr(line.find_first_not_of(" \t", 5));
        }
        // The kernel keeps the first 15 bytes of the program's name.
        if (parentId == parent && command.rfind("vandrelkx-webvi", 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

// A host that closes a project closes the editor and at once terminates the instance and leaves
// the module, which it then unloads: no timer or descriptor handler of the module may be left in
// the host's run loop, and no helper may be left uncollected. Also when the host releases the view
// only after terminating the controller.
TEST_F(EditorThroughBundle, ClosingAndLeavingTheModuleAtOnceLeavesNothingBehind) {
    for (const bool viewOutlivesTheController : {false, true}) {
        SCOPED_TRACE(viewOutlivesTheController);
        start(VKX_EDITOR_TEST_BUNDLE_PATH);
        pageReports.clear();
        IPlugView* view = open();
        ASSERT_NE(view, nullptr);
        harness::HostRunLoop& loop = module->runLoop();
        ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 1; }, kPageWaitMs)) << "the page sent no report";
        ASSERT_EQ(helperChildren().size(), 1u);

        view->removed();
        view->setFrame(nullptr);
        if (!viewOutlivesTheController) views.clear();
        instance.reset();
        if (!viewOutlivesTheController) {
            EXPECT_EQ(loop.timerCount(), 0u) << "after the last terminate";
            EXPECT_EQ(loop.eventHandlerCount(), 0u) << "after the last terminate";
            EXPECT_EQ(helperChildren().size(), 0u) << "after the last terminate";
        }
        views.clear();
        EXPECT_TRUE(module->exitModule());
        EXPECT_EQ(loop.timerCount(), 0u) << "after the module exit";
        EXPECT_EQ(loop.eventHandlerCount(), 0u) << "after the module exit";
        EXPECT_EQ(helperChildren().size(), 0u) << "after the module exit";
        window.reset();
        module.reset();
    }
}

// The helper killed (or crashed) while the editor is open: the editor brings the page back by
// itself, in a new helper, with the page functions bound again.
TEST_F(EditorThroughBundle, TheEditorBringsThePageBackWhenItsHelperDies) {
    start(VKX_EDITOR_TEST_BUNDLE_PATH);
    IPlugView* view = open();
    ASSERT_NE(view, nullptr);
    harness::HostRunLoop& loop = module->runLoop();
    ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 1; }, kPageWaitMs)) << "the page sent no report";
    const std::vector<pid_t> helpers = helperChildren();
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(kill(helpers[0], SIGKILL), 0);
    ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 2; }, kPageWaitMs)) << "the page did not come back";
    EXPECT_EQ(nlohmann::json::parse(pageReports[1], nullptr, false)["parameterCount"], 95);
    EXPECT_TRUE(loop.runUntil([&] { return showsTheTestPage(*window, {}); }, kPageWaitMs));
    const std::vector<pid_t> now = helperChildren();
    EXPECT_EQ(now.size(), 1u);
    EXPECT_NE(now, helpers);
    view->removed();
    view->setFrame(nullptr);
}

// A host that docks the editor elsewhere removes and attaches it again, and automation goes on
// meanwhile: the page subscribed to the threshold, so every change is pushed towards a browser. The
// old browser is destroyed by the second attach; a change must then reach the new browser (once it
// is ready) or none, never the destroyed one, also when the second browser cannot be made (its
// parent window is gone).
TEST_F(EditorThroughBundle, ParameterChangesAfterReattachingReachOnlyALiveBrowser) {
    start(VKX_EDITOR_TEST_BUNDLE_PATH);
    std::string error;
    std::unique_ptr<harness::HostWindow> gone = harness::HostWindow::create(800, 600, error);
    ASSERT_TRUE(gone) << error;
    void* goneHandle = gone->handle();
    gone.reset();
    harness::HostRunLoop& loop = module->runLoop();
    for (const bool secondBrowserMade : {true, false}) {
        SCOPED_TRACE(secondBrowserMade);
        pageReports.clear();
        IPlugView* view = open();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 1; }, kPageWaitMs)) << "the page sent no report";

        view->removed();
        ASSERT_EQ(view->attached(secondBrowserMade ? window->handle() : goneHandle, harness::HostWindow::platformType()),
                  kResultOk);
        EXPECT_EQ(instance->controller()->setParamNormalized(100, 0.6), kResultOk);
        if (secondBrowserMade) {
            ASSERT_TRUE(loop.runUntil([&] { return pageReports.size() == 2; }, kPageWaitMs)) << "no page again";
            EXPECT_EQ(instance->controller()->setParamNormalized(100, 0.4), kResultOk);
            loop.runUntil([] { return false; }, 200);
        }
        view->removed();
        view->setFrame(nullptr);
        views.clear();
    }
}
#endif

#if SMTG_OS_WINDOWS
namespace {

// The stand-in WebView2 runtime beside the test bundle's module, reached through the loader the
// module has loaded.
struct StandInRuntime {
    using CallCount = std::size_t (*)();
    using Call = const char* (*)(std::size_t);
    using QueueWebMessage = void (*)(const wchar_t*, const wchar_t*);

    // GetModuleHandle finds a library only if it is already loaded and takes no reference to it.
    // This therefore has to run after a view was opened, and the pointers are good only while the
    // loader stays loaded.
    bool find() {
        HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
        if (loader == nullptr) return false;
        // GetProcAddress returns a generic function pointer; going through void* makes the change
        // to the real signature explicit.
        callCount = reinterpret_cast<CallCount>(reinterpret_cast<void*>(GetProcAddress(loader, "standInCallCount")));
        call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(loader, "standInCall")));
        queueWebMessage = reinterpret_cast<QueueWebMessage>(
            reinterpret_cast<void*>(GetProcAddress(loader, "standInQueueWebMessage")));
        return callCount != nullptr && call != nullptr && queueWebMessage != nullptr;
    }
    // The log only grows and its order is kept, so back() is the latest match and an index stays
    // valid across calls. The texts are copied into strings of their own.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (std::size_t i = 0; i < callCount(); ++i)
            if (std::string text = call(i); text.rfind(prefix, 0) == 0) found.push_back(text);
        return found;
    }

    CallCount callCount = nullptr;
    Call call = nullptr;
    QueueWebMessage queueWebMessage = nullptr;
};

// Runs the thread's message loop, on which the stand-in delivers its completions and events, until
// the condition holds; bounded, so that a broken run fails instead of hanging.
bool pumpUntil(const std::function<bool()>& condition) {
    // At most 500 rounds of 10 ms, about 5 seconds. The condition is tested before the first
    // round, so nothing is pumped if it already holds, and once more after the last.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        VandrelKX::testing::pumpMessages(std::chrono::milliseconds(10));
    }
    return condition();
}

// Each byte becomes one wide character, which is right for ASCII text.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace

TEST_F(EditorThroughBundle, PageCallsReachAllThreeBindingObjectsInTheStandInBrowserAgainAfterReattaching) {
    start(VKX_EDITOR_TEST_BUNDLE_PATH);
    IPlugView* view = open();
    ASSERT_NE(view, nullptr);
    StandInRuntime runtime;
    ASSERT_TRUE(runtime.find()) << "the module did not load the stand-in runtime beside it";

    for (std::size_t load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        const std::string navigate = "WebView.Navigate(";
        // The log still holds the navigation of the first attach, so the second pass waits for a
        // total of two.
        ASSERT_TRUE(pumpUntil([&] { return runtime.callsStartingWith(navigate).size() == load; }));
        const std::string page = runtime.callsStartingWith(navigate).back();
        // The entry reads as a call, with the address between the opening and the closing bracket;
        // cutting both off leaves the address to name as the source of the messages.
        const std::wstring source = widen(page.substr(navigate.size(), page.size() - navigate.size() - 1));
        // The content root ends in a backslash, and the page's name follows it with a slash.
        EXPECT_NE(page.find("\\Contents\\Resources\\/index.html)"), std::string::npos) << page;

        // Answers from the first pass stay in the log. Their number is the index at which this
        // pass's three answers begin.
        const std::size_t before = runtime.callsStartingWith("WebView.ExecuteScript(window._rpc[").size();
        // One call for each binding object. The ids can start at 1 again in the second pass
        // because they belong to a newly loaded page.
        runtime.queueWebMessage(source.c_str(), L"{\"id\":1,\"method\":\"getParameterCount\",\"params\":[]}");
        runtime.queueWebMessage(source.c_str(), L"{\"id\":2,\"method\":\"getUiSize\",\"params\":[]}");
        runtime.queueWebMessage(source.c_str(), L"{\"id\":3,\"method\":\"listPresetsByCategory\",\"params\":[]}");
        ASSERT_TRUE(pumpUntil(
            [&] { return runtime.callsStartingWith("WebView.ExecuteScript(window._rpc[").size() == before + 3; }));
        const std::vector<std::string> answers = runtime.callsStartingWith("WebView.ExecuteScript(window._rpc[");
        // The answers are expected in the order of the calls, and the first is checked whole: the
        // page's pending call is resolved with 95 and then deleted.
        EXPECT_EQ(answers[before], "WebView.ExecuteScript(window._rpc[1].resolve(95); delete window._rpc[1])");
        EXPECT_NE(answers[before + 1].find("\"kind\":\"reflow\""), std::string::npos) << answers[before + 1];
        EXPECT_NE(answers[before + 2].find("\"category\":"), std::string::npos) << answers[before + 2];

        // Docked elsewhere: removed and attached again, the view loads the page again.
        if (load == 1) {
            // Only the first pass attaches again; the second has to find the page loaded by it.
            view->removed();
            ASSERT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
        }
    }
}
#endif
