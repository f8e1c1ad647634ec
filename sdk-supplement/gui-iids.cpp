// SPDX-License-Identifier: GPL-3.0-or-later
// The interface ids of the Linux run-loop interfaces, which the packaged SDK subset declares
// without defining; the factory queries the host context for IRunLoop.
#include "pluginterfaces/gui/iplugview.h"

#if SMTG_OS_LINUX
namespace Steinberg {
namespace Linux {
DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
}  // namespace Linux
}  // namespace Steinberg
#endif
