// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/host-window-win32.h"

#include <shlwapi.h>

#include <utility>

#include "webview/utf-text.h"

namespace webbridge {

namespace {

// Creates a native window, top-level or moved into a parent, and works out the content folder from
// where the module lies on disk. The window's user data holds the object's address, and windowProc
// reaches the instance through it; messages sent during creation arrive before it is set and find
// null. Either side may go first: the destructor cuts the link before destroying the window, and a
// window destroyed from outside clears hostWindow, which turns later calls on the object into
// no-ops.
constexpr wchar_t kWindowClass[] = L"webview";
constexpr int kIconResource = 32512;
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 480;

// An address inside this module; its only use is to find the module from it.
constexpr wchar_t kModuleSignature[] = L"SignatureFunctionForDLL";

// Looked up at run time: Windows versions before 10 (1703) lack it, and the module must still load
// there. A missing function counts as a refused request, which is ignored.
void requestPerMonitorDpiAwareness() {
    using SetAwarenessFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    auto setAwareness = reinterpret_cast<SetAwarenessFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (setAwareness != nullptr) setAwareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

}  // namespace

// Converts in two passes, the first only measuring. When strict, an unpaired surrogate makes the
// conversion fail; otherwise it becomes a replacement character. An empty result stands for empty
// input and for failure alike.
std::string wideToUtf8(std::wstring_view text, bool strict) {
    if (text.empty()) return {};
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), length, nullptr, nullptr) != length)
        return {};
    return out;
}

// Finds the module that contains kModuleSignature, which inside a host process is this library and
// not the executable; the executable is the fallback. The reference count is left unchanged, so
// callers must not free the handle.
HMODULE thisModule() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           kModuleSignature, &module) &&
        module != nullptr)
        return module;
    return GetModuleHandleW(nullptr);
}

