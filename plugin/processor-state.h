// SPDX-License-Identifier: GPL-3.0-or-later
// The processor state: the magic "VKX1", a version and the normalized parameter values in the
// stored order, little-endian. Version 4 is written; versions 1 to 3 end after the Main, Character
// and Spectral groups. Runs on a host thread; touches the block only through its atomic slots.
#pragma once

#include "parameters/parameter-block.h"

#include "pluginterfaces/base/ibstream.h"

#include <cstdint>

namespace VandrelKX {

// The letters VKX1 as a big-endian number: the stream holds the bytes 31 58 4B 56.
inline constexpr std::int32_t kProcessorStateMagic = 0x564B5831;
inline constexpr std::int32_t kProcessorStateVersion = 4;
// Values per group in the stored order: Main, Character, Spectral, Multiband (with the bands and
// Auto Gain Speed last).
inline constexpr int kProcessorStateGroupSizes[4] = {16, 5, 10, 64};
inline constexpr int kProcessorStateBytes = 8 + 4 * 95;

// Writes the whole state; false when the stream took fewer bytes than were written.
bool writeProcessorState(const ParameterBlock& block, Steinberg::IBStream& stream) noexcept;

// Reads a state of any version into the block. A wrong magic or a short header changes nothing;
// values missing at the end keep their current values; the groups an older version lacks are reset
// to their defaults. Raises the block's settings-dirty flag when the header was good.
void readProcessorState(ParameterBlock& block, Steinberg::IBStream& stream) noexcept;

}  // namespace VandrelKX
