// SPDX-License-Identifier: GPL-3.0-or-later
// The size page functions as the page calls them: through the bridge's OnMessage on the browser of
// an open editor view, which they reach through the size registry.
#include "editor/ui-size-functions.h"

#include "tests/support/editor-view-rig.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using VandrelKX::UiSizeSettings;
using vkxtest::EditorViewRig;
using webbridge::json;

namespace {

// An attached view whose browser is ready and has the size functions bound.
struct PageRig : EditorViewRig {
    // Wraps the bind function as a Bindings object that a view can be given. The controller
    // pointer is not owned; it is the key by which the size functions find the open view.
    class SizeBindings : public webbridge::Bindings {
    public:
        explicit SizeBindings(const Vst::EditController* controller) : controller(controller) {}
        void Bind(webbridge::Webview* webview) override { VandrelKX::kxBindUiSizeFunctions(webview, controller); }
        const Vst::EditController* controller;
    };

    // The display facts are filled in before the view is made, since the first size is worked out
    // from them. A work area of 0 x 0 counts as unknown and cuts nothing.
    explicit PageRig(VandrelKX::MonitorFacts pointer = {96, 1920, 1080}) {
        display->pointer = pointer;
        display->workAreaKnown = true;
        display->workAreaWidth = pointer.workAreaWidth;
        display->workAreaHeight = pointer.workAreaHeight;
        Steinberg::IPlugView* made = VandrelKX::createEditorView(controller, &title, {&bindings}, browsers.factory(),
                                                                 std::make_unique<vkxtest::FakeDisplayFacts>(display));
        view = owned(static_cast<VandrelKX::KxEditorView*>(made));
        view->setFrame(&frame);
        attach();
        browsers.makeReady();
    }
    json call(const std::string& name, const json& params) { return browsers.made.back().browser->call(name, params); }

    SizeBindings bindings{controller};
};

}  // namespace

