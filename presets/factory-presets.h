// SPDX-License-Identifier: GPL-3.0-or-later
// The thirteen built-in presets and their installation as preset files in the presets folder: all
// of them when the folder is new, else only those newer than the version in ".factory-presets".
// A file that exists is never replaced. UI thread (file operations); the table is rebuilt per call.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/compressor-settings.h"

namespace VandrelKX {

inline constexpr int kFactoryPresetsVersion = 2;
inline constexpr char kFactoryPresetsMarker[] = ".factory-presets";

struct FactoryPreset {
    // Version 1, with the defaults changed by `apply`.
    FactoryPreset(const char* category, const char* name, const std::function<void(CompressorSettings&)>& apply);

    const char* category;
    const char* name;
    CompressorSettings settings;
    int version = 1;
};

std::vector<FactoryPreset> factoryPresets();

// The 95 "id=value" lines of the preset, in the stored order.
void writePresetValues(std::ostream& stream, const FactoryPreset& preset);
// The whole preset file: header and value lines, each ending in a line feed.
std::string factoryPresetText(const FactoryPreset& preset);

// `folder` is the presets folder as a product path (backslash separated).
void writeFactoryPresets(const std::string& folder, int lowestVersion, const std::string& extension);
int readFactoryPresetsVersion(const std::string& folder);
void installFactoryPresets(const std::string& folder, bool all, const std::string& extension);

}  // namespace VandrelKX
