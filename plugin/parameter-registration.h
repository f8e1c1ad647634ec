// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the parameter catalogue into the SDK parameter objects the edit controller registers with the
// host: continuous values with the catalogue's curves, choice lists and on/off switches. UI thread
// (the controller's initialize); allocates the parameter objects, which the container owns.
#pragma once

#include "parameters/parameter-curves.h"

#include "public.sdk/source/vst/vstparameters.h"

#include <span>

namespace VandrelKX {

// A range parameter whose plain value follows one of the catalogue's curves. It declares no class
// of its own, so it still reports itself as a RangeParameter (the page reads min and max from that).
class MappedRangeParameter : public Steinberg::Vst::RangeParameter {
public:
    MappedRangeParameter(const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID id,
                         const Steinberg::Vst::TChar* units, double minPlain, double maxPlain, double defaultPlain,
                         Steinberg::int32 precision, CurveFunction toPlainFunction, CurveFunction toNormalizedFunction);

    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

private:
    CurveFunction toPlainFunction;
    CurveFunction toNormalizedFunction;
};

Steinberg::Vst::Parameter* addMappedParameter(Steinberg::Vst::ParameterContainer& container, const char* title,
                                              const char* units, Steinberg::Vst::ParamID id, double minPlain,
                                              double maxPlain, double defaultPlain, Steinberg::int32 precision,
                                              CurveFunction toPlainFunction, CurveFunction toNormalizedFunction);

Steinberg::Vst::StringListParameter* addStringListParameter(Steinberg::Vst::ParameterContainer& container,
                                                            const char* title, Steinberg::Vst::ParamID id,
                                                            std::span<const char* const> entries);

Steinberg::Vst::Parameter* addSwitchParameter(Steinberg::Vst::ParameterContainer& container, const char* title,
                                              Steinberg::Vst::ParamID id, bool defaultOn);

// Adds all 95 parameters in host registration order, each at its default.
void registerParameters(Steinberg::Vst::ParameterContainer& container);

}  // namespace VandrelKX
