// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <array>
#include <filesystem>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// The class ids as four 32-bit words, and the 16 bytes a factory reports for them: the words laid
// out big-endian on Linux (the SDK's own order there) and in COM order on Windows.
struct ClassIdCase {
    uint32 words[4];
    // COM order stores the first word's bytes reversed and each 16-bit half of the second word
    // swapped, while the last two words keep their order. In the controller's id below, 0x1B09E225
    // becomes 25 E2 09 1B and 0x84C8EC0C becomes C8 84 0C EC.
    std::array<unsigned char, 16> comBytes;
};
// Both forms of an id are written out by hand, so a change to one must be made in the other too.
const ClassIdCase kProcessorId{
    {0x5EC871DF, 0xF1F11C9E, 0x1C066098, 0x1E32A686},
    {0xDF, 0x71, 0xC8, 0x5E, 0xF1, 0xF1, 0x9E, 0x1C, 0x1C, 0x06, 0x60, 0x98, 0x1E, 0x32, 0xA6, 0x86}};
const ClassIdCase kControllerId{
    {0x1B09E225, 0x84C8EC0C, 0x6AD8AFE6, 0xC31558C5},
    {0x25, 0xE2, 0x09, 0x1B, 0xC8, 0x84, 0x0C, 0xEC, 0x6A, 0xD8, 0xAF, 0xE6, 0xC3, 0x15, 0x58, 0xC5}};

// The platform switch picks the byte order the factory is held to, so the tests themselves need no
// platform branches when they compare ids.
std::array<unsigned char, 16> expectedBytes(const ClassIdCase& id) {
#if SMTG_OS_WINDOWS
    return id.comBytes;
#else
    std::array<unsigned char, 16> bytes{};
    // The highest byte of each word comes first. For the processor's id, w = 1 and b = 2 shift
    // 0xF1F11C9E right by 8, and the cast keeps 0x1C for byte 6.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(4 * w + b)] = static_cast<unsigned char>(id.words[w] >> (24 - 8 * b));
    return bytes;
#endif
}

// Turns an id into a value that == and the failure output can handle. The parameter decays to a
// pointer, so the length is written as 16 and sizeof would not give it.
std::array<unsigned char, 16> bytesOf(const TUID uid) {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), uid, 16);
    return bytes;
}

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII text only. The text must end in
// a zero unit, as there is no length limit here.
std::string narrow(const char16* text) {
    std::string result;
    for (; *text != 0; ++text) result += static_cast<char>(*text);
    return result;
}

// Zero padding to the field's end: hosts copy fixed-width fields whole.
bool zeroPadded(const char* field, size_t width) {
    // strnlen stops at the field's width, so a field without a terminator is not read past its
    // end.
    size_t length = strnlen(field, width);
    for (size_t i = length; i < width; ++i)
        if (field[i] != 0) return false;
    // A field filled to its last byte gives length == width: the loop above has nothing to check,
    // and the missing terminator makes the answer false.
    return length < width;
}

// Asks the module on each call instead of keeping the pointer, since reloadFactory may replace the
// factory. The pointer is borrowed: no reference is added, so callers must not release it. Null
// means that no module is loaded, which the tests assert first.
IPluginFactory* factory() {
    harness::PluginModule* module = loadedModule();
    return module != nullptr ? module->factory() : nullptr;
}

}  // namespace

TEST(ModuleFactory, ReportsTheVendorWithUnicodeClassDescriptions) {
    ASSERT_NE(factory(), nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "VandrelDSP");
    // Compares the whole flag word, so any additional flag fails here as well.
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_STREQ(info.url, "https://vandreldsp.example/vandrelkx");
    EXPECT_STREQ(info.email, "mailto:support@vandreldsp.example");
    EXPECT_EQ(factory()->getFactoryInfo(nullptr), kInvalidArgument);
}

