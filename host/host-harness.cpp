// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host-harness.h"

#include "host/module-library.h"
#include "sdk-supplement/reaper-host-extension.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#if SMTG_OS_LINUX
#include <poll.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace VandrelKX::harness {

// Gives the 16 bytes as 32 upper-case hex digits in memory order, without dashes. On platforms
// where the SDK stores ids in COM layout, the first groups therefore read byte-swapped against the
// usual written form.
std::string uidText(const TUID uid) {
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        // The cast through unsigned char matters where char is signed: byte 0xF3 would otherwise
        // widen to FFFFFFF3, and the three-char buffer would keep only "FF". With it the text is
        // "F3".
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned>(static_cast<unsigned char>(uid[i])));
        text += digits;
    }
    return text;
}

// ---- HostRunLoop ----

#if SMTG_OS_LINUX
tresult PLUGIN_API HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    eventHandlers.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
    for (auto it = eventHandlers.begin(); it != eventHandlers.end(); ++it) {
        if (it->handler == handler) {
            eventHandlers.erase(it);
            return kResultOk;
        }
    }
    return kResultFalse;
}

tresult PLUGIN_API HostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (handler == nullptr) return kInvalidArgument;
    // An interval of 0 becomes 1, so a timer comes due at most once per simulated millisecond.
    const uint64 interval = milliseconds > 0 ? milliseconds : 1;
    // The first call comes one full interval after registration, counted on the loop's own clock,
    // not on real time.
    timers.push_back({handler, interval, now + interval});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->handler == handler) {
            timers.erase(it);
            return kResultOk;
        }
    }
    return kResultFalse;
}

// Moves the simulated clock one millisecond at a time and does not sleep, so a timer runs once for
// each interval that passes. A timer of 30 registered at now = 100 is due at 130; advance(65) runs
// it at 130 and 160, and leaves it due at 190 with now at 165.
void HostRunLoop::advance(uint64 milliseconds) {
    for (uint64 step = 0; step < milliseconds; ++step) {
        ++now;
        // A handler may unregister itself or others while it runs: walk a copy.
        const std::vector<TimerEntry> due = timers;
        for (const TimerEntry& entry : due) {
            if (entry.due > now) continue;
            // The copy may name a handler that an earlier one in this same step has removed, so
            // the live list decides whether it is still called.
            bool stillRegistered = false;
            for (TimerEntry& live : timers) {
                if (live.handler == entry.handler) {
                    // The next due time is set before onTimer runs, because the handler may change
                    // the list, and a reference into it could then dangle.
                    live.due = now + live.interval;
                    stillRegistered = true;
                }
            }
            if (stillRegistered) entry.handler->onTimer();
        }
    }
}

// Polls once and answers how many handlers ran; a timeout and a failed poll both count as 0. A
// timeout of 0 only picks up what is already waiting.
int HostRunLoop::dispatchEvents(int timeoutMilliseconds) {
    if (eventHandlers.empty()) {
        // With nothing to watch, poll serves as a plain sleep, which keeps runUntil from spinning.
        if (timeoutMilliseconds > 0) ::poll(nullptr, 0, timeoutMilliseconds);
        return 0;
    }
    // A handler may unregister itself or others while it runs: walk a copy and call only the
    // entries that are still registered.
    const std::vector<EventEntry> watched = eventHandlers;
    std::vector<pollfd> descriptors;
    // Descriptors are built in the order of the watched copy, so one index serves both lists
    // below.
    for (const EventEntry& entry : watched) descriptors.push_back({entry.fd, POLLIN, 0});
    if (::poll(descriptors.data(), descriptors.size(), timeoutMilliseconds) <= 0) return 0;
    int ran = 0;
    for (size_t i = 0; i < watched.size(); ++i) {
        // poll reports hang-up, error and invalid descriptors even though only POLLIN was asked
        // for. They reach the handler too, so that it can notice a closed peer.
        if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
        bool stillRegistered = false;
        for (const EventEntry& live : eventHandlers)
            stillRegistered = stillRegistered || (live.handler == watched[i].handler && live.fd == watched[i].fd);
        if (!stillRegistered) continue;
        watched[i].handler->onFDIsSet(watched[i].fd);
        ++ran;
    }
    return ran;
}

