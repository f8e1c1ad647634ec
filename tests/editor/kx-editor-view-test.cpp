// SPDX-License-Identifier: GPL-3.0-or-later
// The product's editor view: its size and scale from the display, the host and the page, negotiated
// with the three ways hosts answer resizeView, and kept in the size registry and ui-size.txt.
#include "editor/kx-editor-view.h"

#include "tests/support/editor-view-rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Steinberg;
using VandrelKX::KxEditorView;
using VandrelKX::UiSizeSettings;
using vkxtest::EditorViewRig;
using Answer = VandrelKX::harness::HostPlugFrame::Answer;

namespace {

// Hosts and views exchange edges, while the tests compare width and height, so a rectangle's
// position plays no part.
std::pair<int, int> extent(const ViewRect& r) {
    return {r.getWidth(), r.getHeight()};
}

}  // namespace

TEST(KxEditorView, FirstSizeComesFromThePointersMonitor) {
    struct Case {
        // The monitor is given as DPI, work area width and work area height, with 0 for unknown.
        // The scale is DPI / 96, so 192 gives 2.0, and an unknown work area sets no limit: 1280 x
        // 640 becomes 2560 x 1280.
        VandrelKX::MonitorFacts monitor;
        double scale;
        std::pair<int, int> pixels;
    };
    const Case cases[] = {
        // 144 DPI is 1.5; the work area less 120 pixels each way (1800 x 920) cuts the logical size.
        {{144, 1920, 1040}, 1.5, {1800, 920}},
        // Nothing known: scale 1.0, no work area, the default size.
        {{0, 0, 0}, 1.0, {1280, 640}},
        {{192, 0, 0}, 2.0, {2560, 1280}},
        // A 1366 x 768 laptop: 1246 x 608 usable, so the logical size shrinks at scale 1.0.
        {{96, 1366, 728}, 1.0, {1246, 608}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor.dpi);
        EditorViewRig rig;
        // Set before the view is made, because the first size is worked out without an attach.
        rig.display->pointer = c.monitor;
        KxEditorView& view = rig.make();
        EXPECT_EQ(extent(rig.size()), c.pixels);
        EXPECT_DOUBLE_EQ(view.sizeReport().scale, c.scale);
    }
}

TEST(KxEditorView, FirstSizeStartsFromTheRegistrysSettings) {
    EditorViewRig rig;
    rig.storeSettings({1, 1.25, 1600, 800});
    KxEditorView& view = rig.make();
    // Stored sizes are logical: 1600 x 800 at the fixed scale 1.25 gives 2000 x 1000 pixels.
    EXPECT_EQ(extent(rig.size()), std::make_pair(2000, 1000));
    EXPECT_EQ(view.sizeReport().settings, (UiSizeSettings{1, 1.25, 1600, 800}));
}

TEST(KxEditorView, PageSizeChangeAgainstEachHostAnswer) {
    struct Case {
        Answer answer;
        bool applied;
    };
    // The host may call onSize from within resizeView, accept without calling it, or refuse. The
    // first two must end in the same state, and a refusal must leave everything as it was.
    for (const Case c :
         {Case{Answer::resizeWithOnSize, true}, Case{Answer::okWithoutOnSize, true}, Case{Answer::refuse, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        EditorViewRig rig;
        KxEditorView& view = rig.make();
        rig.attach();
        EXPECT_TRUE(rig.frame.requests.empty());  // the first size needs no change
        rig.frame.answer = c.answer;

        EXPECT_EQ(view.setFixedScale(1.25), c.applied);
        ASSERT_EQ(rig.frame.requests.size(), 1u);
        // The default 1280 x 640 times 1.25. The host is asked in pixels, while the settings
        // further down keep the logical size.
        EXPECT_EQ(extent(rig.frame.requests[0]), std::make_pair(1600, 800));
        if (c.applied) {
            // onSize ran once, inside resizeView or after it.
            ASSERT_EQ(rig.display->childResizes.size(), 1u);
            EXPECT_EQ(rig.display->childResizes[0].width, 1600);
            EXPECT_EQ(extent(rig.size()), std::make_pair(1600, 800));
            EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.25);
            EXPECT_EQ(rig.stored(), (UiSizeSettings{1, 1.25, 1280, 640}));
        } else {
            // After a refusal the child window, size, scale, mode and stored settings all keep
            // their old values; a half-applied change would leave the page at a scale its window
            // does not have.
            EXPECT_TRUE(rig.display->childResizes.empty());
            EXPECT_EQ(extent(rig.size()), std::make_pair(1280, 640));
            EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.0);
            EXPECT_EQ(view.sizeReport().settings, (UiSizeSettings{0, 1.0, 1280, 640}));
            EXPECT_EQ(rig.stored(), (UiSizeSettings{0, 1.0, 1280, 640}));
        }
    }
}

