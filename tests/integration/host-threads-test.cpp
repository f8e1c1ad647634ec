// SPDX-License-Identifier: GPL-3.0-or-later
// The two threads of a host at once, through the bundle: the audio thread processes with automation
// while the UI thread edits parameters, loads and saves states (a host's presets are states),
// opens and closes the editor and lets the meters and latency timers run. Built with
// ThreadSanitizer by scripts/test.d/tsan.sh, where any data race fails the run.
#include "tests/support/bundle-fixture.h"

#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

TEST(HostThreads, AudioAndUiThreadsWorkTheSameInstanceAsHostsDo) {
    {
        // The meters take the transport's message road, whose timer runs on the UI thread (the
        // harness's own host queue is made for one thread).
        auto instance = newInstance();
        ASSERT_TRUE(instance);
        harness::ProcessLayout layout;
        layout.sidechain = true;
        layout.maxBlockSize = 256;
        ASSERT_EQ(instance->activate(layout), kResultOk);

        std::vector<char> stateA, stateB;
        ASSERT_TRUE(instance->saveState(stateA));
        instance->controller()->setParamNormalized(ids::threshold, 0.2);

        std::atomic<bool> uiDone{false};
        std::atomic<bool> outputFinite{true};
        std::thread audio([&] {
            std::vector<float> left(256), right(256), key(256, 0.25f), outLeft(256), outRight(256);
            const float* input[2] = {left.data(), right.data()};
            const float* sidechain[2] = {key.data(), key.data()};
            float* output[2] = {outLeft.data(), outRight.data()};
            // At least 1500 blocks, and on until the UI thread is through.
            for (int block = 0; block < 1500 || !uiDone.load(); ++block) {
                for (size_t i = 0; i < left.size(); ++i)
                    left[i] = right[i] =
                        0.8f * static_cast<float>(std::sin(0.03 * static_cast<double>(block * 256 + i)));
                auto& changes = instance->pendingChanges();
                changes.add(ids::lookahead, 0, (block % 9) / 9.0);
                changes.add(ids::ratio, 31, (block % 5) / 5.0);
                changes.add(ids::spectral, 0, (block / 200) % 2);
                changes.add(ids::multiband, 0, (block / 300) % 2);
                instance->process(input, output, block % 3 == 0 ? sidechain : nullptr, block % 7 == 0 ? 1 : 256);
                for (float v : outLeft)
                    if (!std::isfinite(v)) outputFinite.store(false);
            }
        });

        // Each round of the UI thread does a little of everything.
        IPlugView* view = nullptr;
        bool editorOpen = false;
        // Fewer on Windows, where every turn of the message loop waits for the system timer.
        for (int round = 1; round <= (SMTG_OS_WINDOWS ? 60 : 300); ++round) {
            IEditController* controller = instance->controller();
            controller->setParamNormalized(ids::character, round % 2);
            controller->setParamNormalized(ids::outputGain, (round % 11) / 11.0);
            if (round % 5 == 0) {
                MemoryStream component(stateA.data(), static_cast<TSize>(stateA.size()));
                instance->component()->setState(&component);
                MemoryStream forController(stateA.data(), static_cast<TSize>(stateA.size()));
                controller->setComponentState(&forController);
            }
            if (round % 5 == 2) {
                instance->saveState(stateB);
                MemoryStream own;
                controller->getState(&own);
                own.seek(0, IBStream::kIBSeekSet, nullptr);
                controller->setState(&own);
            }
            // The editor opens and closes as a host makes and drops its view (never attached, so no
            // browser starts). While the module offers no view, the controller's message to the
            // processor stands in for it.
            if (round % 3 == 0) {
                editorOpen = !editorOpen;
                if (view) {
                    view->release();
                    view = nullptr;
                } else if (editorOpen) {
                    view = controller->createView(ViewType::kEditor);
                }
                if (!view) {
                    HostMessage message;
                    message.setMessageID("VandrelKX.EditorOpen");
                    message.getAttributes()->setInt("open", editorOpen ? 1 : 0);
                    instance->processorConnection()->notify(&message);
                }
            }
            instance->processor()->getLatencySamples();
            loadedModule()->runEventLoop(2);
        }
        if (view) view->release();
        uiDone.store(true);
        audio.join();
        EXPECT_TRUE(outputFinite.load());
    }
}
