// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/product-data-folder.h"

#include "core/product-constants.h"

#include <cstdlib>

namespace VandrelKX {

namespace {

// An empty value would turn the folder into "\Documents\VandrelKX", a folder at the root of
// whatever drive or file system is current, so it counts as no value at all.
const char* nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::string productDataFolder() {
    const char* profile = nonEmptyVariable("USERPROFILE");
#ifndef _WIN32
    // Outside Windows the profile variable is normally unset; the home folder is its equivalent.
    if (profile == nullptr) profile = nonEmptyVariable("HOME");
#endif
    if (profile == nullptr) return {};
    return std::string(profile) + kDocumentsFolderSuffix;
}

std::string productDataPath(std::string_view name) {
    std::string path = productDataFolder();
    if (path.empty()) return path;
    path += '\\';
    path += name;
    return path;
}

}  // namespace VandrelKX
