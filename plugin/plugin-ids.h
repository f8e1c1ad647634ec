// SPDX-License-Identifier: GPL-3.0-or-later
// The two class ids: the plug-in's permanent identity, stored by hosts in their projects. The FUID
// constructor lays the words out in the platform's byte order (COM-compatible on Windows).
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace VandrelKX {

inline const Steinberg::FUID kProcessorUID(0x5EC871DF, 0xF1F11C9E, 0x1C066098, 0x1E32A686);
inline const Steinberg::FUID kControllerUID(0x1B09E225, 0x84C8EC0C, 0x6AD8AFE6, 0xC31558C5);

}  // namespace VandrelKX
