// SPDX-License-Identifier: GPL-3.0-or-later
// A small VST3 host for tests, benchmarks and the render program: loads a built bundle the way a
// host does, creates and connects the processor and the controller, feeds audio and parameter
// changes in blocks, and tears everything down in the order hosts use. Single-threaded; the
// process path (PluginInstance::process) allocates nothing of its own.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VandrelKX::harness {

class ModuleLibrary;

#if SMTG_OS_LINUX
// The host's run loop as Linux hosts offer it, driven by hand: advance() fires the timers that are
// due, in registration order; dispatchEvents() calls the handlers of the descriptors that are ready;
// runUntil() does both on the real clock.
class HostRunLoop : public Steinberg::Linux::IRunLoop {
public:
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Moves the loop's clock on by the given milliseconds, one millisecond at a time.
    void advance(Steinberg::uint64 milliseconds);
    size_t timerCount() const { return timers.size(); }
    size_t eventHandlerCount() const { return eventHandlers.size(); }

    // Waits up to the given milliseconds (0: only looks) for the registered descriptors, then calls
    // onFDIsSet of each handler whose descriptor is readable or closed, in registration order.
    // Answers how many handlers ran.
    int dispatchEvents(int timeoutMilliseconds);
    // Runs descriptor handlers and timers on the real clock until the condition holds or the time
    // is up; answers whether the condition held. Bounded, so a test that waits on it cannot hang.
    bool runUntil(const std::function<bool()>& condition, unsigned timeoutMilliseconds);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct TimerEntry {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::uint64 interval;
        Steinberg::uint64 due;
    };
    struct EventEntry {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    std::vector<TimerEntry> timers;
    std::vector<EventEntry> eventHandlers;
    Steinberg::uint64 now = 0;
};
#endif

// A host-side data-exchange queue: blocks the processor locks and frees on the audio thread, handed
// to the controller's IDataExchangeReceiver by deliver() on the "UI" thread. Fixed storage, so
// lockBlock and freeBlock allocate nothing.
class HostDataExchange : public Steinberg::Vst::IDataExchangeHandler {
public:
    static constexpr Steinberg::uint32 kMaxBlocks = 64;
    static constexpr Steinberg::uint32 kMaxBlockSize = 4096;

    void setReceiver(Steinberg::Vst::IDataExchangeReceiver* newReceiver) { receiver = newReceiver; }
    void setBlockLog(std::vector<std::vector<unsigned char>>* log) { blockLog = log; }
    // Hands every sent block to the receiver, oldest first; answers how many.
    Steinberg::uint32 deliver();
    bool isOpen() const { return open; }
    int openCount = 0;
    int closeCount = 0;

    Steinberg::tresult PLUGIN_API openQueue(Steinberg::Vst::IAudioProcessor* processor, Steinberg::uint32 blockSize,
                                            Steinberg::uint32 numBlocks, Steinberg::uint32 alignment,
                                            Steinberg::Vst::DataExchangeUserContextID userContextID,
                                            Steinberg::Vst::DataExchangeQueueID* outID) override;
    Steinberg::tresult PLUGIN_API closeQueue(Steinberg::Vst::DataExchangeQueueID queueId) override;
    Steinberg::tresult PLUGIN_API lockBlock(Steinberg::Vst::DataExchangeQueueID queueId,
                                            Steinberg::Vst::DataExchangeBlock* block) override;
    Steinberg::tresult PLUGIN_API freeBlock(Steinberg::Vst::DataExchangeQueueID queueId,
                                            Steinberg::Vst::DataExchangeBlockID blockID,
                                            Steinberg::TBool sendToController) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    enum class BlockState { free, locked, sent };
    Steinberg::Vst::IDataExchangeReceiver* receiver = nullptr;
    std::vector<std::vector<unsigned char>>* blockLog = nullptr;
    bool open = false;
    Steinberg::uint32 blockSize = 0;
    Steinberg::uint32 blockCount = 0;
    Steinberg::Vst::DataExchangeUserContextID context = 0;
    alignas(64) unsigned char storage[kMaxBlocks][kMaxBlockSize] = {};
    BlockState states[kMaxBlocks] = {};
    // Sent block ids in the order they were sent.
    Steinberg::uint32 sentOrder[kMaxBlocks] = {};
    Steinberg::uint32 sentCount = 0;
};

// One direction of the connection between processor and controller, as hosts put a proxy between
// the two: forwards every message and keeps a copy of each meter block it carries.
class ConnectionProxy : public Steinberg::Vst::IConnectionPoint {
public:
    void setDestination(Steinberg::Vst::IConnectionPoint* point) { destination = point; }
    void setBlockLog(std::vector<std::vector<unsigned char>>* log) { blockLog = log; }

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    int messages = 0;
    // Sees every message before it is forwarded.
    std::function<void(Steinberg::Vst::IMessage*)> onMessage;

private:
    Steinberg::Vst::IConnectionPoint* destination = nullptr;
    std::vector<std::vector<unsigned char>>* blockLog = nullptr;
};

// What the harness's host context offers the plug-in besides IHostApplication.
struct HostOffers {
    bool dataExchange = false;  // IDataExchangeHandler (else the SDK's message fallback is used)
    bool reaper = false;        // REAPER's host-extension interface, with the track of ReaperTrack
};

// The track REAPER would report as the one that holds the plug-in, when the host context offers
// REAPER's interface. Its "GetMediaTrackInfo_Value" answers recordArm for "I_RECARM" and 0 for any
// other attribute.
struct ReaperTrack {
    bool present = true;  // false: the interface reports no track
    double recordArm = 0.0;
    int recordArmQueries = 0;
};

// A loaded module: the library, its module entry and its factory. Destruction releases the
// factory, runs the module exit and unloads the library.
class PluginModule {
public:
    // Where a Linux host offers its run loop: to the factory's setHostContext and on every editor
    // frame, or on editor frames only (as Ardour does), so that the module learns it only once an
    // editor opens.
    enum class RunLoopOffer { factoryAndFrames, framesOnly };