TEST(UiSizeFunctions, GetUiSizeReportsTheOpenView) {
    // 144 DPI on a 1920 x 1040 work area: 1.5 fits 1800 x 920 with a logical size of 1200 x 613.
    PageRig rig({144, 1920, 1040});
    // The usable 1800 x 920 over the smallest 1140 x 560 gives 1.578 and 1.642; the lower one, cut
    // to hundredths, is fitScale 1.57. The largest window is 3840 x 2400 pixels, which at scale
    // 1.5 is 2560 x 1600 logical.
    const json expected = {
        {"kind", "reflow"},     {"mode", "auto"},       {"scale", 1.5},
        {"autoScale", 1.5},     {"fitScale", 1.57},     {"presets", {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
        {"minWidth", 1140},     {"minHeight", 560},     {"maxWidth", 2560},
        {"maxHeight", 1600},    {"width", 1200},        {"height", 613},
        {"defaultWidth", 1280}, {"defaultHeight", 640}, {"resizable", true},
    };
    EXPECT_EQ(rig.call("getUiSize", json::array()), expected);
    // Scales are JSON floating-point numbers, sizes integers.
    EXPECT_TRUE(rig.call("getUiSize", nullptr)["autoScale"].is_number_float());
    // The comparison above cannot show this, because json treats 1200 and 1200.0 as equal.
    EXPECT_TRUE(rig.call("getUiSize", nullptr)["width"].is_number_integer());
}

TEST(UiSizeFunctions, GetUiSizeWithoutAViewReportsTheSettings) {
    PageRig rig;
    rig.view->removed();
    // Stored after the removal, because removing the view writes its own settings to the registry
    // and would overwrite these.
    rig.storeSettings({1, 1.25, 1600, 800});
    const json report = rig.call("getUiSize", json::array());
    EXPECT_EQ(report["mode"], "fixed");
    EXPECT_EQ(report["scale"], 1.25);
    // With no view to ask, the stored scale is reported as the automatic one. No work area limits
    // fitScale, so it is the top scale 2.0, and the maximum is 3840 / 1.25 = 3072 by 2400 / 1.25 =
    // 1920.
    EXPECT_EQ(report["autoScale"], 1.25);
    EXPECT_EQ(report["fitScale"], 2.0);
    EXPECT_EQ(report["maxWidth"], 3072);
    EXPECT_EQ(report["maxHeight"], 1920);
    EXPECT_EQ(report["width"], 1600);
    EXPECT_EQ(report["height"], 800);
    EXPECT_EQ(report["resizable"], false);
}

TEST(UiSizeFunctions, SetUiScaleArguments) {
    struct Case {
        json params;
        bool result;
        UiSizeSettings settings;  // as stored afterwards
    };
    const UiSizeSettings unchanged{0, 1.0, 1280, 640};
    // Positive numbers are accepted and brought into range: 2.5 falls to 2.0, 0.7 rises to 0.75,
    // 1.234 becomes 1.23. Zero and negative numbers are refused and not raised to 0.75. No
    // conversion takes place, so true, numeric strings and AUTO in capitals fail as well.
    const Case cases[] = {
        {json::array({2.5}), true, {1, 2.0, 1280, 640}},
        {json::array({0.7}), true, {1, 0.75, 1280, 640}},
        {json::array({1.234}), true, {1, 1.23, 1280, 640}},
        {json::array({2}), true, {1, 2.0, 1280, 640}},
        {json::array({0}), false, unchanged},
        {json::array({-1}), false, unchanged},
        {json::array({true}), false, unchanged},
        {json::array({"AUTO"}), false, unchanged},
        {json::array({"1.5"}), false, unchanged},
        {json::array({nullptr}), false, unchanged},
        {json::array({json::array({1.5})}), false, unchanged},
        {json::array(), false, unchanged},
        {json::object(), false, unchanged},
        {nullptr, false, unchanged},
        {"auto", false, unchanged},
        {json{{"scale", 1.5}}, false, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        PageRig rig;
        EXPECT_EQ(rig.call("setUiScale", c.params), json(c.result));
        EXPECT_EQ(rig.stored(), c.settings);
    }
}

TEST(UiSizeFunctions, SetUiScaleAutoReturnsToTheDisplaysScale) {
    PageRig rig({144, 0, 0});
    EXPECT_EQ(rig.call("setUiScale", json::array({1.0})), json(true));
    EXPECT_EQ(rig.call("getUiSize", nullptr)["scale"], 1.0);
    // Only the first element counts.
    EXPECT_EQ(rig.call("setUiScale", json::array({"auto", 2.0})), json(true));
    const json report = rig.call("getUiSize", nullptr);
    EXPECT_EQ(report["mode"], "auto");
    EXPECT_EQ(report["scale"], 1.5);
}

TEST(UiSizeFunctions, SetWindowSizeArguments) {
    struct Case {
        json params;
        bool result;
        int width, height;  // the requested logical size afterwards
    };
    // Halves round up: 1600.5 gives 1601. A size below the minimum is raised to 1140 x 560, but
    // 100001, zero or a negative side refuses the whole pair, so the good side is not applied
    // alone.
    const Case cases[] = {
        {json::array({1600.4, 900.6}), true, 1600, 901},  // to the nearest, each side on its own
        {json::array({1600.6, 900.4}), true, 1601, 900},
        {json::array({1600.5, 900.5}), true, 1601, 901},
        {json::array({1000, 500}), true, 1140, 560},
        {json::array({1400, 700, "extra"}), true, 1400, 700},
        {json::array({100001, 800}), false, 1280, 640},
        {json::array({0, 800}), false, 1280, 640},
        {json::array({1600, -800}), false, 1280, 640},
        {json::array({1600}), false, 1280, 640},
        {json::array({"1600", "900"}), false, 1280, 640},
        {json::array({true, 900}), false, 1280, 640},
        {json{{"width", 1600}, {"height", 900}}, false, 1280, 640},
        {nullptr, false, 1280, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        // No work area: nothing cuts the requested size.
        PageRig rig({96, 0, 0});
        EXPECT_EQ(rig.call("setWindowSize", c.params), json(c.result));
        EXPECT_EQ(rig.stored().width, c.width);
        EXPECT_EQ(rig.stored().height, c.height);
    }
}

TEST(UiSizeFunctions, SizeInEffectMayBeSmallerThanAsked) {
    PageRig rig({96, 1920, 1040});
    // 3000 x 2000 is below the largest size, so the request is stored as it is; only the window is
    // cut, to 1920 - 120 = 1800 by 1040 - 120 = 920.
    EXPECT_EQ(rig.call("setWindowSize", json::array({3000, 2000})), json(true));
    const json report = rig.call("getUiSize", nullptr);
    EXPECT_EQ(report["width"], 1800);
    EXPECT_EQ(report["height"], 920);
    EXPECT_EQ(rig.stored().width, 3000);
}

TEST(UiSizeFunctions, RefusingHostOrRemovedViewAnswersFalseAndKeepsTheSettings) {
    {
        PageRig rig({96, 0, 0});
        rig.frame.answer = VandrelKX::harness::HostPlugFrame::Answer::refuse;
        EXPECT_EQ(rig.call("setUiScale", json::array({1.5})), json(false));
        EXPECT_EQ(rig.call("setWindowSize", json::array({1600, 900})), json(false));
        // A refused request leaves no trace in the registry, so a later view does not start from a
        // size the host turned down.
        EXPECT_EQ(rig.stored(), (UiSizeSettings{0, 1.0, 1280, 640}));
        EXPECT_EQ(rig.call("getUiSize", nullptr)["mode"], "auto");
    }
    {
        PageRig rig;
        // The page can still call after removal, but the registry no longer names a view to
        // resize; getUiSize in the same state answers from the settings.
        rig.view->removed();
        EXPECT_EQ(rig.call("setUiScale", json::array({1.5})), json(false));
        EXPECT_EQ(rig.call("setWindowSize", json::array({1600, 900})), json(false));
    }
}
