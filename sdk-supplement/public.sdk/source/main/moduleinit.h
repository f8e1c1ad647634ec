// SPDX-License-Identifier: GPL-3.0-or-later
// Functions that run when the module is entered the first time and left the last time. The
// platform's module entry calls InitModule and DeinitModule; units register with a static object.
#pragma once

#include "pluginterfaces/base/ftypes.h"

#include <functional>

namespace Steinberg {

using ModuleInitFunction = std::function<void()>;

// Registers a function that InitModule runs; lower priorities run first.
struct ModuleInitializer
{
    explicit ModuleInitializer(ModuleInitFunction func, uint32 prio = 100);
};

// Registers a function that DeinitModule runs; lower priorities run first.
struct ModuleTerminator
{
    explicit ModuleTerminator(ModuleInitFunction func, uint32 prio = 100);
};

// The handle the platform's module entry recorded (HINSTANCE on Windows, the dlopen handle on Linux).
void* getPlatformModuleHandle();

} // namespace Steinberg

// Defined by the module initialisation and called by the platform's module entry.
bool InitModule();
bool DeinitModule();
