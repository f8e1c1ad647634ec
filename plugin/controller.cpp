// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller.h"

#include "core/entry-point-guard.h"

#include "ui-size/ui-size-registry.h"

#include "parameters/parameter-catalogue.h"
#include "parameters/processor-latency.h"
#include "plugin/parameter-registration.h"
#include "core/product-constants.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <atomic>
#include <cstring>

namespace VandrelKX {

using namespace Steinberg;
using namespace Steinberg::Vst;

DEF_CLASS_IID(IReaperHostExtension)

namespace {

constexpr uint32 kLatencyTimerIntervalMs = 50;

// The module's controllers between initialize and terminate: when the last one terminates, the
// host may leave the module next.
std::atomic<int> initializedControllers{0};

}  // namespace

VandrelKXController::VandrelKXController() : productName(kProductName) {}

VandrelKXController::~VandrelKXController() {
    // A timer must not outlive its callback, even when terminate was never called.
    if (latencyTimer) latencyTimer->stop();
    // Entries are keyed by address: one left behind would hand its size to a later controller that
    // happens to get the same address.
    uiSizeRegistry().unregisterController(this);
}

tresult PLUGIN_API VandrelKXController::queryInterface(const TUID iid, void** obj) {
    // The SDK base answers IUnitInfo, IEditController, IEditController2, IPluginBase and
    // IConnectionPoint in that order, then FObject's own.
    if (EditControllerEx1::queryInterface(iid, obj) == kResultOk) return kResultOk;
    QUERY_INTERFACE(iid, obj, IDataExchangeReceiver::iid, IDataExchangeReceiver)
    return kNoInterface;
}

tresult PLUGIN_API VandrelKXController::initialize(FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) return result;
    // The parameter objects, the size registry's entry (and its file read) allocate; when one cannot,
    // the controller goes back to where it was.
    return guardEntryPoint(
        kInternalError, [&] { return initializeController(context); }, [&] { terminate(); });
}

tresult VandrelKXController::initializeController(FUnknown* context) {
    releaseReaperHost();
    if (context != nullptr) {
        IReaperHostExtension* reaper = nullptr;
        if (context->queryInterface(IReaperHostExtension::iid, reinterpret_cast<void**>(&reaper)) == kResultOk &&
            reaper != nullptr) {
            reaperHostApi = owned(reaper);
            getMediaTrackInfoValue =
                reinterpret_cast<GetMediaTrackInfoValueFunction>(reaper->getReaperApi("GetMediaTrackInfo_Value"));
        }
    }

    registerParameters(parameters);
    uiSizeRegistry().registerController(this);
    meterCells.setLevels(kMeterLevelFloorDb);
    if (!countedAsInitialized) {
        countedAsInitialized = true;
        ++initializedControllers;
    }
    return kResultOk;
}

tresult PLUGIN_API VandrelKXController::terminate() {
    return guardEntryPoint(kInternalError, [&] {
        {
            std::lock_guard lock(latencyMutex);
            releaseLatencyTimer();
            latencyRestartPending = false;
        }
        if (editorFactory) editorFactory->unsubscribeAll();
        if (countedAsInitialized) {
            countedAsInitialized = false;
            if (--initializedControllers == 0 && editorFactory) editorFactory->finishBackgroundWork();
        }
        uiSizeRegistry().unregisterController(this);
        releaseReaperHost();
        return EditControllerEx1::terminate();
    });
}

tresult PLUGIN_API VandrelKXController::notify(IMessage* message) {
    return guardEntryPoint(kInternalError, [&] { return handleMessage(message); });
}

tresult VandrelKXController::handleMessage(IMessage* message) {
    // The SDK base reads a text message's attributes without checking that there are any.
    if (message == nullptr) return kInvalidArgument;
    const char* id = message->getMessageID();
    if (id == nullptr) return kResultFalse;
    if (std::strcmp(id, "TextMessage") == 0 && message->getAttributes() == nullptr) return kResultFalse;
    // The processor applied a latency the host has not read: on the next tick, unless a restart is
    // already due.
    if (std::strcmp(id, kLatencyChangedMessageId) == 0) {
        scheduleLatencyRestart(std::chrono::milliseconds(0));
        return kResultOk;
    }
    if (dataExchangeReceiver.onMessage(message)) return kResultTrue;
    return EditControllerEx1::notify(message);
}

void PLUGIN_API VandrelKXController::queueOpened(DataExchangeUserContextID /*userContextID*/, uint32 /*blockSize*/,
                                                 TBool& dispatchOnBackgroundThread) {
    dispatchOnBackgroundThread = false;
}

void PLUGIN_API VandrelKXController::queueClosed(DataExchangeUserContextID /*userContextID*/) {}

