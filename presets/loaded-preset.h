// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's record of the preset loaded or saved last: its store name and the parameter
// values taken right after that load or save. A plain value; the controller guards its copy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "parameters/parameter-catalogue.h"

namespace VandrelKX {

struct LoadedPresetState {
    std::string name;  // empty: no preset recorded
    std::vector<std::pair<ParameterId, double>> values;
    bool operator==(const LoadedPresetState&) const = default;
};

}  // namespace VandrelKX
