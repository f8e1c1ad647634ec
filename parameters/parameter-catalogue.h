// SPDX-License-Identifier: GPL-3.0-or-later
// The product's 95 automatable parameters: ids, groups, the two orders the ids are used in, and one
// description per parameter (title, units, range, curve, default, precision, list entries). Every
// reader (controller, processor, presets, page) takes them from here. No VST3 types; the tables are
// constant, so any thread may read them.
#pragma once

#include "parameters/parameter-curves.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace VandrelKX {

using ParameterId = std::uint32_t;

inline constexpr int kParameterCount = 95;
inline constexpr int kBandCount = 6;
inline constexpr int kBandFieldCount = 10;
inline constexpr ParameterId kBandIdBase = 2000;
inline constexpr ParameterId kBandIdStride = 24;

// The ids the processor and the controller name in code.
namespace ids {
inline constexpr ParameterId threshold = 100, ratio = 101, attack = 102, release = 103, knee = 104, range = 105,
                             style = 106, lookahead = 107, mix = 108, autoMakeup = 109, makeupGain = 110,
                             stereoLink = 111, externalSidechain = 112, sidechainFilter = 113,
                             sidechainFilterFreq = 114, outputGain = 115;
inline constexpr ParameterId character = 300, characterMode = 301, characterDrive = 302, characterMix = 303,
                             characterRouting = 304;
inline constexpr ParameterId spectral = 400, spectralThreshold = 401, spectralRatio = 402, spectralAttack = 403,
                             spectralRelease = 404, spectralRange = 405, spectralLow = 406, spectralHigh = 407,
                             spectralWidth = 408, spectralQuality = 409;
inline constexpr ParameterId multiband = 500, multibandBands = 501, multibandPhase = 502, autoGain = 503,
                             autoGainSpeed = 504;
}  // namespace ids

// The run of ids each group of fixed parameters takes; Multiband's band fields follow the band rule
// below.
struct IdRun {
    ParameterId first;
    ParameterId last;
    constexpr bool holds(std::uint64_t id) const noexcept { return id >= first && id <= last; }
    constexpr int size() const noexcept { return static_cast<int>(last - first) + 1; }
};
inline constexpr IdRun kMainIds{ids::threshold, ids::outputGain};
inline constexpr IdRun kCharacterIds{ids::character, ids::characterRouting};
inline constexpr IdRun kSpectralIds{ids::spectral, ids::spectralQuality};
inline constexpr IdRun kMultibandIds{ids::multiband, ids::autoGainSpeed};

// Multiband Bands: list entry i stands for i + kFewestBands bands.
inline constexpr int kFewestBands = 2;

// Field k of a band's id block.
enum BandField : int {
    kBandActive = 0,
    kBandCrossover = 1,
    kBandThreshold = 2,
    kBandRatio = 3,
    kBandAttack = 4,
    kBandRelease = 5,
    kBandRange = 6,
    kBandGain = 7,
    kBandMode = 8,
    kBandSolo = 9,
};

// The groups in the order the stored formats hold them.
enum class ParameterGroup { main, character, spectral, multiband };
inline constexpr std::array<ParameterGroup, 4> kParameterGroups = {ParameterGroup::main, ParameterGroup::character,
                                                                   ParameterGroup::spectral, ParameterGroup::multiband};

// The id of field k of the band with index 0..5; checks nothing.
constexpr ParameterId bandParameterId(int bandIndex, int k) noexcept {
    return kBandIdBase + kBandIdStride * static_cast<ParameterId>(bandIndex) + static_cast<ParameterId>(k);
}

// Whether an id from 2000 on names a band field, and which.
struct BandFieldRef {
    int bandIndex;
    int field;
};
constexpr std::optional<BandFieldRef> bandFieldOf(ParameterId id) noexcept {
    if (id < kBandIdBase) return std::nullopt;
    const ParameterId offset = id - kBandIdBase;
    const ParameterId band = offset / kBandIdStride;
    const ParameterId k = offset % kBandIdStride;
    if (band >= static_cast<ParameterId>(kBandCount) || k >= static_cast<ParameterId>(kBandFieldCount) ||
        (band == 0 && k == kBandCrossover))
        return std::nullopt;
    return BandFieldRef{static_cast<int>(band), static_cast<int>(k)};
}

// The processor keeps one slot per id: 96 slots, of which the one that band 1's crossover would
// use holds nothing.
inline constexpr int kParameterSlotCount = 96;
inline constexpr int kUnusedSlot = 37;

// The slot of a parameter id, or -1 for an id outside the catalogue.
constexpr int paramSlotIndex(ParameterId id) noexcept {
    int slot = 0;
    for (const IdRun& run : {kMainIds, kCharacterIds, kSpectralIds, kMultibandIds}) {
        if (run.holds(id)) return slot + static_cast<int>(id - run.first);
        slot += run.size();
    }
    if (const std::optional<BandFieldRef> band = bandFieldOf(id))
        return slot + kBandFieldCount * band->bandIndex + band->field;
    return -1;
}
static_assert(paramSlotIndex(ids::multiband) == 31 && paramSlotIndex(kBandIdBase) == 36 &&
              paramSlotIndex(bandParameterId(0, kBandCrossover + 1)) == kUnusedSlot + 1);

