// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a stretch of an X screen as RGB bytes, three a pixel, row after row: the host window's
// pictures and the editor checks' pictures are taken the same way. Linux only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace VandrelKX::harness {

// The pixels of the root window from (left, top), width x height, whatever windows lie there (the
// browser's windows inside a host's window among them); empty when the server gives no image.
inline std::vector<std::uint8_t> rootRgb(Display* display, int left, int top, int width, int height) {
    std::vector<std::uint8_t> rgb;
    if (width <= 0 || height <= 0) return rgb;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return rgb;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        return static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
    };
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgb.push_back(channel(pixel, image->red_mask));
            rgb.push_back(channel(pixel, image->green_mask));
            rgb.push_back(channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

}  // namespace VandrelKX::harness
