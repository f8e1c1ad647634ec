// SPDX-License-Identifier: GPL-3.0-or-later
// The preset page functions through the bridge, as the page calls them, on the product's controller
// and a presets folder in a temporary profile.
#include "editor/preset-bindings.h"

#include <gtest/gtest.h>

#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "parameters/parameter-catalogue.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/webview-test-support.h"

using namespace VandrelKX;
namespace vt = VandrelKX::testing;
using webbridge::json;
namespace fs = std::filesystem;

namespace {

// Plays host and page around one controller. Members are built from the top down and destroyed in
// reverse, so the bindings, which are given the controller, come after it and go first. Tests
// declare their temporary profile before the rig, so the folders outlive the teardown here.
struct PresetRig {
    Steinberg::IPtr<vkxtest::TestHostApplication> host = Steinberg::owned(new vkxtest::TestHostApplication);
    Steinberg::IPtr<vkxtest::RecordingComponentHandler> handler =
        Steinberg::owned(new vkxtest::RecordingComponentHandler);
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    vkxtest::RecordingWebview webview;
    PresetBindings bindings{controller};

    PresetRig() {
        controller->initialize(host->unknownCast());
        controller->setComponentHandler(handler);
        bindings.Bind(&webview);
    }
    ~PresetRig() {
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    // The value the page's promise is resolved with; nothing when no resolve script came.
    std::optional<json> call(const std::string& name, const json& params) { return webview.call(name, params); }
};

fs::path presetsFolder(const vt::TemporaryProfile& profile) {
    return profile.documents() / "presets";
}

}  // namespace

TEST(PresetBindings, BindRegistersTheFiveFunctionsInOrder) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    const char* names[] = {"listPresetsByCategory", "loadPresetByName", "savePresetByName", "deletePresetByName",
                           "getLoadedPreset"};
    ASSERT_EQ(rig.webview.initScripts.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(rig.webview.initScripts[i], webbridge::Webview::StubScript(names[i]));
}

TEST(PresetBindings, TheFirstListingInstallsTheFactoryPresets) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    // Thirteen presets in five categories, with the categories and the names inside each in
    // alphabetical order. JSON arrays compare element by element, so a changed order fails as well
    // as a missing name.
    const json expected = json::array({
        {{"category", "Bass"}, {"presets", {"Bass Control"}}},
        {{"category", "Drums"}, {"presets", {"Driven Drums", "Drum Bus Glue", "Parallel Smash", "Punchy Snare"}}},
        {{"category", "Mix Bus"}, {"presets", {"Gentle Glue", "Tape Bus"}}},
        {{"category", "Utility"}, {"presets", {"Gentle 2-1", "Peak Catcher", "Sidechain Duck"}}},
        {{"category", "Vocals"}, {"presets", {"Upfront Vocal", "Vocal Leveler", "Warm Vocal"}}},
    });
    EXPECT_EQ(rig.call("listPresetsByCategory", nullptr), expected);
    EXPECT_EQ(vt::readBytes(presetsFolder(profile) / ".factory-presets"), vt::asWrittenInTextMode("2\n"));

    // A category folder with no preset files is not listed; a preset of the folder itself is Custom.
    vt::writeBytes(presetsFolder(profile) / "Notes" / "readme.txt", "x");
    // Neither file makes Notes a category: one has another extension, and the extension of the
    // other differs in case alone, so the match is case-sensitive.
    vt::writeBytes(presetsFolder(profile) / "Notes" / "upper.VANDRELKXPRESET", "100=1\n");
    EXPECT_EQ(rig.call("savePresetByName", {"My Kick"}), json(true));
    const auto listing = rig.call("listPresetsByCategory", {"ignored"});
    ASSERT_TRUE(listing && listing->size() == 6u);
    // Custom leads the list although Bass sorts before it, so it is placed first by rule and not
    // by the alphabet.
    EXPECT_EQ((*listing)[0], (json{{"category", "Custom"}, {"presets", {"My Kick"}}}));
}

