// SPDX-License-Identifier: GPL-3.0-or-later
// The interface ids of the host's view frame and of the content-scale support, when none of the
// SDK's compiled sources defines them.
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace Steinberg {
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
}  // namespace Steinberg
