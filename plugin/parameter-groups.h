// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on whole parameter groups of the edit controller: resets to the defaults (with or
// without host edit gestures), id lists, snapshots, "id=value" text lines and reading a stream of
// stored floats. They visit the ids in the fixed orders the stored formats rely on, and work only
// through the controller's own getParamNormalized / setParamNormalized, so the controller's rules
// for value changes apply. UI thread; no locks.
#pragma once

#include "parameters/parameter-catalogue.h"

#include "base/source/fstreamer.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <ostream>
#include <span>
#include <utility>
#include <vector>

namespace VandrelKX {

using ParameterIdList = std::vector<Steinberg::Vst::ParamID>;
using ParameterSnapshot = std::vector<std::pair<Steinberg::Vst::ParamID, double>>;

// One value through setParamNormalized, followed by beginEdit / performEdit / endEdit on the host's
// component handler, when there is one, so that the host records the change as one whole edit.
void setParameterAndNotifyHost(Steinberg::Vst::EditController& controller, Steinberg::Vst::ParamID id, double value);

// Resets: each id gets its default through setParamNormalized; the notifying form follows each with
// beginEdit / performEdit / endEdit on the host's component handler, when there is one.
void resetCharacterGroup(Steinberg::Vst::EditController& controller);
void resetSpectralGroup(Steinberg::Vst::EditController& controller);
void resetMultibandGroup(Steinberg::Vst::EditController& controller);
void resetCharacterGroupSilently(Steinberg::Vst::EditController& controller);
void resetSpectralGroupSilently(Steinberg::Vst::EditController& controller);
void resetMultibandGroupSilently(Steinberg::Vst::EditController& controller);
// The silent reset of any group, Main included (its ids in stored order).
void resetGroupSilently(Steinberg::Vst::EditController& controller, ParameterGroup group);

// Id lists: append, without clearing the list first.
void collectMainIds(ParameterIdList& ids);
void listCharacterIds(ParameterIdList& ids);
void listSpectralIds(ParameterIdList& ids);
void listMultibandIds(ParameterIdList& ids);
void collectMainCharacterIds(ParameterIdList& ids);
void collectMainCharacterSpectralIds(ParameterIdList& ids);
void collectAllParameterIds(ParameterIdList& ids);

// Snapshots: append (id, current normalized value).
void snapshotMainGroup(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotCharacterGroup(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotSpectralGroup(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotMultibandGroup(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotMainCharacterGroups(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotMainCharacterSpectralGroups(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);
void snapshotAllGroups(Steinberg::Vst::EditController& controller, ParameterSnapshot& snapshot);

// Text: one "id=value\n" line per id, the value with the sink's own formatting (the preset format's
// line writer).
void writeMainGroup(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeCharacterGroup(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeSpectralGroup(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeMultibandGroup(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeMainCharacterGroups(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeMainCharacterSpectralGroups(Steinberg::Vst::EditController& controller, std::ostream& out);
void writeAllGroups(Steinberg::Vst::EditController& controller, std::ostream& out);

// Stored values: one 32-bit float per id; a value that cannot be read leaves its parameter as it is.
void readMainGroup(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readCharacterGroup(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readSpectralGroup(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readMultibandGroup(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readGroup(Steinberg::Vst::EditController& controller, ParameterGroup group, Steinberg::IBStreamer& in);
void readMainCharacterGroups(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readMainCharacterSpectralGroups(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);
void readAllGroups(Steinberg::Vst::EditController& controller, Steinberg::IBStreamer& in);

}  // namespace VandrelKX
