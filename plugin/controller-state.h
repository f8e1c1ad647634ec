// SPDX-License-Identifier: GPL-3.0-or-later
// The edit controller's own state chunk 'VKXG': the editor's window size and the record of the
// preset loaded or saved last, little-endian. Encoding and decoding here are pure; the two stream
// helpers do the host stream's reading and writing. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui-size/ui-size.h"
#include "presets/loaded-preset.h"

namespace Steinberg {
class IBStream;
}

namespace VandrelKX {

inline constexpr std::uint32_t kControllerStateMagic = 0x564B5847;  // 'VKXG'
inline constexpr std::int32_t kControllerStateFlagsUi = 2;
inline constexpr std::int32_t kControllerStateFlagsUiAndPreset = 3;
inline constexpr std::size_t kControllerStateUiBytes = 24;
inline constexpr std::size_t kMaxStatePresetNameBytes = 1024;
inline constexpr std::uint32_t kMaxStatePresetEntries = 4096;
// The reader takes the chunk in 64 reads of at most 256 bytes.
inline constexpr int kStateReadCount = 64;
inline constexpr std::size_t kStateReadBytes = 256;

void appendUint32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value);
// False when fewer than 4 bytes remain; else reads them and advances the cursor.
bool readUint32LE(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t& out);

// The 24-byte window-size part, the settings normalised first.
std::vector<std::uint8_t> writeControllerStateHeader(std::uint32_t magic, std::int32_t flags,
                                                     const UiSizeSettings& settings);
// Name length, name, entry count (at most 4096) and entries.
void writeLoadedPresetPart(std::vector<std::uint8_t>& bytes, const LoadedPresetState& record);
// `settings` is written only on success.
bool readUiSizePart(const std::uint8_t* bytes, std::size_t length, std::uint32_t magic, UiSizeSettings& settings);
// `parsed` is cleared first and filled only on success.
bool readLoadedPresetPart(const std::uint8_t* bytes, std::size_t length, std::uint32_t magic,
                          LoadedPresetState& parsed);

// The whole chunk for a record and size: the preset part only for a name of 1 to 1024 bytes.
std::vector<std::uint8_t> encodeControllerState(const UiSizeSettings& settings, const LoadedPresetState& record);

struct DecodedControllerState {
    std::optional<UiSizeSettings> settings;  // absent when the window-size part was rejected
    LoadedPresetState record;                // empty when the preset part was rejected
};
// Reads both parts; only the record's entries for the product's 95 parameters with finite values
// are kept, clamped to 0..1.
DecodedControllerState decodeControllerState(const std::uint8_t* bytes, std::size_t length);

// The chunk as the host's stream holds it, read by the 64 x 256 bytes rule.
std::vector<std::uint8_t> readStateChunk(Steinberg::IBStream& stream);
// One write of all the bytes; true only when the stream took all of them.
bool writeStateChunk(Steinberg::IBStream& stream, const std::vector<std::uint8_t>& bytes);

}  // namespace VandrelKX
