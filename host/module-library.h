// SPDX-License-Identifier: GPL-3.0-or-later
// The platform side of loading a VST3 module: opening the shared library, looking up symbols and
// running the platform's module entry and exit. Implemented per platform.
#pragma once

#include <memory>
#include <string>

namespace VandrelKX::harness {

class ModuleLibrary {
public:
    virtual ~ModuleLibrary() = default;

    // The address of an exported symbol, or null.
    virtual void* symbol(const char* name) const = 0;

    // Runs the platform's module entry (ModuleEntry with the library handle, or InitDll) and
    // answers its result; a module without the entry counts as failed.
    virtual bool enter() = 0;
    // Runs the platform's module exit (ModuleExit or ExitDll) and answers its result.
    virtual bool exit() = 0;

    // The module file inside a bundle folder for this platform ("Contents/x86_64-linux/X.so" or
    // "Contents/x86_64-win/X.vst3"); a path that is not a folder is taken as the module file.
    static std::string moduleFileOfBundle(const std::string& bundlePath);

    // Lets the platform's event loop of this thread run for about the given time, so that timers
    // made on this thread fire (Windows: the thread's message queue). Nothing to do where the host
    // run loop is an object of the harness (Linux).
    static void runPlatformEvents(unsigned milliseconds);

    // Opens the library; null with a message in error when it cannot be opened.
    static std::unique_ptr<ModuleLibrary> open(const std::string& modulePath, std::string& error);
};

}  // namespace VandrelKX::harness
