// SPDX-License-Identifier: GPL-3.0-or-later
#include "public.sdk/source/main/pluginfactory.h"

#include "pluginterfaces/base/fstrdefs.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/gui/iplugview.h"
#include "sdk-supplement/host-run-loop.h"
#endif

#include <cstring>
#include <new>

namespace Steinberg {

// Keeps a list of class descriptions with their create functions and answers a host's questions
// from it. Each registration stores an 8-bit and a Unicode description side by side, so the
// lookups only copy out the form that was asked for. Instances are made by matching the class id,
// calling the stored function and querying the new object for the wanted interface. On Linux the
// host context is also asked for a run loop, which is passed on for the module's timers.
CPluginFactory* gPluginFactory = nullptr;

namespace {

// Class names beyond ASCII have no 8-bit form of their own; they are shown as '?'.
void narrowText(char8* dest, const char16* source, int32 size)
{
    // Copies at most size - 1 characters and fills the rest with zeros, so the result is always
    // terminated: with size 4, "Añbc" becomes "A?b" and a zero. A character outside the 16-bit
    // range takes two units and so yields two question marks.
    int32 i = 0;
    for (; i < size - 1 && source[i] != 0; ++i)
        dest[i] = source[i] < 0x80 ? static_cast<char8>(source[i]) : '?';
    for (; i < size; ++i)
        dest[i] = 0;
}

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : factoryInfo(info)
{
    FUNKNOWN_CTOR
}

CPluginFactory::~CPluginFactory()
{
    // Only the factory that is currently published clears the pointer; destroying another one
    // leaves it alone.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
    FUNKNOWN_DTOR
}

IMPLEMENT_REFCOUNT(CPluginFactory)

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The macro returns from the method on a match, with a reference added for the caller.
    // FUnknown is answered through IPluginFactory.
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    *obj = nullptr;
    return kNoInterface;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr || createFunc == nullptr)
        return false;
    // Widens the description to the second version and leaves the rest to the overload below;
    // fields that PClassInfo lacks keep the defaults of PClassInfo2.
    PClassInfo2 info2;
    std::memcpy(info2.cid, info->cid, sizeof(TUID));
    info2.cardinality = info->cardinality;
    strncpy8(info2.category, info->category, PClassInfo::kCategorySize);
    strncpy8(info2.name, info->name, PClassInfo::kNameSize);
    return registerClass(&info2, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr || createFunc == nullptr)
        return false;
    // Running out of memory becomes a false answer, and the list stays as it was because the entry
    // is appended last.
    try {
        PClassEntry entry;
        entry.info8 = *info;
        entry.info16.fromAscii(*info);
        entry.createFunc = createFunc;
        entry.context = context;
        entry.has8 = true;
        classes.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr || createFunc == nullptr)
        return false;
    try {
        PClassEntry entry;
        entry.info16 = *info;
        // Just the fields that getClassInfo hands out are filled in the 8-bit form. The id must be
        // among them, as createInstance and isClassRegistered compare this copy for every entry.
        std::memcpy(entry.info8.cid, info->cid, sizeof(TUID));
        entry.info8.cardinality = info->cardinality;
        strncpy8(entry.info8.category, info->category, PClassInfo::kCategorySize);
        narrowText(entry.info8.name, info->name, PClassInfo::kNameSize);
        entry.createFunc = createFunc;
        entry.context = context;
        entry.has8 = false;
        classes.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid)
{
    for (const auto& entry : classes) {
        if (cid == FUID::fromTUID(entry.info8.cid))
            return true;
    }
    return false;
}

void CPluginFactory::removeAllClasses()
{
    classes.clear();
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    std::memcpy(info, &factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const PClassInfo2& source = classes[static_cast<size_t>(index)].info8;
    *info = PClassInfo();
    std::memcpy(info->cid, source.cid, sizeof(TUID));
    info->cardinality = source.cardinality;
    strncpy8(info->category, source.category, PClassInfo::kCategorySize);
    strncpy8(info->name, source.name, PClassInfo::kNameSize);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    const PClassEntry& entry = classes[static_cast<size_t>(index)];
    // A class registered in Unicode has an incomplete 8-bit form, so the host gets kResultFalse,
    // distinct from the answer for a bad index, and can use getClassInfoUnicode instead.
    if (!entry.has8)
        return kResultFalse;
    std::memcpy(info, &entry.info8, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;
    std::memcpy(info, &classes[static_cast<size_t>(index)].info16, sizeof(PClassInfoW));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;
    for (const auto& entry : classes) {
        // The id is compared as raw bytes, not as text. The first match decides, so a later entry
        // with the same id is never reached.
        if (std::memcmp(entry.info8.cid, cid, sizeof(TUID)) != 0)
            continue;
        FUnknown* instance = entry.createFunc(entry.context);
        if (instance == nullptr)
            return kOutOfMemory;
        // The instance starts with one reference; the query adds the caller's, the release drops ours.
        tresult result = instance->queryInterface(iid, obj);
        // After a failed query this drops the only reference, so the unwanted object does not stay
        // behind.
        instance->release();
        if (result != kResultOk)
            *obj = nullptr;
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
    if (context == nullptr)
        return kInvalidArgument;
#if SMTG_OS_LINUX
    Linux::IRunLoop* runLoop = nullptr;
    // A context without a run loop leaves the one already kept in place, and the call still
    // succeeds.
    if (context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) == kResultOk &&
        runLoop != nullptr) {
        VandrelKX::setHostRunLoop(runLoop);
        // Gives back the reference the query added; setHostRunLoop has taken its own by now.
        runLoop->release();
    }
#endif
    return kResultOk;
}

} // namespace Steinberg
