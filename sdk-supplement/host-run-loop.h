// SPDX-License-Identifier: GPL-3.0-or-later
// The host's Linux run loop, as the factory received it through setHostContext. Timers and
// file-descriptor handlers of the module run on it. Called on the host's UI thread; guarded by a
// mutex because hosts may create factories and instances from other threads as well.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
namespace VandrelKX {

// The run loop the host offered last, or null when none was offered. The module keeps a reference
// on it until another one (or null) is set, so the pointer stays valid while it is current.
Steinberg::Linux::IRunLoop* hostRunLoop();

// Replaces the kept run loop (null releases it). A run loop that arrives is handed to every waiter
// (see below), on the calling thread, which must be the host's UI thread.
void setHostRunLoop(Steinberg::Linux::IRunLoop* runLoop);

// Something that needs the host's run loop before the module knows one. Not every host offers it
// to the factory: some offer it only on an editor's frame, which then hands it over here.
class RunLoopWaiter {
public:
    // Called once, with the run loop that arrived; the waiter is no longer waiting then.
    virtual void runLoopArrived(Steinberg::Linux::IRunLoop* runLoop) = 0;

protected:
    ~RunLoopWaiter() = default;
};

// Adds a waiter (once). A waiter that goes away first must stop waiting; stopping waits for an
// arrival that is being handed to it meanwhile.
void waitForHostRunLoop(RunLoopWaiter* waiter);
void stopWaitingForHostRunLoop(RunLoopWaiter* waiter);

}  // namespace VandrelKX
#endif
