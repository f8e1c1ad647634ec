// SPDX-License-Identifier: GPL-3.0-or-later
// Calls a page function the way the page does, through the bridge's OnMessage, for the test
// browsers that record the scripts the bridge evaluates.
#pragma once

#include "webview/webview.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vkxtest {

// The value the bridge resolved call `seq`'s promise with: the resolve script among the scripts
// recorded from `from` on; nothing when no resolve script came.
inline std::optional<webbridge::json> resolvedValue(const std::vector<std::string>& evaluated, std::size_t from,
                                                    int seq) {
    const std::string id = std::to_string(seq);
    const std::string prefix = "window._rpc[" + id + "].resolve(";
    const std::string suffix = "); delete window._rpc[" + id + "]";
    for (std::size_t i = from; i < evaluated.size(); ++i) {
        const std::string& script = evaluated[i];
        if (script.rfind(prefix, 0) == 0 && script.size() >= prefix.size() + suffix.size())
            return webbridge::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    }
    return std::nullopt;
}

}  // namespace vkxtest
