// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/host-harness.h"

#include "tools/module-library.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cstdio>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace VandrelKX::harness {

// Loads a VST3 module and drives one processor and controller pair from it through the SDK
// interfaces. A loaded module supplies the factory, from which an instance creates, initializes
// and connects both halves and then copies the processor state to the controller. Activation must
// succeed before blocks are processed, because it sets up the buses, the silence buffer and the
// time context that each block uses. Parameter points collect in fixed arrays between blocks,
// travel with the next block and are then dropped. A creation step that fails returns null, and
// the destructors undo only the steps already completed.
std::string uidText(const TUID uid)
{
    // The cast to unsigned char stops sign extension where char is signed: byte 0xAB prints as
    // "AB", while a negative int would print as FFFFFFAB and be cut to "FF". The buffer holds two
    // digits and the terminator.
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned>(static_cast<unsigned char>(uid[i])));
        text += digits;
    }
    return text;
}

// ---- PluginModule ----

std::unique_ptr<PluginModule> PluginModule::load(const std::string& bundlePath, std::string& error)
{
    // Plain new is used because the constructor is private and std::make_unique cannot reach it.
    // From here each early return destroys the partly filled module, whose destructor checks what
    // was reached.
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->path = ModuleLibrary::moduleFileOfBundle(bundlePath);
    module->library = ModuleLibrary::open(module->path, error);
    if (!module->library)
        return nullptr;
    if (!module->library->enter()) {
        error = "the module entry of " + module->path + " failed";
        return nullptr;
    }
    // Set before the factory lookup, so a missing or null factory still runs the module exit that
    // pairs with this entry.
    module->entered = true;
    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactoryFunction>(module->library->symbol("GetPluginFactory"));
    if (getFactory == nullptr) {
        error = module->path + " exports no GetPluginFactory";
        return nullptr;
    }
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr) {
        error = "GetPluginFactory of " + module->path + " answered null";
        return nullptr;
    }
    return module;
}

// The factory's code lives in the library, so it is released before the module exit. The library
// member is destroyed after this body, which puts the unload last.
PluginModule::~PluginModule()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (entered)
        library->exit();
}

// Pointers obtained earlier from factory() carry no reference of their own, so callers must fetch
// the factory again after this. The result is null when the symbol is absent or the call answers
// null.
void PluginModule::reloadFactory()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactoryFunction>(library->symbol("GetPluginFactory"));
    pluginFactory = getFactory != nullptr ? getFactory() : nullptr;
}

void* PluginModule::symbol(const char* name) const
{
    return library->symbol(name);
}

int32 PluginModule::findClass(const char* category) const
{
    for (int32 index = 0; index < pluginFactory->countClasses(); ++index) {
        PClassInfo info;
        // An entry whose info cannot be read is skipped and does not end the search. The
        // comparison is bounded by the field size, so it stops there even if the category fills
        // the field without a terminator.
        if (pluginFactory->getClassInfo(index, &info) == kResultOk &&
            std::strncmp(info.category, category, PClassInfo::kCategorySize) == 0)
            return index;
    }
    return -1;
}

// ---- parameter changes ----

void HostParamValueQueue::reset(ParamID id)
{
    // Only the count is reset. Old offsets and values stay in the arrays but are unreachable,
    // since getPoint refuses indexes at or above pointCount.
    parameterId = id;
    pointCount = 0;
}

tresult PLUGIN_API HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= pointCount)
        return kResultFalse;
    sampleOffset = offsets[index];
    value = values[index];
    return kResultOk;
}

// Appends in call order without sorting or merging equal offsets, so the caller must add points in
// ascending sample offset. With 64 points stored, the next one is refused and index is left
// untouched.
tresult PLUGIN_API HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    if (pointCount >= kMaxPoints)
        return kResultFalse;
    offsets[pointCount] = sampleOffset;
    values[pointCount] = value;
    index = pointCount++;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

