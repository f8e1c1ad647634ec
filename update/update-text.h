// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules shared by the update checker's files and the service's reply: cleaning free text,
// accepting web addresses and reading and comparing version numbers. Pure functions, any thread,
// nothing allocates beyond the returned values and nothing throws on bad input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace VandrelKX {

// Collapses every run of control bytes and spaces into one space, drops them at both ends and, when
// the result is longer than maxBytes, cuts it on a character boundary and appends "…" (E2 80 A6).
std::string sanitizeText(std::string_view text, std::size_t maxBytes);

// A lower-case "https://" address of 9 to 2048 bytes holding no blank, control byte, quotation
// mark, angle bracket or backslash. Nothing else of the address is examined.
constexpr bool isHttpsUrl(std::string_view text) {
    if (text.size() < 9 || text.size() > 2048 || !text.starts_with("https://")) return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

// One to six dot-separated runs of at most nine decimal digits each. Fills components on success;
// on failure their content is unspecified.
bool parseVersion(std::string_view text, std::vector<int>& components);
bool isValidVersion(std::string_view text);

// Numeric comparison, missing components counting as 0 (1.2 equals 1.2.0). False when either text
// is no version.
bool isVersionNewer(std::string_view candidate, std::string_view reference);

}  // namespace VandrelKX
