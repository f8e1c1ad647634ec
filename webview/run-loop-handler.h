// SPDX-License-Identifier: GPL-3.0-or-later
// The object a Linux browser registers with the host's run loop for its descriptors and timers.
// Hosts may keep a reference to it after it was unregistered and even call it once more, so it
// outlives its owner: the owner detaches it before going away, and a detached handler does nothing.
// UI thread only.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
#include <atomic>

namespace webbridge {

class RunLoopClient {
public:
    virtual void onDescriptorReady(int fd) = 0;
    virtual void onTimerTick() {}

protected:
    ~RunLoopClient() = default;
};

class RunLoopHandler final : public Steinberg::Linux::IEventHandler, public Steinberg::Linux::ITimerHandler {
public:
    // Starts with one reference, owned by the caller.
    explicit RunLoopHandler(RunLoopClient* client) : client(client) {}
    void detach() { client = nullptr; }

    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
    void PLUGIN_API onTimer() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override;

private:
    ~RunLoopHandler() = default;
    RunLoopClient* client;
    std::atomic<Steinberg::uint32> references{1};
};

}  // namespace webbridge
#endif
