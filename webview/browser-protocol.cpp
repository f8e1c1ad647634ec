// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/browser-protocol.h"

#include "webview/json-depth.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace webbridge::protocol {

std::string encodeLine(const json& message) {
    // JSON escapes a line feed inside a string as \n, so the one appended below is the only raw
    // one, and LineReader can split on it.
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    line += '\n';
    return line;
}

std::optional<json> parseLine(std::string_view line) {
    // Our messages nest a few levels; a far deeper line is refused before it is built.
    if (nestsDeeperThan(line, kMaxJsonDepth)) return std::nullopt;
    // With exceptions switched off, malformed text yields a discarded value, which the next line
    // turns into nullopt.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto type = value.find(kType);
    if (type == value.end() || !type->is_string()) return std::nullopt;
    return std::optional<json>(std::move(value));
}

// An empty string stands for a missing or non-string type. Values that are not objects are fine
// too, since find then returns end().
std::string typeOf(const json& message) {
    auto type = message.find(kType);
    return type != message.end() && type->is_string() ? type->get<std::string>() : std::string();
}

std::optional<std::string> stringField(const json& message, const char* name) {
    auto field = message.find(name);
    if (field == message.end() || !field->is_string()) return std::nullopt;
    return field->get<std::string>();
}

std::optional<int64_t> integerField(const json& message, const char* name) {
    auto field = message.find(name);
    if (field == message.end()) return std::nullopt;
    if (field->is_number_integer()) {
        // is_number_integer is true for unsigned values as well. Without this check
        // 9223372036854775808 would come out negative; 3.0 is a float and is refused further down.
        if (field->is_number_unsigned() && field->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return field->get<int64_t>();
    }
    return std::nullopt;
}

std::optional<double> numberField(const json& message, const char* name) {
    auto field = message.find(name);
    if (field == message.end() || !field->is_number()) return std::nullopt;
    const double value = field->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> boolField(const json& message, const char* name) {
    auto field = message.find(name);
    if (field == message.end() || !field->is_boolean()) return std::nullopt;
    return field->get<bool>();
}

void LineReader::append(const char* data, std::size_t size) {
    // Compact the consumed front now and then, so that many short lines stay linear in cost.
    if (start > 0 && start >= buffer.size() / 2) {
        // Erasing only once about half the buffer is consumed means the bytes moved never much
        // exceed those already read. With 60 of 100 consumed, 40 move.
        buffer.erase(0, start);
        start = 0;
    }
    buffer.append(data, size);
}

// Call it until it returns nullopt after each append: consumed bytes and oversized lines are dealt
// with only through these calls, so the memory bound depends on them.
std::optional<std::string> LineReader::next() {
    for (;;) {
        const std::size_t end = buffer.find('\n', start);
        if (end == std::string::npos) {
            if (buffer.size() - start > limit) {
                // Too long already: forget it and skip the rest of it as it arrives.
                if (!discarding) ++dropped;
                discarding = true;
                buffer.clear();
                start = 0;
            }
            return std::nullopt;
        }
        const std::size_t begin = start;
        // Advances before the checks below, so that both continue paths make progress.
        start = end + 1;
        // The text up to this line feed is the tail of a line already counted as dropped. Normal
        // reading resumes behind it.
        if (discarding) {
            discarding = false;
            continue;
        }
        // Catches an oversized line that arrived together with its line feed and so never entered
        // the discarding state. A line of exactly the limit passes.
        if (end - begin > limit) {
            ++dropped;
            continue;
        }
        return buffer.substr(begin, end - begin);
    }
}

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The value of one hex digit in either case, or -1, which pathFromFileUrl uses to recognise
// malformed escapes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Resolves "." and "..", and folds repeated slashes, of an absolute path; a trailing slash stays.
std::string normalizePath(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t position = 0;
    while (position < path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(position, end - position);
        if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        position = end + 1;
    }
    std::string normal;
    for (std::string_view segment : segments) {
        normal += '/';
        normal += segment;
    }
    // A final "." or ".." names a folder and gets a slash too: "/a//b/./c/.." becomes "/a/b/".
    // isProductPage compares prefixes, so it depends on that slash being kept.
    const bool trailing = !path.empty() && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
    if (normal.empty() || trailing) normal += '/';
    return normal;
}

std::string_view withoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

}  // namespace

std::string fileUrlFromPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // The unsigned byte keeps the table indexes below in 0 to 15 even where char is signed.
        // Byte 0xC3 gives "%C3", and a literal "%" gives "%25", so decoding restores the path.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) || byte == '/') {
            url += c;
        } else {
            url += '%';
            url += digits[byte >> 4];
            url += digits[byte & 15];
        }
    }
    return url;
}

std::optional<std::string> pathFromFileUrl(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || url.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;  // a host name: not a local file
    // Cut before decoding, so that an encoded "%23" or "%3F" stays part of the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An incomplete or invalid escape is kept literally: "%4" at the end stays "%4".
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    // Runs after decoding, so that "%2e%2e" is resolved just like a plain "..".
    return normalizePath(decoded);
}

bool isProductPage(std::string_view url, std::string_view contentRoot, std::string_view pageAddress) {
    if (url.empty()) return false;
    if (!pageAddress.empty() && withoutFragment(url) == withoutFragment(pageAddress)) return true;
    // normalizePath turns an empty root into "/", which would match every absolute path, so empty
    // and relative roots are refused first.
    if (contentRoot.empty() || contentRoot.front() != '/') return false;
    const std::string root = normalizePath(contentRoot);
    const std::optional<std::string> path = pathFromFileUrl(url);
    // A byte-wise prefix test: the root's final slash keeps "/opt/ui/" from matching
    // "/opt/ui-old/a.html". The size test excludes the root folder itself.
    return path && path->size() > root.size() && path->compare(0, root.size(), root) == 0;
}

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // The cast avoids sign extension, so bytes above 127 hash alike on every platform. The
        // result names the data folder, and a changed hash would lead to a different one.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string websiteDataFolder(std::string_view modulePath, const char* xdgCacheHome, const char* home) {
    if (modulePath.empty()) return {};
    std::string cache;
    // A relative XDG_CACHE_HOME is treated as unset, and HOME is tried next.
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
        cache = xdgCacheHome;
    } else if (home != nullptr && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        return {};
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    // Sixteen digits and the terminating zero; the format pads with zeros, so the folder name has
    // a fixed length.
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(fnv1a64(modulePath)));
    return cache + "/webbridge/" + hash;
}

}  // namespace webbridge::protocol
