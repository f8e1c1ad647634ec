// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux module entry: hosts call ModuleEntry after dlopen and ModuleExit before dlclose.
#include "pluginterfaces/base/fplatform.h"
#include "public.sdk/source/main/moduleinit.h"

void* moduleHandle = nullptr;

namespace {
int moduleEntryCount = 0;
}

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
{
    if (++moduleEntryCount == 1) {
        moduleHandle = sharedLibraryHandle;
        return InitModule();
    }
    return true;
}

// False when called more often than ModuleEntry; the count then stays at zero.
SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    if (moduleEntryCount == 0)
        return false;
    if (--moduleEntryCount == 0) {
        bool result = DeinitModule();
        moduleHandle = nullptr;
        return result;
    }
    return true;
}

} // extern "C"
