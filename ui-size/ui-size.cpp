// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui-size/ui-size.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/file-system.h"
#include "core/product-data-folder.h"

namespace VandrelKX {

namespace {

// Turns requested sizes, scales and monitor extents into a window size that can be shown, and
// keeps the chosen settings as one text line. Scales should pass through the normalising functions
// first, because the layout and conversion functions multiply or divide by them unchecked. Loading
// cuts the first line out of the file and hands it to the parser; saving normalises, formats and
// writes. Nothing is kept between calls, so each result depends on the arguments and, for loading,
// on the file.
constexpr double kTolerance = 1e-9;
// Limits for the numbers in the file, tested before any clamping: a width of 0 rejects the whole
// line, while 5000 passes and is clamped to 3840 later.
constexpr long kMinFileNumber = 1;
constexpr long kMaxFileNumber = 100000;
// ui-size.txt is one short line; a first line that does not end within this many bytes is no
// settings line.
constexpr std::size_t kMaxUiSizeFileBytes = 1 << 16;

// Rounds to whole percent before clamping, so 1.256 gives 1.26 and 0.5 gives 0.75.
double normalizeScale(double scale, double maxScale) noexcept {
    if (!std::isfinite(scale) || scale <= 0.0) return kDefaultUiScale;
    // kUiScalePresets is built with the same product, so a whole percent gives exactly the same
    // double as its preset.
    const double rounded = std::round(scale * 100.0) * 0.01;
    return std::clamp(rounded, kMinUiScale, maxScale);
}

// Converts a computed extent to int; NaN (a scale that was never normalised) gives `low`, so no
// conversion is ever out of range.
int toIntWithin(double value, int low, int high) noexcept {
    // The negated test also catches NaN, which value < low would let through to the cast.
    if (!(value >= low)) return low;
    if (value >= high) return high;
    return static_cast<int>(value);
}

// An extent of 0, which usableExtent gives for an unknown work area, means no limit and becomes
// the maximum, so the divisions built on it never start from 0.
int availableOr(int extent, int maximum) noexcept {
    return extent >= 1 && extent <= maximum ? extent : maximum;
}

// \v and \f do not split tokens; they stay at the front of one, where readFileNumber skips them.
bool isSeparator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A token read the way strtol reads a base-10 integer, which must use the whole token and lie in
// the accepted range.
bool readFileNumber(const std::string& token, long& out) noexcept {
    std::size_t i = 0;
    while (i < token.size() && (token[i] == '\v' || token[i] == '\f'))
        ++i;  // strtol skips these too; the split already took the other blanks
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    // Rejects an empty token and a lone sign.
    if (i == token.size()) return false;
    long value = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        // Past the limit, digits are still checked but no longer added, so a long run cannot
        // overflow: 999999999 stops at 999999 and fails the range test.
        if (value <= kMaxFileNumber) value = value * 10 + (token[i] - '0');
    }
    if (negative) value = -value;
    if (value < kMinFileNumber || value > kMaxFileNumber) return false;
    out = value;
    return true;
}

}  // namespace

// Auto mode allows up to 3.0 and fixed mode up to 2.0, so 2.5 stays here but becomes 2.0 in
// normalizeFixedScale.
double normalizeAutoScale(double scale) noexcept {
    return normalizeScale(scale, kMaxAutoUiScale);
}

double normalizeFixedScale(double scale) noexcept {
    return normalizeScale(scale, kMaxFixedUiScale);
}

UiSizeSettings normalizeUiSizeSettings(const UiSizeSettings& settings) noexcept {
    UiSizeSettings out;
    // Any value other than fixed counts as auto. The mode is settled first because it selects the
    // cap for the scale.
    out.mode = settings.mode == kUiSizeModeFixed ? kUiSizeModeFixed : kUiSizeModeAuto;
    out.scale = out.mode == kUiSizeModeFixed ? normalizeFixedScale(settings.scale) : normalizeAutoScale(settings.scale);
    out.width = std::clamp(settings.width, kMinLogicalWidth, kMaxLogicalWidth);
    out.height = std::clamp(settings.height, kMinLogicalHeight, kMaxLogicalHeight);
    return out;
}

