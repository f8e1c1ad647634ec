// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's stored state ('VKXG') and its reading of the processor's state ('VKX1').
#include "plugin/controller.h"

#include "core/entry-point-guard.h"

#include "base/source/fstreamer.h"
#include "ui-size/ui-size-registry.h"
#include "plugin/controller-presets.h"
#include "plugin/controller-state.h"
#include "plugin/parameter-groups.h"
#include "plugin/processor-state.h"

namespace VandrelKX {

using namespace Steinberg;

// Saves and restores the controller's own chunk, and separately takes parameter values from the
// processor's state. getState and setState pair the window settings held in the registry with the
// preset record, and leave the byte layout to encodeControllerState and decodeControllerState.
// setComponentState passes its stream to readComponentState, which checks magic and version before
// it touches a parameter.
tresult PLUGIN_API VandrelKXController::getState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        const LoadedPresetState record = copyLoadedPreset(*this);
        const UiSizeSettings settings = uiSizeRegistry().getSettings(this);
        return writeStateChunk(*state, encodeControllerState(settings, record)) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API VandrelKXController::setState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        const std::vector<uint8_t> chunk = readStateChunk(*state);
        DecodedControllerState decoded = decodeControllerState(chunk.data(), chunk.size());
        // Settings are absent when the size part was rejected; the registry then keeps its present
        // ones, while the record below is replaced either way.
        if (decoded.settings) uiSizeRegistry().updateSettings(this, *decoded.settings);
        // A chunk without a usable preset part clears the record.
        replaceLoadedPreset(*this, std::move(decoded.record));
    } catch (...) {
        // Only allocation can fail here; the state stays as far as it was read.
    }
    return kResultOk;
}

tresult PLUGIN_API VandrelKXController::setComponentState(IBStream* state) {
    return guardEntryPoint(kInternalError, [&] { return readComponentState(state); });
}

tresult VandrelKXController::readComponentState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    IBStreamer streamer(state, kLittleEndian);
    uint32 magic = 0;
    if (!streamer.readInt32u(magic) || magic != static_cast<uint32>(kProcessorStateMagic)) return kResultFalse;
    int32 version = 0;
    if (!streamer.readInt32(version)) return kResultFalse;
    // The groups share one streamer, so each read starts where the previous one stopped and the
    // loop must follow the stored order. A group this version does not hold is reset, so that
    // values from an earlier state do not linger.
    for (ParameterGroup group : kParameterGroups) {
        if (processorStateHoldsGroup(version, group))
            readGroup(*this, group, streamer);
        else
            resetGroupSilently(*this, group);
    }
    return kResultOk;
}

}  // namespace VandrelKX
