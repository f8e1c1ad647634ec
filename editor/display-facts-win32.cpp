// SPDX-License-Identifier: GPL-3.0-or-later
// The display facts on Windows. The DPI calls are newer than the oldest Windows the module loads
// on (GetDpiForMonitor came with 8.1, GetDpiForSystem and GetDpiForWindow with 10 version 1607), so
// they are looked up at run time; where one is missing its fact counts as unknown.
#include "editor/display-facts.h"

#include <windows.h>

namespace VandrelKX {

namespace {

using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForSystemFunction = UINT(WINAPI*)();
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

// Answers null when the library cannot be loaded or does not export the name, so callers test the
// pointer before they call through it. The reference taken by LoadLibraryW is not given back,
// which keeps the library loaded and the cached pointers valid.
template <typename Function>
Function lookUp(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) module = LoadLibraryW(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Tries the monitor's own DPI first and the system-wide one second. Where neither function exists
// the answer is 0, the value MonitorFacts uses for unknown.
unsigned monitorDpi(HMONITOR monitor) {
    if (monitor != nullptr) {
        // A function-local static, so the lookup runs once and its result is kept, even when it is
        // null.
        static const auto getDpiForMonitor = lookUp<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
        UINT x = 0, y = 0;
        if (getDpiForMonitor != nullptr && SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x != 0)
            return x;
    }
    static const auto getDpiForSystem = lookUp<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
    return getDpiForSystem != nullptr ? getDpiForSystem() : 0;
}

bool workAreaSize(HMONITOR monitor, int& width, int& height) {
    if (monitor == nullptr) return false;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in before the call.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return false;
    // The edges are virtual-screen coordinates and may be negative: a monitor left of the primary
    // one with left -1920 and right 0 gives a width of 1920.
    width = info.rcWork.right - info.rcWork.left;
    height = info.rcWork.bottom - info.rcWork.top;
    return true;
}

class Win32DisplayFacts : public DisplayFacts {
public:
    MonitorFacts pointerMonitor() override {
        POINT position{};
        HMONITOR monitor = GetCursorPos(&position) ? MonitorFromPoint(position, MONITOR_DEFAULTTONEAREST)
                                                   : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MonitorFacts facts;
        facts.dpi = monitorDpi(monitor);
        // The result can be ignored, because on failure the outputs are not written and the facts
        // keep 0 x 0 for unknown.
        workAreaSize(monitor, facts.workAreaWidth, facts.workAreaHeight);
        return facts;
    }

    unsigned windowDpi(void* window) override {
        static const auto getDpiForWindow = lookUp<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
        if (window == nullptr || getDpiForWindow == nullptr) return 0;
        return getDpiForWindow(static_cast<HWND>(window));
    }

    bool windowWorkArea(void* window, int& width, int& height) override {
        if (window == nullptr) return false;
        return workAreaSize(MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST), width, height);
    }

    bool resizeWebviewChild(void* window, int width, int height) override {
        if (window == nullptr) return false;
        // Searches direct children only; the null second argument starts the search at the first
        // one.
        HWND child = FindWindowExW(static_cast<HWND>(window), nullptr, L"webview", nullptr);
        if (child == nullptr) return false;
        // SWP_NOMOVE and SWP_NOZORDER make the call ignore the zero position and the null
        // insert-after window, and SWP_NOACTIVATE leaves the active window as it is.
        return SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    }
};

}  // namespace

std::unique_ptr<DisplayFacts> makePlatformDisplayFacts() {
    return std::make_unique<Win32DisplayFacts>();
}

}  // namespace VandrelKX