// Runs events and timers in real time until the condition holds or the timeout passes. The
// condition is tested before the clock, so even a timeout of 0 tests it once.
bool HostRunLoop::runUntil(const std::function<bool()>& condition, unsigned timeoutMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint64 advanced = 0;
    for (;;) {
        if (condition()) return true;
        const auto elapsed =
            static_cast<uint64>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (elapsed >= timeoutMilliseconds) return false;
        // The simulated clock catches up with real time here. If a handler took 40 ms, the next
        // pass advances by those 40 steps, and timers run for each interval they missed.
        if (elapsed > advanced) {
            advance(elapsed - advanced);
            advanced = elapsed;
        }
        // Waits at most 5 ms, so the condition and the timers get their turn even when no
        // descriptor stirs. The subtraction cannot wrap, since elapsed is below the timeout at
        // this point.
        dispatchEvents(static_cast<int>(std::min<uint64>(5, timeoutMilliseconds - elapsed)));
    }
}

tresult PLUGIN_API HostRunLoop::queryInterface(const TUID iid, void** obj) {
    // The SDK macro adds a reference, stores the pointer and returns when the id matches; the
    // lines after it run only for other ids.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::IRunLoop)
    QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
}
#endif

// ---- HostPlugFrame ----

tresult PLUGIN_API HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) return kInvalidArgument;
    // The size is recorded as asked for, before checkSizeConstraint gets the chance to change it
    // in place.
    requests.push_back(*newSize);
    // The hook runs before the answer is read and before the view hears of its new size, so a
    // caller can act in the middle of a resize.
    if (duringResize) duringResize();
    switch (answer) {
    case Answer::resizeWithOnSize:
        view->checkSizeConstraint(newSize);
        // onSize receives whatever checkSizeConstraint left in newSize. Its result is not looked
        // at, so a view that corrects the size gets the corrected one.
        view->onSize(newSize);
        return kResultOk;
    case Answer::okWithoutOnSize: return kResultOk;
    case Answer::refuse: break;
    }
    return kResultFalse;
}

tresult PLUGIN_API HostPlugFrame::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
#if SMTG_OS_LINUX
    if (runLoop != nullptr && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        // The run loop is an object of its own, so the reference handed out is counted on it and
        // not on the frame. Without a run loop set, the query ends in kNoInterface.
        runLoop->addRef();
        *obj = runLoop;
        return kResultOk;
    }
#endif
    *obj = nullptr;
    return kNoInterface;
}

// ---- HostDataExchange ----

tresult PLUGIN_API HostDataExchange::openQueue(IAudioProcessor*, uint32 size, uint32 numBlocks, uint32 alignment,
                                               DataExchangeUserContextID userContextID, DataExchangeQueueID* outID) {
    // One queue at a time, always with id 1: a second open is refused until closeQueue. The size
    // limits keep every block inside the fixed storage, and a refused call changes nothing.
    if (outID == nullptr || open || size == 0 || size > kMaxBlockSize || numBlocks == 0 || numBlocks > kMaxBlocks ||
        alignment > 64)
        return kResultFalse;
    open = true;
    ++openCount;
    blockSize = size;
    blockCount = numBlocks;
    context = userContextID;
    // A new queue starts empty: blocks that an earlier queue left locked or waiting for delivery
    // are forgotten.
    sentCount = 0;
    for (auto& state : states) state = BlockState::free;
    *outID = 1;
    if (receiver != nullptr) {
        // The flag is the receiver's to change, but its answer is not used: deliver hands blocks
        // over on the calling thread.
        TBool background = true;
        receiver->queueOpened(userContextID, size, background);
    }
    return kResultOk;
}

tresult PLUGIN_API HostDataExchange::closeQueue(DataExchangeQueueID queueId) {
    if (!open || queueId != 1) return kResultFalse;
    open = false;
    ++closeCount;
    if (receiver != nullptr) receiver->queueClosed(context);
    return kResultOk;
}

// Hands out the lowest-numbered free block. Sent blocks stay taken until deliver, so with two
// blocks, both locked and sent, a third lock fails until then. This is how a full queue shows
// itself to the sender.
tresult PLUGIN_API HostDataExchange::lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) {
    if (!open || queueId != 1 || block == nullptr) return kResultFalse;
    for (uint32 i = 0; i < blockCount; ++i) {
        if (states[i] == BlockState::free) {
            states[i] = BlockState::locked;
            *block = {storage[i], blockSize, i};
            return kResultOk;
        }
    }
    return kResultFalse;
}

