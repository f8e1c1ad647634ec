// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/kx-editor-factory.h"

#include "editor/kx-bindings.h"
#include "editor/kx-editor-view.h"
#include "editor/preset-bindings.h"
#include "plugin/controller.h"
#include "webview-plugin/webview-controller-bindings.h"
#include "webview/module-teardown.h"

namespace VandrelKX {

// Supplies the page's binding objects and builds editor views around them. createBindings has to
// run before createEditorView, which hands the raw pointers to the view while ownership stays
// here. The two makers are kept and used again for each view.
KxEditorFactory::KxEditorFactory(VandrelKXController& controller, webbridge::BrowserFactory makeBrowser,
                                 DisplayFactsMaker makeDisplayFacts)
    : controller(controller), makeBrowser(std::move(makeBrowser)), makeDisplayFacts(std::move(makeDisplayFacts)) {}

// Defined here because the header only forward-declares the binding classes, and unique_ptr needs
// them complete to delete them.
KxEditorFactory::~KxEditorFactory() = default;

void KxEditorFactory::createBindings() {
    // Each object is made only if absent, so repeated calls keep the existing ones and their
    // addresses.
    if (!webviewControllerBindings)
        webviewControllerBindings = std::make_unique<webbridge::WebviewControllerBindings>(&controller);
    if (!kxBindings) kxBindings = std::make_unique<KxBindings>(&controller);
    if (!presetBindings) presetBindings = std::make_unique<PresetBindings>(&controller);
}

std::vector<webbridge::Bindings*> KxEditorFactory::bindingObjects() const {
    return {webviewControllerBindings.get(), kxBindings.get(), presetBindings.get()};
}

Steinberg::IPlugView* KxEditorFactory::createEditorView() {
    // The qualified name reaches the free function that this member hides. An empty display maker
    // gives null, which the view accepts.
    return VandrelKX::createEditorView(&controller, &controller.productNameText(), bindingObjects(), makeBrowser,
                                       makeDisplayFacts ? makeDisplayFacts() : nullptr);
}

void KxEditorFactory::editorDestroyed() {
    if (webviewControllerBindings) webviewControllerBindings->detachWebview();
}

void KxEditorFactory::unsubscribeAll() {
    if (webviewControllerBindings) webviewControllerBindings->unsubscribeAll();
}

void KxEditorFactory::finishBackgroundWork() {
    webbridge::finishBackgroundWork();
}

}  // namespace VandrelKX
