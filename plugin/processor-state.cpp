// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/processor-state.h"

#include "parameters/parameter-catalogue.h"

#include <cstring>

using namespace Steinberg;

namespace VandrelKX {
namespace {

// The stream is little-endian whatever the machine.
void toLittleEndian(std::uint32_t word, unsigned char bytes[4]) noexcept {
    // Byte i takes bits 8i to 8i+7, so the version word 4 goes out as 04 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
}

std::uint32_t fromLittleEndian(const unsigned char bytes[4]) noexcept {
    std::uint32_t word = 0;
    // The cast must come before the shift: a plain byte promotes to signed int, where 0x80 or more
    // shifted by 24 reaches the sign bit.
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return word;
}

bool writeWord(IBStream& stream, std::uint32_t word) noexcept {
    unsigned char bytes[4];
    toLittleEndian(word, bytes);
    int32 written = 0;
    // A stream may report success and still take fewer than four bytes, so the count is checked
    // too.
    return stream.write(bytes, 4, &written) == kResultOk && written == 4;
}

bool readWord(IBStream& stream, std::uint32_t& word) noexcept {
    unsigned char bytes[4] = {};
    int32 read = 0;
    // On failure the caller's word stays untouched.
    if (stream.read(bytes, 4, &read) != kResultOk || read != 4) return false;
    word = fromLittleEndian(bytes);
    return true;
}

std::uint32_t floatBits(float value) noexcept {
    std::uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float bitsFloat(std::uint32_t bits) noexcept {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

bool writeProcessorState(const ParameterBlock& block, IBStream& stream) noexcept {
    bool complete = writeWord(stream, static_cast<std::uint32_t>(kProcessorStateMagic));
    complete = complete && writeWord(stream, static_cast<std::uint32_t>(kProcessorStateVersion));
    // The stream carries no ids, so this order must match the reader's walk through
    // kParameterGroups and storedGroupIds.
    for (ParameterId id : canonicalParameterIds) {
        if (!complete) break;
        complete = writeWord(stream, floatBits(block.slotValue(paramSlotIndex(id))));
    }
    return complete;
}

void readProcessorState(ParameterBlock& block, IBStream& stream) noexcept {
    std::uint32_t magic = 0;
    if (!readWord(stream, magic) || static_cast<std::int32_t>(magic) != kProcessorStateMagic) return;
    std::uint32_t versionWord = 0;
    if (!readWord(stream, versionWord)) return;
    // Read as signed, 0xFFFFFFFF becomes -1 and counts as version 1.
    const auto version = static_cast<std::int32_t>(versionWord);
    for (ParameterGroup group : kParameterGroups) {
        // A lacking group consumes no bytes: version 2 reads Main and Character, then resets the
        // other two.
        if (!processorStateHoldsGroup(version, group)) {
            block.resetGroupDefaults(group);
            continue;
        }
        for (ParameterId id : storedGroupIds(group)) {
            std::uint32_t bits = 0;
            // A missing value keeps the current one; the next read is tried all the same.
            if (readWord(stream, bits)) block.setNormalizedParam(id, bitsFloat(bits));
        }
    }
    // Raised after the values are in, so that the process call taking the flag rebuilds its
    // settings from the whole state.
    block.raiseSettingsDirty();
}

}  // namespace VandrelKX
