// SPDX-License-Identifier: GPL-3.0-or-later
// The editor end to end on Linux: the built bundle loaded by the host harness, its editor attached to
// the harness's window on an Xvfb display of the test's own (the page in WebKitGTK, in the bundle's
// helper), and driven with real X input (XTest) at the places the Chromium page check measured on the
// same page at the same size (page-screenshots/layout-1280x640.json).
// GoogleTest and the JSON library come before Xlib, whose macros (None, Bool) would break them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/host-harness.h"
#include "host/host-window.h"
#include "tests/support/png-file.h"
#include "tests/support/private-x-display.h"
#include "tests/support/temporary-folder.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace VandrelKX {
namespace {

using namespace Steinberg;
using nlohmann::json;

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return static_cast<int>(std::lround(x + width / 2)); }
    int centreY() const { return static_cast<int>(std::lround(y + height / 2)); }
};

Box boxOf(const json& j) {
    return Box{j.value("x", 0.0), j.value("y", 0.0), j.value("width", 0.0), j.value("height", 0.0)};
}

// A window capture, with the rectangle comparisons the tests make.
struct Capture {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // How many pixels of the box differ (by more than a little, in any channel) from the other capture.
    int differingPixels(const Capture& other, const Box& box) const {
        int count = 0;
        for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height) && y < height; ++y)
            for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width) && x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(at(x, y)[c] - other.at(x, y)[c]) > 24) {
                        ++count;
                        break;
                    }
        return count;
    }
    // How many pixels of the box are near the colour.
    int pixelsNear(const Box& box, int r, int g, int b) const {
        int count = 0;
        for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height) && y < height; ++y)
            for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width) && x < width; ++x) {
                const std::uint8_t* p = at(x, y);
                if (std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40) ++count;
            }
        return count;
    }
};

class EditorPageBundle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display.display, nullptr) << "Xvfb did not start";
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display.display, &eventBase, &errorBase, &major, &minor));
        std::ifstream placesFile(VKX_PAGE_LAYOUT);
        ASSERT_TRUE(placesFile) << "run page.LoadsInChromiumAtEverySize first: " << VKX_PAGE_LAYOUT;
        places = json::parse(placesFile);

        std::string error;
        module = harness::PluginModule::load(VKX_BUNDLE_PATH, error);
        ASSERT_TRUE(module) << error;
        instance = harness::PluginInstance::create(*module, error);
        ASSERT_TRUE(instance) << error;
        harness::ProcessLayout layout;
        layout.maxBlockSize = kBlock;
        ASSERT_EQ(instance->activate(layout), kResultOk);

        view = instance->controller()->createView(Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        frame.setRunLoop(&module->runLoop());
        view->setFrame(&frame);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        ASSERT_EQ(size.getWidth(), 1280);
        ASSERT_EQ(size.getHeight(), 640);
        window = harness::HostWindow::create(size.getWidth(), size.getHeight(), error);
        ASSERT_TRUE(window) << error;
        ASSERT_EQ(view->attached(window->handle(), harness::HostWindow::platformType()), kResultOk);
        // The page has drawn once the threshold knob's arc shows in the product's accent colour.
        const bool drawn = module->runLoop().runUntil(
            [&] { return capture().pixelsNear(place("100"), 0x3f, 0xd6, 0xc4) > 40; }, 15000);
        ASSERT_TRUE(drawn) << "the page did not draw";
    }

    void TearDown() override {
        if (view != nullptr) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        window.reset();
        instance.reset();
        module.reset();
    }

    Box place(const std::string& id) const { return boxOf(places["params"][id]); }
    Box part(const std::string& name) const { return boxOf(places["parts"][name]); }

    Capture capture() const {
        Capture c;
        c.rgb = window->captureRgb(c.width, c.height);
        return c;
    }

    // Runs the host's loop for a while, so the page's calls arrive and the page draws.
    void pump(unsigned milliseconds) {
        module->runLoop().runUntil([] { return false; }, milliseconds);
    }

    // Moves the pointer to a point of the window, in real X input.
    void pointerTo(int x, int y) {
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(display.display, static_cast<Window>(reinterpret_cast<std::uintptr_t>(window->handle())),
                              display.root(), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display.display, -1, rootX, rootY, CurrentTime);
        XFlush(display.display);
        pump(15);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display.display, 1, down ? True : False, CurrentTime);
        XFlush(display.display);
        pump(30);
    }
    void clickAt(const Box& box) {
        pointerTo(box.centreX(), box.centreY());
        button(true);
        button(false);
    }

    // A 1 kHz sine at -6 dBFS through the processor, with the changes pending; answers the RMS level
    // of the second half of the output in dB. Runs the host's loop between blocks, as a host's UI
    // thread would run beside its audio thread.
    double processSecond(double seconds = 1.0) {
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        double sum = 0;
        long count = 0;
        const long total = static_cast<long>(48000 * seconds);
        for (long at = 0; at < total; at += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                left[i] = right[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * (phase++) / 48000.0));
            }
            instance->process(in, out, nullptr, kBlock);
            // The second half, after the envelope has settled.
            if (at > total / 2)
                for (int i = 0; i < kBlock; ++i) {
                    sum += outLeft[i] * outLeft[i];
                    ++count;
                }
            // About as fast as the audio would come, so the page's polls see it running.
            pump(5);
        }
        return 10 * std::log10(sum / std::max(1L, count));
    }

    // The controller's value reaches the processor as the host passes automation on.
    void hostPassesOn(Vst::ParamID id) {
        instance->pendingChanges().add(id, 0, instance->controller()->getParamNormalized(id));
    }

    static constexpr int kBlock = 256;
    testing::PrivateXDisplay display;
    testing::TemporaryProfile profile;
    json places;
    std::unique_ptr<harness::PluginModule> module;
    std::unique_ptr<harness::PluginInstance> instance;
    harness::HostPlugFrame frame;
    std::unique_ptr<harness::HostWindow> window;
    IPlugView* view = nullptr;
    long phase = 0;
};

