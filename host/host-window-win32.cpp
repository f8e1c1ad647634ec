// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host-window.h"

#include <windows.h>

namespace VandrelKX::harness {

namespace {

// Opens a real top-level Win32 window that a plug-in editor can use as its parent, and reads back
// what appears in it. create() registers the window class, makes the window and stores its handle
// in Platform; the other instance methods work on that handle until the destructor destroys the
// window. Messages get only the default handling, and nothing here pumps them, so the caller's
// thread must.
constexpr wchar_t kClassName[] = L"VandrelKXHostWindow";

LRESULT CALLBACK hostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

struct HostWindow::Platform {
    HWND window = nullptr;
};

std::unique_ptr<HostWindow> HostWindow::create(int width, int height, std::string& error) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = hostWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    RECT frame{0, 0, width, height};
    // Grows the rectangle by the borders and title bar so that the client area, not the outer
    // window, measures width by height. Left and top become negative, which is why the outer size
    // is taken as differences.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExW(0, kClassName, L"VandrelKX host window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window == nullptr) {
        error = "CreateWindowExW failed with " + std::to_string(GetLastError());
        return nullptr;
    }
    std::unique_ptr<HostWindow> made(new HostWindow);
    made->platform = std::make_unique<Platform>();
    made->platform->window = window;
    return made;
}

HostWindow::~HostWindow() {
    // Windows lets only the thread that created a window destroy it, so the object must die on the
    // thread that called create().
    if (platform && platform->window != nullptr) DestroyWindow(platform->window);
}

void* HostWindow::handle() const {
    return platform->window;
}

Steinberg::FIDString HostWindow::platformType() {
    return Steinberg::kPlatformTypeHWND;
}

std::optional<std::pair<int, int>> HostWindow::webviewChildSize() const {
    // Searches direct children only, by window class; without a match the answer is nullopt.
    HWND child = FindWindowExW(platform->window, nullptr, L"webview", nullptr);
    RECT r{};
    if (child == nullptr || !GetClientRect(child, &r)) return std::nullopt;
    return std::make_pair(static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
}

// Returns three bytes per pixel, top row first. If the client rectangle can't be read, width and
// height stay untouched; if the bitmap can't be created, they are set but the result is empty.
std::vector<std::uint8_t> HostWindow::captureRgb(int& width, int& height) const {
    std::vector<std::uint8_t> rgb;
    RECT r{};
    if (!GetClientRect(platform->window, &r)) return rgb;
    width = r.right - r.left;
    height = r.bottom - r.top;
    HDC source = GetDC(platform->window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down; a positive one would flip the image.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits, rows need no padding, so one index can run across all of them.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        const auto* bgra = static_cast<const std::uint8_t*>(bits);
        for (int i = 0; i < width * height; ++i) {
            // Pixels are stored blue, green, red, unused: pixel 1 reads bytes 6, 5, 4.
            rgb.push_back(bgra[4 * i + 2]);
            rgb.push_back(bgra[4 * i + 1]);
            rgb.push_back(bgra[4 * i]);
        }
        // A bitmap can't be deleted while selected into a device context.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(platform->window, source);
    return rgb;
}

}  // namespace VandrelKX::harness