// Fails in two cases: the id is new and all 128 queues are taken, or its queue already holds 64
// points. Adding id 7 at offsets 0 and 32 gives one queue with two points; adding id 9 then opens
// queue 1.
bool HostParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value)
{
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= queueCount)
        return nullptr;
    return &queues[index];
}

IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // The search runs before the capacity check, so an id that already has a queue can still take
    // points when no further queue is free.
    for (int32 i = 0; i < queueCount; ++i) {
        if (queues[i].getParameterId() == id) {
            index = i;
            return &queues[i];
        }
    }
    if (queueCount >= kMaxQueues)
        return nullptr;
    // clear() only zeroes queueCount, so a reused slot still holds the previous block's id and
    // points until this reset.
    queues[queueCount].reset(id);
    index = queueCount;
    return &queues[queueCount++];
}

tresult PLUGIN_API HostParameterChanges::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostComponentHandler::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    *obj = nullptr;
    return kNoInterface;
}

// ---- PluginInstance ----

std::unique_ptr<PluginInstance> PluginInstance::create(PluginModule& module, std::string& error)
{
    std::unique_ptr<PluginInstance> instance(new PluginInstance());
    instance->hostApplication = std::make_unique<HostApplication>();
    IPluginFactory* factory = module.factory();

    int32 processorIndex = module.findClass(kVstAudioEffectClass);
    PClassInfo processorInfo;
    if (processorIndex < 0 || factory->getClassInfo(processorIndex, &processorInfo) != kResultOk) {
        error = "the factory has no audio module class";
        return nullptr;
    }
    if (factory->createInstance(processorInfo.cid, IComponent::iid, reinterpret_cast<void**>(&instance->componentPtr)) !=
            kResultOk ||
        instance->componentPtr == nullptr) {
        error = "cannot create the processor " + uidText(processorInfo.cid);
        return nullptr;
    }
    if (instance->componentPtr->initialize(instance->hostContext()) != kResultOk) {
        error = "the processor's initialize failed";
        return nullptr;
    }
    instance->componentInitialized = true;
    // queryInterface adds a reference of its own, so processorPtr is released separately from
    // componentPtr even though both may be the same object.
    if (instance->componentPtr->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&instance->processorPtr)) !=
        kResultOk) {
        error = "the processor has no IAudioProcessor";
        return nullptr;
    }

    TUID controllerId;
    if (instance->componentPtr->getControllerClassId(controllerId) != kResultOk) {
        error = "the processor names no controller class";
        return nullptr;
    }
    if (factory->createInstance(controllerId, IEditController::iid, reinterpret_cast<void**>(&instance->controllerPtr)) !=
            kResultOk ||
        instance->controllerPtr == nullptr) {
        error = "cannot create the controller " + uidText(controllerId);
        return nullptr;
    }
    if (instance->controllerPtr->initialize(instance->hostContext()) != kResultOk) {
        error = "the controller's initialize failed";
        return nullptr;
    }
    instance->controllerInitialized = true;
    instance->controllerPtr->setComponentHandler(&instance->handler);

    instance->componentPtr->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&instance->componentConnection));
    instance->controllerPtr->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&instance->controllerConnection));
    // The connection is made only when both sides offer IConnectionPoint, and in both directions
    // so that either can notify the other. A plug-in without it is still accepted.
    if (instance->componentConnection != nullptr && instance->controllerConnection != nullptr) {
        instance->componentConnection->connect(instance->controllerConnection);
        instance->controllerConnection->connect(instance->componentConnection);
    }

    // Hosts hand the processor's state to the controller right after creating both.
    std::vector<char> state;
    if (instance->saveState(state)) {
        MemoryStream stream(state.data(), static_cast<TSize>(state.size()));
        instance->controllerPtr->setComponentState(&stream);
    }
    return instance;
}

FUnknown* PluginInstance::hostContext() const
{
    return static_cast<IHostApplication*>(hostApplication.get());
}

