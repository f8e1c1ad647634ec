// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's own state 'VKXG' and the processor state handed to setComponentState, both as a
// host passes them to an initialized controller. The first byte picks the call; the values stay
// normalized, and a state the controller wrote reads back to the same bytes.
#include "fuzz/fuzz-controller.h"

#include "plugin/controller-state.h"

#include "public.sdk/source/common/memorystream.h"

#include <vector>

using namespace VandrelKX;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::profileFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    std::vector<char> bytes(data + 1, data + size);

    // The decoder alone: kept entries are normalized.
    const DecodedControllerState decoded =
        decodeControllerState(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (const auto& entry : decoded.record.values)
        fuzzing::require(entry.second >= 0.0 && entry.second <= 1.0, "a preset entry outside 0..1");

    fuzzing::InitializedController rig;
    Steinberg::MemoryStream input(bytes.data(), static_cast<Steinberg::TSize>(bytes.size()));
    if (selector & 1)
        rig.controller->setComponentState(&input);
    else
        rig.controller->setState(&input);
    rig.requireNormalizedValues();

    Steinberg::MemoryStream first;
    fuzzing::require(rig.controller->getState(&first) == Steinberg::kResultOk, "getState failed");
    first.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    fuzzing::InitializedController other;
    other.controller->setState(&first);
    Steinberg::MemoryStream second;
    fuzzing::require(other.controller->getState(&second) == Steinberg::kResultOk, "getState failed");
    fuzzing::require(first.getSize() == second.getSize() &&
                         std::equal(first.getData(), first.getData() + first.getSize(), second.getData()),
                     "the controller's own state reads back differently");
    return 0;
}
