// SPDX-License-Identifier: GPL-3.0-or-later
// A preset file's text, loaded by the controller as the preset page functions load it: the values
// stay normalized.
#include "fuzz/fuzz-controller.h"

#include "plugin/controller-presets.h"

#include <fstream>

using namespace VandrelKX;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::profileFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = (fuzzing::documentsFolder() / "fuzzed.vandrelkxpreset").string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fuzzing::InitializedController rig;
    loadPresetFile(*rig.controller, path);
    rig.requireNormalizedValues();
    return 0;
}
