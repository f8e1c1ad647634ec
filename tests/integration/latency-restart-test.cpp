// SPDX-License-Identifier: GPL-3.0-or-later
// A latency change the host hands only to the processor (automation, or a host that tells the
// controller only while the editor is open) still reaches the host as a restart request.
#include "tests/support/bundle-fixture.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

int latencyRestarts(const harness::HostComponentHandler& handler) {
    int count = 0;
    for (int32 flags : handler.restartFlags) count += (flags & kLatencyChanged) != 0 ? 1 : 0;
    return count;
}

// Runs the module's timers in real time (the controller's deadlines follow the steady clock) until
// done answers true or the time is up.
void runTimersFor(std::chrono::milliseconds time, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        loadedModule()->runEventLoop(10);
        if (!SMTG_OS_WINDOWS) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done && done()) return;
    }
}

}  // namespace

TEST(LatencyRestart, AChangeThatReachesOnlyTheProcessorIsAnnouncedOnce) {
    struct Case {
        const char* name;
        ParamID id;
        double value;
        bool controllerToo;          // the host also tells the controller
        bool hostReadsLatencyFirst;  // the host re-reads the latency before the watch looks
        int restarts;
        uint32 latency;
    };
    const Case cases[] = {
        {"lookahead through process only", ids::lookahead, lookaheadNormalized(5.0), false, false, 1, 240},
        {"lookahead on both roads", ids::lookahead, lookaheadNormalized(5.0), true, false, 1, 240},
        {"character through process only", ids::character, 1.0, false, false, 1, 4},
        {"host read the new latency itself", ids::lookahead, lookaheadNormalized(5.0), false, true, 0, 240},
        {"threshold moves no latency", ids::threshold, thresholdNormalized(-30.0), false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = newInstance();
        ASSERT_TRUE(instance);
        ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);
        harness::HostComponentHandler& handler = instance->componentHandler();
        handler.restartFlags.clear();

        std::vector<float> left(256, 0.0f), right(256, 0.0f);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        if (c.controllerToo) instance->controller()->setParamNormalized(c.id, c.value);
        instance->pendingChanges().add(c.id, 0, c.value);
        ASSERT_EQ(instance->process(in, out, nullptr, 256), kResultOk);
        if (c.hostReadsLatencyFirst) {
            EXPECT_EQ(instance->processor()->getLatencySamples(), c.latency);
        }

        runTimersFor(std::chrono::milliseconds(1000), [&] { return latencyRestarts(handler) > 0; });
        // Long enough for a second request, were one to come.
        runTimersFor(std::chrono::milliseconds(400));
        EXPECT_EQ(latencyRestarts(handler), c.restarts);
        EXPECT_EQ(instance->processor()->getLatencySamples(), c.latency);
    }
}
