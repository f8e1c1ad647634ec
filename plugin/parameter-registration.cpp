// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/parameter-registration.h"

#include "parameters/parameter-catalogue.h"

#include "pluginterfaces/base/ustring.h"

namespace VandrelKX {

using namespace Steinberg;
using namespace Steinberg::Vst;

MappedRangeParameter::MappedRangeParameter(const TChar* title, ParamID id, const TChar* units, double minPlain,
                                           double maxPlain, double defaultPlain, int32 precision,
                                           CurveFunction toPlainFunction, CurveFunction toNormalizedFunction)
    : RangeParameter(title, id, units, minPlain, maxPlain, defaultPlain, 0, ParameterInfo::kCanAutomate, kRootUnitId,
                     nullptr),
      toPlainFunction(toPlainFunction), toNormalizedFunction(toNormalizedFunction) {
    // The base converted the default with its own linear mapping while it was being built.
    info.defaultNormalizedValue = valueNormalized = toNormalizedFunction(defaultPlain);
    setPrecision(precision);
}

ParamValue MappedRangeParameter::toPlain(ParamValue normalized) const {
    return toPlainFunction(normalized);
}

ParamValue MappedRangeParameter::toNormalized(ParamValue plain) const {
    return toNormalizedFunction(plain);
}

Parameter* addMappedParameter(ParameterContainer& container, const char* title, const char* units, ParamID id,
                              double minPlain, double maxPlain, double defaultPlain, int32 precision,
                              CurveFunction toPlainFunction, CurveFunction toNormalizedFunction) {
    return container.addParameter(new MappedRangeParameter(UString128(title), id, UString128(units), minPlain, maxPlain,
                                                           defaultPlain, precision, toPlainFunction,
                                                           toNormalizedFunction));
}

StringListParameter* addStringListParameter(ParameterContainer& container, const char* title, ParamID id,
                                            std::span<const char* const> entries) {
    auto* parameter = new StringListParameter(
        UString128(title), id, nullptr, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, kRootUnitId, nullptr);
    for (const char* entry : entries) parameter->appendString(UString128(entry));
    container.addParameter(parameter);
    return parameter;
}

Parameter* addSwitchParameter(ParameterContainer& container, const char* title, ParamID id, bool defaultOn) {
    return container.addParameter(new Parameter(UString128(title), id, nullptr, defaultOn ? 1.0 : 0.0, 1,
                                                ParameterInfo::kCanAutomate, kRootUnitId, nullptr));
}

void registerParameters(ParameterContainer& container) {
    for (const ParameterDescription& d : parameterDescriptions()) {
        char bandTitle[64];
        const char* title = d.bandIndex < 0 ? d.title : bandParameterTitle(bandTitle, d.bandIndex, d.title);
        switch (d.kind) {
        case ParameterKind::range:
            addMappedParameter(container, title, d.units, d.id, d.curve->minimum, d.curve->maximum, d.defaultValue,
                               d.precision, d.curve->toPlain, d.curve->toNormalized);
            break;
        case ParameterKind::list: {
            StringListParameter* list = addStringListParameter(container, title, d.id, d.entries);
            if (d.defaultValue != 0.0) {
                const double normalized = d.defaultNormalized();
                list->getInfo().defaultNormalizedValue = normalized;
                list->setNormalized(normalized);
            }
            break;
        }
        case ParameterKind::toggle: addSwitchParameter(container, title, d.id, d.defaultValue != 0.0); break;
        }
    }
}

}  // namespace VandrelKX
