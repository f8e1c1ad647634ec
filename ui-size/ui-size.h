// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window's size model: logical size and scale, the rules that normalise and fit them to
// a monitor's work area, and the one-line settings file ui-size.txt. Free functions without state;
// only the two file functions touch the file system. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace VandrelKX {

struct UiSizeSettings {
    int32_t mode = 0;  // 0 auto, 1 fixed
    double scale = 1.0;
    int32_t width = 1280;
    int32_t height = 640;
    bool operator==(const UiSizeSettings&) const = default;
};

struct ViewLayout {
    double scale = 1.0;
    int32_t width = 1280;
    int32_t height = 640;
    int32_t pixelWidth = 1280;
    int32_t pixelHeight = 640;
    bool operator==(const ViewLayout&) const = default;
};

struct PixelSizeBounds {
    int32_t minWidth, minHeight, maxWidth, maxHeight;
    bool operator==(const PixelSizeBounds&) const = default;
};

inline constexpr int32_t kUiSizeModeAuto = 0;
inline constexpr int32_t kUiSizeModeFixed = 1;
inline constexpr int32_t kMinLogicalWidth = 1140;
inline constexpr int32_t kMinLogicalHeight = 560;
// Also the cap of the device-pixel size.
inline constexpr int32_t kMaxLogicalWidth = 3840;
inline constexpr int32_t kMaxLogicalHeight = 2400;
inline constexpr int32_t kDefaultLogicalWidth = 1280;
inline constexpr int32_t kDefaultLogicalHeight = 640;
inline constexpr double kDefaultUiScale = 1.0;
inline constexpr double kMinUiScale = 0.75;
inline constexpr double kMaxAutoUiScale = 3.0;
inline constexpr double kMaxFixedUiScale = 2.0;
inline constexpr int32_t kWorkAreaMargin = 120;
inline constexpr double kReferenceDpi = 96.0;
inline constexpr double kUiScalePresets[] = {75 * 0.01, 100 * 0.01, 125 * 0.01, 150 * 0.01, 175 * 0.01, 200 * 0.01};

double normalizeAutoScale(double scale) noexcept;
double normalizeFixedScale(double scale) noexcept;
UiSizeSettings normalizeUiSizeSettings(const UiSizeSettings& settings) noexcept;
double scaleFromDpi(unsigned dpi) noexcept;
// A work-area extent in device pixels to the extent the window may use; 0 when none is known.
int usableExtent(int workAreaExtent) noexcept;
// `scale` is already normalised; in auto mode it is lowered to fit, in fixed mode it stays.
ViewLayout computeViewLayout(int width, int height, double scale, int availableWidth, int availableHeight,
                             bool autoMode) noexcept;
double fitScaleForWorkArea(int availableWidth, int availableHeight) noexcept;
int maxLogicalWidth(double scale) noexcept;
int maxLogicalHeight(double scale) noexcept;
PixelSizeBounds pixelSizeBounds(double scale) noexcept;
int logicalFromPixels(int pixels, double scale) noexcept;

// The documents folder's ui-size.txt, or empty when there is no documents folder.
std::string uiSizeFilePath();
// The settings of the file's first line, or the defaults as a whole when it cannot be used.
UiSizeSettings loadUiSizeFile();
// `out` is written only when the line is accepted.
bool parseUiSizeLine(const std::string& line, UiSizeSettings& out);
std::string formatUiSizeLine(const UiSizeSettings& settings);
void saveUiSizeFile(const UiSizeSettings& settings);

}  // namespace VandrelKX
