// SPDX-License-Identifier: GPL-3.0-or-later
// A host that offers its run loop only on editor frames, never to the factory: the module's
// timers made before an editor opens must run once one does. A program of its own, because the
// module keeps the run loop it learnt for the rest of the process.
#include "host/host-harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#if SMTG_OS_LINUX
using namespace Steinberg;
using namespace VandrelKX;

namespace {

TEST(RunLoopOnFramesOnly, MetersReachTheControllerOnceTheEditorsFrameOffersTheRunLoop) {
    std::string error;
    std::unique_ptr<harness::PluginModule> module =
        harness::PluginModule::load(VKX_BUNDLE_PATH, error, harness::PluginModule::RunLoopOffer::framesOnly);
    ASSERT_TRUE(module) << error;
    {
        // The processor is active and plays before any editor exists, as in a session that loads.
        std::unique_ptr<harness::PluginInstance> instance = harness::PluginInstance::create(*module, error);
        ASSERT_TRUE(instance) << error;
        ASSERT_EQ(instance->activate(harness::ProcessLayout{}), kResultOk);

        constexpr int32 kBlock = 512;
        std::vector<float> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        int64 sample = 0;
        auto play = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                for (int32 i = 0; i < kBlock; ++i)
                    left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                        0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                           static_cast<double>(sample + i) / 48000.0));
                ASSERT_EQ(instance->process(in, out, nullptr, kBlock), kResultOk);
                sample += kBlock;
                module->runEventLoop(2);
            }
        };
        play(4);

        IPlugView* view = instance->controller()->createView("editor");
        ASSERT_NE(view, nullptr);
        harness::HostPlugFrame frame;
        frame.setRunLoop(&module->runLoop());
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        play(20);
        EXPECT_GE(instance->receivedBlocks().size(), 10u) << "the meter packets never left the processor";
        view->setFrame(nullptr);
        view->release();
    }
}

}  // namespace
#endif