// 144 dpi gives 1.5, and 480 dpi, which would be 5.0, is held at 3.0.
double scaleFromDpi(unsigned dpi) noexcept {
    if (dpi == 0) return kDefaultUiScale;
    return normalizeAutoScale(dpi / kReferenceDpi);
}

int usableExtent(int workAreaExtent) noexcept {
    if (workAreaExtent <= 0) return 0;
    // Never drops to 0 for a known area, since 0 would read as no limit: 1920 gives 1800, and 100
    // gives 1.
    return std::max(workAreaExtent - kWorkAreaMargin, 1);
}

// Settles the scale, cuts the logical size to what fits at it, then derives the pixels: 1280 x 640
// at 1.5 in 1800 x 960 becomes 1200 x 640, or 1800 x 960 pixels.
ViewLayout computeViewLayout(int width, int height, double scale, int availableWidth, int availableHeight,
                             bool autoMode) noexcept {
    const double w = availableOr(availableWidth, kMaxLogicalWidth);
    const double h = availableOr(availableHeight, kMaxLogicalHeight);
    if (autoMode) {
        const double fit = std::min(w / kMinLogicalWidth, h / kMinLogicalHeight);
        // Rounds down so the minimum size still fits. The tolerance saves exact fits: a width of
        // 1311 gives 1.15, whose product with 100 lands just under 115 and would otherwise drop to
        // 114.
        if (scale > fit) scale = std::max(std::floor(fit * 100.0 + kTolerance) * 0.01, kMinUiScale);
    }
    ViewLayout layout;
    layout.scale = scale;
    // The minimum wins over the available room: 1800 pixels at a fixed 2.0 leave 900, yet the
    // width stays 1140.
    layout.width =
        std::max(kMinLogicalWidth, std::min(std::clamp(width, kMinLogicalWidth, kMaxLogicalWidth),
                                            toIntWithin(std::floor(w / scale + kTolerance), 0, kMaxLogicalWidth)));
    layout.height =
        std::max(kMinLogicalHeight, std::min(std::clamp(height, kMinLogicalHeight, kMaxLogicalHeight),
                                             toIntWithin(std::floor(h / scale + kTolerance), 0, kMaxLogicalHeight)));
    layout.pixelWidth = toIntWithin(std::round(layout.width * scale), 0, kMaxLogicalWidth);
    layout.pixelHeight = toIntWithin(std::round(layout.height * scale), 0, kMaxLogicalHeight);
    return layout;
}

// Unlike the auto branch of computeViewLayout, this has no lower limit, so an area 570 wide gives
// at most 0.5.
double fitScaleForWorkArea(int availableWidth, int availableHeight) noexcept {
    const double w = availableOr(availableWidth, kMaxLogicalWidth);
    const double h = availableOr(availableHeight, kMaxLogicalHeight);
    return std::floor(std::min(w / kMinLogicalWidth, h / kMinLogicalHeight) * 100.0 + kTolerance) * 0.01;
}

// At 1.5 the pixel cap allows 2560; at 0.75 the quotient 5120 is held at 3840.
int maxLogicalWidth(double scale) noexcept {
    return toIntWithin(std::floor(kMaxLogicalWidth / scale + kTolerance), 0, kMaxLogicalWidth);
}

int maxLogicalHeight(double scale) noexcept {
    return toIntWithin(std::floor(kMaxLogicalHeight / scale + kTolerance), 0, kMaxLogicalHeight);
}

