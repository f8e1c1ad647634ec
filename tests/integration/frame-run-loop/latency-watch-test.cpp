// SPDX-License-Identifier: GPL-3.0-or-later
// A host without a run loop until an editor opens: a latency change that reaches only the
// processor must still reach the host, through the processor's watch thread, and that thread must
// end when the processor is disconnected or terminated, or once the processor has its timer.
#include "host/host-harness.h"

#include "tests/support/bundle-fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#if SMTG_OS_LINUX
using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// The controller's restart requests, which arrive on the watch thread here.
class ThreadSafeComponentHandler : public IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        if ((flags & kLatencyChanged) != 0) {
            latencyRestarts.fetch_add(1);
            if (std::this_thread::get_id() != testThread) fromAnotherThread.store(true);
        }
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
        QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> latencyRestarts{0};
    std::atomic<bool> fromAnotherThread{false};
};

size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Sleeps in short steps until done answers true or the time is up; answers done().
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// Runs a teardown step that joins the watch thread; a step that hangs ends the program within
// seconds instead of holding the suite.
void withinSeconds(const char* step, const std::function<void()>& run) {
    std::promise<void> finished;
    std::thread watchdog([future = finished.get_future(), step]() {
        if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
        std::fprintf(stderr, "%s hung: the latency watch thread did not end\n", step);
        std::abort();
    });
    run();
    finished.set_value();
    watchdog.join();
}

harness::PluginModule& moduleWithoutRunLoop() {
    static std::string error;
    static std::unique_ptr<harness::PluginModule> module =
        harness::PluginModule::load(VKX_BUNDLE_PATH, error, harness::PluginModule::RunLoopOffer::framesOnly);
    if (!module) {
        ADD_FAILURE() << error;
        std::abort();
    }
    return *module;
}

TEST(LatencyWatchWithoutRunLoop, AChangeThroughProcessOnlyIsAnnouncedOnceByTheWatchThread) {
    struct Case {
        const char* name;
        ParamID id;
        double value;
        bool hostReadsLatencyFirst;
        int restarts;
        uint32 latency;
    };
    const Case cases[] = {
        {"lookahead", ids::lookahead, lookaheadNormalized(5.0), false, 1, 240},
        {"host read the new latency itself", ids::lookahead, lookaheadNormalized(5.0), true, 0, 240},
        {"threshold moves no latency", ids::threshold, thresholdNormalized(-30.0), false, 0, 0},
    };
    harness::PluginModule& module = moduleWithoutRunLoop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadSafeComponentHandler handler;
        std::string error;
        std::unique_ptr<harness::PluginInstance> instance = harness::PluginInstance::create(module, error);
        ASSERT_TRUE(instance) << error;
        instance->controller()->setComponentHandler(&handler);
        ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);

        std::vector<float> left(256, 0.0f), right(256, 0.0f);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        instance->pendingChanges().add(c.id, 0, c.value);
        ASSERT_EQ(instance->process(in, out, nullptr, 256), kResultOk);
        if (c.hostReadsLatencyFirst) {
            EXPECT_EQ(instance->processor()->getLatencySamples(), c.latency);
        }

        // Nothing runs the module's timers: only the watch thread can announce the change.
        waitFor([&] { return handler.latencyRestarts.load() > 0; }, std::chrono::milliseconds(2000));
        // Long enough for a second request, were one to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(handler.latencyRestarts.load(), c.restarts);
        if (c.restarts > 0) {
            EXPECT_TRUE(handler.fromAnotherThread.load());
        }
        EXPECT_EQ(instance->processor()->getLatencySamples(), c.latency);
    }
}

TEST(LatencyWatchWithoutRunLoop, TheWatchThreadEndsAtDisconnectAndAtTerminate) {
    struct Case {
        const char* name;
        bool terminateWithoutDisconnect;
    };
    const Case cases[] = {
        {"disconnect, then terminate (the harness's order)", false},
        {"terminate while still connected", true},
    };
    harness::PluginModule& module = moduleWithoutRunLoop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = threadCount();
        std::string error;
        std::unique_ptr<harness::PluginInstance> instance = harness::PluginInstance::create(module, error);
        ASSERT_TRUE(instance) << error;
        ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);
        EXPECT_EQ(threadCount(), before + 1) << "a connected processor without a run loop watches on a thread";

        if (c.terminateWithoutDisconnect) {
            instance->deactivate();
            withinSeconds("terminate", [&] { instance->component()->terminate(); });
            // A joined thread may linger in the task list for a moment after it ended.
            EXPECT_TRUE(waitFor([&] { return threadCount() == before; }, std::chrono::milliseconds(2000)))
                << "terminate left the watch thread running";
        }
        withinSeconds("the harness's teardown", [&] { instance.reset(); });
        EXPECT_TRUE(waitFor([&] { return threadCount() == before; }, std::chrono::milliseconds(2000)))
            << "the watch thread outlived its processor";
    }
}

// Once an editor's frame has given the module a run loop, the next activation gives the processor
// its timer, and the thread ends: the change is announced on the run loop alone.
TEST(LatencyWatchWithoutRunLoop, TheTimerTakesOverFromTheThreadOnceAFrameOffersTheRunLoop) {
    harness::PluginModule& module = moduleWithoutRunLoop();
    ThreadSafeComponentHandler handler;
    const size_t before = threadCount();
    std::string error;
    std::unique_ptr<harness::PluginInstance> instance = harness::PluginInstance::create(module, error);
    ASSERT_TRUE(instance) << error;
    instance->controller()->setComponentHandler(&handler);
    ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);
    ASSERT_EQ(threadCount(), before + 1);

    IPlugView* view = instance->controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    harness::HostPlugFrame frame;
    frame.setRunLoop(&module.runLoop());
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    instance->deactivate();
    ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; }, std::chrono::milliseconds(2000)))
        << "the watch thread still runs beside the timer";

    std::vector<float> left(256, 0.0f), right(256, 0.0f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    instance->pendingChanges().add(ids::lookahead, 0, lookaheadNormalized(5.0));
    ASSERT_EQ(instance->process(in, out, nullptr, 256), kResultOk);
    // Ten of the thread's looks, while the run loop stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(handler.latencyRestarts.load(), 0) << "something other than the run loop announced the change";
    EXPECT_TRUE(module.runLoop().runUntil([&] { return handler.latencyRestarts.load() > 0; }, 2000));
    module.runLoop().runUntil([] { return false; }, 300);
    EXPECT_EQ(handler.latencyRestarts.load(), 1);
    EXPECT_FALSE(handler.fromAnotherThread.load());
    EXPECT_EQ(instance->processor()->getLatencySamples(), 240u);

    view->setFrame(nullptr);
    view->release();
    withinSeconds("the harness's teardown", [&] { instance.reset(); });
}

}  // namespace
#endif
