// SPDX-License-Identifier: GPL-3.0-or-later
// The edit controller's preset files and its record of the preset loaded or saved last. The file
// operations run on the UI thread; the record functions take the controller's preset mutex and may
// be called from the host's state thread too.
#pragma once

#include <cstddef>
#include <string>

#include "plugin/controller.h"

namespace VandrelKX {

// Writes the header and the 95 current values in stored order. True only when the whole file,
// closing included, was written.
bool savePresetFile(VandrelKXController& controller, const std::string& path);
// A preset of every parameter is under 4 KB; a file beyond this is no preset and is not read.
inline constexpr std::size_t kMaxPresetFileBytes = 64 * 1024;

// Applies each parameter the file names once (the value of its last line) with setParamNormalized
// and one host edit gesture, then resets the Character, Spectral and Multiband groups the file did
// not mention. True when at least one value was applied; a file that is not a readable regular file,
// or one larger than kMaxPresetFileBytes, changes nothing.
bool loadPresetFile(VandrelKXController& controller, const std::string& path);

// Records the name with the controller's values of this moment.
void rememberLoadedPreset(VandrelKXController& controller, const std::string& name);
// Clears the record when it names exactly this preset.
void forgetLoadedPreset(VandrelKXController& controller, const std::string& name);
LoadedPresetState copyLoadedPreset(VandrelKXController& controller);
void replaceLoadedPreset(VandrelKXController& controller, LoadedPresetState record);

}  // namespace VandrelKX
