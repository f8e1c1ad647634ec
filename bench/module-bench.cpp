// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time factor of the built module, loaded through the host harness as a host loads it: 48 kHz
// stereo, 512-frame blocks of 32-bit floats, default settings. Compare with the engine's own figure
// (dsp-engine-bench, BroadbandDefaults) to see what the VST3 layer costs.
#include "host/host-harness.h"

#include "bench/programme-material.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

using namespace bench;

// editorOpen: the processor measures its six level meters and sends a meter packet every
// 800 samples, delivered through the harness's host queue after each block.
void runModule(benchmark::State& state, bool editorOpen) {
    static const Material material;
    std::string error;
    auto module = harness::PluginModule::load(VKX_BUNDLE_PATH, error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    harness::HostOffers offers;
    offers.dataExchange = true;
    auto instance = harness::PluginInstance::create(*module, error, offers);
    if (!instance || instance->activate(harness::ProcessLayout{kRate, kBlock, false}) != Steinberg::kResultOk) {
        state.SkipWithError(("cannot set up the module: " + error).c_str());
        return;
    }
    if (editorOpen) {
        Steinberg::Vst::HostMessage message;
        message.setMessageID("VandrelKX.EditorOpen");
        message.getAttributes()->setInt("open", 1);
        instance->processorConnection()->notify(&message);
    }
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    float* output[2] = {outLeft.data(), outRight.data()};
    int block = 0;
    for (auto _ : state) {
        const float* input[2] = {&material.left[static_cast<std::size_t>(block * kBlock)],
                                 &material.right[static_cast<std::size_t>(block * kBlock)]};
        instance->process(input, output, nullptr, kBlock);
        if (editorOpen) {
            instance->deliverBlocks();
            instance->receivedBlocks().clear();
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void ModuleDefaults(benchmark::State& state) {
    runModule(state, false);
}
void ModuleDefaultsEditorOpen(benchmark::State& state) {
    runModule(state, true);
}

BENCHMARK(ModuleDefaults);
BENCHMARK(ModuleDefaultsEditorOpen);

}  // namespace
}  // namespace VandrelKX
