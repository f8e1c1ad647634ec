// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a zero-terminated VST3 string as ASCII, for comparing titles, units and value texts.
#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <string>

namespace VandrelKX::testing {

inline std::string ascii(const Steinberg::Vst::TChar* text) {
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace VandrelKX::testing
