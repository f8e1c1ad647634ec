// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/parameter-catalogue.h"

#include "dsp/compressor-settings.h"

#include <cstdio>

namespace VandrelKX {

namespace {

// Describes the plug-in's parameters in one constant table and answers lookups on it. The fixed
// parameters and a ten-field band template are merged at compile time into kDescriptions, in the
// order the host sees. At run time findParameter turns an id into a slot and the slot into a table
// position, while defaultNormalized and listIndexOf translate between stored values and normalized
// ones. The tables never change, so they can be read from several threads without a lock.
constexpr const char* kStyleEntries[] = {"Clean", "Classic", "Opto", "Punch"};
// Order and number of entries decide what a stored value means: 0.5 picks the second of three
// entries but the third of four, so adding one shifts existing settings.
constexpr const char* kSidechainFilterEntries[] = {"Off", "High Pass", "Low Pass"};
constexpr const char* kCharacterModeEntries[] = {"Tube", "Tape"};
constexpr const char* kCharacterRoutingEntries[] = {"Pre", "Post"};
constexpr const char* kSpectralQualityEntries[] = {"Fast", "Normal", "Fine", "Max"};
// The conversion to settings adds 2 to the index, so this list has to begin at "2" and go up by
// one.
constexpr const char* kBandCountEntries[] = {"2", "3", "4", "5", "6"};
constexpr const char* kPhaseEntries[] = {"Minimum", "Linear"};
constexpr const char* kAutoGainSpeedEntries[] = {"Slow", "Normal", "Fast"};
constexpr const char* kBandModeEntries[] = {"Stereo", "M/S", "Mid", "Side"};

// Keeps the curve's address and not a copy, so the curve must outlive the table. The default is in
// plain units; defaultNormalized runs it through the curve.
constexpr ParameterDescription range(ParameterId id, const char* title, const char* units, const ParameterCurve& curve,
                                     double defaultPlain, int precision) {
    ParameterDescription d;
    d.id = id;
    d.title = title;
    d.kind = ParameterKind::range;
    d.units = units;
    d.curve = &curve;
    d.defaultValue = defaultPlain;
    d.precision = precision;
    return d;
}

// The default is an entry index, not a normalized value, and the span only refers to the entry
// array.
constexpr ParameterDescription list(ParameterId id, const char* title, std::span<const char* const> entries,
                                    int defaultIndex) {
    ParameterDescription d;
    d.id = id;
    d.title = title;
    d.kind = ParameterKind::list;
    d.defaultValue = defaultIndex;
    d.entries = entries;
    return d;
}

constexpr ParameterDescription toggle(ParameterId id, const char* title, bool defaultOn) {
    ParameterDescription d;
    d.id = id;
    d.title = title;
    d.kind = ParameterKind::toggle;
    d.defaultValue = defaultOn ? 1.0 : 0.0;
    return d;
}

// The order must agree with paramSlotIndex, since findParameter goes by position. Too many rows
// for the stated size do not compile, but too few would leave blank descriptions at the end.
constexpr std::array<ParameterDescription, 36> kFixedParameters{{
    range(100, "Threshold", "dB", curves::decibelsMinus60To0, -18.0, 1),
    range(101, "Ratio", ":1", curves::ratio1To20, 4.0, 2),
    range(102, "Attack", "ms", curves::milliseconds0p05To250, 10.0, 2),
    range(103, "Release", "ms", curves::milliseconds5To2500, 100.0, 1),
    range(104, "Knee", "dB", curves::decibels0To24, 6.0, 1),
    range(105, "Range", "dB", curves::decibels0To40, 40.0, 1),
    list(106, "Style", kStyleEntries, 0),
    range(107, "Lookahead", "ms", curves::milliseconds0To10, 0.0, 2),
    range(108, "Mix", "%", curves::percent0To100, 100.0, 0),
    toggle(109, "Auto Makeup", false),
    range(110, "Makeup Gain", "dB", curves::decibelsMinus12To24, 0.0, 1),
    toggle(111, "Stereo Link", true),
    toggle(112, "External Sidechain", false),
    list(113, "Sidechain Filter", kSidechainFilterEntries, 0),
    range(114, "Sidechain Filter Freq", "Hz", curves::hertz20To20000, 100.0, 0),
    range(115, "Output Gain", "dB", curves::decibelsMinus24To24, 0.0, 1),
    toggle(300, "Character", false),
    list(301, "Character Mode", kCharacterModeEntries, 0),
    range(302, "Character Drive", "dB", curves::decibels0To24, 6.0, 1),
    range(303, "Character Mix", "%", curves::percent0To100, 100.0, 0),
    list(304, "Character Routing", kCharacterRoutingEntries, 1),
    toggle(400, "Spectral", false),
    range(401, "Spectral Threshold", "dB", curves::decibelsMinus60To0, -30.0, 1),
    range(402, "Spectral Ratio", ":1", curves::ratio1To20, 4.0, 2),
    range(403, "Spectral Attack", "ms", curves::milliseconds1To250, 10.0, 1),
    range(404, "Spectral Release", "ms", curves::milliseconds10To2500, 150.0, 0),
    range(405, "Spectral Range", "dB", curves::decibels0To24, 12.0, 1),
    range(406, "Spectral Low", "Hz", curves::hertz20To20000, 20.0, 0),
    range(407, "Spectral High", "Hz", curves::hertz20To20000, 20000.0, 0),
    range(408, "Spectral Width", "oct", curves::octaves1over24To2, 0.3333333333333333, 2),
    list(409, "Spectral Quality", kSpectralQualityEntries, 1),
    toggle(500, "Multiband", false),
    list(501, "Multiband Bands", kBandCountEntries, 1),
    list(502, "Multiband Phase", kPhaseEntries, 0),
    toggle(503, "Auto Gain", false),
    list(504, "Auto Gain Speed", kAutoGainSpeedEntries, 1),
}};

// The band template, k = 0..9; the crossover default is per band (kDefaultBandCrossoversHz).
constexpr std::array<ParameterDescription, kBandFieldCount> kBandTemplate{{
    toggle(kBandActive, "Active", true),
    range(kBandCrossover, "Crossover", "Hz", curves::hertz20To20000, 0.0, 0),
    range(kBandThreshold, "Threshold", "dB", curves::decibelsMinus60To0, -24.0, 1),
    range(kBandRatio, "Ratio", ":1", curves::ratio1To20, 2.5, 2),
    range(kBandAttack, "Attack", "ms", curves::milliseconds0p05To250, 10.0, 2),
    range(kBandRelease, "Release", "ms", curves::milliseconds5To2500, 150.0, 1),
    range(kBandRange, "Range", "dB", curves::decibels0To40, 24.0, 1),
    range(kBandGain, "Gain", "dB", curves::decibelsMinus24To24, 0.0, 1),
    list(kBandMode, "Mode", kBandModeEntries, 0),
    toggle(kBandSolo, "Solo", false),
}};

// k is both the position in the template and the field number, so the template's rows must stay in
// field order. The title stays the bare field word; the band number is added by
// bandParameterTitle.
constexpr ParameterDescription bandDescription(int bandIndex, int k) {
    ParameterDescription d = kBandTemplate[static_cast<std::size_t>(k)];
    d.id = bandParameterId(bandIndex, k);
    d.bandIndex = bandIndex;
    if (k == kBandCrossover) d.defaultValue = kDefaultBandCrossoversHz[static_cast<std::size_t>(bandIndex)];
    return d;
}

// Yields 36 fixed entries plus ten per band, less the crossover that the first band lacks. Writing
// past kParameterCount would stop the compile, as kDescriptions is a constant expression.
constexpr std::array<ParameterDescription, kParameterCount> makeDescriptions() {
    std::array<ParameterDescription, kParameterCount> all{};
    std::size_t n = 0;
    for (const ParameterDescription& d : kFixedParameters) all[n++] = d;
    for (int band = 0; band < kBandCount; ++band)
        for (int k = 0; k < kBandFieldCount; ++k)
            if (band != 0 || k != kBandCrossover) all[n++] = bandDescription(band, k);
    return all;
}

constexpr std::array<ParameterDescription, kParameterCount> kDescriptions = makeDescriptions();

}  // namespace

double ParameterDescription::defaultNormalized() const noexcept {
    switch (kind) {
    case ParameterKind::range: return curve->toNormalized(defaultValue);
    // Index 1 of four entries gives 1/3. The size check avoids dividing by zero for a single
    // entry.
    case ParameterKind::list: return entries.size() > 1 ? defaultValue / static_cast<double>(entries.size() - 1) : 0.0;
    case ParameterKind::toggle: break;
    }
    // A toggle's default is already 0 or 1, so it needs no conversion.
    return defaultValue;
}

const std::array<ParameterDescription, kParameterCount>& parameterDescriptions() noexcept {
    return kDescriptions;
}

const ParameterDescription* findParameter(ParameterId id) noexcept {
    // Slots follow the host order, with one gap where band 1's crossover would stand.
    const int slot = paramSlotIndex(id);
    if (slot < 0) return nullptr;
    // Entries after the gap sit one place lower than their slot: band 1's Threshold has slot 38
    // but is entry 37.
    return &kDescriptions[static_cast<std::size_t>(slot < kUnusedSlot ? slot : slot - 1)];
}

// Writes into the caller's array and returns it, so the text lives as long as that buffer; a long
// field word is cut to fit. Index 1 with "Ratio" gives "Band 2 Ratio".
const char* bandParameterTitle(char (&buffer)[64], int bandIndex, const char* fieldWord) noexcept {
    std::snprintf(buffer, sizeof buffer, "Band %d %s", bandIndex + 1, fieldWord);
    return buffer;
}

int listIndexOf(double normalized, int entryCount) noexcept {
    if (entryCount <= 1) return 0;
    // Each entry owns an equal share of 0..1: with four entries 0.5 gives 2, and 1.0 gives 4,
    // which the next line brings back to 3. The value i / (n - 1) written for entry i falls inside
    // that entry's share, so indices survive the round trip.
    const int index = static_cast<int>(clampNormalized(normalized) * entryCount);
    return index < entryCount - 1 ? index : entryCount - 1;
}

}  // namespace VandrelKX
