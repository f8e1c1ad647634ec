// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/preset-bindings.h"

#include "plugin/controller-presets.h"
#include "core/file-system.h"
#include "core/utf8.h"
#include "webview/page-arguments.h"

namespace VandrelKX {

using webbridge::json;

// Turns page calls into operations on named preset files and keeps the controller's record of the
// loaded preset in step with them. The page functions take a name from the arguments and pass it
// to loadPreset, savePreset or deletePreset, which get their path from presetPathFor. An empty
// path makes them return false, and since it also covers a null controller, the code after that
// check may dereference the pointer. The record changes only after the file operation has
// succeeded.
PresetBindings::PresetBindings(VandrelKXController* controller) : controller(controller) {}

void PresetBindings::Bind(webbridge::Webview* webview) {
    if (webview == nullptr) return;
    using Member = json (PresetBindings::*)(const json&);
    const std::pair<const char*, Member> functions[] = {
        {"listPresetsByCategory", &PresetBindings::listPresetsByCategory},
        {"loadPresetByName", &PresetBindings::loadPresetByName},
        {"savePresetByName", &PresetBindings::savePresetByName},
        {"deletePresetByName", &PresetBindings::deletePresetByName},
        {"getLoadedPreset", &PresetBindings::getLoadedPreset},
    };
    // Entries rather than a structured binding: clang 14 (the fuzzing build) cannot capture one.
    for (const auto& entry : functions) {
        const Member member = entry.second;
        // The lambda keeps a bare pointer to this object, which therefore has to outlive the
        // browser's use of the functions.
        webview->BindFunction(entry.first,
                              [this, member](webbridge::Webview*, int32_t, const std::string&, const json& arguments) {
                                  return (this->*member)(arguments);
                              });
    }
}

std::string PresetBindings::presetDirectory() {
    return resolvePresetDirectory(factoryPresetsChecked);
}

std::vector<PresetCategory> PresetBindings::listPresets() {
    return listPresetFolder(presetDirectory());
}

std::string PresetBindings::presetPathFor(const std::string& name) {
    if (controller == nullptr || !isValidPresetName(name)) return {};
    const std::string folder = presetDirectory();
    if (folder.empty()) return {};
    return presetFilePath(folder, name);
}

bool PresetBindings::loadPreset(const std::string& name) {
    const std::string path = presetPathFor(name);
    if (path.empty()) return false;
    // Only a regular file is a preset: a folder or a device of that name is not read.
    if (files::kindOf(path) != files::PathKind::file) return false;
    if (!loadPresetFile(*controller, path)) return false;
    rememberLoadedPreset(*controller, name);
    return true;
}

bool PresetBindings::savePreset(const std::string& name) {
    const std::string path = presetPathFor(name);
    if (path.empty()) return false;
    // Comes before the save because writing a file does not create the folders above it.
    files::createParentFolders(path);
    if (!savePresetFile(*controller, path)) return false;
    rememberLoadedPreset(*controller, name);
    return true;
}

bool PresetBindings::deletePreset(const std::string& name) {
    const std::string path = presetPathFor(name);
    if (path.empty()) return false;
    if (!files::removeFile(path))  // removes a regular file only
        return false;
    forgetLoadedPreset(*controller, name);
    return true;
}

// The page gets UTF-8 text only: a file or category folder whose name is not UTF-8 (written by
// another program) could be neither shown nor named by the page, so it is left out, and it costs
// only its own entry.
json PresetBindings::listPresetsByCategory(const json&) {
    json listing = json::array();
    for (const PresetCategory& category : listPresets()) {
        if (!isWellFormedUtf8(category.category)) continue;
        json names = json::array();
        for (const std::string& name : category.presets)
            if (isWellFormedUtf8(name)) names.push_back(name);
        if (!names.empty()) listing.push_back({{"category", category.category}, {"presets", std::move(names)}});
    }
    return listing;
}

json PresetBindings::loadPresetByName(const json& arguments) {
    const std::string* name = webbridge::stringArgument(arguments, 0);
    // A null name ends the expression before it is dereferenced, and the page gets false, the same
    // answer as for a load that failed.
    return name != nullptr && loadPreset(*name);
}

json PresetBindings::savePresetByName(const json& arguments) {
    const std::string* name = webbridge::stringArgument(arguments, 0);
    return name != nullptr && savePreset(*name);
}

json PresetBindings::deletePresetByName(const json& arguments) {
    const std::string* name = webbridge::stringArgument(arguments, 0);
    return name != nullptr && deletePreset(*name);
}

json PresetBindings::getLoadedPreset(const json&) {
    // This function does not go through presetPathFor, so it needs its own test for the
    // controller.
    if (controller == nullptr) return nullptr;
    const LoadedPresetState record = copyLoadedPreset(*controller);
    // An empty name means that no preset is on record, which the page sees as null.
    if (record.name.empty()) return nullptr;
    json values = json::object();
    // Keys of a JSON object are strings, so the value of id 12 is stored under "12".
    for (const auto& [id, value] : record.values) values[std::to_string(id)] = value;
    return {{"name", record.name}, {"values", std::move(values)}};
}

}  // namespace VandrelKX
