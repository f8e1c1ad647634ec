// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset-format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <string>

#include <locale.h>

namespace VandrelKX {

namespace {

bool isStrtoulBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtod in the classic locale, independent of whatever setlocale the host made.
double strtodClassic(const char* text, char** end) {
#ifdef _WIN32
    // msvcrt's strtod reads no "nan", "inf" or hexadecimal numbers. from_chars reads what strtod
    // reads in the C locale once strtod's leading blanks, sign and "0x" are taken off; only for a
    // decimal number out of double's range is msvcrt asked, for its infinity or zero.
    static const _locale_t classic = _create_locale(LC_NUMERIC, "C");
    const char* p = text;
    while (isStrtoulBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* last = p + std::strlen(p);
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    double value = 0.0;
    const auto result =
        hex ? std::from_chars(p + 2, last, value, std::chars_format::hex) : std::from_chars(p, last, value);
    if (*p == '-' || (!hex && result.ptr == p)) {
        *end = const_cast<char*>(text);
        return 0.0;
    }
    // from_chars reads "inf" and "nan" in every format, but after "0x" strtod takes only
    // hexadecimal digits or a point.
    const bool hexDigitFollows = std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.';
    if (hex && (!hexDigitFollows || result.ptr == p + 2)) {
        // "0x" without hexadecimal digits: strtod reads just the "0".
        *end = const_cast<char*>(p + 1);
        return negative ? -0.0 : 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        if (hex) {
            // Out of range with a negative binary exponent is too small, otherwise too large.
            const char* exponent = std::find_if(p + 2, result.ptr, [](char c) { return c == 'p' || c == 'P'; });
            value = exponent != result.ptr && exponent[1] == '-' ? 0.0 : HUGE_VAL;
        } else {
            value = _strtod_l(p, nullptr, classic);
        }
    }
    *end = const_cast<char*>(result.ptr);
    return negative ? -value : value;
#else
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, classic);
#endif
}

}  // namespace

std::string formatPresetValue(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

void beginPresetText(std::ostream& out) {
    // A decimal comma would make 0.5 read back as 0.
    out.imbue(std::locale::classic());
    out.precision(9);
    out << kPresetFileHeader << '\n';
}

void writePresetLines(std::ostream& out, std::span<const ParameterId> ids,
                      const std::function<double(ParameterId)>& valueOf) {
    for (const ParameterId id : ids) out << std::to_string(id) << '=' << valueOf(id) << '\n';
}

std::optional<PresetLine> parsePresetLine(std::string_view line) {
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;

    // The id: what strtoul accepts, ending exactly at the "=". Its value is kept in 64 bits so
    // that a huge number is never cut down to an id that happens to be accepted.
    std::size_t i = 0;
    while (i < equals && isStrtoulBlank(line[i])) ++i;
    bool negative = false;
    if (i < equals && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i == equals) return std::nullopt;
    std::uint64_t id = 0;
    bool overflow = false;
    for (; i < equals; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(line[i] - '0');
        if (id > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            id = id * 10 + digit;
    }
    if (overflow)
        id = UINT64_MAX;
    else if (negative)
        id = 0 - id;  // strtoul negates in unsigned arithmetic

    const std::string valueText(line.substr(equals + 1));
    char* end = nullptr;
    const double value = strtodClassic(valueText.c_str(), &end);
    return PresetLine{id, end == valueText.c_str() ? 0.0 : value};
}

double clampPresetValue(double value) noexcept {
    if (value > 1.0) return 1.0;
    if (value >= 0.0) return value;
    return 0.0;
}

bool isCanonicalParameterId(std::uint64_t id) noexcept {
    return std::find(canonicalParameterIds.begin(), canonicalParameterIds.end(), id) != canonicalParameterIds.end();
}

namespace {

// Ids past 32 bits belong to no group; anything else is asked of the catalogue.
bool isGroupId(std::uint64_t id, ParameterGroup group) noexcept {
    return id <= UINT32_MAX && parameterGroupOf(static_cast<ParameterId>(id)) == group;
}

}  // namespace

bool isCharacterGroupId(std::uint64_t id) noexcept {
    return isGroupId(id, ParameterGroup::character);
}

bool isSpectralGroupId(std::uint64_t id) noexcept {
    return isGroupId(id, ParameterGroup::spectral);
}

bool isMultibandGroupId(std::uint64_t id) noexcept {
    return isGroupId(id, ParameterGroup::multiband);
}

}  // namespace VandrelKX