TEST_F(EditorPageBundle, ADragOnTheThresholdIsOneHostGestureAndChangesTheOutput) {
    const double before = processSecond();
    const auto& edits = instance->componentHandler();
    const int begins = edits.beginEdits, performs = edits.performEdits, ends = edits.endEdits;
    const Box knob = place("100");
    pointerTo(knob.centreX(), knob.centreY());
    button(true);
    for (int dy = 4; dy <= 60; dy += 4) pointerTo(knob.centreX(), knob.centreY() - dy);
    button(false);
    ASSERT_TRUE(module->runLoop().runUntil([&] { return edits.endEdits > ends; }, 5000));
    EXPECT_EQ(edits.beginEdits, begins + 1);
    EXPECT_GT(edits.performEdits, performs);
    EXPECT_EQ(edits.endEdits, ends + 1);
    // 60 pixels of a 220-pixel sweep from the default 0.7: the threshold rises to about -4.6 dB.
    EXPECT_NEAR(instance->controller()->getParamNormalized(100), 0.7 + 60.0 / 220.0, 0.03);
    hostPassesOn(100);
    const double after = processSecond();
    // The sine at -6 dBFS lay 12 dB above the old threshold and lies below the new one.
    EXPECT_GT(after, before + 6.0) << "before " << before << " dB, after " << after << " dB";
}

TEST_F(EditorPageBundle, AValueSetByTheHostMovesTheControl) {
    pump(300);
    const Capture before = capture();
    ASSERT_EQ(instance->controller()->setParamNormalized(100, 0.1), kResultOk);
    const Box knob = place("100");
    ASSERT_TRUE(module->runLoop().runUntil([&] { return capture().differingPixels(before, knob) > 50; }, 5000));
    // Nothing else of the compressor's controls moved.
    EXPECT_LT(capture().differingPixels(before, place("101")), 5);
}

TEST_F(EditorPageBundle, LoadingAFactoryPresetChangesTheControls) {
    pump(300);
    const Capture before = capture();
    const int performs = instance->componentHandler().performEdits;
    clickAt(part("nextPreset"));
    ASSERT_TRUE(module->runLoop().runUntil([&] { return instance->componentHandler().performEdits > performs; }, 5000));
    // The page shows the loaded preset's name once it has asked the module for it.
    EXPECT_TRUE(
        module->runLoop().runUntil([&] { return capture().differingPixels(before, part("presetName")) > 30; }, 5000))
        << "the preset's name shows";
    pump(300);
    const Capture after = capture();
    int knobsMoved = 0;
    for (const char* id : {"100", "101", "102", "103", "104", "105", "108", "110", "114", "115"})
        if (after.differingPixels(before, place(id)) > 30) ++knobsMoved;
    EXPECT_GT(knobsMoved, 0);
}

TEST_F(EditorPageBundle, TheScaleMenuResizesTheWindow) {
    pump(300);
    const Capture closed = capture();
    clickAt(part("sizeButton"));
    // On a busy machine the menu may take longer than a fixed pause to open: click its entry once
    // it shows.
    ASSERT_TRUE(
        module->runLoop().runUntil([&] { return capture().differingPixels(closed, part("scale150")) > 30; }, 5000))
        << "the size menu opens";
    clickAt(part("scale150"));
    ASSERT_TRUE(module->runLoop().runUntil([&] { return !frame.requests.empty(); }, 5000));
    // 1280 x 640 at 1.5 asks for 1920 x 960 device pixels; the view fits what it asks for to the
    // display's work area (1920 x 1080 here, less the room it keeps), so the window grows, to at most that.
    const ViewRect asked = frame.requests.back();
    EXPECT_GT(asked.getWidth(), 1280);
    EXPECT_LE(asked.getWidth(), 1920);
    EXPECT_GT(asked.getHeight(), 640);
    EXPECT_LE(asked.getHeight(), 960);
    EXPECT_TRUE(module->runLoop().runUntil(
        [&] {
            const auto child = window->webviewChildSize();
            return child && child->first == asked.getWidth() && child->second == asked.getHeight();
        },
        5000));
}

