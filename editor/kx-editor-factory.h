// SPDX-License-Identifier: GPL-3.0-or-later
// The product's editor as the controller sees it: the three binding objects of the page (parameter,
// product and preset functions), made once per controller on its first editor view and kept until
// the controller is destroyed, and a KxEditorView for every view the host asks for. Host UI thread.
#pragma once

#include "editor/display-facts.h"
#include "plugin/editor-factory.h"
#include "webview-plugin/plugin-view.h"

#include <functional>
#include <memory>
#include <vector>

namespace webbridge {
class WebviewControllerBindings;
}

namespace VandrelKX {

class VandrelKXController;
class KxBindings;
class PresetBindings;

class KxEditorFactory : public EditorFactory {
public:
    using DisplayFactsMaker = std::function<std::unique_ptr<DisplayFacts>()>;

    // Views get their browsers and display facts from the two makers.
    KxEditorFactory(VandrelKXController& controller, webbridge::BrowserFactory makeBrowser,
                    DisplayFactsMaker makeDisplayFacts);
    ~KxEditorFactory() override;

    void createBindings() override;
    Steinberg::IPlugView* createEditorView() override;
    void editorDestroyed() override;
    void unsubscribeAll() override;
    void finishBackgroundWork() override;

    // The binding objects in the order every new browser binds them; null before createBindings.
    std::vector<webbridge::Bindings*> bindingObjects() const;

private:
    VandrelKXController& controller;
    webbridge::BrowserFactory makeBrowser;
    DisplayFactsMaker makeDisplayFacts;
    // Destroyed in the reverse order: preset, product, then parameter functions.
    std::unique_ptr<webbridge::WebviewControllerBindings> webviewControllerBindings;
    std::unique_ptr<KxBindings> kxBindings;
    std::unique_ptr<PresetBindings> presetBindings;
};

// The editor with the platform's browser and display.
std::unique_ptr<EditorFactory> makeEditorFactory(VandrelKXController& controller);

}  // namespace VandrelKX
