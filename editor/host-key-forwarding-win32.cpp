// SPDX-License-Identifier: GPL-3.0-or-later
// The key goes to the host window as the keyboard message Windows itself would have queued there.
#include "editor/host-key-forwarding.h"

#include <windows.h>

#include <cstdint>

namespace VandrelKX {

bool postKeyToHostWindow(void* webviewWindow, const webbridge::json& params) {
    HostKey key;
    if (webviewWindow == nullptr || !readHostKey(params, key)) return false;
    HWND target = GetAncestor(static_cast<HWND>(webviewWindow), GA_PARENT);
    if (target == nullptr || target == GetDesktopWindow()) return false;

    const auto virtualKey = static_cast<UINT>(key.virtualKey);
    const std::uint32_t scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC) & 0xFF;
    const bool released = !key.down;
    std::uint32_t bits = 1;  // repeat count
    bits |= scanCode << 16;
    if (key.extended) bits |= 1u << 24;
    if (key.alt) bits |= 1u << 29;                 // context code
    if (released || key.repeat) bits |= 1u << 30;  // previous key state
    if (released) bits |= 1u << 31;                // transition state

    const bool systemKey = (key.alt && !key.ctrl) || virtualKey == VK_F10;
    const UINT message = systemKey ? (key.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (key.down ? WM_KEYDOWN : WM_KEYUP);
    return PostMessageW(target, message, virtualKey, static_cast<LPARAM>(bits)) != FALSE;
}

}  // namespace VandrelKX