tresult PLUGIN_API HostDataExchange::freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID, TBool send) {
    // Only a locked block can be given back, so freeing the same block twice fails the second
    // time. Between two deliveries a block can thus enter sentOrder only once.
    if (!open || queueId != 1 || blockID >= blockCount || states[blockID] != BlockState::locked) return kResultFalse;
    if (send) {
        states[blockID] = BlockState::sent;
        sentOrder[sentCount++] = blockID;
    } else {
        states[blockID] = BlockState::free;
    }
    return kResultOk;
}

// Hands the sent blocks to the receiver in the order they were sent, one block per call, and
// answers how many were waiting at the start. Nothing reaches the receiver between calls, so the
// caller decides when blocks arrive.
uint32 HostDataExchange::deliver() {
    const uint32 delivered = sentCount;
    for (uint32 n = 0; n < sentCount; ++n) {
        const uint32 id = sentOrder[n];
        DataExchangeBlock block{storage[id], blockSize, id};
        // The log keeps a copy of the bytes, as the storage is reused once the block is free.
        if (blockLog != nullptr) blockLog->emplace_back(storage[id], storage[id] + blockSize);
        if (receiver != nullptr) receiver->onDataExchangeBlocksReceived(context, 1, &block, false);
        // Freed only after the receiver returns, so that a lock during the callback cannot hand
        // out the memory being read.
        states[id] = BlockState::free;
    }
    sentCount = 0;
    return delivered;
}

tresult PLUGIN_API HostDataExchange::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IDataExchangeHandler)
    QUERY_INTERFACE(iid, obj, IDataExchangeHandler::iid, IDataExchangeHandler)
    *obj = nullptr;
    return kNoInterface;
}

// ---- ConnectionProxy ----

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other) {
    // The peer passed in is not kept. Where messages go is decided by setDestination alone, which
    // create calls before it connects the two sides.
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint*) {
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
    ++messages;
    // The hook sees the message before the destination does.
    if (message != nullptr && onMessage) onMessage(message);
    // These are the SDK's fallback messages, used when the host offers no data-exchange queue.
    // Their payload goes to the same kind of log as the queue's blocks, so a reader of the log
    // need not know which way a block came.
    if (message != nullptr && blockLog != nullptr && message->getMessageID() != nullptr &&
        std::strcmp(message->getMessageID(), "DataExchange") == 0) {
        const void* data = nullptr;
        uint32 size = 0;
        if (IAttributeList* attributes = message->getAttributes();
            attributes != nullptr && attributes->getBinary("Data", data, size) == kResultOk && data != nullptr) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            blockLog->emplace_back(bytes, bytes + size);
        }
    }
    // A proxy without a destination still counts and logs the message, then reports kResultFalse
    // to the sender.
    return destination != nullptr ? destination->notify(message) : kResultFalse;
}

tresult PLUGIN_API ConnectionProxy::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IConnectionPoint)
    QUERY_INTERFACE(iid, obj, IConnectionPoint::iid, IConnectionPoint)
    *obj = nullptr;
    return kNoInterface;
}

// ---- the host context ----

