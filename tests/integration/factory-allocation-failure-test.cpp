// SPDX-License-Identifier: GPL-3.0-or-later
// The factory through the built module when memory runs out: each allocation of a call is made to
// fail in turn (the module's operator new is the test program's own on Linux; a Windows module has
// its own and cannot be reached, so this file is built for Linux only). The call answers null or a
// failure, never an exception, and the next call without a failure works.
#include "tests/support/allocation-counter.h"
#include "tests/support/bundle-fixture.h"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>

using namespace Steinberg;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

PClassInfo classInfo(IPluginFactory& factory, const char* category) {
    PClassInfo info;
    for (int32 i = 0; i < factory.countClasses(); ++i)
        if (factory.getClassInfo(i, &info) == kResultOk && std::string(info.category) == category) return info;
    ADD_FAILURE() << "no class of category " << category;
    return info;
}

// The constructors allocate besides the object itself (the DSP engine's buffers, the controller's
// members), which new (std::nothrow) does not cover.
TEST(FactoryAllocationFailure, CreateInstanceAnswersNullAndTheNextInstanceIsWhole) {
    harness::PluginModule* module = loadedModule();
    ASSERT_NE(module, nullptr);
    IPluginFactory& factory = *module->factory();
    const struct {
        const char* category;
        const TUID& iid;
    } cases[] = {{kVstAudioEffectClass, Vst::IComponent::iid},
                 {kVstComponentControllerClass, Vst::IEditController::iid}};
    for (const auto& c : cases) {
        const PClassInfo info = classInfo(factory, c.category);
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.category) + ", allocation " + std::to_string(n) + " failing");
            FUnknown* instance = nullptr;
            tresult answer = kResultOk;
            bool failed = false;
            {
                AllocationFailure failure(n);
                answer = factory.createInstance(info.cid, c.iid, reinterpret_cast<void**>(&instance));
                failed = failure.happened();
            }
            if (answer != kResultOk) {
                EXPECT_TRUE(failed);
                EXPECT_EQ(instance, nullptr);
                ASSERT_EQ(factory.createInstance(info.cid, c.iid, reinterpret_cast<void**>(&instance)), kResultOk);
            }
            ASSERT_NE(instance, nullptr);
            instance->release();
            if (!failed) break;
            ASSERT_LT(n, 100000u);
        }
    }
}

// A factory is made anew after the host released the last one; one that cannot be made whole is
// not handed out at all.
TEST(FactoryAllocationFailure, GetPluginFactoryAnswersNullOrAWholeFactory) {
    harness::PluginModule* module = loadedModule();
    ASSERT_NE(module, nullptr);
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
        bool failed = false;
        {
            AllocationFailure failure(n);
            module->reloadFactory();
            failed = failure.happened();
        }
        if (module->factory() == nullptr) {
            EXPECT_TRUE(failed);
            module->reloadFactory();
        }
        ASSERT_NE(module->factory(), nullptr);
        EXPECT_EQ(module->factory()->countClasses(), 2);
        if (!failed) break;
        ASSERT_LT(n, 1000u);
    }
}

}  // namespace