TEST(PresetBindings, SaveLoadDeleteAndTheLoadedPresetRecord) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    EXPECT_EQ(rig.call("getLoadedPreset", nullptr), json(nullptr));

    // The threshold tells the saves apart: 0.125 here, 0.5 in the second save, 0.9 only in the
    // controller. The load further down must give 0.5, which proves the overwrite.
    rig.controller->setParamNormalized(ids::threshold, 0.125);
    EXPECT_EQ(rig.call("savePresetByName", {"Drums/My Kick"}), json(true));
    EXPECT_TRUE(fs::is_regular_file(presetsFolder(profile) / "Drums" / "My Kick.vandrelkxpreset"));
    // A save makes the saved preset the recorded one too; no load has happened yet.
    const auto loaded = rig.call("getLoadedPreset", nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["name"], "Drums/My Kick");
    ASSERT_EQ((*loaded)["values"].size(), 95u);
    for (ParameterId id : canonicalParameterIds)
        EXPECT_EQ((*loaded)["values"][std::to_string(id)], rig.controller->getParamNormalized(id)) << id;

    // Saving again overwrites; a new category folder is made as needed.
    rig.controller->setParamNormalized(ids::threshold, 0.5);
    EXPECT_EQ(rig.call("savePresetByName", {"Drums/My Kick"}), json(true));
    EXPECT_EQ(rig.call("savePresetByName", {"New/Deeper/One"}), json(true));
    EXPECT_TRUE(fs::is_regular_file(presetsFolder(profile) / "New" / "Deeper" / "One.vandrelkxpreset"));

    // Loading reaches the controller and the host, and records the preset.
    rig.controller->setParamNormalized(ids::threshold, 0.9);
    rig.handler->gestures.clear();
    EXPECT_EQ(rig.call("loadPresetByName", {"Drums/My Kick", "extra"}), json(true));
    EXPECT_DOUBLE_EQ(rig.controller->getParamNormalized(ids::threshold), 0.5);
    // Three handler calls for each of 95 parameters, 285 in all, as in a begin, perform and end
    // edit. Only the threshold differs from the file, so parameters whose value stays the same are
    // reported too.
    EXPECT_EQ(rig.handler->gestures.size(), 3u * 95u);
    // No listing was asked for in this test, yet the factory preset is there: the earlier calls
    // installed the set.
    EXPECT_EQ(rig.call("loadPresetByName", {"Vocals/Warm Vocal"}), json(true));
    EXPECT_DOUBLE_EQ(rig.controller->getParamNormalized(ids::character), 1.0);
    EXPECT_EQ((*rig.call("getLoadedPreset", nullptr))["name"], "Vocals/Warm Vocal");

    // Deleting another preset keeps the record; deleting the recorded one clears it.
    EXPECT_EQ(rig.call("deletePresetByName", {"Drums/My Kick"}), json(true));
    EXPECT_FALSE(fs::exists(presetsFolder(profile) / "Drums" / "My Kick.vandrelkxpreset"));
    EXPECT_EQ((*rig.call("getLoadedPreset", nullptr))["name"], "Vocals/Warm Vocal");
    EXPECT_EQ(rig.call("deletePresetByName", {"Vocals/Warm Vocal"}), json(true));
    EXPECT_EQ(rig.call("getLoadedPreset", nullptr), json(nullptr));
    EXPECT_TRUE(fs::is_directory(presetsFolder(profile) / "Vocals"));  // the category folder stays

    EXPECT_EQ(rig.call("loadPresetByName", {"Drums/My Kick"}), json(false));
    EXPECT_EQ(rig.call("deletePresetByName", {"Drums/My Kick"}), json(false));
}

