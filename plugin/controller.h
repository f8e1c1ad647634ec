// SPDX-License-Identifier: GPL-3.0-or-later
// The product's edit controller, one per plug-in instance, driven by the host on its UI thread. It
// owns the 95 parameters, asks the host to re-read the processor's latency after the changes that
// alter it (once, 150 to 200 ms after the last of a burst), finds REAPER's track-information function
// when the host is REAPER, and tells the processor whether the editor is open.
#pragma once

#include "plugin/editor-factory.h"
#include "plugin/meter-cells.h"
#include "sdk-supplement/reaper-host-extension.h"
#include "presets/loaded-preset.h"

#include "base/source/timer.h"
#include "pluginterfaces/base/smartpointer.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace VandrelKX {

class VandrelKXController : public Steinberg::Vst::EditControllerEx1,
                            public Steinberg::ITimerCallback,
                            public Steinberg::Vst::IDataExchangeReceiver {
public:
    VandrelKXController();
    ~VandrelKXController() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IConnectionPoint
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // IEditController
    // The controller's own state: the editor size and the record of the preset loaded last.
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    // Takes the processor's parameter values silently: no edit gesture reaches the host, which
    // handed the same state to the processor.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    // "editor" (and nothing else) gives a new editor view, when the controller has an editor.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 text) override;
    // An index outside the parameters answers kResultFalse (the SDK's lookup would throw).
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;

    // IUnitInfo: an index outside the units answers kResultFalse (the SDK's lookup would throw).
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;

    // EditController: called by every editor view as it is destroyed.
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;

    // The editor the module gives the controller; its binding objects are made by the first
    // createView and kept until the controller is destroyed.
    void setEditorFactory(std::unique_ptr<EditorFactory> factory) { editorFactory = std::move(factory); }

    // ITimerCallback
    void onTimer(Steinberg::Timer* timer) override;

    // IDataExchangeReceiver: the processor's meter packets. Blocks are asked for on the UI thread.
    void PLUGIN_API queueOpened(Steinberg::Vst::DataExchangeUserContextID userContextID, Steinberg::uint32 blockSize,
                                Steinberg::TBool& dispatchOnBackgroundThread) override;
    void PLUGIN_API queueClosed(Steinberg::Vst::DataExchangeUserContextID userContextID) override;
    void PLUGIN_API onDataExchangeBlocksReceived(Steinberg::Vst::DataExchangeUserContextID userContextID,
                                                 Steinberg::uint32 numBlocks, Steinberg::Vst::DataExchangeBlock* blocks,
                                                 Steinberg::TBool onBackgroundThread) override;

    // The meters since the previous call (UI thread).
    MeterSnapshot takeMeterSnapshot() { return meterCells.takeSnapshot(); }

    // Sends "VandrelKX.EditorOpen" with "open" 1 or 0 to the connected processor; nothing is
    // reported when no message can be made or there is no processor.
    void sendEditorOpenMessage(bool open);

    // A latency-relevant value changed: ask the host to re-read the latency on the first 50 ms tick at
    // or after 150 ms from now, or at once when no timer can be made.
    void scheduleLatencyRestart() { scheduleLatencyRestart(std::chrono::milliseconds(150)); }
    // The same with another delay. A restart already pending for later keeps its later moment, so a
    // change reported by both the controller's parameters and the processor is announced once.
    void scheduleLatencyRestart(std::chrono::milliseconds delay);

    IReaperHostExtension* reaperHost() const { return reaperHostApi.get(); }
    GetMediaTrackInfoValueFunction mediaTrackInfoValueFunction() const { return getMediaTrackInfoValue; }
    // The editor window's title points at this text, so it lives as long as the controller.
    const std::string& productNameText() const { return productName; }

    OBJ_METHODS(VandrelKXController, EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

private:
    // The bodies of initialize, notify and setComponentState, which run them through the guard.
    Steinberg::tresult initializeController(Steinberg::FUnknown* context);
    Steinberg::tresult handleMessage(Steinberg::Vst::IMessage* message);
    Steinberg::tresult readComponentState(Steinberg::IBStream* state);
    void releaseLatencyTimer();
    void releaseReaperHost();

    // Guards the four latency members: the processor's latency message comes from its own thread
    // when the host offers no run loop.
    std::mutex latencyMutex;
    Steinberg::IPtr<Steinberg::Timer> latencyTimer;
    bool latencyTimerRunning = false;
    bool latencyRestartPending = false;
    std::chrono::steady_clock::time_point latencyRestartDeadline{};
    // Turns the meter transport's fallback messages into the receiver calls above.
    Steinberg::Vst::DataExchangeReceiverHandler dataExchangeReceiver{this};
    MeterCells meterCells;
    std::unique_ptr<EditorFactory> editorFactory;
    // Counted among the module's initialized controllers (from initialize to terminate).
    bool countedAsInitialized = false;
    Steinberg::IPtr<IReaperHostExtension> reaperHostApi;
    GetMediaTrackInfoValueFunction getMediaTrackInfoValue = nullptr;
    // Read and written only under loadedPresetMutex: the host's state calls may come from another
    // thread than the page's preset functions.
    LoadedPresetState loadedPreset;
    std::mutex loadedPresetMutex;
    std::string productName;

    friend void rememberLoadedPreset(VandrelKXController& controller, const std::string& name);
    friend void forgetLoadedPreset(VandrelKXController& controller, const std::string& name);
    friend LoadedPresetState copyLoadedPreset(VandrelKXController& controller);
    friend void replaceLoadedPreset(VandrelKXController& controller, LoadedPresetState record);
};

}  // namespace VandrelKX
