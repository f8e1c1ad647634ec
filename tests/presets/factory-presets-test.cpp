// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/factory-presets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "tests/support/comma-locale.h"
#include "presets/preset-format.h"
#include "tests/support/temporary-folder.h"

using namespace VandrelKX;
using VandrelKX::testing::asWrittenInTextMode;
using VandrelKX::testing::readBytes;
using VandrelKX::testing::TemporaryProfile;
using VandrelKX::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

// Checks the factory presets from the built-in table, through their text form, to the files
// installed in a presets folder. The installation tests work in a temporary profile and compare
// the folder's file set and exact bytes with what installFactoryPresets should leave there. Its
// second argument chooses between a full installation and a refresh, which adds just the presets
// newer than the version in the .factory-presets marker. Neither replaces a file that exists, so
// the tests edit, delete and rewrite files between calls to tell the two apart.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Returns a reference into the vector passed in, so the vector must outlive its use. An unknown
// name throws, which fails the running test instead of comparing against a wrong preset.
const FactoryPreset& presetNamed(const std::vector<FactoryPreset>& presets, const std::string& name) {
    for (const auto& preset : presets)
        if (preset.name == name) return preset;
    throw std::runtime_error("no preset " + name);
}

// Every regular file under the folder, as "category/file name" relative to it.
std::set<std::string> filesUnder(const fs::path& folder) {
    // generic_string() gives forward slashes on Windows too, so the result can be compared with
    // kAllFiles on either platform.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), folder).generic_string());
    return found;
}

// The members depend on their order: the profile must exist before path is derived from it, and
// path before productPath. The constructor then creates the folder, so each test starts with one
// that exists and is empty.
struct PresetsFolder {
    TemporaryProfile profile;
    fs::path path = profile.documents() / "presets";
    std::string productPath = path.string();
    PresetsFolder() { fs::create_directories(path); }
};

// The thirteen presets and the marker, fourteen files in all. A new factory preset has to be added
// here as well.
const std::set<std::string> kAllFiles = {
    ".factory-presets",
    "Bass/Bass Control.vandrelkxpreset",
    "Drums/Drum Bus Glue.vandrelkxpreset",
    "Drums/Driven Drums.vandrelkxpreset",
    "Drums/Parallel Smash.vandrelkxpreset",
    "Drums/Punchy Snare.vandrelkxpreset",
    "Mix Bus/Gentle Glue.vandrelkxpreset",
    "Mix Bus/Tape Bus.vandrelkxpreset",
    "Utility/Gentle 2-1.vandrelkxpreset",
    "Utility/Peak Catcher.vandrelkxpreset",
    "Utility/Sidechain Duck.vandrelkxpreset",
    "Vocals/Upfront Vocal.vandrelkxpreset",
    "Vocals/Vocal Leveler.vandrelkxpreset",
    "Vocals/Warm Vocal.vandrelkxpreset",
};
// The presets of version 2, the ones a refresh from marker 1 has to add.
const char* kVersionTwo[] = {"Vocals/Warm Vocal.vandrelkxpreset", "Drums/Driven Drums.vandrelkxpreset",
                             "Mix Bus/Tape Bus.vandrelkxpreset"};

}  // namespace

