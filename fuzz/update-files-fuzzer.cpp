// SPDX-License-Identifier: GPL-3.0-or-later
// The update checker's two files, update-settings.txt and update-cache.txt (the first byte picks
// which): what is read, written again and read once more, is what was read.
#include "fuzz/fuzz-support.h"

#include "update/update-files.h"

#include <string_view>

using namespace VandrelKX;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const UpdateCheckSettings settings = parseUpdateSettings(text);
        const std::string written = serializeUpdateSettings(settings);
        fuzzing::require(serializeUpdateSettings(parseUpdateSettings(written)) == written,
                         "the settings read back differently");
    } else {
        const std::optional<UpdateCache> cache = parseUpdateCache(text);
        const std::string written = serializeUpdateCache(cache);
        fuzzing::require(serializeUpdateCache(parseUpdateCache(written)) == written,
                         "the cache reads back differently");
    }
    return 0;
}