TEST(KxEditorView, HostConstrainsAtTheScaleAskedForWhileTheResizeRuns) {
    // At scale 1.0 the smallest window is 1140 x 560; at 0.75 the page's 1280 x 640 is 960 x 480,
    // which only the bounds at the new scale let through.
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    rig.attach();
    // The minimum at 0.75 is 855 x 420, so 960 x 480 passes. Were the old scale still in force
    // during the host's constraint call, the window would be pushed up to 1140 x 560.
    EXPECT_TRUE(view.setFixedScale(0.75));
    EXPECT_EQ(extent(rig.size()), std::make_pair(960, 480));
    EXPECT_DOUBLE_EQ(view.sizeReport().scale, 0.75);
}

TEST(KxEditorView, RequestDuringAResizeIsAppliedWhenItEndsOnlyIfItDiffers) {
    struct Case {
        double second;
        std::vector<std::pair<int, int>> requests;
    };
    // Asking for 1.5 while 1.25 is being applied leads to a second request of 1280 x 640 times
    // 1.5, or 1920 x 960. Asking for 1.25 again leads to none.
    const Case cases[] = {
        {1.5, {{1600, 800}, {1920, 960}}},
        {1.25, {{1600, 800}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        EditorViewRig rig;
        KxEditorView& view = rig.make();
        rig.attach();
        bool asked = false;
        // Runs inside the host's resizeView. The follow-up resize triggers it again, so the flag
        // keeps the test from asking a second time. The nested call answers true although its
        // change is applied later.
        rig.frame.duringResize = [&] {
            if (asked) return;
            asked = true;
            EXPECT_TRUE(view.setFixedScale(c.second));
        };
        EXPECT_TRUE(view.setFixedScale(1.25));
        std::vector<std::pair<int, int>> requests;
        for (const ViewRect& r : rig.frame.requests) requests.push_back(extent(r));
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(extent(rig.size()), c.requests.back());
        EXPECT_DOUBLE_EQ(view.sizeReport().scale, c.second);
    }
}

TEST(KxEditorView, CheckSizeConstraintClampsToThePixelBoundsOfTheScale) {
    struct Case {
        double fixedScale;  // 0: auto at 1.0
        ViewRect in;
        ViewRect out;
    };
    // The minimum grows with the scale: 1140 x 560 becomes 1425 x 700 at 1.25. The maximum of 3840
    // x 2400 pixels is the same at 1.0 and 2.0. The top left corner stays put, so in the second
    // case the right edge is 10 + 3840 = 3850 and the bottom 20 + 2400 = 2420.
    const Case cases[] = {
        {0, {0, 0, 1000, 500}, {0, 0, 1140, 560}},     {0, {10, 20, 5000, 3000}, {10, 20, 3850, 2420}},
        {0, {0, 0, 1500, 700}, {0, 0, 1500, 700}},     {1.25, {0, 0, 1000, 500}, {0, 0, 1425, 700}},
        {2.0, {0, 0, 5000, 5000}, {0, 0, 3840, 2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixedScale);
        EditorViewRig rig;
        KxEditorView& view = rig.make(false);
        if (c.fixedScale > 0) view.setFixedScale(c.fixedScale);
        // A copy, because the view corrects the rectangle in place. It answers kResultTrue even
        // when it had to change it.
        ViewRect r = c.in;
        EXPECT_EQ(view.checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    EditorViewRig rig;
    EXPECT_EQ(rig.make(false).checkSizeConstraint(nullptr), kInvalidArgument);
}

TEST(KxEditorView, UserResizeKeepsTheScaleAndBecomesTheRequestedSize) {
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    rig.attach();
    view.setFixedScale(1.25);
    // The host drags the window: constraint first, then onSize, no resizeView.
    ViewRect r{0, 0, 1500, 700};
    view.checkSizeConstraint(&r);
    EXPECT_EQ(view.onSize(&r), kResultTrue);
    // The pixels divided by the fixed scale: 1500 / 1.25 = 1200 and 700 / 1.25 = 560. The
    // constraint let 1500 x 700 through, as the minimum at this scale is 1425 x 700.
    EXPECT_EQ(view.sizeReport().width, 1200);
    EXPECT_EQ(view.sizeReport().height, 560);
    EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.25);
    EXPECT_EQ(rig.stored(), (UiSizeSettings{1, 1.25, 1200, 560}));
    EXPECT_EQ(view.onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view.canResize(), kResultTrue);
}

TEST(KxEditorView, AHostsLaterOwnSizeLeavesTheRequestedSizeSoTheScaleRoundTripComesBack) {
    // A host that resizes the view inside resizeView, then reports the window's old size and the
    // size it settles on (its window does not shrink below 1280 x 640), as Ardour does:
    // 100 -> 75 % -> Auto comes back to 1280 x 640 logical pixels, and only the user's own resize
    // after that becomes the requested size.
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    rig.attach();
    // 100 -> 125 %: resized inside the request, then the old size and the new one again.
    ASSERT_TRUE(view.setFixedScale(1.25));
    for (ViewRect r : {ViewRect{0, 0, 1280, 640}, ViewRect{0, 0, 1600, 800}}) view.onSize(&r);
    EXPECT_EQ(rig.stored(), (UiSizeSettings{1, 1.25, 1280, 640}));
    // 125 -> 75 %: 960 x 480 inside the request, then the old size and the size the window keeps.
    ASSERT_TRUE(view.setFixedScale(0.75));
    EXPECT_EQ(extent(rig.frame.requests.back()), std::make_pair(960, 480));
    for (ViewRect r : {ViewRect{0, 0, 1600, 800}, ViewRect{0, 0, 1280, 640}}) view.onSize(&r);
    EXPECT_EQ(view.sizeReport().width, 1707);  // what the window holds at 0.75
    EXPECT_EQ(rig.stored(), (UiSizeSettings{1, 0.75, 1280, 640}));
    ASSERT_TRUE(view.setAutoMode());
    EXPECT_EQ(extent(rig.size()), std::make_pair(1280, 640));
    EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.0);
    EXPECT_EQ(view.sizeReport().width, 1280);
    EXPECT_EQ(view.sizeReport().height, 640);
    ViewRect dragged{0, 0, 1500, 800};
    view.checkSizeConstraint(&dragged);
    view.onSize(&dragged);
    EXPECT_EQ(rig.stored(), (UiSizeSettings{0, 1.0, 1500, 800}));
}

TEST(KxEditorView, PageScaleShrinksBeforeTheWindowAndGrowsAfterIt) {
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    rig.attach();
    // A reference, so the checks below see scales added later.
    const auto& scales = rig.browsers.made[0].log->scales;

    view.setFixedScale(1.5);
    ASSERT_EQ(rig.display->childResizes.size(), 1u);
    EXPECT_EQ(scales.back(), 1.5);
    // scalesBefore is the number of page scales logged when the child window was resized. One less
    // than the total means the new scale came after the resize.
    EXPECT_EQ(rig.display->childResizes[0].scalesBefore, scales.size() - 1);

    view.setFixedScale(1.0);
    ASSERT_EQ(rig.display->childResizes.size(), 2u);
    EXPECT_EQ(scales.back(), 1.0);
    // Equal to the total, so when shrinking the page had its new scale before the window changed.
    EXPECT_EQ(rig.display->childResizes[1].scalesBefore, scales.size());
}

TEST(KxEditorView, HostContentScale) {
    {
        SCOPED_TRACE("invalid factors change nothing");
        EditorViewRig rig;
        KxEditorView& view = rig.make();
        rig.attach();
        // Comparisons with NaN are false, so a plain test for zero or less would let it through;
        // it is tried separately for that reason.
        for (float factor : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
            EXPECT_EQ(view.setContentScaleFactor(factor), kResultFalse);
        EXPECT_TRUE(rig.frame.requests.empty());
        EXPECT_DOUBLE_EQ(view.sizeReport().autoScale, 1.0);
    }
    {
        SCOPED_TRACE("auto mode follows the host");
        EditorViewRig rig;
        KxEditorView& view = rig.make();
        rig.attach();
        EXPECT_EQ(view.setContentScaleFactor(1.5f), kResultOk);
        EXPECT_EQ(extent(rig.size()), std::make_pair(1920, 960));
        EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.5);
    }
    {
        SCOPED_TRACE("fixed mode only remembers it for auto");
        EditorViewRig rig;
        KxEditorView& view = rig.make();
        rig.attach();
        view.setFixedScale(1.25);
        const std::size_t requests = rig.frame.requests.size();
        EXPECT_EQ(view.setContentScaleFactor(2.0f), kResultOk);
        EXPECT_EQ(rig.frame.requests.size(), requests);
        EXPECT_DOUBLE_EQ(view.sizeReport().scale, 1.25);
        EXPECT_DOUBLE_EQ(view.sizeReport().autoScale, 2.0);
        // The factor remembered during fixed mode takes effect now: 1280 x 640 times 2.0 is 2560 x
        // 1280.
        EXPECT_TRUE(view.setAutoMode());
        EXPECT_EQ(extent(rig.size()), std::make_pair(2560, 1280));
    }
}

TEST(KxEditorView, WindowDpiCountsOnlyUntilTheHostGivesAScale) {
    for (bool hostScale : {false, true}) {
        SCOPED_TRACE(hostScale);
        EditorViewRig rig;
        rig.display->windowDpi = 144;
        KxEditorView& view = rig.make();
        // Given before the attach, so the window's 144 DPI must not replace it.
        if (hostScale) view.setContentScaleFactor(2.0f);
        rig.attach();
        // Attaching a second time reads the window again. The host's 2.0 must survive that too,
        // while without it the window's 144 / 96 = 1.5 stands.
        view.removed();
        rig.attach();
        EXPECT_DOUBLE_EQ(view.sizeReport().autoScale, hostScale ? 2.0 : 1.5);
        EXPECT_EQ(extent(rig.size()), hostScale ? std::make_pair(2560, 1280) : std::make_pair(1920, 960));
    }
}

TEST(KxEditorView, RemovalStoresTheScaleInEffectInTheRegistryAndTheFile) {
    EditorViewRig rig;
    rig.display->workAreaKnown = true;
    rig.display->workAreaWidth = 1920;
    rig.display->workAreaHeight = 1040;
    KxEditorView& view = rig.make();
    view.setContentScaleFactor(2.0f);
    rig.attach();
    EXPECT_EQ(VandrelKX::uiSizeRegistry().findView(rig.controller), &view);
    // 2.0 does not fit 1800 x 920: auto mode lowers it to 1.57.
    EXPECT_EQ(extent(rig.size()), std::make_pair(1799, 918));
    view.removed();
    EXPECT_EQ(VandrelKX::uiSizeRegistry().findView(rig.controller), nullptr);
    // The lowered scale is stored, but with the requested 1280 x 640 rather than the reduced size.
    // In the file the scale is a whole percentage, 157, and mode 0 is written as "auto".
    EXPECT_EQ(rig.stored(), (UiSizeSettings{0, 1.57, 1280, 640}));
    EXPECT_EQ(VandrelKX::testing::readBytes(rig.profile.documents() / "ui-size.txt"),
              VandrelKX::testing::asWrittenInTextMode("auto 157 1280 640\n"));
}

TEST(KxEditorView, OffersContentScaleSupportWithAReference) {
    EditorViewRig rig;
    KxEditorView& view = rig.make(false);
    const uint32 before = view.getRefCount();
    void* obj = nullptr;
    ASSERT_EQ(view.queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
    // The view has several interface bases, each at its own address, so the pointer handed out
    // must be the one for the interface asked for.
    EXPECT_EQ(obj, static_cast<IPlugViewContentScaleSupport*>(&view));
    EXPECT_EQ(view.getRefCount(), before + 1);
    // Gives back the reference queryInterface added; without it the view would outlive the rig.
    static_cast<IPlugViewContentScaleSupport*>(obj)->release();
    ASSERT_EQ(view.queryInterface(IPlugView::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IPlugView*>(&view));
    static_cast<IPlugView*>(obj)->release();
}

TEST(KxEditorView, HostRulesForViewsHoldBeforeAndAfterAttach) {
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    ViewRect r;
    EXPECT_EQ(view.getSize(&r), kResultTrue);
    EXPECT_EQ(extent(r), std::make_pair(1280, 640));
    EXPECT_EQ(view.getSize(nullptr), kInvalidArgument);
    // Hosts may call removed on a view that was not attached, or twice in a row, and neither may
    // fail. The refused platform type below must leave the view able to attach normally
    // afterwards.
    EXPECT_EQ(view.removed(), kResultOk);
    EXPECT_EQ(view.attached(&vkxtest::parentWindowStandIn, "NotAWindow"), kResultFalse);
    EXPECT_EQ(rig.attach(), kResultOk);
    EXPECT_EQ(view.removed(), kResultOk);
    EXPECT_EQ(view.removed(), kResultOk);
    EXPECT_EQ(rig.attach(), kResultOk);
    // Released while attached: the registry no longer names it.
    rig.view->setFrame(nullptr);
    // Releases the view while it is attached, without a removed call, so its destruction has to
    // clear the registry entry. The local reference is invalid from here on.
    rig.view = nullptr;
    EXPECT_EQ(VandrelKX::uiSizeRegistry().findView(rig.controller), nullptr);
}

// The host's size and scale calls reach the browser, which may run out of memory: the exception
// never reaches the host (a new scale makes the view rescale the page inside the host's resize).
TEST(KxEditorView, BrowserFailuresInHostSizeAndScaleCallsNeverReachTheHost) {
    EditorViewRig rig;
    KxEditorView& view = rig.make();
    rig.attach();
    ASSERT_FALSE(rig.browsers.made.empty());
    vkxtest::BrowserLog& log = *rig.browsers.made.back().log;
    // Switched on after the attach, so opening the view succeeds and just the host's later calls
    // meet the failure.
    log.throwOnCalls = true;
    EXPECT_NO_THROW(view.setContentScaleFactor(2.0f));
    // Going from 2.0 to 1.0 takes the shrinking path, where the page is rescaled before the
    // window; the call above takes the growing one.
    EXPECT_NO_THROW(view.setContentScaleFactor(1.0f));
    ViewRect r = rig.size();
    EXPECT_NO_THROW(view.onSize(&r));
    // Shows that the browser did throw. Otherwise the checks above could pass without an exception
    // having been raised.
    EXPECT_GT(log.thrown, 0);
}
