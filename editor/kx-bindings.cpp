// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/kx-bindings.h"

#include "core/product-constants.h"
#include "editor/host-key-forwarding.h"
#include "editor/ui-size-functions.h"
#include "webview/open-url.h"
#include "webview/page-arguments.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace VandrelKX {

using webbridge::json;

namespace {

// Answers the page's calls with JSON built anew on each call from the controller's meters and the
// update checker. Bind ties page names to members through lambdas that hold this object's address,
// so it has to outlive the web views it was bound to. The update functions all work on the one
// checker and services pair chosen at construction, which Bind configures before it requests a
// check.
template <std::size_t N>
json numbers(const float (&values)[N]) {
    json array = json::array();
    for (float value : values) array.push_back(static_cast<double>(value));
    return array;
}

// Reinterprets the 32 bits as unsigned: 256 stays 256, while -1 would reach the page as
// 4294967295. The record arm bypasses this, since its -1 has to arrive as -1.
json unsignedNumber(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

}  // namespace

KxBindings::KxBindings(VandrelKXController* controller)
    : KxBindings(controller, updateChecker(), productionUpdateServices()) {}

// Only the addresses are kept, so the checker and the services must live longer than this object.
KxBindings::KxBindings(VandrelKXController* controller, UpdateChecker& checker, const UpdateCheckerServices& services)
    : controller(controller), checker(&checker), services(&services) {}

void KxBindings::Bind(webbridge::Webview* webview) {
    // Without a web view the update checker is neither configured nor asked.
    if (webview == nullptr) return;
    const auto bind = [this, webview](const char* name, json (KxBindings::*member)()) {
        // The inner lambda copies the member pointer, because the page calls it long after this
        // helper has gone out of scope.
        webview->BindFunction(name, [this, member](webbridge::Webview*, int32_t, const std::string&, const json&) {
            return (this->*member)();
        });
    };
    const auto bindWithArguments = [this, webview](const char* name, json (KxBindings::*member)(const json&)) {
        webview->BindFunction(name, [this, member](webbridge::Webview*, int32_t, const std::string&,
                                                   const json& params) { return (this->*member)(params); });
    };
    bind("getKxMeters", &KxBindings::getKxMeters);
    bind("getPluginVersion", &KxBindings::getPluginVersion);
    bindWithArguments("openExternalUrl", &KxBindings::openExternalUrl);
    kxBindUiSizeFunctions(webview, controller);
    bindHostKeyForwarding(webview);
    // The product id and version are handed over before the check is requested, and both calls run
    // again for each new browser.
    configureUpdateChecker(*checker, *services, kProductId, kProductVersion);
    requestUpdateCheck(*checker, *services);
    bind("getUpdateStatus", &KxBindings::getUpdateStatus);
    bindWithArguments("setUpdateCheckEnabled", &KxBindings::setUpdateCheckEnabled);
    bind("remindUpdateLater", &KxBindings::remindUpdateLater);
    bindWithArguments("skipUpdateVersion", &KxBindings::skipUpdateVersion);
}

json KxBindings::getKxMeters() {
    // One snapshot fills all the meter members of the answer. Without a controller the page still
    // gets the full object, with default values and an arm of -1.
    const MeterSnapshot meters = controller != nullptr ? controller->takeMeterSnapshot() : MeterSnapshot{};
    const std::int32_t arm = controller != nullptr ? queryTrackRecordArm(*controller) : -1;
    namespace k = meterKeys;
    // A braced list of pairs that start with a string becomes an object, so "gr", "lvl" and
    // "state" can recur inside "spec" and "mb" without clashing.
    return {
        {k::fresh, meters.fresh},
        {k::gainReduction, numbers(meters.grPeak)},
        {k::detector, numbers(meters.detectorPeak)},
        {k::levels, numbers(meters.levels)},
        {k::sidechainActive, meters.sidechainActive},
        {k::playing, !meters.transportIdle},
        {k::recordArm, arm},
        {k::latency, unsignedNumber(meters.latencySamples)},
        {k::sampleRate, static_cast<double>(meters.sampleRate)},
        {k::spectral,
         {{k::state, unsignedNumber(meters.spectralState)},
          {k::gainReduction, numbers(meters.spectralGainReduction)},
          {k::levels, numbers(meters.spectralLevel)}}},
        {k::multiband,
         {{k::state, unsignedNumber(meters.multibandState)},
          {k::bands, unsignedNumber(meters.multibandBandCount)},
          {k::gainReduction, numbers(meters.bandGainReduction)},
          {k::levels, numbers(meters.bandLevel)}}},
        {k::autoGain, {{k::state, unsignedNumber(meters.autoGainState)}, {k::decibels, static_cast<double>(meters.autoGainDb)}}},
    };
}

json KxBindings::getPluginVersion() {
    return kProductVersion;
}

json KxBindings::openExternalUrl(const json& params) {
    const std::string* url = webbridge::stringArgument(params, 0);
    // The null test comes first, so a call without a usable string answers false and opens
    // nothing.
    return url != nullptr && webbridge::openUrlInBrowser(*url);
}

json KxBindings::getUpdateStatus() {
    const UpdateStatus status = queryUpdateStatus(*checker, *services);
    return {
        {"enabled", status.enabled},  {"checked", status.checked}, {"available", status.available},
        {"version", status.version},  {"url", status.url},         {"notes", status.notes},
        {"current", kProductVersion},
    };
}

json KxBindings::setUpdateCheckEnabled(const json& params) {
    const webbridge::json* enabled = webbridge::argumentAt(params, 0);
    // Only a JSON boolean is accepted: 1 or "true" answers false and leaves the setting alone.
    if (enabled == nullptr || !enabled->is_boolean()) return false;
    enableUpdateCheck(*checker, *services, enabled->get<bool>());
    return true;
}

json KxBindings::remindUpdateLater() {
    postponeUpdateNotice(*checker, *services);
    // True means the request was passed on; the checker reports nothing back here.
    return true;
}

json KxBindings::skipUpdateVersion(const json& params) {
    const std::string* version = webbridge::stringArgument(params, 0);
    if (version == nullptr) return false;
    skipUpdateRelease(*checker, *services, *version);
    return true;
}

}  // namespace VandrelKX
