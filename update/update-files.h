// SPDX-License-Identifier: GPL-3.0-or-later
// The update checker's two files in the product's documents folder, update-settings.txt (the
// user's choices about the notice) and update-cache.txt (the last successful check): their records,
// their exact text and the whole-file reading and writing. Free functions without state, any thread;
// bad input gives the defaults and write failures are silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace VandrelKX {

struct UpdateCheckSettings {
    bool checkEnabled = true;
    std::string skipVersion;       // empty, or a valid version
    std::int64_t remindUntil = 0;  // seconds since 1970-01-01 UTC
};

// Held as std::optional<UpdateCache>: absent means there is no usable cache.
struct UpdateCache {
    std::int64_t checkedAt = 0;  // seconds since 1970-01-01 UTC; at least 1 when read from a file
    bool isRelease = false;
    std::string version;  // valid version when isRelease, else empty
    std::string url;      // https address or kProductPageUrl when isRelease, else empty
    std::string notes;    // sanitised to 300 bytes when isRelease, else empty
};

inline constexpr std::size_t kMaxUpdateFileBytes = 65536;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxNotesBytes = 300;

// The first kMaxUpdateFileBytes bytes of the file; empty for an empty path or an unreadable file.
std::string readWholeFile(const std::string& path);
// Replaces the file's bytes, creating missing folders first. An empty path does nothing.
void writeWholeFile(const std::string& path, std::string_view text);

// key=value lines ended by LF or CR LF; empty keys and lines without "=" are skipped, nothing is
// trimmed and the last of repeated keys wins.
std::map<std::string, std::string> parseKeyValueLines(std::string_view text);

std::string serializeUpdateSettings(const UpdateCheckSettings& settings);
UpdateCheckSettings parseUpdateSettings(std::string_view text);

std::string serializeUpdateCache(const std::optional<UpdateCache>& cache);
std::optional<UpdateCache> parseUpdateCache(std::string_view text);

// Empty when the documents folder is not known.
std::string updateSettingsFilePath();
std::string updateCacheFilePath();

}  // namespace VandrelKX
