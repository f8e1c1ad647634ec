// SPDX-License-Identifier: GPL-3.0-or-later
// The harness itself, where it must keep a module from being handed more than a host would give it.
#include "tests/support/bundle-fixture.h"

#include <vector>

using namespace Steinberg;
using namespace VandrelKX;
using namespace VandrelKX::testing;

// The harness passes silence of the announced maximum length for an absent sidechain, so a longer
// block would have the module read past its end: it is refused before the module sees it.
TEST(HostHarness, BlockLongerThanTheAnnouncedMaximumNeverReachesTheModule) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    constexpr int32 kMaxBlock = 64;
    ASSERT_EQ(instance->activate(harness::ProcessLayout{48000.0, kMaxBlock, false}), kResultOk);
    std::vector<float> left(2 * kMaxBlock, 0.25f), right(2 * kMaxBlock, 0.25f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};

    EXPECT_EQ(instance->process(in, out, nullptr, kMaxBlock), kResultOk);
    ASSERT_TRUE(instance->pendingChanges().add(ids::threshold, 0, 0.5));
    for (const int32 length : {kMaxBlock + 1, 2 * kMaxBlock, -1})
        EXPECT_EQ(instance->process(in, out, nullptr, length), kInvalidArgument) << length;
    // Nothing of the refused blocks happened: the transport stands and the change still waits.
    EXPECT_EQ(instance->processContext().projectTimeSamples, kMaxBlock);
    EXPECT_EQ(instance->pendingChanges().getParameterCount(), 1);
}
