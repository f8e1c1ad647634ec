// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdk-supplement/host-run-loop.h"

#include <gtest/gtest.h>

#include <vector>

#if SMTG_OS_LINUX
using namespace Steinberg;

namespace {

// A run loop that only counts its references; the kept pointer's lifetime is what is tested.
class CountingRunLoop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultOk; }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    uint32 references = 1;
};

struct RecordingWaiter : VandrelKX::RunLoopWaiter {
    void runLoopArrived(Linux::IRunLoop* runLoop) override { arrivals.push_back(runLoop); }
    std::vector<Linux::IRunLoop*> arrivals;
};

}  // namespace

TEST(HostRunLoop, KeepsAReferenceUntilReplacedAndReleasesItThen) {
    CountingRunLoop first;
    CountingRunLoop second;

    VandrelKX::setHostRunLoop(&first);
    EXPECT_EQ(VandrelKX::hostRunLoop(), &first);
    EXPECT_EQ(first.references, 2u);

    VandrelKX::setHostRunLoop(&second);
    EXPECT_EQ(VandrelKX::hostRunLoop(), &second);
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 2u);

    VandrelKX::setHostRunLoop(nullptr);
    EXPECT_EQ(VandrelKX::hostRunLoop(), nullptr);
    EXPECT_EQ(second.references, 1u);
}
// A host that offers its run loop only on an editor's frame hands it over late: whatever waited for
// it gets it once, and what stopped waiting gets nothing.
TEST(HostRunLoop, AnArrivingRunLoopGoesOnceToEachWaiterStillWaiting) {
    CountingRunLoop loop, later;
    RecordingWaiter waiting, gone;
    VandrelKX::waitForHostRunLoop(&waiting);
    VandrelKX::waitForHostRunLoop(&waiting);
    VandrelKX::waitForHostRunLoop(&gone);
    VandrelKX::stopWaitingForHostRunLoop(&gone);

    VandrelKX::setHostRunLoop(nullptr);
    EXPECT_TRUE(waiting.arrivals.empty());
    VandrelKX::setHostRunLoop(&loop);
    VandrelKX::setHostRunLoop(&later);
    EXPECT_EQ(waiting.arrivals, std::vector<Linux::IRunLoop*>{&loop});
    EXPECT_TRUE(gone.arrivals.empty());
    VandrelKX::setHostRunLoop(nullptr);
}
#endif
