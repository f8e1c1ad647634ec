// SPDX-License-Identifier: GPL-3.0-or-later
// The module's class factory: the factory information, the registered classes with their create
// functions, and the host context (on Linux, the host's run loop is kept for the module's timers).
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <vector>

namespace Steinberg {

class CPluginFactory : public IPluginFactory3
{
public:
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    // The factory derives the descriptions of the other versions from the one given; an 8-bit
    // description yields the Unicode one and back. Answers false for a null description or function.
    bool registerClass(const PClassInfo* info, CreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, CreateFunction createFunc, void* context = nullptr);

    bool isClassRegistered(const FUID& cid);
    void removeAllClasses();

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;

    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;

    // IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

    DECLARE_FUNKNOWN_METHODS

protected:
    struct PClassEntry
    {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction createFunc = nullptr;
        void* context = nullptr;
        bool has8 = false; // registered with an 8-bit description (PClassInfo or PClassInfo2)
    };

    PFactoryInfo factoryInfo;
    std::vector<PClassEntry> classes;
};

// The module-wide factory: set by GetPluginFactory, cleared when the factory is destroyed.
extern CPluginFactory* gPluginFactory;

} // namespace Steinberg