// IHostApplication through the SDK's host classes, and the host's data-exchange queue when offered.
// The interface's id, written out here: the harness links none of the plug-in's code, which defines
// IReaperHostExtension::iid. 79655E36-77EE-4267-A573-FEF74912C27C
const TUID kReaperHostExtensionIid = INLINE_UID(0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

// Reached through the bare pointer that getReaperApi hands out, with the track from
// getReaperParent as its first argument. Attributes other than I_RECARM give 0.0 and are not
// counted.
double getMediaTrackInfoValue(void* track, const char* attribute) {
    auto* reaperTrack = static_cast<ReaperTrack*>(track);
    if (reaperTrack == nullptr || attribute == nullptr || std::strcmp(attribute, "I_RECARM") != 0) return 0.0;
    ++reaperTrack->recordArmQueries;
    return reaperTrack->recordArm;
}

// Plays REAPER's side of the extension for one track. It knows a single API function and a single
// parent, and answers null for the rest, as a plug-in must expect from a host that lacks them.
class ReaperHost : public IReaperHostExtension {
public:
    void* PLUGIN_API getReaperApi(const char* functionName) override {
        if (functionName != nullptr && std::strcmp(functionName, "GetMediaTrackInfo_Value") == 0)
            return reinterpret_cast<void*>(&getMediaTrackInfoValue);
        return nullptr;
    }
    // Only parent 1 is answered, and only while the track is marked present, so a caller can also
    // play a host that has no track to give.
    void* PLUGIN_API getReaperParent(uint32 which) override { return which == 1 && track.present ? &track : nullptr; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The object is a member of the host context, so its lifetime is not counted: a release by the
    // plug-in must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    ReaperTrack track;
};

// Final: the instance deletes it as this type, and nothing derives from it.
class PluginInstance::HostContext final : public IHostApplication {
public:
    // The offers are fixed for the life of the instance, since a plug-in may ask for an interface
    // once, at initialize, and keep the answer.
    explicit HostContext(HostOffers offers) : offers(offers) {}

    tresult PLUGIN_API getName(String128 name) override { return application.getName(name); }
    // Messages the plug-in sends over its connection are made here, by the SDK's host class.
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override {
        return application.createInstance(cid, iid, obj);
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IHostApplication)
        QUERY_INTERFACE(iid, obj, IHostApplication::iid, IHostApplication)
        if (offers.dataExchange && FUnknownPrivate::iidEqual(iid, IDataExchangeHandler::iid)) {
            *obj = static_cast<IDataExchangeHandler*>(&queue);
            return kResultOk;
        }
        if (offers.reaper && FUnknownPrivate::iidEqual(iid, kReaperHostExtensionIid)) {
            *obj = static_cast<IReaperHostExtension*>(&reaper);
            return kResultOk;
        }
        // Everything else is left to the SDK's class. A pointer obtained this way belongs to the
        // application member, not to this object.
        return application.queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    HostOffers offers;
    HostApplication application;
    HostDataExchange queue;
    ReaperHost reaper;
};

// ---- PluginModule ----

std::unique_ptr<PluginModule> PluginModule::load(const std::string& bundlePath, std::string& error,
                                                 RunLoopOffer offer) {
    // Each early return destroys the half-built module, and its destructor undoes just the steps
    // that were done. That works because entered is set only after the module entry has succeeded.
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->path = ModuleLibrary::moduleFileOfBundle(bundlePath);
    module->library = ModuleLibrary::open(module->path, error);
    if (!module->library) return nullptr;
    if (!module->library->enter()) {
        error = "the module entry of " + module->path + " failed";
        return nullptr;
    }
    module->entered = true;
    using GetFactoryFunction = IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactoryFunction>(module->library->symbol("GetPluginFactory"));
    if (getFactory == nullptr) {
        error = module->path + " exports no GetPluginFactory";
        return nullptr;
    }
    // GetPluginFactory hands over a reference, which exitModule or reloadFactory gives back.
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr) {
        error = "GetPluginFactory of " + module->path + " answered null";
        return nullptr;
    }
#if SMTG_OS_LINUX
    // Most Linux hosts give the factory their run loop, on which the module's timers run.
    FUnknownPtr<IPluginFactory3> factory3(module->pluginFactory);
    // The factory gets a pointer to the loop inside this module, so the loop must outlast the
    // factory; exitModule releases the factory first.
    if (factory3 && offer == RunLoopOffer::factoryAndFrames) factory3->setHostContext(&module->loop);
#else
    static_cast<void>(offer);
#endif
    return module;
}

PluginModule::~PluginModule() {
    exitModule();
}

// The factory must go before the module's exit function runs, since its code and data belong to
// the module. A second call answers false without running exit again, so the destructor may follow
// an explicit call.
bool PluginModule::exitModule() {
    if (pluginFactory != nullptr) pluginFactory->release();
    pluginFactory = nullptr;
    if (!entered) return false;
    entered = false;
    return library->exit();
}

void PluginModule::runEventLoop(unsigned milliseconds) {
#if SMTG_OS_LINUX
    // Descriptors that are already ready are served once, then the simulated clock moves on
    // without waiting, so the call can take far less real time than it is asked to cover.
    loop.dispatchEvents(0);
    loop.advance(milliseconds);
#else
    ModuleLibrary::runPlatformEvents(milliseconds);
#endif
}

// Gives the old factory back before asking for another, while the module stays entered. The run
// loop is not offered again, and the factory is null if the module gives none.
void PluginModule::reloadFactory() {
    if (pluginFactory != nullptr) pluginFactory->release();
    using GetFactoryFunction = IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactoryFunction>(library->symbol("GetPluginFactory"));
    pluginFactory = getFactory != nullptr ? getFactory() : nullptr;
}

void* PluginModule::symbol(const char* name) const {
    return library->symbol(name);
}

// Answers the index of the first class in the category, or -1. It needs a factory that is not
// null.
int32 PluginModule::findClass(const char* category) const {
    for (int32 index = 0; index < pluginFactory->countClasses(); ++index) {
        PClassInfo info;
        if (pluginFactory->getClassInfo(index, &info) == kResultOk &&
            std::strncmp(info.category, category, PClassInfo::kCategorySize) == 0)
            return index;
    }
    return -1;
}

// ---- parameter changes ----

void HostParamValueQueue::reset(ParamID id) {
    parameterId = id;
    pointCount = 0;
}

tresult PLUGIN_API HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= pointCount) return kResultFalse;
    sampleOffset = offsets[index];
    value = values[index];
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // The arrays are fixed, so adding a point allocates nothing; a full queue refuses it and keeps
    // what it has. Points are stored in the order they come and not sorted, so callers add them by
    // rising offset, as VST 3 expects.
    if (pointCount >= kMaxPoints) return kResultFalse;
    offsets[pointCount] = sampleOffset;
    values[pointCount] = value;
    index = pointCount++;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