std::wstring moduleFileName(HMODULE module, DWORD capacity) {
    if (capacity == 0) return {};
    std::wstring buffer(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(module, buffer.data(), capacity);
    // A path that does not fit is cut and reported as capacity itself, so equality is a failure
    // too: with a capacity of 260, the longest path accepted has 259 characters.
    if (length == 0 || length >= capacity) return {};
    buffer.resize(length);
    return buffer;
}

std::string contentRootForModule(std::wstring_view modulePath) {
    wchar_t folder[MAX_PATH];
    // PathRemoveFileSpecW edits the buffer in place and needs a terminator, so a path of MAX_PATH
    // characters is already too long.
    if (modulePath.empty() || modulePath.size() >= MAX_PATH) return {};
    modulePath.copy(folder, modulePath.size());
    folder[modulePath.size()] = L'\0';
    if (!PathRemoveFileSpecW(folder)) return {};

    const std::wstring relative = std::wstring(folder) + L"\\..\\Resources\\";
    if (relative.size() >= MAX_PATH) return {};
    wchar_t absolute[MAX_PATH];
    const DWORD length = GetFullPathNameW(relative.c_str(), MAX_PATH, absolute, nullptr);
    if (length == 0 || length >= MAX_PATH) return {};
    // Strict, because a replaced character would name a different folder; an empty answer reports
    // the failure instead.
    return wideToUtf8(std::wstring_view(absolute, length), /*strict=*/true);
}

WebviewWin32::WebviewWin32(HWND parent, bool debug, ReadyCallback ready) : debugging(debug), readyHandler(std::move(ready)) {
    HMODULE executable = GetModuleHandleW(nullptr);
    auto icon =
        static_cast<HICON>(LoadImageW(executable, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    HMODULE module = thisModule();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = module;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.lpszClassName = kWindowClass;
    // A class registered earlier in this process stays in use.
    RegisterClassExW(&windowClass);

    hostWindow = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kInitialWidth,
                              kInitialHeight, nullptr, nullptr, module, nullptr);
    if (hostWindow == nullptr) return;
    SetWindowLongPtrW(hostWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    if (parent != nullptr) {
        SetParent(hostWindow, parent);
        // Replaces the whole style, so caption, border and system menu go. SWP_FRAMECHANGED below
        // makes the system recompute the frame, which it otherwise keeps from the old style.
        SetWindowLongPtrW(hostWindow, GWL_STYLE, WS_CHILD);
        SetWindowPos(hostWindow, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED);
        RedrawWindow(hostWindow, nullptr, nullptr, RDW_INVALIDATE);
    }
    requestPerMonitorDpiAwareness();
    ShowWindow(hostWindow, SW_SHOW);
    UpdateWindow(hostWindow);
}

WebviewWin32::~WebviewWin32() {
    if (hostWindow != nullptr && IsWindow(hostWindow)) {
        // Both links are cut before DestroyWindow, which sends its messages synchronously:
        // windowProc then finds null and does not touch an object whose destructor is running.
        HWND window = std::exchange(hostWindow, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

void WebviewWin32::SetTitle(const std::string& title) {
    if (hostWindow == nullptr) return;
    const std::u16string text = utf8ToUtf16(title);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 text can be passed as it is.
    SetWindowTextW(hostWindow, reinterpret_cast<const wchar_t*>(text.c_str()));
}

// A hint of 3 fixes the size by removing the sizing border and maximize box; any other hint puts
// them back. Hints 1 and 2 only store the minimum and maximum, which take effect when the system
// next asks through WM_GETMINMAXINFO; the current size stays. The rest resize at once, with width
// and height covering the frame as well.
void WebviewWin32::SetViewSize(int width, int height, int hint) {
    if (hostWindow == nullptr) return;
    constexpr LONG_PTR kSizingBits = WS_THICKFRAME | WS_MAXIMIZEBOX;
    LONG_PTR style = GetWindowLongPtrW(hostWindow, GWL_STYLE);
    style = hint == 3 ? (style & ~kSizingBits) : (style | kSizingBits);
    SetWindowLongPtrW(hostWindow, GWL_STYLE, style);

    if (hint == 2) {
        maxWidth = width;
        maxHeight = height;
    } else if (hint == 1) {
        minWidth = width;
        minHeight = height;
    } else {
        SetWindowPos(hostWindow, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        Resize();
    }
}

std::string WebviewWin32::ContentRootPath() {
    return contentRootForModule(moduleFileName(thisModule()));
}

void* WebviewWin32::GetWindow() {
    return hostWindow;
}

void WebviewWin32::Terminate() {
    // During WM_DESTROY the window still exists and IsWindow is true, so the destroying flag is
    // what keeps windowProc's call from destroying it a second time.
    if (hostWindow != nullptr && IsWindow(hostWindow) && !destroying) DestroyWindow(hostWindow);
}

void WebviewWin32::Resize() {}

void WebviewWin32::fillMinMaxInfo(MINMAXINFO& info) const {
    // A limit counts only when both sides are positive: 800 by 0 leaves the system's defaults in
    // place.
    if (maxWidth > 0 && maxHeight > 0) {
        info.ptMaxSize = {maxWidth, maxHeight};
        info.ptMaxTrackSize = {maxWidth, maxHeight};
    }
    if (minWidth > 0 && minHeight > 0) info.ptMinTrackSize = {minWidth, minHeight};
}

LRESULT CALLBACK WebviewWin32::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WebviewWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_DESTROY:
        if (self != nullptr) {
            // Must be set before Terminate, which reads it.
            self->destroying = true;
            self->Terminate();
        }
        return 0;
    case WM_SIZE:
        if (self != nullptr) self->Resize();
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_GETMINMAXINFO:
        if (self != nullptr) self->fillMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_NCDESTROY:
        // The last message a window receives. Clearing the handle here lets the object outlive its
        // window without using a handle the system may reuse.
        if (self != nullptr) self->hostWindow = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace webbridge
