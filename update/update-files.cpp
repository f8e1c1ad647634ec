// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-files.h"

#include "core/file-system.h"
#include "core/product-data-folder.h"
#include "update/update-service-config.h"
#include "update/update-text.h"

#include <limits>

namespace VandrelKX {

namespace {

// Turns the two update records into key=value text and back, and moves that text between memory
// and disk. Both parsers go through parseKeyValueLines and then check the values themselves: a bad
// setting falls back to its default, while a bad time, status or version discards the whole cache.
// The serializers write the keys the parsers look up, so renaming a key here loses what existing
// files hold under the old one. No state is kept between calls.
constexpr char kCheckKey[] = "check";
constexpr char kSkipKey[] = "skip";
constexpr char kRemindUntilKey[] = "remind-until";
constexpr char kCheckedAtKey[] = "checked-at";
constexpr char kStatusKey[] = "status";
constexpr char kVersionKey[] = "version";
constexpr char kUrlKey[] = "url";
constexpr char kNotesKey[] = "notes";
constexpr char kStatusNone[] = "none";
constexpr char kStatusRelease[] = "release";

constexpr char kSettingsFileName[] = "update-settings.txt";
constexpr char kCacheFileName[] = "update-cache.txt";

// 1 to 19 decimal digits whose value fits a signed 64-bit number; leading zeros allowed.
std::optional<std::int64_t> parseUnsignedDecimal(std::string_view text) {
    // Nineteen digits stay below 10^19, which an unsigned 64-bit number holds, so the loop cannot
    // wrap and the signed limit needs testing only once after it. 9223372036854775808 has 19
    // digits and is turned away there.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A missing key and a key with an empty value give the same empty string, so the callers' checks
// treat them alike.
std::string valueOf(const std::map<std::string, std::string>& pairs, const char* key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
    if (path.empty()) return {};
    // A failed read looks like an empty file, which the parsers turn into default settings or no
    // cache.
    return files::readFile(path, files::FileMode::binary, kMaxUpdateFileBytes).value_or(std::string());
}

void writeWholeFile(const std::string& path, std::string_view text) {
    if (path.empty()) return;
    // A folder that cannot be made shows up as a failed open below; both are silent by design.
    files::createParentFolders(path);
    files::writeFile(path, text, files::FileMode::binary);
}

std::map<std::string, std::string> parseKeyValueLines(std::string_view text) {
    std::map<std::string, std::string> pairs;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        // A last line without LF ends at text.size(); position then lands one past it and the loop
        // stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first equals sign splits the line, so a value may contain more of them: notes=a=b
        // gives the key notes and the value a=b.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        pairs[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    return pairs;
}

std::string serializeUpdateSettings(const UpdateCheckSettings& settings) {
    std::string text;
    text += kCheckKey;
    text += settings.checkEnabled ? "=1\n" : "=0\n";
    text += kSkipKey;
    text += '=';
    // A version that passes holds only digits and dots, so this value cannot break the line
    // structure.
    if (isValidVersion(settings.skipVersion)) text += settings.skipVersion;
    text += '\n';
    text += kRemindUntilKey;
    text += '=';
    text += std::to_string(settings.remindUntil >= 1 ? settings.remindUntil : 0);
    text += '\n';
    return text;
}

UpdateCheckSettings parseUpdateSettings(std::string_view text) {
    UpdateCheckSettings settings;
    const auto pairs = parseKeyValueLines(text);
    // Just the exact text 0 turns the check off; a missing key, an empty value or 00 leaves it on.
    if (const auto check = pairs.find(kCheckKey); check != pairs.end() && check->second == "0")
        settings.checkEnabled = false;
    if (const auto skip = pairs.find(kSkipKey); skip != pairs.end() && isValidVersion(skip->second))
        settings.skipVersion = skip->second;
    if (const auto remind = pairs.find(kRemindUntilKey); remind != pairs.end())
        settings.remindUntil = parseUnsignedDecimal(remind->second).value_or(0);
    return settings;
}

std::string serializeUpdateCache(const std::optional<UpdateCache>& cache) {
    if (!cache) return {};
    std::string text;
    text += kCheckedAtKey;
    text += '=';
    // A time below 1 is written as 0, which parseUpdateCache refuses, so such a record reads back
    // as no cache.
    text += std::to_string(cache->checkedAt > 0 ? cache->checkedAt : 0);
    text += '\n';
    text += kStatusKey;
    text += '=';
    if (!cache->isRelease) {
        text += kStatusNone;
        text += '\n';
        return text;
    }
    text += kStatusRelease;
    text += '\n';
    text += kVersionKey;
    text += '=';
    text += cache->version;
    text += '\n';
    text += kUrlKey;
    text += '=';
    // Line breaks become spaces here, so the value cannot spill over into a key=value line of its
    // own.
    text += sanitizeText(cache->url, kMaxUrlBytes);
    text += '\n';
    text += kNotesKey;
    text += '=';
    text += sanitizeText(cache->notes, kMaxNotesBytes);
    text += '\n';
    return text;
}

std::optional<UpdateCache> parseUpdateCache(std::string_view text) {
    const auto pairs = parseKeyValueLines(text);
    const auto checkedAt = parseUnsignedDecimal(valueOf(pairs, kCheckedAtKey));
    if (!checkedAt || *checkedAt < 1) return std::nullopt;
    UpdateCache cache;
    cache.checkedAt = *checkedAt;
    const std::string status = valueOf(pairs, kStatusKey);
    if (status == kStatusNone) return cache;
    if (status != kStatusRelease) return std::nullopt;
    std::string version = valueOf(pairs, kVersionKey);
    if (!isValidVersion(version)) return std::nullopt;
    cache.isRelease = true;
    cache.version = std::move(version);
    std::string url = valueOf(pairs, kUrlKey);
    cache.url = isHttpsUrl(url) ? std::move(url) : std::string(kProductPageUrl);
    cache.notes = sanitizeText(valueOf(pairs, kNotesKey), kMaxNotesBytes);
    return cache;
}

std::string updateSettingsFilePath() {
    return productDataPath(kSettingsFileName);
}

std::string updateCacheFilePath() {
    return productDataPath(kCacheFileName);
}

}  // namespace VandrelKX
