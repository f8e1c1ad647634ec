// SPDX-License-Identifier: GPL-3.0-or-later
// What the controller needs of the editor, which lives in a layer above it: the binding objects
// through which the page reaches the controller, and the editor views that show the page. The
// module gives every controller the editor's implementation; a controller without one makes no
// views. Host UI thread.
#pragma once

namespace Steinberg {
class IPlugView;
}

namespace VandrelKX {

class EditorFactory {
public:
    virtual ~EditorFactory() = default;
    // Makes the binding objects on the first call; later calls keep them.
    virtual void createBindings() = 0;
    // A new editor view showing the binding objects, owned by the caller; null when none can be made.
    virtual Steinberg::IPlugView* createEditorView() = 0;
    // An editor view went away: the page is no longer told of parameter changes.
    virtual void editorDestroyed() = 0;
    // The controller terminates: the page's parameter subscriptions end.
    virtual void unsubscribeAll() = 0;
    // The module's last initialized controller terminates: what editors left running after they
    // closed (processes still ending, the run-loop timers that collect them) ends now, as the host
    // may leave and unload the module next.
    virtual void finishBackgroundWork() {}
};

}  // namespace VandrelKX