PixelSizeBounds pixelSizeBounds(double scale) noexcept {
    PixelSizeBounds bounds;
    constexpr int kLimit = 1 << 30;
    // Minimums round up and maximums down, so sizes inside the bounds respect the logical limits;
    // at 1.25 the width runs from 1425 to 3840.
    bounds.minWidth = toIntWithin(std::ceil(kMinLogicalWidth * scale - kTolerance), 0, kLimit);
    bounds.minHeight = toIntWithin(std::ceil(kMinLogicalHeight * scale - kTolerance), 0, kLimit);
    bounds.maxWidth = toIntWithin(std::floor(kMaxLogicalWidth * scale + kTolerance), 0, kMaxLogicalWidth);
    bounds.maxHeight = toIntWithin(std::floor(kMaxLogicalHeight * scale + kTolerance), 0, kMaxLogicalHeight);
    // Above a scale of about 3.37 the minimum width passes the capped maximum; raising the maximum
    // keeps the range valid.
    bounds.maxWidth = std::max(bounds.maxWidth, bounds.minWidth);
    bounds.maxHeight = std::max(bounds.maxHeight, bounds.minHeight);
    return bounds;
}

int logicalFromPixels(int pixels, double scale) noexcept {
    constexpr int kLimit = 1 << 30;
    return toIntWithin(std::round(pixels / scale), -kLimit, kLimit);
}

std::string uiSizeFilePath() {
    return productDataPath("ui-size.txt");
}

UiSizeSettings loadUiSizeFile() {
    const UiSizeSettings defaults;
    const std::string path = uiSizeFilePath();
    if (path.empty()) return defaults;
    const auto contents = files::readFile(path, files::FileMode::text, kMaxUiSizeFileBytes);
    if (!contents || contents->empty()) return defaults;
    const std::size_t end = contents->find('\n');
    if (end == std::string::npos && contents->size() == kMaxUiSizeFileBytes) return defaults;
    UiSizeSettings settings = defaults;
    // Without a newline, end is npos and substr takes the whole text.
    if (!parseUiSizeLine(contents->substr(0, end), settings)) return defaults;
    return settings;
}

bool parseUiSizeLine(const std::string& line, UiSizeSettings& out) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < line.size();) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !isSeparator(line[end])) ++end;
        tokens.push_back(line.substr(i, end - i));
        i = end;
    }
    // Expects mode, percent, width and height; further tokens are ignored. "fixed 250 1000 700"
    // gives scale 2.0 and 1140 x 700.
    if (tokens.size() < 4) return false;
    int32_t mode;
    if (tokens[0] == "auto")
        mode = kUiSizeModeAuto;
    else if (tokens[0] == "fixed")
        mode = kUiSizeModeFixed;
    else
        return false;
    long numbers[3];
    for (int k = 0; k < 3; ++k) {
        if (!readFileNumber(tokens[k + 1], numbers[k])) return false;
    }
    UiSizeSettings settings;
    settings.mode = mode;
    settings.scale =
        mode == kUiSizeModeFixed ? normalizeFixedScale(numbers[0] * 0.01) : normalizeAutoScale(numbers[0] * 0.01);
    settings.width = std::clamp(static_cast<int32_t>(numbers[1]), kMinLogicalWidth, kMaxLogicalWidth);
    settings.height = std::clamp(static_cast<int32_t>(numbers[2]), kMinLogicalHeight, kMaxLogicalHeight);
    out = settings;
    return true;
}

// Normalising first means the parser accepts the result again. The default settings give "auto 100
// 1280 640".
std::string formatUiSizeLine(const UiSizeSettings& settings) {
    const UiSizeSettings s = normalizeUiSizeSettings(settings);
    return std::string(s.mode == kUiSizeModeFixed ? "fixed" : "auto") + " " +
           std::to_string(std::lround(s.scale * 100.0)) + " " + std::to_string(s.width) + " " +
           std::to_string(s.height) + "\n";
}

void saveUiSizeFile(const UiSizeSettings& settings) {
    const std::string path = uiSizeFilePath();
    if (path.empty()) return;
    files::createParentFolders(path);
    files::writeFile(path, formatUiSizeLine(settings), files::FileMode::text);
}

}  // namespace VandrelKX
