// SPDX-License-Identifier: GPL-3.0-or-later
// The extension interface the REAPER host offers through its host context: it hands out REAPER's API
// functions by name and a few host objects. The controller uses its first two operations only. One
// declaration for both sides: the plug-in calls it, the host harness implements it.
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace VandrelKX {

class IReaperHostExtension : public Steinberg::FUnknown {
public:
    // The address of the REAPER API function with this name, or null.
    virtual void* PLUGIN_API getReaperApi(const char* functionName) = 0;
    // A host object; 1 is the track that holds the plug-in.
    virtual void* PLUGIN_API getReaperParent(Steinberg::uint32 which) = 0;

    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IReaperHostExtension, 0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C)

// REAPER's "GetMediaTrackInfo_Value": a track attribute by name.
using GetMediaTrackInfoValueFunction = double (*)(void* track, const char* attributeName);

}  // namespace VandrelKX
