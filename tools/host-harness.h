// SPDX-License-Identifier: GPL-3.0-or-later
// A small VST3 host for tests, benchmarks and the render program: loads a built bundle the way a
// host does, creates and connects the processor and the controller, feeds audio and parameter
// changes in blocks, and tears everything down in the order hosts use. Single-threaded; the
// process path (PluginInstance::process) allocates nothing of its own.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <memory>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class HostApplication;
}

namespace VandrelKX::harness {

class ModuleLibrary;

// A loaded module: the library, its module entry and its factory. Destruction releases the
// factory, runs the module exit and unloads the library.
class PluginModule
{
public:
    // Null with a message in error when the bundle cannot be loaded or offers no factory.
    static std::unique_ptr<PluginModule> load(const std::string& bundlePath, std::string& error);
    ~PluginModule();

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    // Releases the factory and asks GetPluginFactory for it again, as a host that dropped it does.
    void reloadFactory();
    // The address of an exported symbol of the module, or null.
    void* symbol(const char* name) const;
    // The path of the module file that was loaded.
    const std::string& modulePath() const { return path; }

    // The index of the first class of the given category ("Audio Module Class"), or -1.
    Steinberg::int32 findClass(const char* category) const;

private:
    PluginModule() = default;

    std::unique_ptr<ModuleLibrary> library;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    std::string path;
    bool entered = false;
};

// One parameter's points for one block. Fixed capacity, so filling it allocates nothing.
class HostParamValueQueue : public Steinberg::Vst::IParamValueQueue
{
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
class HostParameterChanges : public Steinberg::Vst::IParameterChanges
{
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
class HostComponentHandler : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { ++beginEdits; return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        ++performEdits;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { ++endEdits; return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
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
struct ProcessLayout
{
    double sampleRate = 48000.0;
    Steinberg::int32 maxBlockSize = 512;
    bool sidechain = false; // activate the sidechain bus and pass a second input bus
};

// One plug-in instance: the processor and its controller, initialized with the harness's host
// context and connected to each other.
class PluginInstance
{
public:
    // Creates the first "Audio Module Class" of the module and its controller; null with a
    // message in error when a step fails. The module must outlive the instance.
    static std::unique_ptr<PluginInstance> create(PluginModule& module, std::string& error);
    // Tears down in host order: processing off, inactive, disconnected, controller and then
    // processor terminated, both released.
    ~PluginInstance();

    Steinberg::Vst::IComponent* component() const { return componentPtr; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr; }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr; }
    Steinberg::FUnknown* hostContext() const;
    HostComponentHandler& componentHandler() { return handler; }

    // Stereo in/out (and the stereo sidechain when asked), setupProcessing, sidechain activation,
    // setActive and setProcessing. Answers the first result that is not ok.
    Steinberg::tresult activate(const ProcessLayout& layout);
    // setProcessing(false) and setActive(false) when active.
    void deactivate();
    bool isActive() const { return active; }

    // Processes one block of stereo audio (sidechain may be null). The changes are delivered
    // with the block and cleared afterwards. Output may alias input.
    Steinberg::tresult process(const float* const* input, float* const* output, const float* const* sidechain,
                               Steinberg::int32 numSamples);
    HostParameterChanges& pendingChanges() { return changes; }
    Steinberg::Vst::ProcessContext& processContext() { return context; }

    // The processor state, and the same bytes given to the controller as the host does.
    bool saveState(std::vector<char>& bytes);
    Steinberg::tresult loadState(const std::vector<char>& bytes);

private:
    PluginInstance() = default;

    // The SDK's host application counts no references; the instance owns it.
    std::unique_ptr<Steinberg::Vst::HostApplication> hostApplication;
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
    HostParameterChanges changes;
    Steinberg::Vst::ProcessContext context{};
    std::vector<float> silence;
};

// Plain-text form of a TUID (32 hex digits), for messages.
std::string uidText(const Steinberg::TUID uid);

} // namespace VandrelKX::harness
