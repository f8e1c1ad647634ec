// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset-store.h"

#include <gtest/gtest.h>

#include "tests/support/temporary-folder.h"

using namespace VandrelKX;
using VandrelKX::testing::ScopedEnvironment;
using VandrelKX::testing::readBytes;
using VandrelKX::testing::TemporaryProfile;
using VandrelKX::testing::writeBytes;
namespace fs = std::filesystem;

// Covers the preset store from names to folders: which names are accepted, which file path a name
// leads to, how a folder is listed and how the presets folder comes into being. A name may contain
// slashes, each part but the last being a folder, which is why the rules apply to each part.
// Listing only reads, whereas resolvePresetDirectory may create the folder and install or refresh
// the factory presets. The folder tests use a temporary profile or none, so the user's own presets
// stay out of them.
TEST(PresetStoreNames, NamesThatWouldLeaveOrConfuseTheFolderAreRefused) {
    const struct {
        // A std::string and not a C string, because one case carries a zero byte in the middle
        // that would otherwise end the name early.
        std::string name;
        bool portable;  // the rules everywhere
        bool windows;   // with the device-name and trailing-character rules
    } cases[] = {
        {"", false, false},
        {" ", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", false, false},
        {". .", false, false},
        {"/a", false, false},
        {"a/", false, false},
        {"a//b", false, false},
        {"a\\b", false, false},
        {"a/./b", false, false},
        {"a/../b", false, false},
        {"C:/x", false, false},
        {"a:b", false, false},
        {std::string("a\0b", 3), false, false},
        {"a", true, true},
        {"a b", true, true},
        {".a", true, true},
        {"a.b", true, true},
        {"Drums/Punchy Snare", true, true},
        {"a/b/c", true, true},
        {"caf\xc3\xa9", true, true},
        // Windows would turn these into devices or drop their last character.
        {"CON", true, false},
        {"con", true, false},
        {"Drums/nul", true, false},
        {"aux.txt", true, false},
        {"PRN", true, false},
        {"COM1", true, false},
        {"lpt9/x", true, false},
        {"CON .x", true, false},
        {"COM0", true, true},
        {"COM10", true, true},
        {"CONSOLE", true, true},
        {"xCON", true, true},
        {"a.", true, false},
        {"a ", true, false},
        {"Drums./a", true, false},
        {"Drums /a", true, false},
    };
    for (const auto& c : cases) {
        // The flag adds the Windows rules to the common ones, so it can only refuse more. Device
        // names count in any letter case and with an extension, as in "aux.txt" or "CON .x";
        // "COM0" and "COM10" are ordinary names.
        EXPECT_EQ(isValidPresetName(c.name, false), c.portable) << c.name;
        EXPECT_EQ(isValidPresetName(c.name, true), c.windows) << c.name;
    }
}

TEST(PresetStoreNames, FilePathsFollowTheNameParts) {
    // Slashes in the name become backslashes in the path, and the extension is appended to the
    // last part.
    EXPECT_EQ(presetFilePath("P", "My Kick"), "P\\My Kick.vandrelkxpreset");
    EXPECT_EQ(presetFilePath("P", "Drums/Punchy Snare"), "P\\Drums\\Punchy Snare.vandrelkxpreset");
    EXPECT_EQ(presetFilePath("P", "a/b/c"), "P\\a\\b\\c.vandrelkxpreset");
}

TEST(PresetStoreListing, CustomFirstThenCategoriesInByteOrder) {
    TemporaryProfile profile;
    const fs::path folder = profile.documents() / "presets";
    // Besides proper presets this plants what the listing has to pass over: a file with nothing
    // before the extension, other file types, an extension in capitals, a preset two levels down
    // and a folder named like a preset.
    for (const char* file : {"B.vandrelkxpreset", "a.vandrelkxpreset", ".vandrelkxpreset", "notes.txt",
                             "zeta/z1.vandrelkxpreset", "Alpha/second.vandrelkxpreset", "Alpha/First.vandrelkxpreset",
                             "Custom/own.vandrelkxpreset", "Empty/readme.txt", "Case/x.VANDRELKXPRESET",
                             "Alpha/deeper/hidden.vandrelkxpreset", "Alpha/folder.vandrelkxpreset/x"})
        writeBytes(folder / file, "100=0.5\n");
    // Loose files come first under "Custom", and a real folder of that name stays a separate
    // entry. Byte order puts capitals before small letters, hence "B" before "a" and "Alpha"
    // before "zeta". Folders without a listed preset, here Empty and Case, do not appear.
    const std::vector<PresetCategory> expected = {
        {"Custom", {"B", "a"}},
        {"Alpha", {"First", "second"}},
        {"Custom", {"own"}},
        {"zeta", {"z1"}},
    };
    EXPECT_EQ(listPresetFolder(folder.string()), expected);
    EXPECT_TRUE(listPresetFolder((folder / "absent").string()).empty());
    EXPECT_TRUE(listPresetFolder("").empty());
}

TEST(PresetStoreFolder, ResolvingCreatesTheFolderWithFactoryPresetsOnce) {
    TemporaryProfile profile;
    const fs::path folder = profile.documents() / "presets";
    // The caller keeps this flag between calls; it records that the refresh has been done.
    bool checked = false;
    EXPECT_EQ(resolvePresetDirectory(checked), presetsFolderPath());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(fs::exists(folder / "Vocals" / "Warm Vocal.vandrelkxpreset"));
    EXPECT_EQ(readBytes(folder / ".factory-presets"), VandrelKX::testing::asWrittenInTextMode("2\n"));
    const auto listing = listPresetFolder(presetsFolderPath());
    ASSERT_EQ(listing.size(), 5u);
    EXPECT_EQ(listing[0].category, "Bass");
    EXPECT_EQ(listing[4].category, "Vocals");

    // An existing folder is refreshed only by the first resolution of each flag.
    fs::remove(folder / "Vocals" / "Warm Vocal.vandrelkxpreset");
    // With the marker at 1 a refresh would bring the deleted version 2 preset back, so its absence
    // below shows that the set flag prevented one.
    writeBytes(folder / ".factory-presets", "1\n");
    resolvePresetDirectory(checked);
    EXPECT_FALSE(fs::exists(folder / "Vocals" / "Warm Vocal.vandrelkxpreset"));
    bool another = false;
    resolvePresetDirectory(another);
    EXPECT_TRUE(another);
    EXPECT_TRUE(fs::exists(folder / "Vocals" / "Warm Vocal.vandrelkxpreset"));

    // A folder removed while the product runs comes back whole.
    fs::remove_all(folder);
    resolvePresetDirectory(checked);
    // Bass Control is a version 1 preset, which a refresh never adds. Its return shows that a
    // missing folder gets the full installation even when the flag is already set.
    EXPECT_TRUE(fs::exists(folder / "Bass" / "Bass Control.vandrelkxpreset"));
    EXPECT_EQ(readBytes(folder / ".factory-presets"), VandrelKX::testing::asWrittenInTextMode("2\n"));
}

TEST(PresetStoreFolder, WithoutAProfileThereIsNoFolder) {
    // Working in an empty folder exposes a path built from an empty base, which would create files
    // relative to the current directory.
    VandrelKX::testing::ScopedWorkingFolder working;
    VandrelKX::testing::ScopedNoDocumentsFolder noFolder;
    bool checked = false;
    EXPECT_EQ(presetsFolderPath(), "");
    EXPECT_EQ(resolvePresetDirectory(checked), "");
    // The flag stays false, so a later call that does find a folder can still do the refresh.
    EXPECT_FALSE(checked);
    EXPECT_TRUE(working.empty());
}
