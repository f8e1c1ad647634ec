// SPDX-License-Identifier: GPL-3.0-or-later
#include "public.sdk/source/main/moduleinit.h"

#include <algorithm>
#include <utility>
#include <vector>

// Static objects register functions in two lists, which are sorted by priority and run when the
// platform's module entry calls in.
extern void* moduleHandle;

namespace Steinberg {
namespace {

struct ModuleFunction
{
    uint32 prio;
    ModuleInitFunction func;
};

// A function-local static is built on first use, so a static object in another unit can register
// here whatever order the units are initialised in.
std::vector<ModuleFunction>& initializers()
{
    static std::vector<ModuleFunction> list;
    return list;
}

std::vector<ModuleFunction>& terminators()
{
    static std::vector<ModuleFunction> list;
    return list;
}

void runAll(std::vector<ModuleFunction>& list)
{
    // The stable sort keeps registration order among equal priorities: 100, 50, 100 runs as 50,
    // first 100, second 100.
    std::stable_sort(list.begin(), list.end(),
                     [](const ModuleFunction& a, const ModuleFunction& b) { return a.prio < b.prio; });
    for (auto& entry : list) {
        if (entry.func)
            entry.func();
    }
}

} // namespace

ModuleInitializer::ModuleInitializer(ModuleInitFunction func, uint32 prio)
{
    initializers().push_back({prio, std::move(func)});
}

ModuleTerminator::ModuleTerminator(ModuleInitFunction func, uint32 prio)
{
    terminators().push_back({prio, std::move(func)});
}

void* getPlatformModuleHandle()
{
    return moduleHandle;
}

} // namespace Steinberg

bool InitModule()
{
    Steinberg::runAll(Steinberg::initializers());
    return true;
}

bool DeinitModule()
{
    Steinberg::runAll(Steinberg::terminators());
    return true;
}
