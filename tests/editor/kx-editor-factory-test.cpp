// SPDX-License-Identifier: GPL-3.0-or-later
// The product's controller with its editor, against a test browser: the views it makes show the page
// functions of all three binding objects, which are made once, and the page hears of parameter
// changes only while a view lives and the controller is not terminated.
#include "editor/kx-editor-factory.h"

#include "tests/support/controller-fixtures.h"
#include "tests/support/editor-view-rig.h"
#include "update/update-files.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace VandrelKX;
using webbridge::json;

namespace {

class ControllerWithEditor : public ::testing::Test {
protected:
    void SetUp() override {
#if SMTG_OS_LINUX
        setHostRunLoop(nullptr);
#endif
        // The product's page functions would start the update check, whose thread outlives a test.
        VandrelKX::testing::writeBytes(profile.documents() / "update-settings.txt",
                                       serializeUpdateSettings(UpdateCheckSettings{false, "", 0}));
        // The settings file above must exist before this point, so that the page functions find
        // checking switched off.
        controller = owned(new VandrelKXController);
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(&host)), kResultOk);
        controller->connect(&peer);
        // Each view gets its own display facts object, but all of them share the one display state
        // held by the fixture.
        auto made = std::make_unique<KxEditorFactory>(
            *controller, browsers.factory(), [this] { return std::make_unique<vkxtest::FakeDisplayFacts>(display); });
        // The raw pointer is taken before ownership moves to the controller, and is good for as
        // long as the controller keeps the factory.
        factory = made.get();
        controller->setEditorFactory(std::move(made));
        // A parameter's ID need not equal its index, so the ID is looked up for the calls that
        // take one.
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
        parameterId = info.id;
    }
    // The peer is disconnected while both sides still exist. After a test that has terminated the
    // controller itself, terminate runs here a second time and must tolerate that.
    void TearDown() override {
        controller->disconnect(&peer);
        controller->terminate();
        controller = nullptr;
    }

    // A view of the controller, attached, with its browser ready.
    IPtr<IPlugView> openView() {
        // createView hands over a reference, which owned takes without adding another. EXPECT is
        // used because GoogleTest's ASSERT macros cannot return from a function with a result.
        IPtr<IPlugView> view = owned(controller->createView("editor"));
        EXPECT_TRUE(view);
        if (!view) return view;
        EXPECT_EQ(view->attached(&vkxtest::parentWindowStandIn, vkxtest::kOwnPlatformType), kResultOk);
        browsers.makeReady();
        return view;
    }
    // The browser of the newest view; openView must have been called first, as back() on an empty
    // list is undefined.
    vkxtest::TestBrowser& browser() {
        return *browsers.made.back().browser;
    }
    // Counts over the logs of all browsers made so far, so a message sent to a closed view's
    // browser would still be noticed. rfind with position 0 matches just scripts that begin with
    // the call.
    std::size_t notifications() const {
        std::size_t n = 0;
        for (const auto& made : browsers.made)
            for (const std::string& script : made.log->evaluated)
                n += script.rfind("notifyParameterChange(", 0) == 0 ? 1 : 0;
        return n;
    }

    VandrelKX::testing::TemporaryProfile profile;
    Vst::HostApplication host;
    VandrelKX::testing::RecordingPeer peer;
    std::shared_ptr<vkxtest::DisplayState> display = std::make_shared<vkxtest::DisplayState>();
    vkxtest::TestBrowserFactory browsers;
    IPtr<VandrelKXController> controller;
    KxEditorFactory* factory = nullptr;
    Vst::ParamID parameterId = 0;
};

}  // namespace

TEST_F(ControllerWithEditor, PageReachesAllThreeBindingObjects) {
    IPtr<IPlugView> view = openView();
    // The three calls below each reach a different binding object, so one left unbound would show
    // up here.
    EXPECT_EQ(browser().call("getParameterCount", json::array()), json(95));
    EXPECT_EQ(browser().call("getUiSize", json::array())["kind"], "reflow");
    const json presets = browser().call("listPresetsByCategory", json::array());
    ASSERT_TRUE(presets.is_array());
    EXPECT_FALSE(presets.empty());
    EXPECT_EQ(browsers.made.back().log->titles, std::vector<std::string>{"VandrelKX"});
}

TEST_F(ControllerWithEditor, BindingObjectsAreMadeOnceForEveryView) {
    IPtr<IPlugView> first = openView();
    const std::vector<webbridge::Bindings*> objects = factory->bindingObjects();
    ASSERT_EQ(objects.size(), 3u);
    for (webbridge::Bindings* object : objects) EXPECT_NE(object, nullptr);
    IPtr<IPlugView> second = openView();
    // Compares addresses while both views are open: a second view must reuse the objects, not
    // replace them.
    EXPECT_EQ(factory->bindingObjects(), objects);
    EXPECT_EQ(browser().call("getParameterCount", json::array()), json(95));
}

TEST_F(ControllerWithEditor, PageHearsOfChangesOnlyWhileItsViewLives) {
    IPtr<IPlugView> view = openView();
    ASSERT_EQ(browser().call("subscribeParameter", json::array({parameterId})), json(true));
    controller->setParamNormalized(parameterId, 0.25);
    const std::size_t heard = notifications();
    EXPECT_GT(heard, 0u);
    // Drops the last reference, which destroys the view without removed() having been called. The
    // subscription must end with it.
    view = nullptr;
    controller->setParamNormalized(parameterId, 0.75);
    EXPECT_EQ(notifications(), heard);
}

TEST_F(ControllerWithEditor, TerminatedControllerTellsThePageNothingAndHasNoSizeEntry) {
    // The view is held to the end, so the silence and the missing registry entry come from
    // terminate and not from a closed view.
    IPtr<IPlugView> view = openView();
    ASSERT_EQ(browser().call("subscribeParameter", json::array({parameterId})), json(true));
    uiSizeRegistry().updateSettings(controller, {1, 1.5, 1600, 800});
    controller->terminate();
    controller->setParamNormalized(parameterId, 0.75);
    EXPECT_EQ(notifications(), 0u);
    // The fixed 1.25-style settings stored above are gone, and the registry answers with the
    // defaults for a controller it does not know.
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), UiSizeSettings{});
    EXPECT_EQ(uiSizeRegistry().findView(controller), nullptr);
}