TEST(FactoryPresets, TheTableHoldsThirteenPresetsInFiveCategories) {
    const auto presets = factoryPresets();
    ASSERT_EQ(presets.size(), 13u);
    std::map<std::string, int> perCategory;
    for (const auto& preset : presets) ++perCategory[preset.category];
    EXPECT_EQ(perCategory,
              (std::map<std::string, int>{{"Bass", 1}, {"Drums", 4}, {"Mix Bus", 2}, {"Utility", 3}, {"Vocals", 3}}));
    // The three presets of version 2 stand at the end of the table, at indices 10 to 12.
    for (std::size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(presets[i].version, i >= 10 ? 2 : 1) << presets[i].name;
    EXPECT_STREQ(presets[0].name, "Vocal Leveler");
    EXPECT_STREQ(presets[12].name, "Tape Bus");

    // Only the row's fields change: the rest keeps the defaults.
    CompressorSettings expected;
    expected.style = kStylePunch;
    expected.threshold = -20;
    expected.ratio = 4;
    expected.attack = 5;
    expected.release = 90;
    expected.knee = 6;
    expected.makeupGain = 3;
    expected.characterOn = true;
    expected.characterDrive = 14;
    expected.characterRouting = kCharacterPre;
    EXPECT_EQ(presetNamed(presets, "Driven Drums").settings, expected);
}

TEST(FactoryPresets, FilesHoldTheHeaderAndNinetyFiveValuesInStoredOrder) {
    const auto presets = factoryPresets();
    const auto lines = linesOf(factoryPresetText(presetNamed(presets, "Vocal Leveler")));
    // One header line and 95 values. Asserted because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines[0], "# VandrelKX preset");
    const std::vector<std::string> main(lines.begin() + 1, lines.begin() + 17);
    EXPECT_EQ(main,
              (std::vector<std::string>{"100=0.6", "101=0.366725791", "102=0.669678654", "103=0.547290727", "104=0.375",
                                        "105=1", "106=0.666666667", "107=0", "108=1", "109=0", "110=0.444444444",
                                        "111=1", "112=0", "113=0", "114=0.232990001", "115=0.5"}));
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('=')), std::to_string(canonicalParameterIds[i]));
    // The stored order ends with id 504, unlike the host order, which ends with the parameters of
    // band 6.
    EXPECT_EQ(lines.back(), "504=0.5");

    // Looks up one id in a preset's text. The "=" belongs to the searched prefix so that an id
    // cannot match a longer one that starts with the same digits; from "113=0.5" the result is
    // "0.5". An absent id gives "missing", which shows up readably in the failure message.
    auto valueOf = [&](const char* name, const std::string& id) {
        for (const auto& line : linesOf(factoryPresetText(presetNamed(presets, name))))
            if (line.rfind(id + "=", 0) == 0) return line.substr(id.size() + 1);
        return std::string("missing");
    };
    EXPECT_EQ(valueOf("Drum Bus Glue", "113"), "0.5");
    EXPECT_EQ(valueOf("Drum Bus Glue", "114"), "0.200686664");
    const std::pair<const char*, const char*> warm[] = {
        {"300", "1"}, {"301", "0"}, {"302", "0.375"}, {"303", "0.6"}, {"304", "1"}};
    for (const auto& [id, value] : warm) EXPECT_EQ(valueOf("Warm Vocal", id), value) << id;
}

TEST(FactoryPresets, TextIgnoresACommaDecimalLocale) {
    // Taken before the locale changes, so that it can serve as the reference.
    const std::string plain = factoryPresetText(factoryPresets()[0]);
    VandrelKX::testing::CommaLocale comma;
    // Without a comma locale the comparison below would pass and prove nothing.
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(factoryPresetText(factoryPresets()[0]), plain);
}

TEST(FactoryPresets, AFreshFolderGetsAllThirteenAndTheMarker) {
    PresetsFolder folder;
    installFactoryPresets(folder.productPath, true, kPresetFileExtension);
    EXPECT_EQ(filesUnder(folder.path), kAllFiles);
    // In text mode Windows writes a newline as CR LF, so the expected bytes are converted the same
    // way before the comparison.
    EXPECT_EQ(readBytes(folder.path / ".factory-presets"), asWrittenInTextMode("2\n"));
    EXPECT_EQ(readBytes(folder.path / "Vocals" / "Vocal Leveler.vandrelkxpreset"),
              asWrittenInTextMode(factoryPresetText(factoryPresets()[0])));
}

