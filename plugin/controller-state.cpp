// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller-state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pluginterfaces/base/ibstream.h"
#include "presets/preset-format.h"

namespace VandrelKX {

namespace {

// Turns the window settings and the preset record into a byte chunk and back, and moves chunks
// through the host's stream. A chunk is a header of fixed size, followed by the preset part when
// there is a name to store. Decoding reads the two parts independently, so a damaged preset part
// does not cost the window settings. Numbers are stored low byte first, independent of the
// machine's byte order, and the readers advance a shared cursor as they succeed.
void appendInt32LE(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    appendUint32LE(bytes, static_cast<std::uint32_t>(value));
}

bool readInt32LE(const std::uint8_t*& cursor, const std::uint8_t* end, std::int32_t& out) {
    std::uint32_t value = 0;
    if (!readUint32LE(cursor, end, value)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

// Appends the lowest byte first: 0x12345678 becomes 78 56 34 12.
void appendUint32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// With fewer than four bytes left, neither the cursor nor the output changes. The test subtracts
// pointers, so none is formed beyond the end.
bool readUint32LE(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint32_t& out) {
    if (end - cursor < 4) return false;
    out = static_cast<std::uint32_t>(cursor[0]) | static_cast<std::uint32_t>(cursor[1]) << 8 |
          static_cast<std::uint32_t>(cursor[2]) << 16 | static_cast<std::uint32_t>(cursor[3]) << 24;
    cursor += 4;
    return true;
}

// Appends six fields of four bytes, 24 in all. kControllerStateUiBytes has to agree with that,
// because readLoadedPresetPart looks for the preset part at that offset.
std::vector<std::uint8_t> writeControllerStateHeader(std::uint32_t magic, std::int32_t flags,
                                                     const UiSizeSettings& settings) {
    const UiSizeSettings s = normalizeUiSizeSettings(settings);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kControllerStateUiBytes);
    appendUint32LE(bytes, magic);
    appendInt32LE(bytes, flags);
    appendInt32LE(bytes, s.mode);
    // Stored as whole percent. Rounding matters: 1.15 * 100.0 falls just below 115 in binary and a
    // plain cast would store 114.
    appendInt32LE(bytes, static_cast<std::int32_t>(std::lround(s.scale * 100.0)));
    appendInt32LE(bytes, s.width);
    appendInt32LE(bytes, s.height);
    return bytes;
}

// Layout: name length, name bytes, entry count, then 12 bytes per entry (id, low half, high half
// of the value). The name's length is not checked here; encodeControllerState does that before the
// call.
void writeLoadedPresetPart(std::vector<std::uint8_t>& bytes, const LoadedPresetState& record) {
    appendUint32LE(bytes, static_cast<std::uint32_t>(record.name.size()));
    bytes.insert(bytes.end(), record.name.begin(), record.name.end());
    // The reader rejects a larger count together with the whole part, so surplus entries are
    // dropped instead.
    const std::size_t count = std::min<std::size_t>(record.values.size(), kMaxStatePresetEntries);
    appendUint32LE(bytes, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        appendUint32LE(bytes, record.values[i].first);
        std::uint64_t bits = 0;
        // Copies the bit pattern, so a value returns exactly, down to its last bit. 1.0 is stored
        // as a low half of 0 and a high half of 0x3FF00000.
        std::memcpy(&bits, &record.values[i].second, sizeof bits);
        appendUint32LE(bytes, static_cast<std::uint32_t>(bits));
        appendUint32LE(bytes, static_cast<std::uint32_t>(bits >> 32));
    }
}

// Fills settings only after every check has passed; on failure the caller's object is unchanged.
bool readUiSizePart(const std::uint8_t* bytes, std::size_t length, std::uint32_t magic, UiSizeSettings& settings) {
    if (bytes == nullptr) return false;
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + length;
    std::uint32_t readMagic = 0;
    std::int32_t flags = 0, mode = 0, scalePercent = 0, width = 0, height = 0;
    if (!readUint32LE(cursor, end, readMagic) || readMagic != magic) return false;
    // The flags are compared as a level, so larger values are accepted too.
    if (!readInt32LE(cursor, end, flags) || flags < kControllerStateFlagsUi) return false;
    if (!readInt32LE(cursor, end, mode) || !readInt32LE(cursor, end, scalePercent) ||
        !readInt32LE(cursor, end, width) || !readInt32LE(cursor, end, height))
        return false;
    // Zero or negative sizes reject the part, whereas positive ones outside the limits are clamped
    // below.
    if ((mode != kUiSizeModeAuto && mode != kUiSizeModeFixed) || scalePercent <= 0 || width <= 0 || height <= 0)
        return false;
    UiSizeSettings read;
    read.mode = mode;
    read.scale =
        mode == kUiSizeModeFixed ? normalizeFixedScale(scalePercent * 0.01) : normalizeAutoScale(scalePercent * 0.01);
    read.width = std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth);
    read.height = std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight);
    settings = read;
    return true;
}

bool readLoadedPresetPart(const std::uint8_t* bytes, std::size_t length, std::uint32_t magic,
                          LoadedPresetState& parsed) {
    // Cleared first, so each failing return leaves an empty record.
    parsed = LoadedPresetState{};
    if (bytes == nullptr || length < kControllerStateUiBytes) return false;
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + length;
    std::uint32_t readMagic = 0;
    std::int32_t flags = 0;
    // The results can be ignored because the length check above already covers the header.
    readUint32LE(cursor, end, readMagic);
    readInt32LE(cursor, end, flags);
    if (readMagic != magic || flags < kControllerStateFlagsUiAndPreset) return false;
    cursor = bytes + kControllerStateUiBytes;
    std::uint32_t nameLength = 0;
    if (!readUint32LE(cursor, end, nameLength) || nameLength < 1 || nameLength > kMaxStatePresetNameBytes ||
        static_cast<std::size_t>(end - cursor) < nameLength)
        return false;
    const std::uint8_t* name = cursor;
    cursor += nameLength;
    std::uint32_t count = 0;
    // Checks the room for all entries at once, which is why the reads in the loop go untested: 95
    // entries need 1140 bytes. Bytes after the last entry are ignored.
    if (!readUint32LE(cursor, end, count) || count > kMaxStatePresetEntries ||
        static_cast<std::size_t>(end - cursor) < std::size_t{12} * count)
        return false;
    LoadedPresetState read;
    read.name.assign(reinterpret_cast<const char*>(name), nameLength);
    read.values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0, low = 0, high = 0;
        readUint32LE(cursor, end, id);
        readUint32LE(cursor, end, low);
        readUint32LE(cursor, end, high);
        const std::uint64_t bits = static_cast<std::uint64_t>(high) << 32 | low;
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        read.values.emplace_back(id, value);
    }
    parsed = std::move(read);
    return true;
}

