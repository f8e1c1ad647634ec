// SPDX-License-Identifier: GPL-3.0-or-later
// The preset text format: a header line, then one "id=normalized value" line per parameter in the
// stored order. Numbers are written and read in the classic "C" notation whatever locale the host
// has set, so a file means the same on every machine. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parameters/parameter-catalogue.h"
#include "core/product-constants.h"

namespace VandrelKX {

// ".vandrelkxpreset": the extension of every preset file, named after the product id.
inline const std::string kPresetFileExtension = std::string(".") + kProductId + "preset";

// The value as printf's "%.9g" writes it in the "C" locale: 0.5, 1, 0.333333333, 1e-05.
std::string formatPresetValue(double value);
// The one writer of preset text, for the controller's files and the factory presets alike.
// Starts the text: the stream set to the classic notation whatever the host's locale and to a
// precision of 9 (printf's "%.9g", as formatPresetValue writes), then the header line.
void beginPresetText(std::ostream& out);
// One "id=value" line per id, each ended by a line feed (a text-mode write turns it into the
// platform's line end): the id in decimal whatever the stream is set to, the value valueOf(id) gives
// with the stream's formatting.
void writePresetLines(std::ostream& out, std::span<const ParameterId> ids,
                      const std::function<double(ParameterId)>& valueOf);

struct PresetLine {
    std::uint64_t id;  // as written; callers check it against the parameters they accept
    double value;      // as written, not yet clamped
};

// One line of a preset file without its line feed (a trailing carriage return is harmless). No
// answer for blank lines, comments ("#..."), lines without "=" and lines whose text before the
// "=" is not exactly an unsigned decimal number (leading blanks and a sign allowed, as strtoul
// reads). The value is read as strtod reads it in the "C" locale; text without a number reads 0.
std::optional<PresetLine> parsePresetLine(std::string_view line);

// Above 1 gives 1, 0..1 stays, anything else (negative, not a number) gives 0.
double clampPresetValue(double value) noexcept;

bool isCanonicalParameterId(std::uint64_t id) noexcept;
bool isCharacterGroupId(std::uint64_t id) noexcept;
bool isSpectralGroupId(std::uint64_t id) noexcept;
bool isMultibandGroupId(std::uint64_t id) noexcept;

}  // namespace VandrelKX
