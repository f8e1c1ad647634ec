// SPDX-License-Identifier: GPL-3.0-or-later
// The module's factory: the vendor information and the two classes, processor and controller.
#include "editor/kx-editor-factory.h"
#include "plugin/controller.h"
#include "core/entry-point-guard.h"
#include "plugin/plugin-ids.h"
#include "plugin/processor.h"
#include "core/product-constants.h"

#include "webview/module-teardown.h"

#include "public.sdk/source/main/moduleinit.h"
#include "public.sdk/source/main/pluginfactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;

namespace VandrelKX {
namespace {

constexpr char kSdkVersionText[] = "VST 3.8.0";

// Null when the object cannot be made: new (std::nothrow) would answer null for the allocation alone,
// while the constructors allocate too (the DSP engine's buffers, the controller's members) and throw.
FUnknown* createProcessorInstance(void* /*context*/) {
    return guardEntryPoint(nullptr, [] { return static_cast<Vst::IAudioProcessor*>(new VandrelKXProcessor()); });
}

FUnknown* createControllerInstance(void* /*context*/) {
    return guardEntryPoint(nullptr, []() -> Vst::IEditController* {
        IPtr<VandrelKXController> controller = owned(new VandrelKXController());
        // A controller that could not be given its editor still works; it only shows no editor.
        try {
            controller->setEditorFactory(makeEditorFactory(*controller));
        } catch (...) {}
        return static_cast<Vst::IEditController*>(controller.take());
    });
}

const PClassInfo2& processorClassInfo() {
    static const PClassInfo2 info(kProcessorUID.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass,
                                  kProductName, Vst::kDistributable, "Fx|Dynamics", "", kProductVersion,
                                  kSdkVersionText);
    return info;
}

const PClassInfo2& controllerClassInfo() {
    static const PClassInfo2 info(kControllerUID.toTUID(), PClassInfo::kManyInstances, kVstComponentControllerClass,
                                  kControllerClassName, 0, "", "", kProductVersion, kSdkVersionText);
    return info;
}

// The host unloads the module after its exit: no timer of the module may stay in the host's run loop
// and no process it started may be left running or uncollected.
const Steinberg::ModuleTerminator finishBackgroundWorkAtExit([] { webbridge::finishBackgroundWork(); });

}  // namespace
}  // namespace VandrelKX

// A new factory after the host released the last one carries the same two classes.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    // Null when memory runs out: a factory that lacks a class would be worse than none.
    return VandrelKX::guardEntryPoint(nullptr, []() -> IPluginFactory* {
        static const PFactoryInfo factoryInfo(VandrelKX::kVendorName, VandrelKX::kVendorUrl, VandrelKX::kVendorEmail,
                                              PFactoryInfo::kUnicode);
        auto* factory = new CPluginFactory(factoryInfo);
        if (!factory->registerClass(&VandrelKX::processorClassInfo(), VandrelKX::createProcessorInstance) ||
            !factory->registerClass(&VandrelKX::controllerClassInfo(), VandrelKX::createControllerInstance)) {
            factory->release();
            return nullptr;
        }
        gPluginFactory = factory;
        return factory;
    });
}