// The same two classes are read through three generations of info structure, and all must agree on
// id, category and name.
TEST(ModuleFactory, DescribesProcessorAndControllerInEveryFactoryVersion) {
    ASSERT_NE(factory(), nullptr);
    ASSERT_EQ(factory()->countClasses(), 2);
    // Queries the factory for the newer interface and releases it at the end of the scope. It
    // stays null if the interface is missing, hence the assertion before it is used.
    FUnknownPtr<IPluginFactory3> factory3(factory());
    ASSERT_TRUE(factory3);

    struct Expected {
        const ClassIdCase* id;
        const char* category;
        const char* name;
        uint32 classFlags;
        const char* subCategories;
    };
    // The order is part of the check: index 0 is the processor and index 1 the controller, which
    // the instance test below relies on too.
    const Expected expected[2] = {
        {&kProcessorId, "Audio Module Class", "VandrelKX", 1, "Fx|Dynamics"},
        {&kControllerId, "Component Controller Class", "VandrelKXController", 0, ""},
    };
    for (int32 index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const Expected& e = expected[index];

        PClassInfo info1;
        ASSERT_EQ(factory()->getClassInfo(index, &info1), kResultOk);
        EXPECT_EQ(bytesOf(info1.cid), expectedBytes(*e.id));
        EXPECT_EQ(info1.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info1.category, e.category);
        EXPECT_STREQ(info1.name, e.name);

        PClassInfo2 info2;
        ASSERT_EQ(factory3->getClassInfo2(index, &info2), kResultOk);
        EXPECT_EQ(bytesOf(info2.cid), expectedBytes(*e.id));
        EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info2.category, e.category);
        EXPECT_STREQ(info2.name, e.name);
        EXPECT_EQ(info2.classFlags, e.classFlags);
        EXPECT_STREQ(info2.subCategories, e.subCategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.2.1.0");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.8.0");
        // The string comparisons stop at the first zero, so stray bytes after it would pass
        // unnoticed without these two checks.
        EXPECT_TRUE(zeroPadded(info2.name, sizeof(info2.name)));
        EXPECT_TRUE(zeroPadded(info2.subCategories, sizeof(info2.subCategories)));

        PClassInfoW infoW;
        ASSERT_EQ(factory3->getClassInfoUnicode(index, &infoW), kResultOk);
        EXPECT_EQ(bytesOf(infoW.cid), expectedBytes(*e.id));
        EXPECT_EQ(infoW.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(infoW.category, e.category);
        // Name, vendor and version texts are 16-bit in this structure, while category and
        // subCategories remain 8-bit and compare directly.
        EXPECT_EQ(narrow(infoW.name), e.name);
        EXPECT_EQ(infoW.classFlags, e.classFlags);
        EXPECT_STREQ(infoW.subCategories, e.subCategories);
        EXPECT_EQ(narrow(infoW.vendor), "");
        EXPECT_EQ(narrow(infoW.version), "1.2.1.0");
        EXPECT_EQ(narrow(infoW.sdkVersion), "VST 3.8.0");
    }
}

