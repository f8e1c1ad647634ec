// SPDX-License-Identifier: GPL-3.0-or-later
// The harness's plug-in window, the parent an editor view is attached to as a host's window: an X11
// window on the display that DISPLAY names on Linux, a Win32 window on Windows. For tests and tools
// on the UI thread.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VandrelKX::harness {

class HostWindow {
public:
    // Null with a message in error when no window can be made (on Linux: no display).
    static std::unique_ptr<HostWindow> create(int width, int height, std::string& error);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // What IPlugView::attached takes: the X11 window id or the HWND, and its platform type.
    void* handle() const;
    static Steinberg::FIDString platformType();

    // The size of the window's first child of the class "webview", when it has one.
    std::optional<std::pair<int, int>> webviewChildSize() const;
    // What the window shows on the screen, as rows of 8-bit RGB; empty when it cannot be read.
    std::vector<std::uint8_t> captureRgb(int& width, int& height) const;

private:
    HostWindow() = default;
    struct Platform;
    std::unique_ptr<Platform> platform;
};

}  // namespace VandrelKX::harness
