// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/host-key-forwarding.h"

#include "plugin/controller.h"

#include <cmath>
#include <limits>

namespace VandrelKX {

using webbridge::json;

std::int32_t jsonArgToInt(const json& params, std::size_t index) {
    const json& value = params[index];
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Must come before the is_number_integer test, which is true for unsigned numbers as well.
    // Casting through uint32 keeps the low 32 bits: 4294967297 gives 1 and 4294967295 gives -1.
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    if (value.is_number_integer())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
    if (value.is_number_float()) {
        // Truncating before the range check lets 2147483647.9 pass as 2147483647, where the
        // untruncated value would be rejected.
        const double number = std::trunc(value.get<double>());
        // The comparisons are false for NaN, which then takes the out-of-range answer as well.
        if (number >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
            number <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(number);
        return std::numeric_limits<std::int32_t>::min();
    }
    return 0;
}

// The size check covers indices 0 to 5, which jsonArgToInt reads without checking. The key code is
// validated before the first write to key, so a rejected call leaves it unchanged.
bool readHostKey(const json& params, HostKey& key) {
    if (!params.is_array() || params.size() < 6) return false;
    const std::int32_t virtualKey = jsonArgToInt(params, 1);
    if (virtualKey < 1 || virtualKey > 254) return false;
    key.down = jsonArgToInt(params, 0) != 0;
    key.virtualKey = virtualKey;
    key.extended = jsonArgToInt(params, 2) != 0;
    key.repeat = jsonArgToInt(params, 3) != 0;
    key.alt = jsonArgToInt(params, 4) != 0;
    key.ctrl = jsonArgToInt(params, 5) != 0;
    return true;
}

// The callback captures nothing and takes the window from the web view it is called on. A missing
// web view passes null, which postKeyToHostWindow answers with false.
void bindHostKeyForwarding(webbridge::Webview* webview) {
    if (webview == nullptr) return;
    webview->BindFunction("forwardKeyToHost",
                          [](webbridge::Webview* calledOn, int32_t, const std::string&, const json& params) {
                              void* window = calledOn != nullptr ? calledOn->GetWindow() : nullptr;
                              return json(postKeyToHostWindow(window, params));
                          });
}

// The answer -1 keeps "cannot tell" apart from "not armed". Both the host interface and the
// function pointer are tested before either is used.
std::int32_t queryTrackRecordArm(const VandrelKXController& controller) {
    IReaperHostExtension* reaper = controller.reaperHost();
    const GetMediaTrackInfoValueFunction trackInfo = controller.mediaTrackInfoValueFunction();
    if (reaper == nullptr || trackInfo == nullptr) return -1;
    void* track = reaper->getReaperParent(1);
    if (track == nullptr) return -1;
    // NaN fails the comparison and counts as not armed.
    return trackInfo(track, "I_RECARM") >= 0.5 ? 1 : 0;
}

}  // namespace VandrelKX
