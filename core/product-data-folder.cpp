// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/product-data-folder.h"

#include "core/product-constants.h"

#include <cstdlib>

namespace VandrelKX {

std::string productDataFolder() {
    const char* profile = std::getenv("USERPROFILE");
    // An empty profile would turn the folder into "\Documents\VandrelKX", a folder at the root of
    // whatever drive or file system is current, so it counts as no profile at all.
    if (profile == nullptr || profile[0] == '\0') return {};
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