void PLUGIN_API VandrelKXController::onDataExchangeBlocksReceived(DataExchangeUserContextID /*userContextID*/,
                                                                  uint32 numBlocks, DataExchangeBlock* blocks,
                                                                  TBool /*onBackgroundThread*/) {
    if (blocks == nullptr) return;
    for (uint32 i = 0; i < numBlocks; ++i) meterCells.receive(blocks[i].data, blocks[i].size);
}

tresult PLUGIN_API VandrelKXController::setParamNormalized(ParamID id, ParamValue value) {
    // The parameter objects clamp only above 1 and below 0, so NaN would be stored as it is (and a
    // list would then index its entries out of range). Whatever is not at least 0 becomes 0.
    if (!(value >= 0.0)) value = 0.0;
    // The value's dependents (the page's subscriptions) and the latency timer allocate.
    return guardEntryPoint(kInternalError, [&]() -> tresult {
        const double before = getParamNormalized(id);
        const tresult result = EditControllerEx1::setParamNormalized(id, value);
        if (result != kResultOk) return result;
        if (changesLatency(id, before, getParamNormalized(id))) scheduleLatencyRestart();
        return kResultOk;
    });
}

tresult PLUGIN_API VandrelKXController::getParamStringByValue(ParamID id, ParamValue value, String128 text) {
    // A list parameter turns the value into an index of its entries without a bounds check of its
    // own (a negative or NaN value would throw out of the host's call), so the host's value is
    // clamped to 0..1 first.
    value = clampNormalized(value);
    // The SDK's switch shows "On" only above 0.5, while the processor switches on at 0.5.
    if (const ParameterDescription* d = findParameter(id); d && d->kind == ParameterKind::toggle)
        value = toggleIsOn(value) ? 1.0 : 0.0;
    return guardEntryPoint(kInternalError, [&] { return EditControllerEx1::getParamStringByValue(id, value, text); });
}

tresult PLUGIN_API VandrelKXController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    // The SDK's container finds the index with a checked access that throws, and an exception must
    // not leave the host's call.
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kResultFalse;
    return EditControllerEx1::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API VandrelKXController::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    // As above: the SDK's unit list throws for an index it does not hold.
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kResultFalse;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

void VandrelKXController::scheduleLatencyRestart(std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(latencyMutex);
        const auto deadline = std::chrono::steady_clock::now() + delay;
        if (!latencyRestartPending || deadline > latencyRestartDeadline) latencyRestartDeadline = deadline;
        latencyRestartPending = true;
        if (latencyTimerRunning) return;

        latencyTimer = owned(Timer::create(this, kLatencyTimerIntervalMs));
        latencyTimerRunning = latencyTimer != nullptr;
        if (latencyTimerRunning) return;
        latencyRestartPending = false;
    }
    // The host is asked outside the lock: it may call back into the controller.
    if (IComponentHandler* handler = getComponentHandler()) handler->restartComponent(kLatencyChanged);
}

void VandrelKXController::onTimer(Timer* timer) {
    {
        std::lock_guard lock(latencyMutex);
        if (!latencyRestartPending) return;
        if (std::chrono::steady_clock::now() < latencyRestartDeadline) return;
        latencyRestartPending = false;
        if (timer != nullptr) timer->stop();
        latencyTimerRunning = false;
    }
    if (IComponentHandler* handler = getComponentHandler()) handler->restartComponent(kLatencyChanged);
}

IPlugView* PLUGIN_API VandrelKXController::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || !editorFactory) return nullptr;
    // No exception may leave the host's call.
    try {
        editorFactory->createBindings();
    } catch (...) {
        return nullptr;
    }
    sendEditorOpenMessage(true);
    IPlugView* view = editorFactory->createEditorView();
    // Without a view the processor would go on measuring for an editor that does not exist.
    if (view == nullptr) sendEditorOpenMessage(false);
    return view;
}

void VandrelKXController::editorDestroyed(EditorView* /*editor*/) {
    if (editorFactory) editorFactory->editorDestroyed();
    sendEditorOpenMessage(false);
}

void VandrelKXController::sendEditorOpenMessage(bool open) {
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kEditorOpenMessageId);
    if (IAttributeList* attributes = message->getAttributes()) attributes->setInt("open", open ? 1 : 0);
    sendMessage(message);
}

void VandrelKXController::releaseLatencyTimer() {
    if (latencyTimer) latencyTimer->stop();
    latencyTimer = nullptr;
    latencyTimerRunning = false;
}

void VandrelKXController::releaseReaperHost() {
    getMediaTrackInfoValue = nullptr;
    reaperHostApi = nullptr;
}

}  // namespace VandrelKX
