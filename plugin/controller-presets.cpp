// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller-presets.h"

#include <algorithm>
#include <array>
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
    // One more byte than the cap is read, so that a file beyond it is told from one that fits.
    auto contents = files::readFile(path, files::FileMode::text, kMaxPresetFileBytes + 1);
    if (!contents || contents->size() > kMaxPresetFileBytes) return false;
    // The last line of an id wins; every parameter is applied once, in the order the file first
    // names it, so a file that repeats lines costs the host no more edits than one that does not.
    constexpr std::size_t kCount = canonicalParameterIds.size();
    std::array<double, kCount> values{};
    std::array<bool, kCount> seen{};
    std::array<std::size_t, kCount> order{};
    std::size_t distinct = 0;
    std::string_view rest(*contents);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto parsed = parsePresetLine(line);
        if (!parsed) continue;
        const auto found = std::find(canonicalParameterIds.begin(), canonicalParameterIds.end(), parsed->id);
        if (found == canonicalParameterIds.end()) continue;
        const auto index = static_cast<std::size_t>(found - canonicalParameterIds.begin());
        values[index] = clampPresetValue(parsed->value);
        if (!seen[index]) order[distinct++] = index;
        seen[index] = true;
    }
    if (distinct == 0) return false;
    bool sawCharacter = false, sawSpectral = false, sawMultiband = false;
    for (std::size_t k = 0; k < distinct; ++k) {
        const auto id = static_cast<ParamID>(canonicalParameterIds[order[k]]);
        setParameterAndNotifyHost(controller, id, values[order[k]]);
        sawCharacter = sawCharacter || isCharacterGroupId(id);
        sawSpectral = sawSpectral || isSpectralGroupId(id);
        sawMultiband = sawMultiband || isMultibandGroupId(id);
    }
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
    // Locked only after the snapshots, so the mutex is held just for the move.
    std::lock_guard lock(controller.loadedPresetMutex);
    controller.loadedPreset = std::move(record);
}

void forgetLoadedPreset(VandrelKXController& controller, const std::string& name) {
    std::lock_guard lock(controller.loadedPresetMutex);
    // The empty name left here makes encodeControllerState write no preset part.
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
