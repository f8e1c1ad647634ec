// SPDX-License-Identifier: GPL-3.0-or-later
// The module's factory: the vendor information and the two classes, processor and controller.
#include "editor/kx-editor-factory.h"
#include "plugin/controller.h"
#include "plugin/plugin-ids.h"
#include "plugin/processor.h"
#include "core/product-constants.h"

#include "public.sdk/source/main/pluginfactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <new>

using namespace Steinberg;

namespace VandrelKX {
namespace {

constexpr char kVendorUrl[] = "https://vandreldsp.example/vandrelkx";
constexpr char kVendorEmail[] = "mailto:support@vandreldsp.example";
constexpr char kSdkVersionText[] = "VST 3.8.0";

FUnknown* createProcessorInstance(void* /*context*/) {
    auto* processor = new (std::nothrow) VandrelKXProcessor();
    return processor != nullptr ? static_cast<Vst::IAudioProcessor*>(processor) : nullptr;
}

FUnknown* createControllerInstance(void* /*context*/) {
    auto* controller = new (std::nothrow) VandrelKXController();
    if (controller == nullptr) return nullptr;
    // A controller that could not be given its editor still works; it only shows no editor.
    try {
        controller->setEditorFactory(makeEditorFactory(*controller));
    } catch (...) {
    }
    return static_cast<Vst::IEditController*>(controller);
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

}  // namespace
}  // namespace VandrelKX

// A new factory after the host released the last one carries the same two classes.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    static const PFactoryInfo factoryInfo(VandrelKX::kVendorName, VandrelKX::kVendorUrl, VandrelKX::kVendorEmail,
                                          PFactoryInfo::kUnicode);
    auto* factory = new (std::nothrow) CPluginFactory(factoryInfo);
    if (factory == nullptr) return nullptr;
    factory->registerClass(&VandrelKX::processorClassInfo(), VandrelKX::createProcessorInstance);
    factory->registerClass(&VandrelKX::controllerClassInfo(), VandrelKX::createControllerInstance);
    gPluginFactory = factory;
    return factory;
}