namespace detail {
constexpr std::array<ParameterId, kParameterCount> makeIdOrder(bool autoGainSpeedLast) {
    std::array<ParameterId, kParameterCount> order{};
    std::size_t n = 0;
    for (const IdRun& run : {kMainIds, kCharacterIds, kSpectralIds})
        for (ParameterId id = run.first; id <= run.last; ++id) order[n++] = id;
    for (ParameterId id = kMultibandIds.first; id <= (autoGainSpeedLast ? kMultibandIds.last - 1 : kMultibandIds.last);
         ++id)
        order[n++] = id;
    for (int band = 0; band < kBandCount; ++band)
        for (int k = 0; k < kBandFieldCount; ++k)
            if (band != 0 || k != kBandCrossover) order[n++] = bandParameterId(band, k);
    if (autoGainSpeedLast) order[n++] = ids::autoGainSpeed;
    return order;
}
}  // namespace detail

// The order parameters are registered with the host: host index i is the i-th id.
inline constexpr std::array<ParameterId, kParameterCount> hostParameterIds = detail::makeIdOrder(false);
// The order values are stored in (processor state, preset files): as the host order, with Auto Gain
// Speed moved to the end.
inline constexpr std::array<ParameterId, kParameterCount> canonicalParameterIds = detail::makeIdOrder(true);

// The group an id of the catalogue belongs to.
constexpr std::optional<ParameterGroup> parameterGroupOf(ParameterId id) noexcept {
    if (kMainIds.holds(id)) return ParameterGroup::main;
    if (kCharacterIds.holds(id)) return ParameterGroup::character;
    if (kSpectralIds.holds(id)) return ParameterGroup::spectral;
    if (kMultibandIds.holds(id) || bandFieldOf(id)) return ParameterGroup::multiband;
    return std::nullopt;
}

// A group's ids in the stored order: one run of canonicalParameterIds, the groups one after another.
constexpr std::span<const ParameterId> storedGroupIds(ParameterGroup group) noexcept {
    std::size_t start = 0;
    while (start < canonicalParameterIds.size() && parameterGroupOf(canonicalParameterIds[start]) != group) ++start;
    std::size_t end = start;
    while (end < canonicalParameterIds.size() && parameterGroupOf(canonicalParameterIds[end]) == group) ++end;
    return std::span<const ParameterId>(canonicalParameterIds).subspan(start, end - start);
}

namespace detail {
constexpr bool groupsFollowOneAnotherInStoredOrder() {
    std::size_t next = 0;
    for (ParameterGroup group : kParameterGroups) {
        const std::span<const ParameterId> ids = storedGroupIds(group);
        if (ids.empty() || ids.data() != canonicalParameterIds.data() + next) return false;
        next += ids.size();
    }
    return next == canonicalParameterIds.size();
}
static_assert(groupsFollowOneAnotherInStoredOrder());
}  // namespace detail

enum class ParameterKind { range, list, toggle };

struct ParameterDescription {
    ParameterId id = 0;
    // The whole title; for a band field only its field word (see bandParameterTitle).
    const char* title = "";
    int bandIndex = -1;  // 0..5 for band fields, else -1
    ParameterKind kind = ParameterKind::range;
    const char* units = "";
    const ParameterCurve* curve = nullptr;  // range parameters only
    // Range: the plain default. List: the default entry index. Toggle: 1 for on, 0 for off.
    double defaultValue = 0.0;
    int precision = 0;
    std::span<const char* const> entries;  // list parameters only

    int entryCount() const noexcept { return static_cast<int>(entries.size()); }
    // The normalized default the controller registers: the plain default through the curve, entry
    // i as i / (entries - 1), a toggle as 0 or 1.
    double defaultNormalized() const noexcept;
};

// The 95 descriptions in host registration order.
const std::array<ParameterDescription, kParameterCount>& parameterDescriptions() noexcept;

// The description of an id, or nullptr for an id outside the catalogue. Constant time.
const ParameterDescription* findParameter(ParameterId id) noexcept;

// Writes "Band <index + 1> <word>" into the buffer (cut to 63 characters) and returns it.
const char* bandParameterTitle(char (&buffer)[64], int bandIndex, const char* fieldWord) noexcept;

// The choice index a list's normalized value selects: min(floor(c(n) * entries), entries - 1).
int listIndexOf(double normalized, int entryCount) noexcept;
// A switch is on from 0.5.
constexpr bool toggleIsOn(double normalized) noexcept {
    return normalized >= 0.5;
}

}  // namespace VandrelKX
