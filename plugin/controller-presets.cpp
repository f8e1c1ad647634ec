// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller-presets.h"

#include <sstream>
#include <string_view>

#include "core/file-system.h"
#include "plugin/parameter-groups.h"
#include "core/product-constants.h"
#include "presets/preset-format.h"

namespace VandrelKX {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool savePresetFile(VandrelKXController& controller, const std::string& path) {
    std::ostringstream text;
    beginPresetText(text);
    writeMainGroup(controller, text);
    writeCharacterGroup(controller, text);
    writeSpectralGroup(controller, text);
    writeMultibandGroup(controller, text);
    if (!text) return false;
    // The answer comes after the file is closed, so a write that fails only then (a full disk) is
    // not reported as saved.
    return files::writeFile(path, text.str(), files::FileMode::text);
}

bool loadPresetFile(VandrelKXController& controller, const std::string& path) {
    const auto contents = files::readFile(path, files::FileMode::text);
    if (!contents) return false;
    int applied = 0;
    bool sawCharacter = false, sawSpectral = false, sawMultiband = false;
    std::string_view rest(*contents);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto parsed = parsePresetLine(line);
        if (!parsed || !isCanonicalParameterId(parsed->id)) continue;
        const auto id = static_cast<ParamID>(parsed->id);
        const double value = clampPresetValue(parsed->value);
        setParameterAndNotifyHost(controller, id, value);
        sawCharacter = sawCharacter || isCharacterGroupId(id);
        sawSpectral = sawSpectral || isSpectralGroupId(id);
        sawMultiband = sawMultiband || isMultibandGroupId(id);
        ++applied;
    }
    if (applied == 0) return false;
    if (!sawCharacter) resetCharacterGroup(controller);
    if (!sawSpectral) resetSpectralGroup(controller);
    if (!sawMultiband) resetMultibandGroup(controller);
    return true;
}

void rememberLoadedPreset(VandrelKXController& controller, const std::string& name) {
    LoadedPresetState record;
    record.name = name;
    snapshotMainGroup(controller, record.values);
    snapshotCharacterGroup(controller, record.values);
    snapshotSpectralGroup(controller, record.values);
    snapshotMultibandGroup(controller, record.values);
    std::lock_guard lock(controller.loadedPresetMutex);
    controller.loadedPreset = std::move(record);
}

void forgetLoadedPreset(VandrelKXController& controller, const std::string& name) {
    std::lock_guard lock(controller.loadedPresetMutex);
    if (controller.loadedPreset.name == name) controller.loadedPreset = LoadedPresetState{};
}

LoadedPresetState copyLoadedPreset(VandrelKXController& controller) {
    std::lock_guard lock(controller.loadedPresetMutex);
    return controller.loadedPreset;
}

void replaceLoadedPreset(VandrelKXController& controller, LoadedPresetState record) {
    std::lock_guard lock(controller.loadedPresetMutex);
    controller.loadedPreset = std::move(record);
}

}  // namespace VandrelKX
