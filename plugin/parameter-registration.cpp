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

namespace {

// Hands a new parameter to the container, which adopts one reference to it. When memory runs out on
// the way, nothing leaks: the container either failed before it made its reference (the index entry;
// then the reference is dropped here) or its reference has already been dropped with the vector
// entry that could not be stored.
// The SDK's list parameter with room for its entries made first: appendString stores a copy it
// allocated in a vector, and would lose the copy if that vector had to grow and could not.
class EntryListParameter : public StringListParameter {
public:
    EntryListParameter(const TChar* title, ParamID id, std::size_t entryCount)
        : StringListParameter(title, id, nullptr, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, kRootUnitId,
                              nullptr) {
        strings.reserve(entryCount);
    }
};

template <class P>
P* adopt(ParameterContainer& container, const IPtr<P>& parameter) {
    const int32 ownReferences = parameter->getRefCount();
    parameter->addRef();
    try {
        container.addParameter(parameter.get());
    } catch (...) {
        if (parameter->getRefCount() > ownReferences) parameter->release();
        throw;
    }
    return parameter.get();
}

}  // namespace

Parameter* addMappedParameter(ParameterContainer& container, const char* title, const char* units, ParamID id,
                              double minPlain, double maxPlain, double defaultPlain, int32 precision,
                              CurveFunction toPlainFunction, CurveFunction toNormalizedFunction) {
    return adopt(container,
                 owned(new MappedRangeParameter(UString128(title), id, UString128(units), minPlain, maxPlain,
                                                defaultPlain, precision, toPlainFunction, toNormalizedFunction)));
}

StringListParameter* addStringListParameter(ParameterContainer& container, const char* title, ParamID id,
                                            std::span<const char* const> entries) {
    IPtr<StringListParameter> parameter = owned(new EntryListParameter(UString128(title), id, entries.size()));
    for (const char* entry : entries) parameter->appendString(UString128(entry));
    return adopt(container, parameter);
}

Parameter* addSwitchParameter(ParameterContainer& container, const char* title, ParamID id, bool defaultOn) {
    return adopt(container, owned(new Parameter(UString128(title), id, nullptr, defaultOn ? 1.0 : 0.0, 1,
                                                ParameterInfo::kCanAutomate, kRootUnitId, nullptr)));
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
