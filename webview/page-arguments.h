// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the arguments of a page function call (the JSON array the page passed) without trusting
// their shape: a missing argument or one of the wrong type gives null, never an exception.
#pragma once

#include "webview/webview.h"

#include <cstddef>
#include <string>

namespace webbridge {

// The argument at `index`; null when the arguments are no array or have no such element.
inline const json* argumentAt(const json& arguments, std::size_t index) {
    if (!arguments.is_array() || index >= arguments.size()) return nullptr;
    return &arguments[index];
}

// The argument at `index` when it is a string; null otherwise.
inline const std::string* stringArgument(const json& arguments, std::size_t index) {
    const json* value = argumentAt(arguments, index);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace webbridge
