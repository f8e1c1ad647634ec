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

// Replaces the kept run loop (null releases it).
void setHostRunLoop(Steinberg::Linux::IRunLoop* runLoop);

}  // namespace VandrelKX
#endif
