// SPDX-License-Identifier: GPL-3.0-or-later
// Where presets live and how they are named: the presets folder in the documents folder, the
// rules for preset names (which become paths), the listing by category, and the resolution of the
// folder that creates it and installs the factory presets. UI thread.
#pragma once

#include <string>
#include <vector>

namespace VandrelKX {

struct PresetCategory {
    std::string category;              // "Custom" for presets in the presets folder itself
    std::vector<std::string> presets;  // names without the extension, sorted
    bool operator==(const PresetCategory&) const = default;
};

inline constexpr char kCustomPresetCategory[] = "Custom";

// The documents folder's "presets" folder as a product path, or empty without a documents folder.
std::string presetsFolderPath();

// Names are "/"-separated paths below the presets folder. With `windowsRules` a part must also not
// be a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension) or end in a
// full stop or a blank, which Windows would silently change.
bool isValidPresetName(const std::string& name, bool windowsRules);
// The rules of the platform the product runs on.
bool isValidPresetName(const std::string& name);

// The file of a (valid) name in the folder.
std::string presetFilePath(const std::string& folder, const std::string& name);

// The presets folder, created when missing: a new folder gets every factory preset, and the first
// resolution per `factoryPresetsChecked` flag adds the ones newer than its marker. Empty without a
// documents folder; the path even when it could not be created.
std::string resolvePresetDirectory(bool& factoryPresetsChecked);

// Preset files of the folder ("Custom") and of each category folder one level down; category
// folders without preset files are left out. Names and categories in byte order.
std::vector<PresetCategory> listPresetFolder(const std::string& folder);

}  // namespace VandrelKX
