// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui-size/ui-size-registry.h"

namespace VandrelKX {

void UiSizeRegistry::registerController(Controller controller) {
    const UiSizeSettings loaded = loadUiSizeFile();
    std::lock_guard lock(mutex);
    entries.try_emplace(controller, Entry{normalizeUiSizeSettings(loaded), nullptr});
}

UiSizeSettings UiSizeRegistry::getSettings(Controller controller) {
    {
        std::lock_guard lock(mutex);
        const auto entry = entries.find(controller);
        if (entry != entries.end()) return entry->second.settings;
    }
    return loadUiSizeFile();
}

void UiSizeRegistry::unregisterController(Controller controller) {
    std::lock_guard lock(mutex);
    entries.erase(controller);
}

void UiSizeRegistry::updateSettings(Controller controller, const UiSizeSettings& settings) {
    const UiSizeSettings normalized = normalizeUiSizeSettings(settings);
    std::lock_guard lock(mutex);
    const auto entry = entries.find(controller);
    if (entry != entries.end()) entry->second.settings = normalized;
}

void UiSizeRegistry::attachView(Controller controller, UiSizeView* view) {
    std::lock_guard lock(mutex);
    const auto entry = entries.find(controller);
    if (entry != entries.end()) entry->second.view = view;
}

void UiSizeRegistry::detachView(Controller controller, UiSizeView* view) {
    std::lock_guard lock(mutex);
    const auto entry = entries.find(controller);
    if (entry != entries.end() && entry->second.view == view) entry->second.view = nullptr;
}

UiSizeView* UiSizeRegistry::findView(Controller controller) {
    std::lock_guard lock(mutex);
    const auto entry = entries.find(controller);
    return entry != entries.end() ? entry->second.view : nullptr;
}

UiSizeRegistry& uiSizeRegistry() {
    // Built on the first call; C++ makes that initialisation thread-safe.
    static UiSizeRegistry registry;
    return registry;
}

}  // namespace VandrelKX