TEST(FactoryPresets, ARefreshAddsOnlyNewerPresetsAndNeverReplacesAFile) {
    PresetsFolder folder;
    installFactoryPresets(folder.productPath, true, kPresetFileExtension);
    // Puts the folder into the state of a version 1 installation: the three newer presets are gone
    // and the marker says 1. The edited file shows whether the refresh overwrites what the user
    // changed.
    for (const char* file : kVersionTwo) fs::remove(folder.path / file);
    const auto edited = folder.path / "Drums" / "Punchy Snare.vandrelkxpreset";
    writeBytes(edited, "# mine\n100=0.1\n");
    writeBytes(folder.path / ".factory-presets", "1\n");

    installFactoryPresets(folder.productPath, false, kPresetFileExtension);
    EXPECT_EQ(filesUnder(folder.path), kAllFiles);
    EXPECT_EQ(readBytes(edited), "# mine\n100=0.1\n");
    EXPECT_EQ(readBytes(folder.path / ".factory-presets"), asWrittenInTextMode("2\n"));

    // Deleted with the marker at 2: nothing comes back, and the marker is not rewritten.
    fs::remove(folder.path / kVersionTwo[0]);
    fs::remove(folder.path / "Bass" / "Bass Control.vandrelkxpreset");
    // The trailing space still reads as 2 but differs from the "2\n" an installation writes, so a
    // rewritten marker would be noticed below.
    writeBytes(folder.path / ".factory-presets", "2 ");
    installFactoryPresets(folder.productPath, false, kPresetFileExtension);
    EXPECT_FALSE(fs::exists(folder.path / kVersionTwo[0]));
    EXPECT_FALSE(fs::exists(folder.path / "Bass" / "Bass Control.vandrelkxpreset"));
    EXPECT_EQ(readBytes(folder.path / ".factory-presets"), "2 ");

    // Even a full installation leaves an edited factory file alone.
    installFactoryPresets(folder.productPath, true, kPresetFileExtension);
    EXPECT_EQ(readBytes(edited), "# mine\n100=0.1\n");
    // The full installation does bring back a deleted preset, whatever the marker says.
    EXPECT_TRUE(fs::exists(folder.path / "Bass" / "Bass Control.vandrelkxpreset"));
}

TEST(FactoryPresets, MarkerVersionsBelowOneOrUnreadableCountAsOne) {
    PresetsFolder folder;
    // The number is read as a leading integer: white space and a plus sign are skipped and reading
    // stops at the first other character, so " \n +7x" gives 7 and "3.9" gives 3. An absent,
    // empty, non-numeric, zero, negative or overflowing marker gives 1.
    const struct {
        const char* marker;  // nullptr: no marker file
        int version;
    } cases[] = {
        {nullptr, 1},         {"", 1},    {"abc", 1},   {"0\n", 1},     {"-3\n", 1},
        {"99999999999\n", 1}, {"1\n", 1}, {"2\r\n", 2}, {" \n +7x", 7}, {"3.9", 3},
    };
    for (const auto& c : cases) {
        // Removing a file that is not there is no error, so the first case needs no special
        // treatment.
        fs::remove(folder.path / ".factory-presets");
        if (c.marker) writeBytes(folder.path / ".factory-presets", c.marker);
        EXPECT_EQ(readFactoryPresetsVersion(folder.productPath), c.version) << (c.marker ? c.marker : "(none)");
    }
    // A marker of 7 stops every refresh; one of 0 refreshes from version 1.
    writeBytes(folder.path / ".factory-presets", "7\n");
    installFactoryPresets(folder.productPath, false, kPresetFileExtension);
    // The folder holds no presets at this point, yet none is added: no preset is newer than
    // version 7.
    EXPECT_EQ(filesUnder(folder.path), std::set<std::string>{".factory-presets"});
    writeBytes(folder.path / ".factory-presets", "0\n");
    installFactoryPresets(folder.productPath, false, kPresetFileExtension);
    // Version 1 presets stay absent although the folder lacks them, because a refresh looks at
    // versions and not at what is missing.
    EXPECT_EQ(filesUnder(folder.path),
              (std::set<std::string>{".factory-presets", kVersionTwo[0], kVersionTwo[1], kVersionTwo[2]}));
}

TEST(FactoryPresets, ACategoryThatCannotBeCreatedIsSkipped) {
    PresetsFolder folder;
    // A plain file of that name keeps the directory "Drums" from being created.
    writeBytes(folder.path / "Drums", "a file where the folder should be");
    installFactoryPresets(folder.productPath, true, kPresetFileExtension);
    auto expected = kAllFiles;
    // Of the fourteen files the four under Drums drop out and the blocking file itself comes in,
    // which leaves eleven.
    std::erase_if(expected, [](const std::string& file) { return file.rfind("Drums/", 0) == 0; });
    expected.insert("Drums");
    EXPECT_EQ(filesUnder(folder.path), expected);
    // The marker is written in spite of the skipped category, so a later refresh will not add
    // these presets; a full installation is needed.
    EXPECT_EQ(readBytes(folder.path / ".factory-presets"), asWrittenInTextMode("2\n"));
}