TEST(PresetBindings, ArgumentsAndNamesAreCheckedBeforeAnyFileIsTouched) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    // Accepted is an array whose first element is a string. A bare string, an object and a nested
    // array each miss that, even when they contain a usable name.
    const json badArguments[] = {nullptr,         json::array(),      {42}, {nullptr}, {json::array({"a"})},
                                 "Drums/My Kick", json{{"name", "a"}}};
    // The list has no platform branch, so a backslash and a drive prefix are refused everywhere,
    // as are parent steps, absolute paths, empty segments and blank names. The name a/../../b
    // starts inside the folder but climbs one level above it.
    const char* badNames[] = {"", "..", "../outside", "a/../../b", "/abs", "a\\b", "C:/x", "a//b", " "};
    // A save with a good name would install the factory presets first, so the missing folder below
    // also shows that the check comes before the installation.
    for (const char* function : {"loadPresetByName", "savePresetByName", "deletePresetByName"}) {
        for (const json& arguments : badArguments)
            EXPECT_EQ(rig.call(function, arguments), json(false)) << function << " " << arguments;
        for (const char* name : badNames) EXPECT_EQ(rig.call(function, {name}), json(false)) << function << " " << name;
    }
    // Nothing was created: not even the presets folder.
    EXPECT_FALSE(fs::exists(profile.documents()));
    EXPECT_EQ(rig.call("getLoadedPreset", nullptr), json(nullptr));
}

TEST(PresetBindings, OnlyRegularFilesAreLoadedOrRemoved) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    rig.call("listPresetsByCategory", nullptr);
    // The name ends like a preset file but belongs to an empty directory, which a plain filesystem
    // remove would delete. The false answers therefore have to come from a check of the file type.
    fs::create_directories(presetsFolder(profile) / "Drums" / "Trap.vandrelkxpreset");
    EXPECT_EQ(rig.call("loadPresetByName", {"Drums/Trap"}), json(false));
    EXPECT_EQ(rig.call("deletePresetByName", {"Drums/Trap"}), json(false));
    EXPECT_TRUE(fs::is_directory(presetsFolder(profile) / "Drums" / "Trap.vandrelkxpreset"));
    EXPECT_EQ(rig.call("getLoadedPreset", nullptr), json(nullptr));
}

TEST(PresetBindings, AFolderRemovedWhileRunningComesBackWithTheFactoryPresets) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    rig.call("listPresetsByCategory", nullptr);
    // The marker file goes with the folder while the same bindings object stays in use, so the
    // save has to look at the disk again and cannot rely on the first installation.
    fs::remove_all(presetsFolder(profile));
    EXPECT_EQ(rig.call("savePresetByName", {"Mine"}), json(true));
    EXPECT_TRUE(fs::exists(presetsFolder(profile) / "Bass" / "Bass Control.vandrelkxpreset"));
    EXPECT_TRUE(fs::exists(presetsFolder(profile) / "Mine.vandrelkxpreset"));
}

TEST(PresetBindings, WithoutADocumentsFolderNothingIsReadOrWritten) {
    // With no documents folder a relative path would land in the working folder, so the test moves
    // to an empty one and checks at the end that it stayed empty.
    vt::ScopedWorkingFolder working;
    vt::ScopedNoDocumentsFolder noFolder;
    PresetRig rig;
    EXPECT_EQ(rig.call("listPresetsByCategory", nullptr), json::array());
    EXPECT_EQ(rig.call("savePresetByName", {"Mine"}), json(false));
    EXPECT_EQ(rig.call("loadPresetByName", {"Mine"}), json(false));
    EXPECT_EQ(rig.call("deletePresetByName", {"Mine"}), json(false));
    EXPECT_EQ(rig.call("getLoadedPreset", nullptr), json(nullptr));
    EXPECT_TRUE(working.empty());
}

