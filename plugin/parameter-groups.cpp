// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/parameter-groups.h"

#include "presets/preset-format.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>

namespace VandrelKX {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The groups' ids in stored order.
std::span<const ParameterId> mainGroupIds() noexcept {
    // The span is a view into the table behind storedGroupIds, so nothing is copied here. This
    // order is also the order in which readIds takes values from a stream, where no ids are
    // stored.
    return storedGroupIds(ParameterGroup::main);
}
std::span<const ParameterId> characterGroupIds() noexcept {
    return storedGroupIds(ParameterGroup::character);
}
std::span<const ParameterId> spectralGroupIds() noexcept {
    return storedGroupIds(ParameterGroup::spectral);
}
std::span<const ParameterId> multibandGroupIds() noexcept {
    return storedGroupIds(ParameterGroup::multiband);
}

// Only the Multiband reset puts Auto Gain Speed before the bands: that is the host order's tail,
// which starts where the group starts in the stored order.
std::span<const ParameterId> multibandResetOrder() noexcept {
    // The subtraction gives the group's start index, which works only because storedGroupIds
    // returns a view into canonicalParameterIds itself. With no length given, subspan runs to the
    // end of hostParameterIds, so the group has to come last in both tables. If it started at
    // index 60 of 95, for example, the result would be host entries 60 to 94.
    const std::span<const ParameterId> stored = storedGroupIds(ParameterGroup::multiband);
    return std::span<const ParameterId>(hostParameterIds)
        .subspan(static_cast<std::size_t>(stored.data() - canonicalParameterIds.data()));
}

void resetIds(EditController& controller, std::span<const ParameterId> ids, bool notifyHost) {
    for (ParameterId id : ids) {
        // The lookup result is dereferenced unchecked, so each id passed in must be one that
        // findParameter knows.
        const double value = findParameter(id)->defaultNormalized();
        // With notifyHost set, each parameter gets an edit gesture of its own, so the host sees a
        // group reset as a series of single edits in the order of ids.
        if (notifyHost)
            setParameterAndNotifyHost(controller, id, value);
        else
            controller.setParamNormalized(id, value);
    }
}

void appendIds(ParameterIdList& list, std::span<const ParameterId> ids) {
    // Adds to the end without clearing, which lets the collect functions below build on one
    // another; collecting a group twice lists its ids twice.
    list.insert(list.end(), ids.begin(), ids.end());
}

void snapshotIds(EditController& controller, ParameterSnapshot& snapshot, std::span<const ParameterId> ids) {
    for (ParameterId id : ids) snapshot.emplace_back(id, controller.getParamNormalized(id));
}

void writeIds(EditController& controller, std::ostream& out, std::span<const ParameterId> ids) {
    // The values are fetched through the callback, so the lines carry what the controller holds at
    // the time of writing.
    writePresetLines(out, ids, [&controller](ParameterId id) { return controller.getParamNormalized(id); });
}

void readIds(EditController& controller, IBStreamer& in, std::span<const ParameterId> ids) {
    for (ParameterId id : ids) {
        float value = 0.0f;
        // The stream holds bare 32-bit floats, and a value belongs to a parameter purely by
        // position. A failed read leaves that parameter as it was and reports nothing: with three
        // floats left for a group of five, the first three are set and the last two keep their
        // values.
        if (in.readFloat(value)) controller.setParamNormalized(id, static_cast<double>(value));
    }
}

}  // namespace

void setParameterAndNotifyHost(EditController& controller, ParamID id, double value) {
    // The controller takes the value before the host hears of it, and still takes it when no
    // component handler is set.
    controller.setParamNormalized(id, value);
    if (IComponentHandler* handler = controller.getComponentHandler()) {
        // VST 3 expects performEdit between beginEdit and endEdit for the same id, so that the
        // host can treat the change as one complete gesture.
        handler->beginEdit(id);
        handler->performEdit(id, value);
        handler->endEdit(id);
    }
}

void resetCharacterGroup(EditController& c) {
    resetIds(c, characterGroupIds(), true);
}
void resetSpectralGroup(EditController& c) {
    resetIds(c, spectralGroupIds(), true);
}
void resetMultibandGroup(EditController& c) {
    resetIds(c, multibandResetOrder(), true);
}
void resetCharacterGroupSilently(EditController& c) {
    resetIds(c, characterGroupIds(), false);
}
void resetSpectralGroupSilently(EditController& c) {
    resetIds(c, spectralGroupIds(), false);
}
void resetMultibandGroupSilently(EditController& c) {
    resetIds(c, multibandResetOrder(), false);
}
void resetGroupSilently(EditController& c, ParameterGroup group) {
    // The multiband case keeps this in step with resetMultibandGroupSilently; the other groups,
    // main included, go in stored order.
    resetIds(c, group == ParameterGroup::multiband ? multibandResetOrder() : storedGroupIds(group), false);
}

