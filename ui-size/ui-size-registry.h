// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide table of editor sizes, one entry per edit controller, with the editor view that
// is open for it. Every member takes the registry's mutex for its work on the table and never holds
// it while reading ui-size.txt or calling out. Any thread.
#pragma once

#include <map>
#include <mutex>

#include "ui-size/ui-size-view.h"

namespace Steinberg::Vst {
class EditController;
}

namespace VandrelKX {

class UiSizeRegistry {
public:
    using Controller = const Steinberg::Vst::EditController*;

    // Seeds a new entry from ui-size.txt; an existing entry stays as it is.
    void registerController(Controller controller);
    // The entry's settings, or the file's (read afresh, nothing cached) when there is no entry.
    UiSizeSettings getSettings(Controller controller);
    void unregisterController(Controller controller);
    // Stores the normalised settings; nothing happens without an entry.
    void updateSettings(Controller controller, const UiSizeSettings& settings);
    void attachView(Controller controller, UiSizeView* view);
    // Clears the view only when the entry names this one.
    void detachView(Controller controller, UiSizeView* view);
    UiSizeView* findView(Controller controller);

private:
    struct Entry {
        UiSizeSettings settings;
        UiSizeView* view = nullptr;
    };

    std::mutex mutex;
    std::map<Controller, Entry> entries;
};

UiSizeRegistry& uiSizeRegistry();

}  // namespace VandrelKX
