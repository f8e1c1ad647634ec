// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/factory-presets.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "core/file-system.h"
#include "parameters/parameter-block.h"
#include "core/product-constants.h"
#include "presets/preset-format.h"

namespace VandrelKX {

// Builds the table of built-in presets in code and writes them out as preset files below a presets
// folder. Each preset starts from default settings, which a closure from dynamics then changes,
// and carries the version that introduced it. installFactoryPresets is the entry point: it picks a
// version threshold, and writeFactoryPresets turns each preset above it into text and a file, then
// records the current version in the marker. readFactoryPresetsVersion reads that marker back on a
// later install, so the number written and the versions in the table have to stay in step.
FactoryPreset::FactoryPreset(const char* category, const char* name,
                             const std::function<void(CompressorSettings&)>& apply)
    : category(category), name(name) {
    apply(settings);
}

namespace {

// Every preset sets its style and the five main dynamics values, also where they equal the defaults.
std::function<void(CompressorSettings&)> dynamics(int style, double threshold, double ratio, double attack,
                                                  double release, double knee,
                                                  std::function<void(CompressorSettings&)> further) {
    // The captures are copies because the closure outlives this call and runs later, inside the
    // FactoryPreset constructor.
    return [=](CompressorSettings& s) {
        s.style = style;
        s.threshold = threshold;
        s.ratio = ratio;
        s.attack = attack;
        s.release = release;
        s.knee = knee;
        // Runs last, so a preset's own closure could also override one of the main values set
        // above.
        further(s);
    };
}

}  // namespace

// Order matters here: the version is assigned by position at the end, not beside each entry.
std::vector<FactoryPreset> factoryPresets() {
    std::vector<FactoryPreset> presets;
    presets.emplace_back("Vocals", "Vocal Leveler",
                         dynamics(kStyleOpto, -24, 3, 15, 150, 9, [](CompressorSettings& s) { s.makeupGain = 4; }));
    presets.emplace_back("Vocals", "Upfront Vocal",
                         dynamics(kStyleClean, -20, 4, 4, 60, 6, [](CompressorSettings& s) { s.makeupGain = 5; }));
    presets.emplace_back("Drums", "Drum Bus Glue",
                         dynamics(kStyleClassic, -18, 4, 10, 120, 6, [](CompressorSettings& s) {
                             s.makeupGain = 3;
                             s.sidechainFilter = kSidechainHighPass;
                             s.sidechainFilterFreq = 80;
                         }));
    presets.emplace_back("Drums", "Punchy Snare",
                         dynamics(kStylePunch, -22, 5, 2, 70, 3, [](CompressorSettings& s) { s.makeupGain = 3; }));
    presets.emplace_back("Drums", "Parallel Smash",
                         dynamics(kStyleClean, -38, 10, 0.5, 60, 0, [](CompressorSettings& s) {
                             s.mix = 0.35;
                             s.makeupGain = 8;
                         }));
    presets.emplace_back("Mix Bus", "Gentle Glue",
                         dynamics(kStyleClassic, -14, 2, 30, 250, 12, [](CompressorSettings& s) {
                             s.range = 6;
                             s.makeupGain = 1.5;
                             s.sidechainFilter = kSidechainHighPass;
                             s.sidechainFilterFreq = 100;
                         }));
    presets.emplace_back("Bass", "Bass Control",
                         dynamics(kStyleOpto, -22, 4, 20, 180, 6, [](CompressorSettings& s) { s.makeupGain = 3; }));
    presets.emplace_back("Utility", "Peak Catcher",
                         dynamics(kStyleClean, -6, 20, 0.05, 50, 0, [](CompressorSettings& s) { s.lookahead = 2; }));
    presets.emplace_back(
        "Utility", "Sidechain Duck",
        dynamics(kStyleClean, -30, 8, 1, 160, 3, [](CompressorSettings& s) { s.externalSidechain = true; }));
    presets.emplace_back("Utility", "Gentle 2-1",
                         dynamics(kStyleClean, -18, 2, 10, 100, 12, [](CompressorSettings& s) { s.makeupGain = 2; }));
    presets.emplace_back("Vocals", "Warm Vocal", dynamics(kStyleOpto, -22, 3, 12, 160, 9, [](CompressorSettings& s) {
                             s.makeupGain = 4;
                             s.characterOn = true;
                             s.characterMode = kCharacterTube;
                             s.characterDrive = 9;
                             s.characterMix = 0.6;
                             s.characterRouting = kCharacterPost;
                         }));
    presets.emplace_back("Drums", "Driven Drums", dynamics(kStylePunch, -20, 4, 5, 90, 6, [](CompressorSettings& s) {
                             s.makeupGain = 3;
                             s.characterOn = true;
                             s.characterMode = kCharacterTube;
                             s.characterDrive = 14;
                             s.characterMix = 1.0;
                             s.characterRouting = kCharacterPre;
                         }));
    // Repeats the dynamics, range and sidechain filter values of "Gentle Glue" and adds the
    // character stage. The two are separate literals, so a change to one does not reach the other.
    presets.emplace_back("Mix Bus", "Tape Bus", dynamics(kStyleClassic, -14, 2, 30, 250, 12, [](CompressorSettings& s) {
                             s.range = 6;
                             s.makeupGain = 1.5;
                             s.sidechainFilter = kSidechainHighPass;
                             s.sidechainFilterFreq = 100;
                             s.characterOn = true;
                             s.characterMode = kCharacterTape;
                             s.characterDrive = 8;
                             s.characterMix = 1.0;
                             s.characterRouting = kCharacterPost;
                         }));
    // Marks the last three entries: with 13 presets, indices 10 to 12, "Warm Vocal" to "Tape Bus".
    // Appending a preset without adjusting this would drop "Warm Vocal" back to version 1, and
    // folders at version 1 would no longer receive it.
    for (std::size_t i = presets.size() - 3; i < presets.size(); ++i) presets[i].version = 2;
    return presets;
}

void writePresetValues(std::ostream& stream, const FactoryPreset& preset) {
    // The settings hold plain values such as a threshold of -24, so each one is converted to its
    // normalized form on the way out.
    writePresetLines(stream, canonicalParameterIds,
                     [&preset](ParameterId id) { return normalizedParamValue(id, preset.settings); });
}

std::string factoryPresetText(const FactoryPreset& preset) {
    std::ostringstream text;
    // Must come before the values, since it sets the number notation and precision they are
    // written with.
    beginPresetText(text);
    writePresetValues(text, preset);
    return text.str();
}

void writeFactoryPresets(const std::string& folder, int lowestVersion, const std::string& extension) {
    for (const FactoryPreset& preset : factoryPresets()) {
        // The bound is exclusive: 0 lets every preset through, 1 leaves those of version 2.
        if (preset.version <= lowestVersion) continue;
        const std::string categoryFolder = folder + "\\" + preset.category;
        if (!files::createFolders(categoryFolder)) continue;
        // Created exclusively: a file that exists, or that another instance creates meanwhile,
        // keeps its content.
        files::createNewFile(categoryFolder + "\\" + preset.name + extension, factoryPresetText(preset),
                             files::FileMode::text);
    }
    // Written after the loop, so an update from version 1 that is interrupted still finds the old
    // number and tries the same presets again.
    files::writeFile(folder + "\\" + kFactoryPresetsMarker, std::to_string(kFactoryPresetsVersion) + "\n",
                     files::FileMode::text);
}

int readFactoryPresetsVersion(const std::string& folder) {
    const auto text = files::readFile(folder + "\\" + kFactoryPresetsMarker, files::FileMode::text, 4096);
    // A folder without a readable marker counts as version 1, so an update offers it the version 2
    // presets.
    if (!text) return 1;
    // As a stream reads an int: blanks skipped, an optional sign, digits up to the first other
    // character; no digits or an overflow is a failed read.
    std::size_t i = 0;
    while (i < text->size() && (*text)[i] >= 0 && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over here.
    if (i < text->size() && (*text)[i] == '+') ++i;
    int version = 0;
    const auto result = std::from_chars(text->data() + i, text->data() + text->size(), version);
    // "2\n" gives 2 and "3x" gives 3, while "abc", "-4" and a number too large for int all give 1.
    if (result.ec != std::errc() || version < 1) return 1;
    return version;
}

void installFactoryPresets(const std::string& folder, bool all, const std::string& extension) {
    if (all) {
        writeFactoryPresets(folder, 0, extension);
        return;
    }
    const int installed = readFactoryPresetsVersion(folder);
    // Also keeps a marker with a higher number from being lowered. Presets the user deleted stay
    // deleted once the folder is up to date.
    if (installed >= kFactoryPresetsVersion) return;
    writeFactoryPresets(folder, installed, extension);
}

}  // namespace VandrelKX
