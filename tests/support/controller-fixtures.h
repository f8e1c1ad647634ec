// SPDX-License-Identifier: GPL-3.0-or-later
// Host-side stand-ins for controller tests: a component handler that records what the controller
// asks of the host, a connection peer that keeps the messages it receives, a host context that
// can offer REAPER's extension interface, and a fixture holding a controller set up with them.
#pragma once

#include "plugin/controller.h"
#include "sdk-supplement/reaper-host-extension.h"
#include "tests/support/message-pump.h"
#include "sdk-supplement/host-run-loop.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace VandrelKX::testing {

// Reference counting for stack-held test doubles; the count shows what the code under test holds.
#define VKX_TEST_REFCOUNT                                                                                              \
    Steinberg::uint32 PLUGIN_API addRef() override {                                                                   \
        return ++references;                                                                                           \
    }                                                                                                                  \
    Steinberg::uint32 PLUGIN_API release() override {                                                                  \
        return --references;                                                                                           \
    }                                                                                                                  \
    Steinberg::uint32 references = 1;

class RecordingComponentHandler : public Steinberg::Vst::IComponentHandler {
public:
    struct Call {
        char kind;  // 'b' begin, 'p' perform, 'e' end
        Steinberg::Vst::ParamID id;
        double value;
    };

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
        calls.push_back({'b', id, 0.0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override {
        calls.push_back({'p', id, value});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override {
        calls.push_back({'e', id, 0.0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        restarts.push_back({flags, std::chrono::steady_clock::now()});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IComponentHandler::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Steinberg::Vst::IComponentHandler*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VKX_TEST_REFCOUNT

    int latencyRestarts() const {
        int n = 0;
        for (const auto& r : restarts) n += r.flags == Steinberg::Vst::kLatencyChanged ? 1 : 0;
        return n;
    }

    struct Restart {
        Steinberg::int32 flags;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Call> calls;
    std::vector<Restart> restarts;
};

class RecordingPeer : public Steinberg::Vst::IConnectionPoint {
public:
    struct Received {
        std::string id;
        bool hasOpen;
        Steinberg::int64 open;
    };

    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
        Steinberg::int64 open = -1;
        const bool hasOpen =
            message->getAttributes() && message->getAttributes()->getInt("open", open) == Steinberg::kResultOk;
        received.push_back({message->getMessageID() ? message->getMessageID() : "", hasOpen, open});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VKX_TEST_REFCOUNT

    std::vector<Received> received;
};

double fakeGetMediaTrackInfoValue(void*, const char*);

// A host context that is the SDK's example host application and, when asked to, REAPER.
class FakeHostContext : public Steinberg::Vst::HostApplication, public IReaperHostExtension {
public:
    explicit FakeHostContext(bool offerReaper, bool reaperKnowsTrackInfo = true)
        : offerReaper(offerReaper), reaperKnowsTrackInfo(reaperKnowsTrackInfo) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (offerReaper && Steinberg::FUnknownPrivate::iidEqual(iid, IReaperHostExtension::iid)) {
            ++reaperReferences;
            ++heldReferences;
            *obj = static_cast<IReaperHostExtension*>(this);
            return Steinberg::kResultOk;
        }
        return HostApplication::queryInterface(iid, obj);
    }
    Steinberg::uint32 PLUGIN_API addRef() override {
        ++heldReferences;
        return HostApplication::addRef();
    }
    Steinberg::uint32 PLUGIN_API release() override {
        --heldReferences;
        return HostApplication::release();
    }

    void* PLUGIN_API getReaperApi(const char* name) override {
        if (reaperKnowsTrackInfo && std::string(name) == "GetMediaTrackInfo_Value")
            return reinterpret_cast<void*>(&fakeGetMediaTrackInfoValue);
        return nullptr;
    }
    void* PLUGIN_API getReaperParent(Steinberg::uint32) override { return nullptr; }

    bool offerReaper;
    bool reaperKnowsTrackInfo;
    int reaperReferences = 0;
    // References handed out through this object's addRef and queries, less those released: what
    // the code under test still holds.
    int heldReferences = 0;
};

// A controller initialized with a host context (not REAPER) and a recording component handler. On
// Linux no run loop is set, so no timer can be made and a latency restart is asked for at once; on
// Windows the timer runs on this thread's message loop, which settle() pumps past the restart delay.
class ControllerFixture : public ::testing::Test {
protected:
    static void settle() {
#if SMTG_OS_WINDOWS
        pumpMessages(std::chrono::milliseconds(260));
#endif
    }

    void SetUp() override {
#if SMTG_OS_LINUX
        setHostRunLoop(nullptr);
#endif
        controller = Steinberg::owned(new VandrelKXController);
        ASSERT_EQ(controller->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&host)), Steinberg::kResultOk);
        controller->setComponentHandler(&handler);
    }
    void TearDown() override {
        controller->terminate();
        controller = nullptr;
    }

    FakeHostContext host{false};
    RecordingComponentHandler handler;
    Steinberg::IPtr<VandrelKXController> controller;
};

}  // namespace VandrelKX::testing
