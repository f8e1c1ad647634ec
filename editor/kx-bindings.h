// SPDX-License-Identifier: GPL-3.0-or-later
// The product's own page functions of the editor: the meters, the version, web links, the window
// size, key forwarding to the host and the update notice. One object per controller, kept for all of
// its editor views; Bind runs on every new browser. Host UI thread.
#pragma once

#include "plugin/controller.h"
#include "update/update-checker.h"
#include "webview/webview.h"

namespace VandrelKX {

// The key of the Spectral mode's meters in getKxMeters' object; the page reads them by this name.
inline constexpr const char* kSpectralMetersKey = "spec";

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
