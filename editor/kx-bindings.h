// SPDX-License-Identifier: GPL-3.0-or-later
// The product's own page functions of the editor: the meters, the version, web links, the window
// size, key forwarding to the host and the update notice. One object per controller, kept for all of
// its editor views; Bind runs on every new browser. Host UI thread.
#pragma once

#include "plugin/controller.h"
#include "update/update-checker.h"
#include "webview/webview.h"

namespace VandrelKX {

// The members of getKxMeters' object. The page reads them by the names of kMeterKeys, which the
// page contract carries.
namespace meterKeys {
inline constexpr char fresh[] = "fresh";          // a new meter block came since the last call
inline constexpr char gainReduction[] = "gr";     // dB, left and right; also per band in spectral and multiband
inline constexpr char detector[] = "det";         // detector level in dB, left and right
inline constexpr char levels[] = "lvl";           // dB: input, output, sidechain (left, right each); also per band
inline constexpr char sidechainActive[] = "sc";   // the external sidechain carries signal
inline constexpr char playing[] = "play";         // the host's transport runs
inline constexpr char recordArm[] = "arm";        // the track's record arm: 1, 0, or -1 when unknown
inline constexpr char latency[] = "lat";          // the reported latency in samples
inline constexpr char sampleRate[] = "sr";        // Hz
inline constexpr char spectral[] = "spec";        // the Spectral mode's meters
inline constexpr char multiband[] = "mb";         // the Multiband mode's meters
inline constexpr char autoGain[] = "ag";          // the Auto Gain correction
inline constexpr char state[] = "state";          // a mode's switch: 1 on, 0 off
inline constexpr char bands[] = "bands";          // the number of bands Multiband runs
inline constexpr char decibels[] = "db";          // Auto Gain's correction in dB
}  // namespace meterKeys

struct MeterKeyName {
    const char* name;  // the page's name for the member
    const char* key;   // the member as it stands in the object
};
inline constexpr MeterKeyName kMeterKeys[] = {
    {"fresh", meterKeys::fresh},
    {"gainReduction", meterKeys::gainReduction},
    {"detector", meterKeys::detector},
    {"levels", meterKeys::levels},
    {"sidechainActive", meterKeys::sidechainActive},
    {"playing", meterKeys::playing},
    {"recordArm", meterKeys::recordArm},
    {"latency", meterKeys::latency},
    {"sampleRate", meterKeys::sampleRate},
    {"spectral", meterKeys::spectral},
    {"multiband", meterKeys::multiband},
    {"autoGain", meterKeys::autoGain},
    {"state", meterKeys::state},
    {"bands", meterKeys::bands},
    {"decibels", meterKeys::decibels},
};

inline constexpr const char* kSpectralMetersKey = meterKeys::spectral;

class KxBindings : public webbridge::Bindings {
public:
    // The update functions use the process-wide update checker.
    explicit KxBindings(VandrelKXController* controller);
    // The update functions use the given checker and services (the module's tests).
    KxBindings(VandrelKXController* controller, UpdateChecker& checker, const UpdateCheckerServices& services);

    // Registers the functions, configures the update checker and asks it for its one check.
    void Bind(webbridge::Webview* webview) override;

    webbridge::json getKxMeters();
    webbridge::json getPluginVersion();
    webbridge::json openExternalUrl(const webbridge::json& params);
    webbridge::json getUpdateStatus();
    webbridge::json setUpdateCheckEnabled(const webbridge::json& params);
    webbridge::json remindUpdateLater();
    webbridge::json skipUpdateVersion(const webbridge::json& params);

private:
    VandrelKXController* controller;
    UpdateChecker* checker;
    const UpdateCheckerServices* services;
};

}  // namespace VandrelKX
