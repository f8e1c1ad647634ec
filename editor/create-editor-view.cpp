// SPDX-License-Identifier: GPL-3.0-or-later
// In a file of its own, so that only what shows the platform's browser links it.
#include "editor/kx-editor-factory.h"
#include "editor/kx-editor-view.h"

namespace VandrelKX {

Steinberg::IPlugView* createEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                                       const std::vector<webbridge::Bindings*>& bindings) {
    return createEditorView(controller, title, bindings, webbridge::platformBrowserFactory(),
                            makePlatformDisplayFacts());
}

std::unique_ptr<EditorFactory> makeEditorFactory(VandrelKXController& controller) {
    return std::make_unique<KxEditorFactory>(controller, webbridge::platformBrowserFactory(),
                                             &makePlatformDisplayFacts);
}

}  // namespace VandrelKX