TEST(PresetBindings, NonAsciiNamesAreListedWithTheBytesTheyWereSavedWith) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    const std::string name = "Caf\xc3\xa9";
    // The literal is split because b and e are hex digits: written in one piece, the escape would
    // run on through them.
    const std::string category = "\xc3\x9c"
                                 "ber";
    EXPECT_EQ(rig.call("savePresetByName", {name}), json(true));
    EXPECT_EQ(rig.call("savePresetByName", {category + "/" + name}), json(true));
    const auto listing = rig.call("listPresetsByCategory", nullptr);
    ASSERT_TRUE(listing);
    EXPECT_EQ((*listing)[0], (json{{"category", "Custom"}, {"presets", {name}}}));
    // The category comes last, after Vocals, because its first byte 0xC3 is higher than the ASCII
    // letters.
    EXPECT_EQ(listing->back(), (json{{"category", category}, {"presets", {name}}}));
    EXPECT_EQ(rig.call("loadPresetByName", {category + "/" + name}), json(true));
    EXPECT_EQ(rig.call("deletePresetByName", {name}), json(true));
#ifdef _WIN32
    // A file whose name the narrow code page cannot hold could be neither loaded nor deleted by
    // name: it is left out, and the rest of the folder is still listed.
    if (GetACP() != CP_UTF8) {
        vt::writeBytes(presetsFolder(profile) / L"\u4e2d.vandrelkxpreset", "100=1\n");
        // The earlier delete removed this preset, so it is saved again to give Custom one entry
        // that can be listed.
        EXPECT_EQ(rig.call("savePresetByName", {name}), json(true));
        const auto withForeignName = rig.call("listPresetsByCategory", nullptr);
        ASSERT_TRUE(withForeignName);
        EXPECT_EQ((*withForeignName)[0], (json{{"category", "Custom"}, {"presets", {name}}}));
    }
#endif
}

// Files written by other programs may have names that are not UTF-8; the page's text cannot hold
// them, and they must not take the rest of the menu with them.
TEST(PresetBindings, ANameThatIsNotUtf8CostsOnlyItsOwnEntry) {
    vt::TemporaryProfile profile;
    PresetRig rig;
    const auto factoryOnly = rig.call("listPresetsByCategory", nullptr);
    ASSERT_TRUE(factoryOnly);
    ASSERT_FALSE(factoryOnly->empty());
    const fs::path folder = presetsFolder(profile);
    vt::writeBytes(folder / "Fine.vandrelkxpreset", "100=0.5\n");
    bool wroteABadName = true;
#ifdef _WIN32
    // In a code page other than UTF-8, the narrow name of a non-ASCII file is not UTF-8.
    wroteABadName = GetACP() != CP_UTF8;
    if (wroteABadName) vt::writeBytes(folder / L"Caf\u00e9.vandrelkxpreset", "100=0.5\n");
#else
    vt::writeBytes(folder / "bad-utf8-\xff\xfe.vandrelkxpreset", "100=0.5\n");
    const std::string firstCategory = (*factoryOnly)[0]["category"].get<std::string>();
    // 0xC0 0xAF is a two-byte form of the slash, which UTF-8 forbids as overlong. The file sits in
    // a factory category, here Bass, which must keep its other presets.
    vt::writeBytes(folder / firstCategory / "overlong-\xc0\xaf.vandrelkxpreset", "100=0.5\n");
    // These three bytes encode a surrogate, which UTF-8 does not allow. The file inside has a good
    // name, but its category cannot be named in the page's text, so the entire category is missing
    // from the listing.
    fs::create_directories(folder / "\xed\xa0\x80");
    vt::writeBytes(folder / "\xed\xa0\x80" / "Lost.vandrelkxpreset", "100=0.5\n");
#endif
    if (!wroteABadName) GTEST_SKIP() << "the code page is UTF-8";
    const auto listing = rig.call("listPresetsByCategory", nullptr);
    ASSERT_TRUE(listing);
    json expected = *factoryOnly;
    expected.insert(expected.begin(), json{{"category", "Custom"}, {"presets", {"Fine"}}});
    EXPECT_EQ(*listing, expected);
}