    // Null with a message in error when the bundle cannot be loaded or offers no factory.
    static std::unique_ptr<PluginModule> load(const std::string& bundlePath, std::string& error,
                                              RunLoopOffer offer = RunLoopOffer::factoryAndFrames);
    ~PluginModule();

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    // Releases the factory and asks GetPluginFactory for it again, as a host that dropped it does.
    void reloadFactory();
    // Releases the factory and runs the module exit now, as a host does just before it unloads the
    // module; the library stays loaded until the object is destroyed, so that a test can look at
    // what the module left behind. Answers the module exit's result.
    bool exitModule();
    // The address of an exported symbol of the module, or null.
    void* symbol(const char* name) const;
    // The path of the module file that was loaded.
    const std::string& modulePath() const { return path; }

    // The index of the first class of the given category ("Audio Module Class"), or -1.
    Steinberg::int32 findClass(const char* category) const;

#if SMTG_OS_LINUX
    // The host's run loop (given to the factory's setHostContext when the module was loaded, unless
    // it was loaded with RunLoopOffer::framesOnly).
    HostRunLoop& runLoop() {
        return loop;
    }
#endif
    // Lets the module's timers run for the given time: the harness's run loop on Linux (after the
    // handlers of descriptors that are ready already), the thread's message queue on Windows.
    void runEventLoop(unsigned milliseconds);

private:
    PluginModule() = default;

#if SMTG_OS_LINUX
    HostRunLoop loop;
#endif
    std::unique_ptr<ModuleLibrary> library;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    std::string path;
    bool entered = false;
};

// One parameter's points for one block. Fixed capacity, so filling it allocates nothing.
class HostParamValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    static constexpr Steinberg::int32 kMaxPoints = 64;

    void reset(Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return pointCount; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::ParamID parameterId = 0;
    Steinberg::int32 pointCount = 0;
    Steinberg::int32 offsets[kMaxPoints] = {};
    Steinberg::Vst::ParamValue values[kMaxPoints] = {};
};

// The parameter changes of one block, with a fixed number of queues.
class HostParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    static constexpr Steinberg::int32 kMaxQueues = 128;

    void clear() { queueCount = 0; }
    // Adds a point to the queue of id (created when missing); false when full.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return queueCount; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::int32 queueCount = 0;
    HostParamValueQueue queues[kMaxQueues];
};