// Also runs for an instance that create abandoned halfway, hence the null checks and the flags
// that limit terminate to halves whose initialize succeeded. The handler is detached first because
// it is a member and dies with this object.
PluginInstance::~PluginInstance()
{
    deactivate();
    if (componentConnection != nullptr && controllerConnection != nullptr) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    if (componentConnection != nullptr)
        componentConnection->release();
    if (controllerConnection != nullptr)
        controllerConnection->release();
    if (controllerPtr != nullptr) {
        controllerPtr->setComponentHandler(nullptr);
        if (controllerInitialized)
            controllerPtr->terminate();
        controllerPtr->release();
    }
    if (processorPtr != nullptr)
        processorPtr->release();
    if (componentPtr != nullptr) {
        if (componentInitialized)
            componentPtr->terminate();
        componentPtr->release();
    }
}

tresult PluginInstance::activate(const ProcessLayout& layout)
{
    SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
    tresult result = processorPtr->setBusArrangements(inputs, layout.sidechain ? 2 : 1, outputs, 1);
    if (result != kResultOk)
        return result;
    ProcessSetup setup{kRealtime, kSample32, layout.maxBlockSize, layout.sampleRate};
    result = processorPtr->setupProcessing(setup);
    if (result != kResultOk)
        return result;
    // Input bus 1 is the sidechain. The call is made for false as well, which switches the bus off
    // if an earlier activation had it on.
    result = componentPtr->activateBus(kAudio, kInput, 1, layout.sidechain);
    if (result != kResultOk)
        return result;
    sidechainActive = layout.sidechain;
    maxBlock = layout.maxBlockSize;
    // One channel of zeros serves both sidechain channels. Sizing it here keeps allocation out of
    // process; a negative block size gives an empty buffer.
    silence.assign(static_cast<size_t>(layout.maxBlockSize > 0 ? layout.maxBlockSize : 0), 0.0f);
    result = componentPtr->setActive(true);
    if (result != kResultOk)
        return result;
    active = true;
    // Each activation starts a fresh context, so the song position returns to 0 and fields set
    // through processContext() before it are lost.
    context = ProcessContext{};
    context.sampleRate = layout.sampleRate;
    // setProcessing may answer kNotImplemented; hosts carry on then.
    processorPtr->setProcessing(true);
    return kResultOk;
}

void PluginInstance::deactivate()
{
    if (!active)
        return;
    processorPtr->setProcessing(false);
    componentPtr->setActive(false);
    active = false;
}

tresult PluginInstance::process(const float* const* input, float* const* output, const float* const* sidechain,
                                int32 numSamples)
{
    float* inputChannels[2] = {const_cast<float*>(input[0]), const_cast<float*>(input[1])};
    // Without a sidechain argument both channels point at the shared silence. Bus 1 is filled in
    // either way, but numInputs exposes it only if activate enabled the sidechain.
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
    data.numInputs = sidechainActive ? 2 : 1;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.inputParameterChanges = &changes;
    data.processContext = &context;

    tresult result = processorPtr->process(data);
    // Clearing and advancing happen whatever the result, so a failed block does not resend its
    // changes. Two blocks of 512 samples leave the position at 1024.
    changes.clear();
    context.projectTimeSamples += numSamples;
    return result;
}

bool PluginInstance::saveState(std::vector<char>& bytes)
{
    MemoryStream stream;
    if (componentPtr->getState(&stream) != kResultOk)
        return false;
    bytes.assign(stream.getData(), stream.getData() + stream.getSize());
    return true;
}

tresult PluginInstance::loadState(const std::vector<char>& bytes)
{
    // MemoryStream takes a writable pointer, so it works on a copy of the const bytes. The
    // controller gets its own stream because the processor's reads have moved the first one's
    // position. Only the processor's result is returned.
    std::vector<char> copy(bytes);
    MemoryStream componentStream(copy.data(), static_cast<TSize>(copy.size()));
    tresult result = componentPtr->setState(&componentStream);
    MemoryStream controllerStream(copy.data(), static_cast<TSize>(copy.size()));
    controllerPtr->setComponentState(&controllerStream);
    return result;
}

} // namespace VandrelKX::harness
