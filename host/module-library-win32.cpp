// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/module-library.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace VandrelKX::harness {
namespace {

// Loads a DLL with LoadLibraryW and holds one reference to it until destruction, when FreeLibrary
// drops it. The module's InitDll and ExitDll are looked up by name at the time of the call, and a
// missing one gives false just as a failing one does. The destructor does not call exit, so the
// caller does that first. Between these calls runPlatformEvents pumps the calling thread's
// messages.
class Win32ModuleLibrary : public ModuleLibrary {
public:
    explicit Win32ModuleLibrary(HMODULE handle) : handle(handle) {}
    ~Win32ModuleLibrary() override { FreeLibrary(handle); }

    void* symbol(const char* name) const override { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }

    bool enter() override {
        using InitDllFunction = bool (*)();
        auto initDll = reinterpret_cast<InitDllFunction>(symbol("InitDll"));
        return initDll != nullptr && initDll();
    }

    bool exit() override {
        using ExitDllFunction = bool (*)();
        auto exitDll = reinterpret_cast<ExitDllFunction>(symbol("ExitDll"));
        return exitDll != nullptr && exitDll();
    }

private:
    HMODULE handle;
};

}  // namespace

std::string ModuleLibrary::moduleFileOfBundle(const std::string& bundlePath) {
    std::filesystem::path bundle(bundlePath);
    std::error_code error;
    // The error_code overload answers false for a path that does not exist instead of throwing, so
    // such a path comes back unchanged and the failure shows up in open.
    if (!std::filesystem::is_directory(bundle, error)) return bundlePath;
    return (bundle / "Contents" / "x86_64-win" / bundle.filename()).string();
}

void ModuleLibrary::runPlatformEvents(unsigned milliseconds) {
    // A Win32 timer fires no sooner than USER_TIMER_MINIMUM after it was set, and the tick count
    // moves in steps of about 16 ms, so a shorter run could let no due timer fire at all.
    const ULONGLONG end = GetTickCount64() + std::max<ULONGLONG>(milliseconds, 2 * USER_TIMER_MINIMUM + 16);
    // With USER_TIMER_MINIMUM at 10 the shortest run is 36 ms: a request for 5 lasts 36, one for
    // 100 lasts 100. A null window filter takes messages for every window of this thread, and the
    // sleep keeps the wait from spinning.
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(1);
    } while (GetTickCount64() < end);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& modulePath, std::string& error) {
    HMODULE handle = LoadLibraryW(std::filesystem::path(modulePath).wstring().c_str());
    if (handle == nullptr) {
        error = "cannot open " + modulePath + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::make_unique<Win32ModuleLibrary>(handle);
}

}  // namespace VandrelKX::harness