// Changes to one parameter share a queue: add(7, 0, 0.2) and then add(7, 64, 0.8) give one queue
// with two points. False means that the queue, or the list of queues, is full and the change is
// lost.
bool HostParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= queueCount) return nullptr;
    return &queues[index];
}

IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < queueCount; ++i) {
        if (queues[i].getParameterId() == id) {
            index = i;
            return &queues[i];
        }
    }
    if (queueCount >= kMaxQueues) return nullptr;
    // A slot may hold the id and points of an earlier block, so it is reset before it counts as in
    // use.
    queues[queueCount].reset(id);
    index = queueCount;
    return &queues[queueCount++];
}

tresult PLUGIN_API HostParameterChanges::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostComponentHandler::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    *obj = nullptr;
    return kNoInterface;
}

// ---- PluginInstance ----

std::unique_ptr<PluginInstance> PluginInstance::create(PluginModule& module, std::string& error, HostOffers offers) {
    // Follows a host's order: create and initialize the processor, then the controller, connect
    // them, then pass the state across. Any failure returns null with the reason in error, and the
    // destructor takes down what exists by then.
    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    // Made first, because both initialize calls receive it.
    instance->hostApplication = std::make_unique<HostContext>(offers);
    IPluginFactory* factory = module.factory();

    int32 processorIndex = module.findClass(kVstAudioEffectClass);
    PClassInfo processorInfo;
    if (processorIndex < 0 || factory->getClassInfo(processorIndex, &processorInfo) != kResultOk) {
        error = "the factory has no audio module class";
        return nullptr;
    }
    if (factory->createInstance(processorInfo.cid, IComponent::iid,
                                reinterpret_cast<void**>(&instance->componentPtr)) != kResultOk ||
        instance->componentPtr == nullptr) {
        error = "cannot create the processor " + uidText(processorInfo.cid);
        return nullptr;
    }
    if (instance->componentPtr->initialize(instance->hostContext()) != kResultOk) {
        error = "the processor's initialize failed";
        return nullptr;
    }
    // Set at once, so that a failure further on still ends in terminate; a component whose
    // initialize failed is only released.
    instance->componentInitialized = true;
    if (instance->componentPtr->queryInterface(IAudioProcessor::iid,
                                               reinterpret_cast<void**>(&instance->processorPtr)) != kResultOk) {
        error = "the processor has no IAudioProcessor";
        return nullptr;
    }

    // The controller must be a class of its own, named by the processor. A processor that names
    // none stops here.
    TUID controllerId;
    if (instance->componentPtr->getControllerClassId(controllerId) != kResultOk) {
        error = "the processor names no controller class";
        return nullptr;
    }
    if (factory->createInstance(controllerId, IEditController::iid,
                                reinterpret_cast<void**>(&instance->controllerPtr)) != kResultOk ||
        instance->controllerPtr == nullptr) {
        error = "cannot create the controller " + uidText(controllerId);
        return nullptr;
    }
    if (instance->controllerPtr->initialize(instance->hostContext()) != kResultOk) {
        error = "the controller's initialize failed";
        return nullptr;
    }
    instance->controllerInitialized = true;
    // The handler is a member of the instance, so the destructor takes it away again before the
    // controller is released.
    instance->controllerPtr->setComponentHandler(&instance->handler);
    IDataExchangeReceiver* receiver = nullptr;
    if (instance->controllerPtr->queryInterface(IDataExchangeReceiver::iid, reinterpret_cast<void**>(&receiver)) ==
            kResultOk &&
        receiver != nullptr) {
        instance->hostApplication->queue.setReceiver(receiver);
        // The controller outlives the queue's use of it; the instance keeps its own reference.
        receiver->release();
    }

    instance->componentPtr->queryInterface(IConnectionPoint::iid,
                                           reinterpret_cast<void**>(&instance->componentConnection));
    instance->controllerPtr->queryInterface(IConnectionPoint::iid,
                                            reinterpret_cast<void**>(&instance->controllerConnection));
    // Either side may lack a connection point; the two are then left unconnected and the instance
    // is still usable.
    if (instance->componentConnection != nullptr && instance->controllerConnection != nullptr) {
        // Destinations and logs are set before connect, as a plug-in may send a message from
        // inside that call. Both ways to the controller, the proxy and the queue, write to the
        // same log.
        instance->toController.setDestination(instance->controllerConnection);
        instance->toController.setBlockLog(&instance->blocks);
        instance->toProcessor.setDestination(instance->componentConnection);
        instance->hostApplication->queue.setBlockLog(&instance->blocks);
        instance->componentConnection->connect(&instance->toController);
        instance->controllerConnection->connect(&instance->toProcessor);
    }

    // Hosts hand the processor's state to the controller right after creating both.
    std::vector<char> state;
    if (instance->saveState(state)) {
        // The stream works on the vector's memory without copying it, so state has to outlive the
        // call.
        MemoryStream stream(state.data(), static_cast<TSize>(state.size()));
        instance->controllerPtr->setComponentState(&stream);
    }
    return instance;
}

