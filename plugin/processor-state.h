// SPDX-License-Identifier: GPL-3.0-or-later
// The processor state: the magic "VKX1", a version and the normalized parameter values in the
// stored order, little-endian. Version 4 is written; versions 1 to 3 end after the Main, Character
// and Spectral groups. Runs on a host thread; touches the block only through its atomic slots.
#pragma once

#include "parameters/parameter-block.h"

#include "pluginterfaces/base/ibstream.h"

#include <cstdint>

namespace VandrelKX {

// The letters VKX1 as a big-endian number: the stream holds the bytes 31 58 4B 56. The controller's
// reading of the state (setComponentState) takes the same constants and the same group rule.
inline constexpr std::int32_t kProcessorStateMagic = 0x564B5831;
inline constexpr std::int32_t kProcessorStateVersion = 4;
inline constexpr int kProcessorStateBytes = 8 + 4 * kParameterCount;

// Whether a state of the given version holds the group's values: version v from 1 to 3 holds the
// first v groups of the stored order (Main, Character, Spectral), 0 and below count as 1, and 4 or
// more hold all four. The readers reset the groups a version lacks to their defaults.
constexpr bool processorStateHoldsGroup(std::int32_t version, ParameterGroup group) noexcept {
    const std::int32_t groupsHeld = version < 1 ? 1 : version;
    return static_cast<std::int32_t>(group) < groupsHeld;
}

// Writes the whole state; false when the stream took fewer bytes than were written.
bool writeProcessorState(const ParameterBlock& block, Steinberg::IBStream& stream) noexcept;

// Reads a state of any version into the block. A wrong magic or a short header changes nothing;
// values missing at the end keep their current values; the groups an older version lacks are reset
// to their defaults. Raises the block's settings-dirty flag when the header was good.
void readProcessorState(ParameterBlock& block, Steinberg::IBStream& stream) noexcept;

}  // namespace VandrelKX
