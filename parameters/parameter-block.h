// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's own copy of every parameter as a normalized value, and its conversion into the
// plain-unit settings the DSP engine takes. Held by value in the processor. Every slot is a 32-bit
// atomic read and written with relaxed ordering, so the audio thread and a host thread may both use
// the block without a lock; the settings-dirty flag, raised with release ordering after a batch of
// slot writes, tells the audio thread to convert the whole block again. Nothing here allocates.
#pragma once

#include "dsp/compressor-settings.h"
#include "parameters/parameter-catalogue.h"

#include <array>
#include <atomic>

namespace VandrelKX {

class ParameterBlock {
public:
    // Starts at the defaults, with the settings-dirty flag raised.
    ParameterBlock() noexcept;
    ParameterBlock(const ParameterBlock&) = delete;
    ParameterBlock& operator=(const ParameterBlock&) = delete;

    // False, with nothing changed, for an unknown id; otherwise stores the value clamped to 0..1 (a
    // value that is not at least 0, NaN included, becomes 0). Tells whether the id is known.
    bool setNormalizedParam(ParameterId id, double value) noexcept;
    // The slot's value; 0 for an unknown id.
    double getNormalizedParam(ParameterId id) const noexcept;

    // Whether a switch's slot reads as on.
    bool isOn(ParameterId id) const noexcept { return toggleIsOn(getNormalizedParam(id)); }

    // Every parameter of the group back to its default.
    void resetGroupDefaults(ParameterGroup group) noexcept;
    void resetCharacterDefaults() noexcept { resetGroupDefaults(ParameterGroup::character); }
    void resetSpectralDefaults() noexcept { resetGroupDefaults(ParameterGroup::spectral); }
    void resetMultibandDefaults() noexcept { resetGroupDefaults(ParameterGroup::multiband); }
    // Every group back to its defaults, then the settings-dirty flag raised.
    void setAllDefaults() noexcept;

    // Raised after the slots were written (release), so that the thread that takes it sees them.
    void raiseSettingsDirty() noexcept { settingsDirty.store(true, std::memory_order_release); }
    // Clears the flag and tells whether it was raised.
    bool takeSettingsDirty() noexcept { return settingsDirty.exchange(false, std::memory_order_acq_rel); }

    // The stored float of a slot, as the conversions read it.
    float slotValue(int slot) const noexcept {
        return slots[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<float>, kParameterSlotCount> slots;
    std::atomic<bool> settingsDirty{true};
};

// How the processor reads a slot, for the settings and for the latency alike: widened and clamped
// once more for values and lists, through the catalogue's curve or entry count; switches from 0.5.
class SlotReader {
public:
    explicit SlotReader(const ParameterBlock& block) noexcept : block(block) {}

    double normalized(ParameterId id) const noexcept {
        return clampNormalized(static_cast<double>(block.slotValue(paramSlotIndex(id))));
    }
    double plain(ParameterId id) const noexcept { return findParameter(id)->curve->toPlain(normalized(id)); }
    int index(ParameterId id) const noexcept { return listIndexOf(normalized(id), findParameter(id)->entryCount()); }
    bool on(ParameterId id) const noexcept { return block.isOn(id); }

private:
    const ParameterBlock& block;
};

// Builds a complete settings record from the block. Audio thread; no allocation, no lock.
CompressorSettings settingsFromParameters(const ParameterBlock& block) noexcept;

// The normalized value of one parameter that the settings record holds: the inverse of
// settingsFromParameters, 0 for an id without a field. Pure.
double normalizedParamValue(ParameterId id, const CompressorSettings& settings) noexcept;

}  // namespace VandrelKX