// What the controller asked of the host.
class HostComponentHandler : public Steinberg::Vst::IComponentHandler {
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override {
        ++beginEdits;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override {
        ++performEdits;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override {
        ++endEdits;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        restartFlags.push_back(flags);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    int beginEdits = 0;
    int performEdits = 0;
    int endEdits = 0;
    std::vector<Steinberg::int32> restartFlags;
};

// Block layout of the main and sidechain buses for PluginInstance::activate.
struct ProcessLayout {
    double sampleRate = 48000.0;
    Steinberg::int32 maxBlockSize = 512;
    bool sidechain = false;  // activate the sidechain bus and pass a second input bus
};

// One plug-in instance: the processor and its controller, initialized with the harness's host
// context and connected to each other.
class PluginInstance {
public:
    // Creates the first "Audio Module Class" of the module and its controller; null with a
    // message in error when a step fails. The module must outlive the instance.
    static std::unique_ptr<PluginInstance> create(PluginModule& module, std::string& error,
                                                  HostOffers offers = HostOffers{});
    // Tears down in host order: processing off, inactive, disconnected, controller and then
    // processor terminated, both released.
    ~PluginInstance();

    Steinberg::Vst::IComponent* component() const { return componentPtr; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr; }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr; }
    Steinberg::FUnknown* hostContext() const;
    HostComponentHandler& componentHandler() { return handler; }
    // The track behind REAPER's interface (used only when offered), read at every query.
    ReaperTrack& reaperTrack();
    // The host-side queue (used only when offered).
    HostDataExchange& dataExchange();
    // Every meter block that reached the controller, on either road, oldest first. Blocks reach it
    // when the host queue delivers (deliverBlocks) or the run loop fires the fallback's timer.
    std::vector<std::vector<unsigned char>>& receivedBlocks() { return blocks; }
    // Hands the host queue's sent blocks to the controller, as a host does on its UI thread.
    void deliverBlocks();
    // The processor's connection point, for messages a test sends as the controller would.
    Steinberg::Vst::IConnectionPoint* processorConnection() const { return componentConnection; }
    Steinberg::Vst::IConnectionPoint* controllerConnectionPoint() const { return controllerConnection; }
    // The messages the controller sends the processor pass through this proxy.
    ConnectionProxy& controllerToProcessor() { return toProcessor; }

    // Stereo in/out (and the stereo sidechain when asked), setupProcessing, sidechain activation,
    // setActive and setProcessing. Answers the first result that is not ok.
    Steinberg::tresult activate(const ProcessLayout& layout);
    // setProcessing(false) and setActive(false) when active.
    void deactivate();
    bool isActive() const { return active; }

    // Processes one block of stereo audio (sidechain may be null). The changes are delivered
    // with the block and cleared afterwards. Output may alias input. A block longer than the
    // layout's maxBlockSize (or of a negative length) never reaches the module: that answers
    // kInvalidArgument and leaves the changes pending.
    Steinberg::tresult process(const float* const* input, float* const* output, const float* const* sidechain,
                               Steinberg::int32 numSamples);
    HostParameterChanges& pendingChanges() { return changes; }
    Steinberg::Vst::ProcessContext& processContext() { return context; }

    // The processor state, and the same bytes given to the controller as the host does.
    bool saveState(std::vector<char>& bytes);
    Steinberg::tresult loadState(const std::vector<char>& bytes);

private:
    PluginInstance() = default;

    class HostContext;
    // The host context counts no references; the instance owns it.
    std::unique_ptr<HostContext> hostApplication;
    Steinberg::Vst::IComponent* componentPtr = nullptr;
    Steinberg::Vst::IAudioProcessor* processorPtr = nullptr;
    Steinberg::Vst::IEditController* controllerPtr = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool active = false;
    bool sidechainActive = false;
    Steinberg::int32 maxBlock = 0;
    HostComponentHandler handler;
    ConnectionProxy toController;
    ConnectionProxy toProcessor;
    std::vector<std::vector<unsigned char>> blocks;
    HostParameterChanges changes;
    Steinberg::Vst::ProcessContext context{};
    std::vector<float> silence;
};

// The host's frame around an editor view: answers the view's resizeView in one of three ways that
// hosts use and records every request. References are counted, not owned (the frame lives on the
// caller's stack or in its fixture). On Linux it offers the run loop it is given, as Linux hosts do.
class HostPlugFrame : public Steinberg::IPlugFrame {
public:
    enum class Answer {
        resizeWithOnSize,  // constrains the rectangle and calls onSize inside resizeView, then kResultOk
        okWithoutOnSize,   // kResultOk without calling onSize
        refuse,            // kResultFalse
    };
    Answer answer = Answer::resizeWithOnSize;
    // The rectangles the view asked for, in order.
    std::vector<Steinberg::ViewRect> requests;
    // Runs inside resizeView before it answers (for requests that arrive while one is running).
    std::function<void()> duringResize;
    Steinberg::uint32 references = 0;

#if SMTG_OS_LINUX
    void setRunLoop(Steinberg::Linux::IRunLoop* loop) {
        runLoop = loop;
    }
#endif

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override {
        return ++references;
    }
    Steinberg::uint32 PLUGIN_API release() override {
        return --references;
    }

private:
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* runLoop = nullptr;
#endif
};

// Plain-text form of a TUID (32 hex digits), for messages.
std::string uidText(const Steinberg::TUID uid);

}  // namespace VandrelKX::harness
