// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/source/timer.h"

#include "sdk-supplement/host-run-loop.h"
#include "tests/support/message-pump.h"
#include "tests/support/test-run-loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#if SMTG_OS_WINDOWS
namespace {

// Tests the SDK's Timer on two platforms: on Windows ticks arrive through the thread's message
// loop, on Linux through the run loop set with setHostRunLoop. In both halves a callback counts
// its ticks, and the test drives the loop itself, so no tick arrives unless it pumps messages or
// runs the loop. The Linux half also follows the number of registered timers, to see that stopping
// or releasing a timer removes its registration.
struct CountingCallback : Steinberg::ITimerCallback {
    void onTimer(Steinberg::Timer* timer) override {
        ++ticks;
        if (ticks == 3) timer->stop();
    }
    int ticks = 0;
};

using VandrelKX::testing::pumpMessages;

TEST(Timer, TicksThroughTheThreadsMessageLoopUntilStopped) {
    CountingCallback callback;
    // create() hands over a reference, which owned() takes without adding another.
    Steinberg::IPtr<Steinberg::Timer> timer = Steinberg::owned(Steinberg::Timer::create(&callback, 10));
    ASSERT_TRUE(timer);
    // Far longer than three intervals of 10 ms need, so a timer that ignored stop() would count
    // past 3.
    pumpMessages(std::chrono::milliseconds(400));
    EXPECT_EQ(callback.ticks, 3) << "the callback stopped it at the third tick";
    EXPECT_EQ(Steinberg::Timer::create(nullptr, 10), nullptr);
}

}  // namespace
#endif

#if SMTG_OS_LINUX
namespace VandrelKX {
namespace {

using namespace Steinberg;

struct CountingCallback : ITimerCallback {
    void onTimer(Timer* timer) override {
        ++ticks;
        lastTimer = timer;
        // Called last, since the function may release the timer; nothing here touches the timer
        // afterwards.
        if (onTick) onTick(timer);
    }
    int ticks = 0;
    Timer* lastTimer = nullptr;
    std::function<void(Timer*)> onTick;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { setHostRunLoop(&runLoop); }
    // Runs before the fixture's members are destroyed, so the host run loop never points to a dead
    // object.
    void TearDown() override { setHostRunLoop(nullptr); }

    testing::TestRunLoop runLoop;
    CountingCallback callback;
};

TEST_F(TimerTest, TicksThroughTheHostRunLoopUntilStopped) {
    IPtr<Timer> timer = owned(Timer::create(&callback, 50));
    ASSERT_TRUE(timer);
    EXPECT_EQ(runLoop.registeredTimers(), 1u);
    runLoop.tickAll();
    runLoop.tickAll();
    EXPECT_EQ(callback.ticks, 2);
    EXPECT_EQ(callback.lastTimer, timer.get());

    timer->stop();
    // A second stop() must be harmless and must not unregister anything twice.
    timer->stop();
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
    runLoop.tickAll();
    EXPECT_EQ(callback.ticks, 2);
}

TEST_F(TimerTest, FollowsItsIntervalOnTheRunLoopClock) {
    IPtr<Timer> timer = owned(Timer::create(&callback, 20));
    ASSERT_TRUE(timer);
    const auto start = testing::TestRunLoop::Clock::now();
    // Ends as soon as the third tick is in; the two seconds are just the limit for a slow machine.
    runLoop.runFor(std::chrono::seconds(2), [&] { return callback.ticks == 3; });
    EXPECT_EQ(callback.ticks, 3);
    // Three intervals of 20 ms make 60 ms. There is no upper bound because a busy system may
    // deliver ticks late.
    EXPECT_GE(testing::TestRunLoop::Clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(TimerTest, CallbackMayStopAndReleaseItsTimer) {
    IPtr<Timer> timer = owned(Timer::create(&callback, 10));
    ASSERT_TRUE(timer);
    // Dropping the last reference here destroys the timer while its own tick is still being
    // delivered, which the implementation has to survive.
    callback.onTick = [&](Timer* t) {
        t->stop();
        timer = nullptr;  // the last reference the test holds
    };
    runLoop.tickAll();
    runLoop.tickAll();
    EXPECT_EQ(callback.ticks, 1);
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
}

TEST_F(TimerTest, ReleasingWithoutStopEndsTheTicks) {
    // The run loop still holds its handler reference; the gone timer must never call back.
    Timer* timer = Timer::create(&callback, 10);
    ASSERT_NE(timer, nullptr);
    // Releases the one reference create() gave, without calling stop() first.
    timer->release();
    runLoop.tickAll();
    EXPECT_EQ(callback.ticks, 0);
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
}

TEST_F(TimerTest, NoTimerWithoutCallbackRunLoopOrRegistration) {
    EXPECT_EQ(Timer::create(nullptr, 50), nullptr);
    runLoop.refuseTimers = true;
    EXPECT_EQ(Timer::create(&callback, 50), nullptr);
    // Each failure gets a cause of its own: the loop is taken away and its refusal lifted, so the
    // next null comes from the missing run loop.
    setHostRunLoop(nullptr);
    runLoop.refuseTimers = false;
    EXPECT_EQ(Timer::create(&callback, 50), nullptr);
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
}

}  // namespace
}  // namespace VandrelKX
#endif
