// SPDX-License-Identifier: GPL-3.0-or-later
// A top-level window standing for a host's plug-in window in the Windows browser tests. It is not
// shown: under wine a shown top-level window takes about two seconds to go away again.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace VandrelKX::testing {

inline HWND createTestHostWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"vkx-test-host";
    RegisterClassExW(&windowClass);  // again for every window: an existing class stays in use
    return CreateWindowExW(0, L"vkx-test-host", L"host", WS_OVERLAPPEDWINDOW, 50, 50, 1200, 900, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace VandrelKX::testing
#endif
