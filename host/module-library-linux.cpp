// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/module-library.h"

#include <dlfcn.h>

#include <filesystem>

namespace VandrelKX::harness {
namespace {

// Loads a shared library with dlopen and keeps its handle until destruction, when dlclose releases
// it. The path goes from moduleFileOfBundle to open, and the module's own start and stop functions
// are then found by name through symbol. The destructor does not call exit, so a caller that
// entered the module has to exit it first, and must not use addresses from symbol afterwards.
class LinuxModuleLibrary : public ModuleLibrary {
public:
    explicit LinuxModuleLibrary(void* handle) : handle(handle) {}
    ~LinuxModuleLibrary() override { dlclose(handle); }

    void* symbol(const char* name) const override { return dlsym(handle, name); }

    bool enter() override {
        using ModuleEntryFunction = bool (*)(void*);
        auto entry = reinterpret_cast<ModuleEntryFunction>(symbol("ModuleEntry"));
        return entry != nullptr && entry(handle);
    }

    bool exit() override {
        using ModuleExitFunction = bool (*)();
        auto moduleExit = reinterpret_cast<ModuleExitFunction>(symbol("ModuleExit"));
        return moduleExit != nullptr && moduleExit();
    }

private:
    void* handle;
};

}  // namespace

std::string ModuleLibrary::moduleFileOfBundle(const std::string& bundlePath) {
    std::filesystem::path bundle(bundlePath);
    std::error_code error;
    if (!std::filesystem::is_directory(bundle, error)) return bundlePath;
    // For a folder X.vst3 the stem is X, giving X.vst3/Contents/x86_64-linux/X.so. Appending the
    // suffix to the string keeps other dots: My.Plug.vst3 gives My.Plug.so.
    return (bundle / "Contents" / "x86_64-linux" / bundle.stem()).string() + ".so";
}

void ModuleLibrary::runPlatformEvents(unsigned /*milliseconds*/) {}

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& modulePath, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        error = message != nullptr ? message : "cannot open " + modulePath;
        return nullptr;
    }
    return std::make_unique<LinuxModuleLibrary>(handle);
}

}  // namespace VandrelKX::harness