std::vector<std::uint8_t> encodeControllerState(const UiSizeSettings& settings, const LoadedPresetState& record) {
    // The reader refuses an empty or overlong name, so such a record is left out and the flags
    // announce the window settings alone.
    const bool withPreset = !record.name.empty() && record.name.size() <= kMaxStatePresetNameBytes;
    std::vector<std::uint8_t> bytes = writeControllerStateHeader(
        kControllerStateMagic, withPreset ? kControllerStateFlagsUiAndPreset : kControllerStateFlagsUi, settings);
    if (withPreset) writeLoadedPresetPart(bytes, record);
    return bytes;
}

DecodedControllerState decodeControllerState(const std::uint8_t* bytes, std::size_t length) {
    DecodedControllerState decoded;
    UiSizeSettings settings;
    if (readUiSizePart(bytes, length, kControllerStateMagic, settings)) decoded.settings = settings;
    LoadedPresetState parsed;
    if (readLoadedPresetPart(bytes, length, kControllerStateMagic, parsed)) {
        decoded.record.name = std::move(parsed.name);
        for (const auto& [id, value] : parsed.values) {
            // Finiteness is tested first because std::clamp would pass a NaN through and turn an
            // infinity into 0 or 1. A finite 1.2 is kept as 1.0; an unknown id loses only its own
            // entry.
            if (isCanonicalParameterId(id) && std::isfinite(value))
                decoded.record.values.emplace_back(id, std::clamp(value, 0.0, 1.0));
        }
    }
    return decoded;
}

std::vector<std::uint8_t> readStateChunk(Steinberg::IBStream& stream) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[kStateReadBytes];
    // The fixed number of reads bounds the chunk even if the stream never ends. Short reads are
    // joined; an error or an empty read ends the loop and keeps what has arrived.
    for (int i = 0; i < kStateReadCount; ++i) {
        Steinberg::int32 read = 0;
        if (stream.read(block, static_cast<Steinberg::int32>(sizeof block), &read) != Steinberg::kResultOk || read < 1)
            break;
        // A stream that claims more than it was asked for is taken at the size asked.
        const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(read), sizeof block);
        bytes.insert(bytes.end(), block, block + taken);
    }
    return bytes;
}

bool writeStateChunk(Steinberg::IBStream& stream, const std::vector<std::uint8_t>& bytes) {
    Steinberg::int32 written = 0;
    const auto size = static_cast<Steinberg::int32>(bytes.size());
    // IBStream::write takes a non-const pointer, hence the cast.
    auto* data = const_cast<std::uint8_t*>(bytes.data());
    // A short write counts as failure even when the stream reports success.
    return stream.write(data, size, &written) == Steinberg::kResultOk && written == size;
}

}  // namespace VandrelKX
