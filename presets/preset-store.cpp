// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset-store.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/file-system.h"
#include "core/product-data-folder.h"
#include "presets/factory-presets.h"
#include "presets/preset-format.h"

namespace VandrelKX {

namespace {

// Turns preset names into file paths and lists the preset files found on disk. Names use "/"
// between parts while product paths use a backslash; isValidPresetName checks a name part by part
// through partsOf, and presetFilePath then converts it without checking again.
// resolvePresetDirectory makes the folder ready and triggers the factory installation, and
// listPresetFolder reads one level of category folders below it.
std::vector<std::string_view> partsOf(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        // The parts are views into the caller's text, which must outlive them. "Drums/Punchy
        // Snare" gives "Drums" and "Punchy Snare"; text without a slash gives itself as the single
        // part.
        parts.push_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes above 127 can be in a plain char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Windows takes the part before the first full stop, blanks at its end dropped, as the device.
bool isWindowsDeviceName(std::string_view part) {
    // Without a full stop find returns npos and the whole part is kept. "con .txt" is cut to "con
    // " and then "con", which matches CON below.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string name = upper(base);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
    // The exact length keeps names such as "COM10" allowed, and the digit test does the same for
    // "COM0".
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' && name[3] <= '9';
}

bool hasPresetExtension(const std::string& fileName) {
    // Strictly longer, so a file named just like the extension is not listed as a preset with an
    // empty name.
    return fileName.size() > kPresetFileExtension.size() && fileName.ends_with(kPresetFileExtension);
}

std::string withoutExtension(const std::string& fileName) {
    // Cuts by length alone, so call it only for names that passed hasPresetExtension.
    return fileName.substr(0, fileName.size() - kPresetFileExtension.size());
}

}  // namespace

std::string presetsFolderPath() {
    return productDataPath("presets");
}

bool isValidPresetName(const std::string& name, bool windowsRules) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    // A double slash would yield an empty part, and a backslash would act as a further separator
    // once the name is part of a path.
    if (name.find("//") != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    for (std::string_view part : partsOf(name)) {
        if (part.find_first_not_of(". ") == std::string_view::npos)
            return false;  // ".", "..", and parts of only full stops and blanks
        // Calling back() needs a part that is not empty, which the check before it ensures.
        if (windowsRules && (part.back() == '.' || part.back() == ' ' || isWindowsDeviceName(part))) return false;
    }
    return true;
}

bool isValidPresetName(const std::string& name) {
#ifdef _WIN32
    return isValidPresetName(name, true);
#else
    return isValidPresetName(name, false);
#endif
}

std::string presetFilePath(const std::string& folder, const std::string& name) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return folder + "\\" + relative + kPresetFileExtension;
}

std::string resolvePresetDirectory(bool& factoryPresetsChecked) {
    const std::string folder = presetsFolderPath();
    if (folder.empty()) return {};
    // Must be asked before createFolders, after which a new folder could no longer be told from an
    // old one.
    const bool missing = files::kindOf(folder) == files::PathKind::missing;
    // The flag stays untouched on failure, so a later call still does the installation.
    if (!files::createFolders(folder)) return folder;
    if (missing) {
        factoryPresetsChecked = true;
        installFactoryPresets(folder, true, kPresetFileExtension);
    } else if (!factoryPresetsChecked) {
        // Set before installing, so the marker is checked once per flag, whatever the outcome.
        factoryPresetsChecked = true;
        installFactoryPresets(folder, false, kPresetFileExtension);
    }
    return folder;
}

std::vector<PresetCategory> listPresetFolder(const std::string& folder) {
    std::vector<PresetCategory> listing;
    if (folder.empty() || files::kindOf(folder) != files::PathKind::folder) return listing;
    std::vector<std::string> uncategorised;
    std::vector<PresetCategory> categories;
    for (const files::FolderEntry& entry : files::listFolder(folder)) {
        if (entry.kind == files::PathKind::file && hasPresetExtension(entry.name)) {
            uncategorised.push_back(withoutExtension(entry.name));
        } else if (entry.kind == files::PathKind::folder) {
            PresetCategory category{entry.name, {}};
            for (const files::FolderEntry& inner : files::listFolder(folder + "\\" + entry.name)) {
                if (inner.kind == files::PathKind::file && hasPresetExtension(inner.name))
                    category.presets.push_back(withoutExtension(inner.name));
            }
            // Folders without presets are dropped here, before sorting.
            if (!category.presets.empty()) {
                std::sort(category.presets.begin(), category.presets.end());
                categories.push_back(std::move(category));
            }
        }
    }
    std::sort(uncategorised.begin(), uncategorised.end());
    std::stable_sort(categories.begin(), categories.end(),
                     [](const PresetCategory& a, const PresetCategory& b) { return a.category < b.category; });
    // Goes in ahead of the sorted categories, so "Custom" comes first even when a category such as
    // "Bass" sorts before it.
    if (!uncategorised.empty()) listing.push_back({kCustomPresetCategory, std::move(uncategorised)});
    for (auto& category : categories) listing.push_back(std::move(category));
    return listing;
}

}  // namespace VandrelKX
