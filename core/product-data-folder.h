// SPDX-License-Identifier: GPL-3.0-or-later
// Names the per-user folder that holds the window size, the presets and the update checker's files.
#pragma once

#include <string>
#include <string_view>

namespace VandrelKX {

// The profile folder ("USERPROFILE") followed by "\Documents\VandrelKX", backslash separated and
// without a trailing backslash; empty when the profile folder is not known. Outside Windows the
// home folder ("HOME") stands in for a profile variable that is unset or empty. Only builds the
// name: nothing is checked or created. Any thread.
std::string productDataFolder();

// A file or folder inside that folder: productDataFolder() + "\\" + name, or empty when the profile
// folder is not known. Only builds the name.
std::string productDataPath(std::string_view name);

}  // namespace VandrelKX
