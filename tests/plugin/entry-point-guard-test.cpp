// SPDX-License-Identifier: GPL-3.0-or-later
// What the processor's and the controller's entry points do when memory runs out: each allocation of
// a call is made to fail in turn, and the call must answer (never throw into the host), with the
// object left as a host can go on using it.
#include "plugin/controller.h"
#include "plugin/processor.h"
#include "tests/support/allocation-counter.h"
#include "tests/support/controller-fixtures.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/test-run-loop.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// Runs attempt(n) for n = 1, 2, ... with the n-th allocation of the call failing, until a call no
// longer reaches its n-th allocation. attempt answers whether the failure happened.
void failEachAllocationInTurn(const std::string& what, const std::function<bool(std::size_t)>& attempt) {
    for (std::size_t n = 1; n <= 100000; ++n) {
        SCOPED_TRACE(what + ", allocation " + std::to_string(n) + " failing");
        if (!attempt(n)) return;
        if (::testing::Test::HasFatalFailure()) return;
    }
    ADD_FAILURE() << what << " never got through";
}

// Timers allocate through the host's run loop on Linux; that road is to fail too.
class EntryPointGuard : public ::testing::Test {
protected:
    void SetUp() override {
#if SMTG_OS_LINUX
        setHostRunLoop(&runLoop);
#endif
    }
    void TearDown() override {
#if SMTG_OS_LINUX
        setHostRunLoop(nullptr);
#endif
    }

    FUnknown* hostContext() {
        return static_cast<IHostApplication*>(&host);
    }

    TemporaryProfile profile;  // the controller's size registry reads ui-size.txt from here
#if SMTG_OS_LINUX
    TestRunLoop runLoop;
#endif
    FakeHostContext host{false};
};

// Runs initialize of a new component with its n-th allocation failing; answers whether it failed.
// parts counts what initialize builds (buses, parameters): none after a failed initialize, which a
// second initialize then builds whole. A failed timer is no failure of initialize (the latency watch
// or restart timer is then missing).
template <class Component, class Parts>
bool initializeFailingAt(std::size_t n, FUnknown* context, Parts parts, int wholeParts) {
    IPtr<Component> component = owned(new Component);
    tresult answer = kResultOk;
    bool failed = false;
    {
        AllocationFailure failure(n);
        answer = component->initialize(context);
        failed = failure.happened();
    }
    if (answer != kResultOk) {
        EXPECT_TRUE(failed);
        EXPECT_EQ(answer, kInternalError);
        EXPECT_EQ(parts(*component), 0);
        EXPECT_EQ(component->initialize(context), kResultOk);
    }
    EXPECT_EQ(parts(*component), wholeParts);
    EXPECT_EQ(component->terminate(), kResultOk);
    return failed;
}

TEST_F(EntryPointGuard, InitializeAnswersAFailureAndCanBeRepeated) {
    failEachAllocationInTurn("processor initialize", [&](std::size_t n) {
        return initializeFailingAt<VandrelKXProcessor>(
            n, hostContext(),
            [](VandrelKXProcessor& p) { return p.getBusCount(kAudio, kInput) + p.getBusCount(kAudio, kOutput); }, 3);
    });
    failEachAllocationInTurn("controller initialize", [&](std::size_t n) {
        return initializeFailingAt<VandrelKXController>(
            n, hostContext(), [](VandrelKXController& c) { return c.getParameterCount(); }, 95);
    });
}

// A host context that makes no messages: the SDK's example host loses an attribute it allocated
// when memory runs out, a leak of the host's that would hide the processor's own behaviour.
class HostWithoutMessages : public FakeHostContext {
public:
    HostWithoutMessages() : FakeHostContext(false) {}
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
};

// The meter transport's road to the controller is made on connect and its queue opened on
// activation; the latency watch may start there too.
TEST_F(EntryPointGuard, ConnectAndActivationAnswerAFailureAndCanBeRepeated) {
    HostWithoutMessages quietHost;
    FUnknown* context = static_cast<IHostApplication*>(&quietHost);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    const struct {
        const char* what;
        bool failConnect;
    } cases[] = {{"connect", true}, {"setActive", false}};
    for (const auto& c : cases) {
        failEachAllocationInTurn(c.what, [&](std::size_t n) {
            IPtr<VandrelKXProcessor> processor = owned(new VandrelKXProcessor);
            RecordingPeer peer;
            EXPECT_EQ(processor->initialize(context), kResultOk);
            EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
            bool failed = false;
            {
                std::optional<AllocationFailure> failure;
                if (c.failConnect) failure.emplace(n);
                const tresult connected = processor->connect(&peer);
                if (failure) failed = failure->happened();
                if (connected != kResultOk) {
                    EXPECT_EQ(connected, kInternalError);
                    EXPECT_EQ(processor->connect(&peer), kResultOk);
                }
            }
            {
                std::optional<AllocationFailure> failure;
                if (!c.failConnect) failure.emplace(n);
                const tresult activated = processor->setActive(true);
                if (failure) failed = failure->happened();
                if (activated != kResultOk) {
                    EXPECT_EQ(activated, kInternalError);
                }
            }
            EXPECT_EQ(processor->setActive(false), kResultOk);
            EXPECT_EQ(processor->setActive(true), kResultOk);
            EXPECT_EQ(processor->setActive(false), kResultOk);
            EXPECT_EQ(processor->disconnect(&peer), kResultOk);
            EXPECT_EQ(processor->terminate(), kResultOk);
            return failed;
        });
    }
}

// A latency change makes the controller start its restart timer, which allocates.
TEST_F(EntryPointGuard, SetParamNormalizedAnswersAFailureAndTheValueCanBeSetAgain) {
    failEachAllocationInTurn("setParamNormalized", [&](std::size_t n) {
        IPtr<VandrelKXController> controller = owned(new VandrelKXController);
        EXPECT_EQ(controller->initialize(hostContext()), kResultOk);
        bool failed = false;
        {
            AllocationFailure failure(n);
            const tresult answer = controller->setParamNormalized(ids::lookahead, 0.5);
            failed = failure.happened();
            if (answer != kResultOk) {
                EXPECT_EQ(answer, kInternalError);
            }
        }
        EXPECT_EQ(controller->setParamNormalized(ids::lookahead, 0.7), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(ids::lookahead), 0.7);
        EXPECT_EQ(controller->terminate(), kResultOk);
        return failed;
    });
}

}  // namespace
