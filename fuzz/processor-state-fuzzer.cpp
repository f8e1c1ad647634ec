// SPDX-License-Identifier: GPL-3.0-or-later
// The processor state 'VKX1' as a host hands it back: every slot ends as a normalized number, and
// what the block then writes reads back to the same block.
#include "fuzz/fuzz-support.h"

#include "parameters/parameter-block.h"
#include "parameters/parameter-catalogue.h"
#include "plugin/processor-state.h"

#include "public.sdk/source/common/memorystream.h"

#include <cstring>
#include <vector>

using namespace VandrelKX;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    Steinberg::MemoryStream input(bytes.data(), static_cast<Steinberg::TSize>(bytes.size()));
    ParameterBlock block;
    block.setAllDefaults();
    readProcessorState(block, input);
    for (int slot = 0; slot < kParameterSlotCount; ++slot) {
        const float value = block.slotValue(slot);
        fuzzing::require(value >= 0.0f && value <= 1.0f, "a slot outside 0..1 after reading");
    }

    Steinberg::MemoryStream written;
    fuzzing::require(writeProcessorState(block, written), "the block cannot be written");
    written.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    ParameterBlock again;
    again.setAllDefaults();
    readProcessorState(again, written);
    for (int slot = 0; slot < kParameterSlotCount; ++slot) {
        const float a = block.slotValue(slot), b = again.slotValue(slot);
        fuzzing::require(std::memcmp(&a, &b, sizeof a) == 0, "the written state reads back differently");
    }
    return 0;
}