// HostContext is defined in this file, so the functions that reach into it have to stand below it.
FUnknown* PluginInstance::hostContext() const {
    return static_cast<IHostApplication*>(hostApplication.get());
}

HostDataExchange& PluginInstance::dataExchange() {
    return hostApplication->queue;
}

ReaperTrack& PluginInstance::reaperTrack() {
    return hostApplication->reaper.track;
}

void PluginInstance::deliverBlocks() {
    hostApplication->queue.deliver();
}

PluginInstance::~PluginInstance() {
    // Takes the steps of create and activate back in reverse: stop processing, disconnect, then
    // terminate and release. The host context and the proxies are members, so they still exist
    // while the plug-in lets go of them.
    deactivate();
    if (componentConnection != nullptr && controllerConnection != nullptr) {
        componentConnection->disconnect(&toController);
        controllerConnection->disconnect(&toProcessor);
    }
    if (componentConnection != nullptr) componentConnection->release();
    if (controllerConnection != nullptr) controllerConnection->release();
    if (controllerPtr != nullptr) {
        controllerPtr->setComponentHandler(nullptr);
        // terminate comes before the release of the last reference, and only after an initialize
        // that succeeded.
        if (controllerInitialized) controllerPtr->terminate();
        controllerPtr->release();
    }
    if (processorPtr != nullptr) processorPtr->release();
    if (componentPtr != nullptr) {
        if (componentInitialized) componentPtr->terminate();
        componentPtr->release();
    }
}

