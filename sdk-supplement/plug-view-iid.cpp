// SPDX-License-Identifier: GPL-3.0-or-later
// The interface id of IPlugView, which the SDK's view classes query for and which some SDK subsets
// declare without defining.
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg {
DEF_CLASS_IID(IPlugView)
}