// A click into the page gives the browser's window the keyboard. A host (with its window manager)
// answers the click by focusing a window of its own, and a busy one does so only after the browser
// took the keyboard: that late answer does not keep the keyboard from the page. The keyboard stays
// where it went when the pointer has left the page (a click into another window) or when the click
// lies a while back (the user switched windows by keyboard).
TEST_F(EditorPageBundle, TheKeyboardStaysWithThePageAfterAHostsLateAnswerToAClick) {
    Display* x = display.display;
    const Window host = static_cast<Window>(reinterpret_cast<std::uintptr_t>(window->handle()));
    // Another window of the host's, beside the editor's, as the host's own focus window.
    const Window other = XCreateSimpleWindow(x, display.root(), 1400, 700, 200, 200, 0, 0, 0);
    XMapWindow(x, other);
    XSync(x, False);
    const auto focused = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        return focus;
    };
    const auto inPage = [&](Window w) {
        // The browser's window lies inside the host's window.
        for (Window at = w; at != 0 && at != display.root();) {
            if (at == host) return w != host;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(x, at, &root, &parent, &children, &count) == 0) return false;
            if (children != nullptr) XFree(children);
            at = parent;
        }
        return false;
    };
    const auto hostTakesTheKeyboard = [&] {
        XSetInputFocus(x, other, RevertToParent, CurrentTime);
        XSync(x, False);
    };
    pump(300);

    clickAt(part("brand"));
    ASSERT_TRUE(module->runLoop().runUntil([&] { return inPage(focused()); }, 5000)) << "the click took the keyboard";
    hostTakesTheKeyboard();
    EXPECT_TRUE(module->runLoop().runUntil([&] { return inPage(focused()); }, 2000))
        << "the host's late answer kept the keyboard from the page";

    clickAt(part("brand"));
    ASSERT_TRUE(module->runLoop().runUntil([&] { return inPage(focused()); }, 5000));
    XTestFakeMotionEvent(x, -1, 1500, 800, CurrentTime);
    hostTakesTheKeyboard();
    pump(1000);
    EXPECT_EQ(focused(), other) << "the keyboard went back to the page after the pointer left it";

    clickAt(part("brand"));
    ASSERT_TRUE(module->runLoop().runUntil([&] { return inPage(focused()); }, 5000));
    pump(2500);
    hostTakesTheKeyboard();
    pump(1000);
    EXPECT_EQ(focused(), other) << "the keyboard went back to the page long after the click";
    XDestroyWindow(x, other);
    XSync(x, False);
}

TEST_F(EditorPageBundle, TheGainReductionNumberHoldsStillOnASteadyTone) {
    const Box number = part("grReadout");
    const Capture quiet = capture();
    // The sine at -6 dBFS lies 12 dB above the threshold: about 9 dB of reduction, steady once the
    // envelope has settled, while blocks and polls beat against each other.
    processSecond(1.5);
    const Capture settled = capture();
    EXPECT_GT(settled.differingPixels(quiet, number), 10) << "the number shows the reduction";
    int changes = 0;
    for (int tenth = 0; tenth < 15; ++tenth) {
        processSecond(0.1);
        if (capture().differingPixels(settled, number) > 0) ++changes;
    }
    EXPECT_EQ(changes, 0) << "the number changed in " << changes << " of 15 looks";
}

TEST_F(EditorPageBundle, MetersMoveWhileAudioRunsAndStopWhenItDoesNot) {
    const Box meter = part("inputMeterLeft");
    const Capture quiet = capture();
    // Audio in tenths of a second, until the input meter has risen (within three seconds).
    bool rose = false;
    for (int tenth = 0; tenth < 30 && !rose; ++tenth) {
        processSecond(0.1);
        rose = capture().differingPixels(quiet, meter) > 20;
    }
    ASSERT_TRUE(rose) << "the input meter did not rise while audio ran";
    const Capture playing = capture();
    // Without audio the bars fall to rest, then nothing on the meters changes any more.
    EXPECT_TRUE(module->runLoop().runUntil([&] { return capture().differingPixels(quiet, meter) == 0; }, 6000))
        << "the bar fell back to rest";
    pump(300);
    const Capture rest1 = capture();
    pump(500);
    const Capture rest2 = capture();
    EXPECT_EQ(rest2.differingPixels(rest1, meter), 0);
    EXPECT_EQ(rest2.differingPixels(rest1, part("grMeterLeft")), 0);
    EXPECT_GT(playing.differingPixels(rest2, meter), 20);

    processSecond(0.5);
    const Capture shot = capture();
    std::filesystem::create_directories(VKX_PAGE_SCREENSHOTS);
    EXPECT_TRUE(testing::writePng(std::string(VKX_PAGE_SCREENSHOTS) + "/editor-webkitgtk-1280x640.png", shot.rgb,
                                  shot.width, shot.height));
}

}  // namespace
}  // namespace VandrelKX
