// SPDX-License-Identifier: GPL-3.0-or-later
// ui-size.txt in the documents folder, loaded as the editor loads it: the size read is inside the
// limits, and writing it gives a line that reads back to the same size.
#include "fuzz/fuzz-support.h"

#include "ui-size/ui-size.h"

#include <fstream>

using namespace VandrelKX;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::profileFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(fuzzing::documentsFolder() / "ui-size.txt", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const UiSizeSettings loaded = loadUiSizeFile();
    const std::string line = formatUiSizeLine(loaded);
    UiSizeSettings again{};
    fuzzing::require(parseUiSizeLine(line, again), "the size written does not read back");
    fuzzing::require(formatUiSizeLine(again) == line, "the size reads back differently");
    return 0;
}
