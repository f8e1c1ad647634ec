// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/run-loop-handler.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/base/smartpointer.h"

namespace webbridge {

using namespace Steinberg;

// The client may destroy its owner, and with it detach this handler, while it runs: the handler
// holds itself for the call and touches nothing of the client afterwards.
void PLUGIN_API RunLoopHandler::onFDIsSet(Linux::FileDescriptor fd) {
    IPtr<RunLoopHandler> self(this);
    if (client != nullptr) client->onDescriptorReady(fd);
}

void PLUGIN_API RunLoopHandler::onTimer() {
    IPtr<RunLoopHandler> self(this);
    if (client != nullptr) client->onTimerTick();
}

tresult PLUGIN_API RunLoopHandler::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<Linux::IEventHandler*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
        addRef();
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API RunLoopHandler::release() {
    const uint32 left = --references;
    if (left == 0) delete this;
    return left;
}

}  // namespace webbridge
#endif
