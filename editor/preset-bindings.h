// SPDX-License-Identifier: GPL-3.0-or-later
// The page's preset functions and the store operations behind them: list by category, load, save
// and delete by name, and the record of the preset loaded last. One object per controller; UI
// thread.
#pragma once

#include <string>
#include <vector>

#include "plugin/controller.h"
#include "presets/preset-store.h"
#include "webview/webview.h"

namespace VandrelKX {

class PresetBindings : public webbridge::Bindings {
public:
    explicit PresetBindings(VandrelKXController* controller);

    void Bind(webbridge::Webview* webview) override;

    // The presets folder, created and given its factory presets as needed; empty without one.
    std::string presetDirectory();
    std::vector<PresetCategory> listPresets();
    bool loadPreset(const std::string& name);
    bool savePreset(const std::string& name);
    bool deletePreset(const std::string& name);

    webbridge::json listPresetsByCategory(const webbridge::json& arguments);
    webbridge::json loadPresetByName(const webbridge::json& arguments);
    webbridge::json savePresetByName(const webbridge::json& arguments);
    webbridge::json deletePresetByName(const webbridge::json& arguments);
    webbridge::json getLoadedPreset(const webbridge::json& arguments);

private:
    // The file of a named preset in the presets folder; empty without a controller, with a name that
    // is not a valid preset name, or without a presets folder.
    std::string presetPathFor(const std::string& name);

    bool factoryPresetsChecked = false;
    VandrelKXController* controller;
};

}  // namespace VandrelKX
