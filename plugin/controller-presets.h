// SPDX-License-Identifier: GPL-3.0-or-later
// The edit controller's preset files and its record of the preset loaded or saved last. The file
// operations run on the UI thread; the record functions take the controller's preset mutex and may
// be called from the host's state thread too.
#pragma once

#include <string>

#include "plugin/controller.h"

namespace VandrelKX {

// Writes the header and the 95 current values in stored order. True only when the whole file,
// closing included, was written.
bool savePresetFile(VandrelKXController& controller, const std::string& path);
// Applies every accepted line with setParamNormalized and one host edit gesture per value, then
// resets the Character, Spectral and Multiband groups the file did not mention. True when at least
// one value was applied; a file that is not a readable regular file changes nothing.
bool loadPresetFile(VandrelKXController& controller, const std::string& path);

// Records the name with the controller's values of this moment.
void rememberLoadedPreset(VandrelKXController& controller, const std::string& name);
// Clears the record when it names exactly this preset.
void forgetLoadedPreset(VandrelKXController& controller, const std::string& name);
LoadedPresetState copyLoadedPreset(VandrelKXController& controller);
void replaceLoadedPreset(VandrelKXController& controller, LoadedPresetState record);

}  // namespace VandrelKX
