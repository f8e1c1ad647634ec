// SPDX-License-Identifier: GPL-3.0-or-later
#include "parameters/parameter-block.h"

#include <cmath>

namespace VandrelKX {

namespace {

// Entry index of a list parameter as its normalized value, with the catalogue's entry count.
double listNormalized(ParameterId id, int index) noexcept {
    // The id has to be a list parameter of the catalogue with at least two entries: the lookup is
    // dereferenced unchecked and the last line divides by the entry count less one.
    const int entryCount = findParameter(id)->entryCount();
    // An index outside the list takes the nearest entry, so the result stays within 0..1.
    const int clamped = index < 0 ? 0 : (index > entryCount - 1 ? entryCount - 1 : index);
    // Entries sit evenly from 0 to 1, both ends included. In a list of 4, index 2 gives 2/3, which
    // lies between the entry changes at 2/4 and 3/4 and so reads back as index 2.
    return static_cast<double>(clamped) / static_cast<double>(entryCount - 1);
}

// Divides where the controller's curves multiply by a reciprocal, so the two may differ in the last
// bit (0.35 of Mix gives 0.35 here and 0.35000000000000003 there); stored values are the same floats.
double rangeNormalized(ParameterId id, double plain) noexcept {
    // Only for range parameters: the curve is dereferenced without a check.
    const ParameterCurve& curve = *findParameter(id)->curve;
    // Clamping first keeps the result within 0..1, and keeps the logarithm below away from zero
    // and negative values as long as the curve's minimum is above 0.
    const double x = clampPlain(plain, curve.minimum, curve.maximum);
    if (curve.shape == CurveShape::linear) return (x - curve.minimum) / (curve.maximum - curve.minimum);
    // Equal ratios take equal distances. On a log curve from 20 to 20000, a plain 200 gives
    // log(10) / log(1000), a third of the way.
    return std::log(x / curve.minimum) / std::log(curve.maximum / curve.minimum);
}

double toggleNormalized(bool on) noexcept {
    return on ? 1.0 : 0.0;
}

// The field picks the member while the id finds the curve or entry count, so both must name the
// same parameter; the caller takes the field from that very id.
double bandNormalized(const BandSettings& band, ParameterId id, int field) noexcept {
    switch (field) {
    case kBandActive: return toggleNormalized(band.active);
    case kBandCrossover: return rangeNormalized(id, band.crossover);
    case kBandThreshold: return rangeNormalized(id, band.threshold);
    case kBandRatio: return rangeNormalized(id, band.ratio);
    case kBandAttack: return rangeNormalized(id, band.attack);
    case kBandRelease: return rangeNormalized(id, band.release);
    case kBandRange: return rangeNormalized(id, band.range);
    case kBandGain: return rangeNormalized(id, band.gain);
    case kBandMode: return listNormalized(id, band.mode);
    case kBandSolo: return toggleNormalized(band.solo);
    default: return 0.0;
    }
}

}  // namespace

ParameterBlock::ParameterBlock() noexcept {
    // Every slot gets a definite value before the defaults go in, so a slot that no group lists
    // would still read as 0. Relaxed order is enough, as no other thread can know the block yet.
    for (std::atomic<float>& slot : slots) slot.store(0.0f, std::memory_order_relaxed);
    setAllDefaults();
}

// Does not raise the settings-dirty flag: the caller raises it once its batch of writes is done,
// otherwise the new value waits in the slot without a signal to convert it.
bool ParameterBlock::setNormalizedParam(ParameterId id, double value) noexcept {
    const int slot = paramSlotIndex(id);
    if (slot < 0) return false;
    // The clamped double is narrowed to float here, so 0.35 reads back as about 0.349999994.
    slots[static_cast<std::size_t>(slot)].store(static_cast<float>(clampNormalized(value)), std::memory_order_relaxed);
    return true;
}

double ParameterBlock::getNormalizedParam(ParameterId id) const noexcept {
    const int slot = paramSlotIndex(id);
    return slot < 0 ? 0.0 : static_cast<double>(slotValue(slot));
}

// Leaves the settings-dirty flag alone, and so do the single-group resets built on it; their
// callers have to raise it afterwards.
void ParameterBlock::resetGroupDefaults(ParameterGroup group) noexcept {
    for (ParameterId id : storedGroupIds(group)) setNormalizedParam(id, findParameter(id)->defaultNormalized());
}

void ParameterBlock::setAllDefaults() noexcept {
    for (ParameterGroup group : kParameterGroups) resetGroupDefaults(group);
    // Raised last, so that a thread taking the flag sees all the defaults and not a part of them.
    raiseSettingsDirty();
}

// Slots are read one by one, so a write made meanwhile can give a mix of old and new values. Take
// the dirty flag before calling this: the writer then raises it again and the next conversion
// picks up the rest. Clearing it afterwards could lose that change.
CompressorSettings settingsFromParameters(const ParameterBlock& block) noexcept {
    const SlotReader read(block);
    CompressorSettings s;
    s.threshold = read.plain(ids::threshold);
    s.ratio = read.plain(ids::ratio);
    s.attack = read.plain(ids::attack);
    s.release = read.plain(ids::release);
    s.knee = read.plain(ids::knee);
    s.range = read.plain(ids::range);
    s.style = read.index(ids::style);
    s.lookahead = read.plain(ids::lookahead);
    // The two mixes are fractions for the DSP, while the controller shows them in percent.
    s.mix = read.normalized(ids::mix);
    s.autoMakeup = read.on(ids::autoMakeup);
    s.makeupGain = read.plain(ids::makeupGain);
    s.stereoLink = read.on(ids::stereoLink);
    s.externalSidechain = read.on(ids::externalSidechain);
    s.sidechainFilter = read.index(ids::sidechainFilter);
    s.sidechainFilterFreq = read.plain(ids::sidechainFilterFreq);
    s.outputGain = read.plain(ids::outputGain);

    s.characterOn = read.on(ids::character);
    s.characterMode = read.index(ids::characterMode);
    s.characterDrive = read.plain(ids::characterDrive);
    s.characterMix = read.normalized(ids::characterMix);
    s.characterRouting = read.index(ids::characterRouting);

    s.spectralOn = read.on(ids::spectral);
    s.spectralThreshold = read.plain(ids::spectralThreshold);
    s.spectralRatio = read.plain(ids::spectralRatio);
    s.spectralAttack = read.plain(ids::spectralAttack);
    s.spectralRelease = read.plain(ids::spectralRelease);
    s.spectralRange = read.plain(ids::spectralRange);
    s.spectralLow = read.plain(ids::spectralLow);
    s.spectralHigh = read.plain(ids::spectralHigh);
    s.spectralWidth = read.plain(ids::spectralWidth);
    s.spectralQuality = read.index(ids::spectralQuality);

    s.multibandOn = read.on(ids::multiband);
    s.autoGainOn = read.on(ids::autoGain);
    s.autoGainSpeed = read.index(ids::autoGainSpeed);
    // The list holds an entry index, not a count: index 0 stands for kFewestBands bands.
    s.bandCount = read.index(ids::multibandBands) + kFewestBands;
    s.multibandPhase = read.index(ids::multibandPhase);

    // All bands are filled, including those past bandCount and while multiband is off, so the
    // record never carries an unset band.
    for (int b = 0; b < kBandCount; ++b) {
        BandSettings& band = s.bands[static_cast<std::size_t>(b)];
        band.active = read.on(bandParameterId(b, kBandActive));
        // Band 1 starts at the bottom of the audio range and has no crossover parameter.
        band.crossover = b == 0 ? kDefaultBandCrossoversHz[0] : read.plain(bandParameterId(b, kBandCrossover));
        band.threshold = read.plain(bandParameterId(b, kBandThreshold));
        band.ratio = read.plain(bandParameterId(b, kBandRatio));
        band.attack = read.plain(bandParameterId(b, kBandAttack));
        band.release = read.plain(bandParameterId(b, kBandRelease));
        band.range = read.plain(bandParameterId(b, kBandRange));
        band.gain = read.plain(bandParameterId(b, kBandGain));
        band.mode = read.index(bandParameterId(b, kBandMode));
        band.solo = read.on(bandParameterId(b, kBandSolo));
    }
    return s;
}

double normalizedParamValue(ParameterId id, const CompressorSettings& s) noexcept {
    if (id >= kBandIdBase) {
        const std::optional<BandFieldRef> field = bandFieldOf(id);
        // Answered before the band array is indexed, since an id in the band range need not name a
        // field.
        if (!field) return 0.0;
        return bandNormalized(s.bands[static_cast<std::size_t>(field->bandIndex)], id, field->field);
    }
    // Each case undoes one assignment in settingsFromParameters. A parameter added there but not
    // here falls to the default and reads as 0 without any error.
    switch (id) {
    case ids::threshold: return rangeNormalized(id, s.threshold);
    case ids::ratio: return rangeNormalized(id, s.ratio);
    case ids::attack: return rangeNormalized(id, s.attack);
    case ids::release: return rangeNormalized(id, s.release);
    case ids::knee: return rangeNormalized(id, s.knee);
    case ids::range: return rangeNormalized(id, s.range);
    case ids::style: return listNormalized(ids::style, s.style);
    case ids::lookahead: return rangeNormalized(id, s.lookahead);
    // The curve is in percent and the record holds a fraction: 0.5 becomes 50 before the lookup.
    // Without the factor it would count as half a percent.
    case ids::mix: return rangeNormalized(id, s.mix * 100.0);
    case ids::autoMakeup: return toggleNormalized(s.autoMakeup);
    case ids::makeupGain: return rangeNormalized(id, s.makeupGain);
    case ids::stereoLink: return toggleNormalized(s.stereoLink);
    case ids::externalSidechain: return toggleNormalized(s.externalSidechain);
    case ids::sidechainFilter: return listNormalized(ids::sidechainFilter, s.sidechainFilter);
    case ids::sidechainFilterFreq: return rangeNormalized(id, s.sidechainFilterFreq);
    case ids::outputGain: return rangeNormalized(id, s.outputGain);
    case ids::character: return toggleNormalized(s.characterOn);
    case ids::characterMode: return listNormalized(ids::characterMode, s.characterMode);
    case ids::characterDrive: return rangeNormalized(id, s.characterDrive);
    case ids::characterMix: return rangeNormalized(id, s.characterMix * 100.0);
    case ids::characterRouting: return listNormalized(ids::characterRouting, s.characterRouting);
    case ids::spectral: return toggleNormalized(s.spectralOn);
    case ids::spectralThreshold: return rangeNormalized(id, s.spectralThreshold);
    case ids::spectralRatio: return rangeNormalized(id, s.spectralRatio);
    case ids::spectralAttack: return rangeNormalized(id, s.spectralAttack);
    case ids::spectralRelease: return rangeNormalized(id, s.spectralRelease);
    case ids::spectralRange: return rangeNormalized(id, s.spectralRange);
    case ids::spectralLow: return rangeNormalized(id, s.spectralLow);
    case ids::spectralHigh: return rangeNormalized(id, s.spectralHigh);
    case ids::spectralWidth: return rangeNormalized(id, s.spectralWidth);
    case ids::spectralQuality: return listNormalized(ids::spectralQuality, s.spectralQuality);
    case ids::multiband: return toggleNormalized(s.multibandOn);
    // Takes off what the conversion added; a count below kFewestBands gives a negative index,
    // which listNormalized turns into the first entry.
    case ids::multibandBands: return listNormalized(ids::multibandBands, s.bandCount - kFewestBands);
    case ids::multibandPhase: return listNormalized(ids::multibandPhase, s.multibandPhase);
    case ids::autoGain: return toggleNormalized(s.autoGainOn);
    case ids::autoGainSpeed: return listNormalized(ids::autoGainSpeed, s.autoGainSpeed);
    // An unknown id looks the same as a parameter at its lowest value, so callers that need to
    // tell them apart must check the id themselves.
    default: return 0.0;
    }
}

}  // namespace VandrelKX
