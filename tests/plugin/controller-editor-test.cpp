// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's editor hook-up against an editor that records what the controller asks of it:
// which view names make views, the editor-open messages around them, and terminate.
#include "plugin/controller.h"

#include "tests/support/controller-fixtures.h"
#include "tests/support/temporary-folder.h"
#include "ui-size/ui-size-registry.h"

#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Steinberg;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// These tests drive the controller's view creation and termination with a recording factory in
// place of the real editor and a recording peer at the other end of the connection. The controller
// calls the factory, which appends one word per call to a log shared with the fixture, while the
// peer keeps the messages that arrive. Views are genuine SDK objects, so releasing one runs the
// real destruction path back through the controller to the factory. Each test then compares the
// order of calls and messages with an expected list.
struct EditorLog {
    std::vector<std::string> calls;
};

// Gives SDK editor views (which tell the controller when they are destroyed), or none.
class RecordingEditorFactory : public EditorFactory {
public:
    RecordingEditorFactory(EditorLog& log, Vst::EditController* controller) : log(log), controller(controller) {}
    void createBindings() override { log.calls.push_back("bindings"); }
    IPlugView* createEditorView() override {
        log.calls.push_back("view");
        // A new view starts with one reference, which passes to the caller of createView; the
        // tests give it back with release().
        return makeViews ? new Vst::EditorView(controller) : nullptr;
    }
    void editorDestroyed() override { log.calls.push_back("destroyed"); }
    void unsubscribeAll() override { log.calls.push_back("unsubscribe"); }

    // A reference to the fixture's log, so tests can read the calls after the factory has moved
    // into the controller.
    EditorLog& log;
    // Not counted: the controller is handed the factory, so a counted pointer back would form a
    // cycle.
    Vst::EditController* controller;
    // When false, the request is still logged as "view" but answers null.
    bool makeViews = true;
};

class ControllerEditor : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        auto made = std::make_unique<RecordingEditorFactory>(log, controller);
        // Taken before the move empties the unique_ptr; tests use it to switch makeViews on a
        // factory the controller now holds.
        factory = made.get();
        controller->setEditorFactory(std::move(made));
        controller->connect(&peer);
    }
    void TearDown() override {
        controller->disconnect(&peer);
        ControllerFixture::TearDown();
    }
    // Keeps only the open values, in order of arrival: 1 when a view opens, 0 when it closes.
    std::vector<Steinberg::int64> openMessages() const {
        std::vector<Steinberg::int64> values;
        for (const auto& m : peer.received)
            if (m.id == "VandrelKX.EditorOpen" && m.hasOpen) values.push_back(m.open);
        return values;
    }

    TemporaryProfile profile;
    EditorLog log;
    RecordingEditorFactory* factory = nullptr;
    RecordingPeer peer;
};

}  // namespace

// The name must match exactly: case, a trailing space, one character more or less, and null all
// fail, before bindings are made or a message is sent.
TEST_F(ControllerEditor, OnlyTheEditorNameMakesAViewAndOnlyItSendsMessages) {
    for (const char* name : {"Editor", "", "editor ", "editorx", "edito", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(controller->createView(name), nullptr);
    }
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(peer.received.empty());
}

// Messages are sent per view, not per first and last view: releasing the first sends a 0 while the
// second is still open.
TEST_F(ControllerEditor, EveryViewIsOpenFromCreationToDestruction) {
    IPlugView* first = controller->createView("editor");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1}));
    IPlugView* second = controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1, 1}));
    first->release();
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1, 1, 0}));
    second->release();
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1, 1, 0, 0}));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"bindings", "view", "bindings", "view", "destroyed", "destroyed"}));
}

// The 1 goes out before the factory is asked for a view, so a null answer needs a 0 to balance it.
// The later success shows that a failure does not block the next attempt.
TEST_F(ControllerEditor, AViewThatCannotBeMadeIsClosedAtOnce) {
    factory->makeViews = false;
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1, 0}));
    factory->makeViews = true;
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->release();
    EXPECT_EQ(openMessages(), (std::vector<Steinberg::int64>{1, 0, 1, 0}));
}

TEST_F(ControllerEditor, TerminateEndsTheSubscriptionsAndTheSizeEntry) {
    // Values unlike the defaults, so that the entry's removal shows in the second lookup.
    uiSizeRegistry().updateSettings(controller, {1, 1.5, 1600, 800});
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), (UiSizeSettings{1, 1.5, 1600, 800}));
    controller->terminate();
    EXPECT_EQ(log.calls, std::vector<std::string>{"unsubscribe"});
    // Without an entry the registry answers the file's settings (none here: the defaults).
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), UiSizeSettings{});
    // The fixture terminates once more; the controller takes that.
}

TEST(ControllerWithoutEditor, MakesNoViewAndSendsNothing) {
    FakeHostContext host{false};
    RecordingPeer peer;
    IPtr<VandrelKXController> controller = owned(new VandrelKXController);
    controller->initialize(static_cast<Vst::IHostApplication*>(&host));
    controller->connect(&peer);
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_TRUE(peer.received.empty());
    controller->disconnect(&peer);
    controller->terminate();
}
