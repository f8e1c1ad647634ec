// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows module entry: DllMain records the module's instance handle and folder; hosts call
// InitDll after LoadLibrary and ExitDll before FreeLibrary.
#include "pluginterfaces/base/fplatform.h"
#include "public.sdk/source/main/moduleinit.h"

#include <windows.h>

HINSTANCE ghInst = nullptr;
void* moduleHandle = nullptr;
// The folder of the module file, with its trailing backslash.
WCHAR gPath[MAX_PATH] = {0};

namespace {
int dllEntryCount = 0;
}

extern "C" {

SMTG_EXPORT_SYMBOL bool InitDll()
{
    if (++dllEntryCount == 1)
        return InitModule();
    return true;
}

// False when called more often than InitDll; the count then stays at zero.
SMTG_EXPORT_SYMBOL bool ExitDll()
{
    if (dllEntryCount == 0)
        return false;
    if (--dllEntryCount == 0)
        return DeinitModule();
    return true;
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ghInst = hInstance;
        moduleHandle = hInstance;
        WCHAR path[MAX_PATH] = {0};
        DWORD length = GetModuleFileNameW(hInstance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            WCHAR* lastSeparator = wcsrchr(path, L'\\');
            if (lastSeparator != nullptr)
                lastSeparator[1] = 0;
            for (int i = 0; i < MAX_PATH; ++i) {
                gPath[i] = path[i];
                if (path[i] == 0)
                    break;
            }
        }
    }
    return TRUE;
}