// VST 3 wants arrangements and setup made while the component is inactive, so call deactivate
// before activating again with another layout. The first step that fails ends the call with its
// result, and active stays false.
tresult PluginInstance::activate(const ProcessLayout& layout) {
    SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
    tresult result = processorPtr->setBusArrangements(inputs, layout.sidechain ? 2 : 1, outputs, 1);
    if (result != kResultOk) return result;
    ProcessSetup setup{kRealtime, kSample32, layout.maxBlockSize, layout.sampleRate};
    result = processorPtr->setupProcessing(setup);
    if (result != kResultOk) return result;
    // Input bus 1 is the sidechain; its state is set either way, so a layout without it switches
    // off what an earlier one switched on.
    result = componentPtr->activateBus(kAudio, kInput, 1, layout.sidechain);
    if (result != kResultOk) return result;
    sidechainActive = layout.sidechain;
    maxBlock = layout.maxBlockSize;
    // Sized for the largest block, as process lends it out as a whole. A maximum below 0 gives an
    // empty buffer instead of a huge size.
    silence.assign(static_cast<size_t>(layout.maxBlockSize > 0 ? layout.maxBlockSize : 0), 0.0f);
    result = componentPtr->setActive(true);
    if (result != kResultOk) return result;
    active = true;
    // Each activation starts the timeline again at sample 0.
    context = ProcessContext{};
    context.sampleRate = layout.sampleRate;
    // setProcessing may answer kNotImplemented; hosts carry on then.
    processorPtr->setProcessing(true);
    return kResultOk;
}

// Does nothing when not active, so the destructor can call it at any stage. Processing stops
// before the component is made inactive, the reverse of activate.
void PluginInstance::deactivate() {
    if (!active) return;
    processorPtr->setProcessing(false);
    componentPtr->setActive(false);
    active = false;
}

tresult PluginInstance::process(const float* const* input, float* const* output, const float* const* sidechain,
                                int32 numSamples) {
    // The silence that stands in for an absent sidechain holds maxBlock frames, and a host never
    // hands a module more than it announced in setupProcessing.
    if (numSamples < 0 || numSamples > maxBlock) return kInvalidArgument;
    // The SDK's buffer type has no const, hence the casts; the plug-in is expected to leave its
    // inputs as they are.
    float* inputChannels[2] = {const_cast<float*>(input[0]), const_cast<float*>(input[1])};
    // Both channels share one silent buffer. It is used when the sidechain bus is active but the
    // caller passes none.
    float* sidechainChannels[2] = {silence.data(), silence.data()};
    if (sidechain != nullptr) {
        sidechainChannels[0] = const_cast<float*>(sidechain[0]);
        sidechainChannels[1] = const_cast<float*>(sidechain[1]);
    }
    float* outputChannels[2] = {output[0], output[1]};

    AudioBusBuffers inputs[2];
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = inputChannels;
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = sidechainChannels;
    AudioBusBuffers outputs[1];
    outputs[0].numChannels = 2;
    outputs[0].channelBuffers32 = outputChannels;

    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    // Without an active sidechain the second bus is filled in but not announced, so a sidechain
    // passed then goes unheard.
    data.numInputs = sidechainActive ? 2 : 1;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = &changes;
    data.processContext = &context;

    tresult result = processorPtr->process(data);
    // Each change reaches one block only. A call refused for its length returns earlier and keeps
    // the changes for the next one.
    changes.clear();
    // The position moves on even when the plug-in reports an error: after two blocks of 512 it
    // stands at 1024.
    context.projectTimeSamples += numSamples;
    return result;
}

// bytes is replaced only on success; if the processor refuses, it keeps what it held.
bool PluginInstance::saveState(std::vector<char>& bytes) {
    MemoryStream stream;
    if (componentPtr->getState(&stream) != kResultOk) return false;
    bytes.assign(stream.getData(), stream.getData() + stream.getSize());
    return true;
}

tresult PluginInstance::loadState(const std::vector<char>& bytes) {
    // The stream wants memory it may write to, so it works on a copy and leaves the caller's bytes
    // alone.
    std::vector<char> copy(bytes);
    MemoryStream componentStream(copy.data(), static_cast<TSize>(copy.size()));
    tresult result = componentPtr->setState(&componentStream);
    // A second stream, because the processor's read has moved the position of the first.
    MemoryStream controllerStream(copy.data(), static_cast<TSize>(copy.size()));
    controllerPtr->setComponentState(&controllerStream);
    // The controller gets the state even if the processor refused it, but only the processor's
    // answer is reported.
    return result;
}

}  // namespace VandrelKX::harness
