// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 audio processor of one plug-in instance: buses, set-up, the audio loop over the DSP
// engine, latency, the processor state and the editor-open message. One allocation carries the
// whole engine. process runs on the host's audio thread and never allocates, locks or throws; the
// state and message calls of other host threads reach it only through atomics.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-engine.h"
#include "dsp/level-meters.h"
#include "parameters/parameter-block.h"

#include "base/source/timer.h"
#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace VandrelKX {

class VandrelKXProcessor : public Steinberg::Vst::AudioEffect, public Steinberg::ITimerCallback {
public:
    VandrelKXProcessor();
    ~VandrelKXProcessor() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IConnectionPoint
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // IComponent
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return 0; }

    // ITimerCallback: the latency watch (UI thread).
    void onTimer(Steinberg::Timer* timer) override;

private:
    // The bodies of the entry points of the same names, which run them through the guard.
    Steinberg::tresult terminateComponent();
    Steinberg::tresult handleMessage(Steinberg::Vst::IMessage* message);
    Steinberg::tresult changeActivation(Steinberg::TBool state);

    void applyParameters() noexcept;
    std::int32_t currentLatency() const noexcept;
    // Starts the latency watch when it is not running yet (UI thread): the host's timer, or, for a
    // connected processor whose host offers no run loop, a thread of its own, which ends once the
    // timer can be had.
    void startLatencyWatch();
    void stopLatencyWatch();
    void stopLatencyWatchThread();
    // Tells the controller of a latency the audio thread applied and the host has not read.
    void announceLatencyChange();
    struct StereoBuffers {
        const float* inLeft;
        const float* inRight;
        const float* sidechainLeft;  // null: silence
        const float* sidechainRight;
        float* outLeft;
        float* outRight;
    };

    // Answers whether a sidechain left input buffer was found.
    bool processAudio(Steinberg::Vst::ProcessData& data, bool editorOpenNow) noexcept;
    void sendMeters(Steinberg::int32 numSamples, bool editorOpenNow, bool sidechainUsed, bool transportIdle) noexcept;
    // The engine over the block, and the level meters around it while the editor is open.
    void runEngine(const StereoBuffers& buffers, Steinberg::int32 numSamples, bool meters) noexcept;

    // The settings-dirty flag lives in the block, raised by setAllDefaults and state loading.
    ParameterBlock parameters;
    std::atomic<bool> sidechainBusActive{false};
    CompressorSettings settings{};
    DspEngine engine;
    double sampleRate = 48000.0;
    // The sending side of the meter packets; its blocks are allocated when it opens on activation.
    Steinberg::Vst::DataExchangeHandler meterExchange;
    LevelMeters levelMeters;
    std::atomic<bool> editorOpen{false};
    bool editorWasOpen = false;
    std::int64_t meterSampleCounter = 0;
    std::int64_t meterInterval = 800;

    // Hosts hand many parameter changes (automation above all) to the processor alone. When one of
    // them moves the latency, the audio thread raises latencyMoved; the latency watch, a timer on
    // the UI thread, then tells the controller, which asks the host to re-read the latency. Nothing
    // is sent when the host has already read the latency the audio thread applied.
    std::atomic<std::int32_t> appliedLatency{0};
    std::atomic<std::int32_t> latencyToldHost{0};
    std::atomic<bool> latencyMoved{false};
    Steinberg::IPtr<Steinberg::Timer> latencyWatch;
    // Linux hosts without a run loop outside the editor (Ardour among them) leave the timer
    // impossible; the watch thread then looks instead, while a peer is connected.
    std::thread latencyWatchThread;
    std::mutex latencyWatchMutex;
    std::condition_variable latencyWatchWake;
    bool latencyWatchStopping = false;
};

}  // namespace VandrelKX