void collectMainIds(ParameterIdList& ids) {
    appendIds(ids, mainGroupIds());
}
void listCharacterIds(ParameterIdList& ids) {
    appendIds(ids, characterGroupIds());
}
void listSpectralIds(ParameterIdList& ids) {
    appendIds(ids, spectralGroupIds());
}
void listMultibandIds(ParameterIdList& ids) {
    appendIds(ids, multibandGroupIds());
}
void collectMainCharacterIds(ParameterIdList& ids) {
    collectMainIds(ids);
    listCharacterIds(ids);
}
void collectMainCharacterSpectralIds(ParameterIdList& ids) {
    collectMainCharacterIds(ids);
    listSpectralIds(ids);
}
// Appends main, character, spectral, then multiband. snapshotAllGroups visits the groups in the
// same order, so a list and a snapshot that both start empty match entry by entry.
void collectAllParameterIds(ParameterIdList& ids) {
    collectMainCharacterSpectralIds(ids);
    listMultibandIds(ids);
}

void snapshotMainGroup(EditController& c, ParameterSnapshot& s) {
    snapshotIds(c, s, mainGroupIds());
}
void snapshotCharacterGroup(EditController& c, ParameterSnapshot& s) {
    snapshotIds(c, s, characterGroupIds());
}
void snapshotSpectralGroup(EditController& c, ParameterSnapshot& s) {
    snapshotIds(c, s, spectralGroupIds());
}
void snapshotMultibandGroup(EditController& c, ParameterSnapshot& s) {
    snapshotIds(c, s, multibandGroupIds());
}
void snapshotMainCharacterGroups(EditController& c, ParameterSnapshot& s) {
    snapshotMainGroup(c, s);
    snapshotCharacterGroup(c, s);
}
void snapshotMainCharacterSpectralGroups(EditController& c, ParameterSnapshot& s) {
    snapshotMainCharacterGroups(c, s);
    snapshotSpectralGroup(c, s);
}
void snapshotAllGroups(EditController& c, ParameterSnapshot& s) {
    snapshotMainCharacterSpectralGroups(c, s);
    snapshotMultibandGroup(c, s);
}

void writeMainGroup(EditController& c, std::ostream& out) {
    writeIds(c, out, mainGroupIds());
}
void writeCharacterGroup(EditController& c, std::ostream& out) {
    writeIds(c, out, characterGroupIds());
}
void writeSpectralGroup(EditController& c, std::ostream& out) {
    writeIds(c, out, spectralGroupIds());
}
void writeMultibandGroup(EditController& c, std::ostream& out) {
    writeIds(c, out, multibandGroupIds());
}
void writeMainCharacterGroups(EditController& c, std::ostream& out) {
    writeMainGroup(c, out);
    writeCharacterGroup(c, out);
}
void writeMainCharacterSpectralGroups(EditController& c, std::ostream& out) {
    writeMainCharacterGroups(c, out);
    writeSpectralGroup(c, out);
}
void writeAllGroups(EditController& c, std::ostream& out) {
    writeMainCharacterSpectralGroups(c, out);
    writeMultibandGroup(c, out);
}

void readMainGroup(EditController& c, IBStreamer& in) {
    readIds(c, in, mainGroupIds());
}
void readCharacterGroup(EditController& c, IBStreamer& in) {
    readIds(c, in, characterGroupIds());
}
void readSpectralGroup(EditController& c, IBStreamer& in) {
    readIds(c, in, spectralGroupIds());
}
void readMultibandGroup(EditController& c, IBStreamer& in) {
    readIds(c, in, multibandGroupIds());
}
// Multiband gets no special case here, unlike in resetGroupSilently: stream positions follow the
// stored order, and reading in reset order would give values to the wrong parameters.
void readGroup(EditController& c, ParameterGroup group, IBStreamer& in) {
    readIds(c, in, storedGroupIds(group));
}
void readMainCharacterGroups(EditController& c, IBStreamer& in) {
    readMainGroup(c, in);
    readCharacterGroup(c, in);
}
void readMainCharacterSpectralGroups(EditController& c, IBStreamer& in) {
    readMainCharacterGroups(c, in);
    readSpectralGroup(c, in);
}
// All groups share one streamer, each starting where the one before stopped, so the order of these
// calls is part of the data layout.
void readAllGroups(EditController& c, IBStreamer& in) {
    readMainCharacterSpectralGroups(c, in);
    readMultibandGroup(c, in);
}

}  // namespace VandrelKX
