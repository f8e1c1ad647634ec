// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include "tests/support/allocation-counter.h"
#if SMTG_OS_LINUX
#include "tests/support/lock-counter.h"
#endif

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <atomic>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

// The module's allocations go through the counting operator new of this executable, so any
// allocation inside process, the engine or the parameter conversion on this thread is counted.
TEST(ProcessorRealtime, ProcessAllocatesAndLocksNothingWhileParametersStateAndEditorChange) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    harness::ProcessLayout layout;
    layout.sidechain = true;
    ASSERT_EQ(instance->activate(layout), kResultOk);

    // The host thread reads these bytes in every round, so they must be complete before it starts.
    std::vector<char> stateA;
    ASSERT_TRUE(instance->saveState(stateA));

    // Another host thread loads and saves states and opens and closes the editor meanwhile.
    std::atomic<bool> stop{false};
    std::thread host([&] {
        int round = 0;
        while (!stop.load()) {
            // A fresh stream over the same bytes starts at position zero, so each round loads the
            // whole state again.
            MemoryStream in(stateA.data(), static_cast<TSize>(stateA.size()));
            instance->component()->setState(&in);
            MemoryStream out;
            instance->component()->getState(&out);
            HostMessage message;
            message.setMessageID("VandrelKX.EditorOpen");
            // The value alternates 1, 0, 1, so opening and closing both recur while blocks are
            // processed.
            message.getAttributes()->setInt("open", (++round) % 2);
            FUnknownPtr<IConnectionPoint> connection(instance->component());
            connection->notify(&message);
        }
    });

    std::vector<float> left(512), right(512), scLeft(512, 0.3f), scRight(512, 0.3f);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.7f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    const float* input[2] = {left.data(), right.data()};
    const float* sidechain[2] = {scLeft.data(), scRight.data()};
    std::vector<float> outLeft(512), outRight(512);
    float* output[2] = {outLeft.data(), outRight.data()};

    size_t allocations = 0;
    size_t locks = 0;
    for (int block = 0; block < 400; ++block) {
        auto& changes = instance->pendingChanges();
        // The cycle lengths 10, 7, 4, 2 and 3 line up again only after 420 blocks, so none of the
        // 400 blocks repeats an earlier combination of values.
        changes.add(ids::threshold, 0, (block % 10) / 10.0);
        changes.add(ids::lookahead, 0, (block % 7) / 7.0);
        changes.add(106, 0, (block % 4) / 3.0);  // Style
        changes.add(ids::externalSidechain, 0, block % 2);
        // Offset 17 puts this point inside a 512-sample block, but past the end of an empty one.
        changes.add(ids::outputGain, 17, 0.25 + (block % 3) / 6.0);
        changes.add(99999, 0, 0.5);  // not a parameter
#if SMTG_OS_LINUX
        VandrelKX::testing::LockCounter lockCounter;
#endif
        // Counting starts after the changes are queued, so whatever the queue itself allocates in
        // add is not charged to process.
        VandrelKX::testing::AllocationCounter counter;
        // Blocks 0, 5, 10 and so on carry no samples, 80 of the 400, so a call that brings only
        // parameters is held to the same limits.
        ASSERT_EQ(instance->process(input, output, sidechain, block % 5 == 0 ? 0 : 512), kResultOk);
        allocations += counter.allocations();
#if SMTG_OS_LINUX
        locks += lockCounter.locks();
#endif
    }
    stop.store(true);
    host.join();
    EXPECT_EQ(allocations, 0u);
    // Only Linux adds to this sum; elsewhere it stays at its initial 0.
    EXPECT_EQ(locks, 0u);
}