TEST(ModuleFactory, AnswersInvalidArgumentForABadIndexOrNullInfo) {
    ASSERT_NE(factory(), nullptr);
    FUnknownPtr<IPluginFactory3> factory3(factory());
    ASSERT_TRUE(factory3);
    // One below the range, the first index past the two classes, and one far outside.
    for (int32 index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        PClassInfo info1;
        PClassInfo2 info2;
        PClassInfoW infoW;
        EXPECT_EQ(factory()->getClassInfo(index, &info1), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &infoW), kInvalidArgument);
    }
    // Index 0 is valid, so the null pointer alone must cause the refusal.
    EXPECT_EQ(factory()->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

// Instances are made from the ids the factory itself reports, so the test holds in either byte
// order.
TEST(ModuleFactory, CreatesEachClassByItsIdAndRefusesOthers) {
    ASSERT_NE(factory(), nullptr);
    PClassInfo processorInfo;
    PClassInfo controllerInfo;
    ASSERT_EQ(factory()->getClassInfo(0, &processorInfo), kResultOk);
    ASSERT_EQ(factory()->getClassInfo(1, &controllerInfo), kResultOk);

    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory()->createInstance(processorInfo.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_NE(component, nullptr);
    TUID controllerId;
    EXPECT_EQ(component->getControllerClassId(controllerId), kResultOk);
    // A host finds the matching controller through this answer, so it must equal the id under
    // which the factory lists the controller.
    EXPECT_EQ(bytesOf(controllerId), bytesOf(controllerInfo.cid));
    component->release();

    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(
        factory()->createInstance(controllerInfo.cid, Vst::IEditController::iid, reinterpret_cast<void**>(&controller)),
        kResultOk);
    ASSERT_NE(controller, nullptr);
    controller->release();

    // An interface the class lacks, an unknown class id, and null arguments.
    void* object = reinterpret_cast<void*>(1);
    // The pointer starts out non-null, so finding null afterwards proves that the failed call
    // cleared it.
    EXPECT_EQ(factory()->createInstance(controllerInfo.cid, Vst::IAudioProcessor::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    TUID unknownId = {0};
    // Set again because the previous call has cleared it.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory()->createInstance(unknownId, Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory()->createInstance(processorInfo.cid, Vst::IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(factory()->createInstance(nullptr, Vst::IComponent::iid, &object), kInvalidArgument);
}

TEST(ModuleFactory, GetPluginFactorySharesOneFactoryAndRebuildsItAfterTheLastRelease) {
    harness::PluginModule* module = loadedModule();
    ASSERT_NE(module, nullptr);
    using GetFactoryFunction = IPluginFactory*(PLUGIN_API*)();
    // Calling the exported function directly goes round the harness, so the reference it returns
    // is this test's to release.
    auto getFactory = reinterpret_cast<GetFactoryFunction>(module->symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);

    // The harness holds one reference; a second call adds one.
    IPluginFactory* second = getFactory();
    EXPECT_EQ(second, module->factory());
    // The count goes from 2 to 3, and the two releases give back this addRef and the reference
    // from getFactory. The harness's own one remains, so the reload below can bring the count to
    // zero.
    EXPECT_EQ(second->addRef(), 3u);
    EXPECT_EQ(second->release(), 2u);
    EXPECT_EQ(second->release(), 1u);

    // Released to zero, the factory is gone; the next call builds a fresh one (a single reference)
    // that carries the two classes once.
    module->reloadFactory();
    ASSERT_NE(module->factory(), nullptr);
    EXPECT_EQ(module->factory()->countClasses(), 2);
    // An answer of 2 shows that the count stood at 1 before this call; the release restores it.
    EXPECT_EQ(module->factory()->addRef(), 2u);
    EXPECT_EQ(module->factory()->release(), 1u);
    PClassInfo info;
    ASSERT_EQ(module->factory()->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "VandrelKX");
}

TEST(ModuleEntry, ExitMoreOftenThanEntryAnswersFalse) {
    harness::PluginModule* module = loadedModule();
    ASSERT_NE(module, nullptr);
#if SMTG_OS_WINDOWS
    using EntryFunction = bool (*)();
    auto enter = reinterpret_cast<EntryFunction>(module->symbol("InitDll"));
    auto leave = reinterpret_cast<EntryFunction>(module->symbol("ExitDll"));
    ASSERT_NE(enter, nullptr);
    EXPECT_TRUE(enter());
#else
    auto enter = reinterpret_cast<bool (*)(void*)>(module->symbol("ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()>(module->symbol("ModuleExit"));
    ASSERT_NE(enter, nullptr);
    EXPECT_TRUE(enter(nullptr));
#endif
    ASSERT_NE(leave, nullptr);
    // The harness entered once and this test once: two exits succeed, a third does not, and the
    // count does not go below zero (a later entry initialises again).
    EXPECT_TRUE(leave());
    // Entries minus exits runs 2, 1, 0 over these two calls.
    EXPECT_TRUE(leave());
    EXPECT_FALSE(leave());
#if SMTG_OS_WINDOWS
    // Restores the harness's single entry, so that later tests and its own exit find the count
    // they expect.
    EXPECT_TRUE(enter());
#else
    // As on Windows, this puts back the one entry the harness made.
    EXPECT_TRUE(enter(nullptr));
#endif
}

TEST(ModuleBundle, HoldsTheModuleInItsPlatformFolderBesideResources) {
    const std::filesystem::path bundle(VKX_BUNDLE_PATH);
    // filename() gives the last path component, so the configured path must not end in a slash,
    // which would make it empty.
    EXPECT_EQ(bundle.filename(), "VandrelKX.vst3");
    EXPECT_TRUE(std::filesystem::is_directory(bundle / "Contents" / "Resources"));
#if SMTG_OS_WINDOWS
    EXPECT_TRUE(std::filesystem::is_regular_file(bundle / "Contents" / "x86_64-win" / "VandrelKX.vst3"));
#else
    // The inner file's extension differs by platform: .so here, while on Windows it repeats the
    // bundle's own name.
    EXPECT_TRUE(std::filesystem::is_regular_file(bundle / "Contents" / "x86_64-linux" / "VandrelKX.so"));
#endif
}
