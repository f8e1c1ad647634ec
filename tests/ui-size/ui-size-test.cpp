// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui-size/ui-size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/temporary-folder.h"

using namespace VandrelKX;
using VandrelKX::testing::ScopedEnvironment;
using VandrelKX::testing::readBytes;
using VandrelKX::testing::TemporaryProfile;
using VandrelKX::testing::writeBytes;

// Pins down the arithmetic that turns a requested UI size into a scale, a logical size and a pixel
// size, and the one-line text file that stores the request. Most cases are tables of input and
// expected result, with neighbouring values on both sides of a limit. The same limits return
// throughout: logical sizes run from 1140x560 to 3840x2400, and scales from 0.75 to 3.0 in auto
// mode or 2.0 in fixed mode. Parsing and formatting apply them too, so an accepted line can yield
// other numbers than it contains. The file tests run in a temporary profile or with no documents
// folder.
TEST(UiSizeScale, NormalisingRoundsToHundredthsAndClampsPerMode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // Zero, negative and non-finite inputs count as no scale and give 1.0, while a small
        // positive one is raised to the minimum: 0.744 rounds to 0.74 and then becomes 0.75. NaN
        // needs its own handling because every ordered comparison with it is false, so a plain
        // clamp would let it through.
        double in, autoScale, fixedScale;
    } cases[] = {
        {nan, 1.0, 1.0},
        {inf, 1.0, 1.0},
        {-inf, 1.0, 1.0},
        {-1.0, 1.0, 1.0},
        {0.0, 1.0, 1.0},
        {0.744, 0.75, 0.75},
        {0.745, 0.75, 0.75},
        {1.005, 1.0, 1.0},  // 1.005 * 100 is just below 100.5 in double
                            // arithmetic
        {1.2345, 1.23, 1.23},
        {2.5, 2.5, 2.0},
        {3.005, 3.0, 2.0},
        {1e300, 3.0, 2.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(normalizeAutoScale(c.in), c.autoScale) << c.in;
        EXPECT_DOUBLE_EQ(normalizeFixedScale(c.in), c.fixedScale) << c.in;
    }
}

TEST(UiSizeScale, DpiWorkAreaAndSettingsRules) {
    // 96 dpi is scale 1.0, so 144 / 96 gives 1.5. 48 dpi would give 0.5 and is raised to 0.75,
    // 1000 dpi would give about 10.4 and is lowered to 3.0, and a dpi of 0 gives 1.0 instead of a
    // zero scale.
    EXPECT_DOUBLE_EQ(scaleFromDpi(0), 1.0);
    EXPECT_DOUBLE_EQ(scaleFromDpi(96), 1.0);
    EXPECT_DOUBLE_EQ(scaleFromDpi(144), 1.5);
    EXPECT_DOUBLE_EQ(scaleFromDpi(120), 1.25);
    EXPECT_DOUBLE_EQ(scaleFromDpi(48), 0.75);
    EXPECT_DOUBLE_EQ(scaleFromDpi(1000), 3.0);

    // A positive extent loses a margin of 120 but never drops below 1: 1920 gives 1800, and 50
    // gives 1 instead of -70. The floor of 1 keeps a tiny screen apart from 0, which
    // computeViewLayout takes as no work area.
    EXPECT_EQ(usableExtent(-5), 0);
    EXPECT_EQ(usableExtent(0), 0);
    EXPECT_EQ(usableExtent(50), 1);
    EXPECT_EQ(usableExtent(121), 1);
    EXPECT_EQ(usableExtent(1920), 1800);

    // The mode is settled before the scale, since the upper limit depends on it: 7 becomes auto,
    // so 5.0 is cut to 3.0, while the fixed row below is cut to 2.0.
    EXPECT_EQ(normalizeUiSizeSettings({7, 5.0, 100, 100}), (UiSizeSettings{0, 3.0, 1140, 560}));
    EXPECT_EQ(normalizeUiSizeSettings({1, 5.0, 9999, 9999}), (UiSizeSettings{1, 2.0, 3840, 2400}));
    EXPECT_EQ(normalizeUiSizeSettings({-1, 1.257, 1500, 700}), (UiSizeSettings{0, 1.26, 1500, 700}));
}

TEST(UiSizeLayout, LayoutsFitTheWorkArea) {
    const struct {
        int width, height;
        double scale;
        int availableWidth, availableHeight;
        bool autoMode;
        // The expected values are in the order scale, logical width, logical height, pixel width,
        // pixel height.
        ViewLayout expected;
    } cases[] = {
        // 613 * 1.5 = 919.5 rounds up to 920.
        {1280, 640, 1.5, 1800, 920, true, {1.5, 1200, 613, 1800, 920}},
        // fit = min(1800/1140, 920/560) = 1.5789...: the auto scale drops to 1.57.
        {1280, 640, 2.0, 1800, 920, true, {1.57, 1146, 585, 1799, 918}},
        // Fixed mode keeps the scale and the minimum size, even beyond the area.
        {1280, 640, 2.0, 1800, 920, false, {2.0, 1140, 560, 2280, 1120}},
        {1280, 640, 1.25, 1246, 608, true, {1.08, 1153, 562, 1245, 607}},
        // No work area: the maximum extents apply.
        {1280, 640, 3.0, 0, 0, true, {3.0, 1280, 640, 3840, 1920}},
        {3840, 2400, 1.0, 0, 0, true, {1.0, 3840, 2400, 3840, 2400}},
        {3840, 2400, 1.0, -10, 99999, true, {1.0, 3840, 2400, 3840, 2400}},
        // A tiny area: never below 0.75 and never below the minimum size.
        {1280, 640, 1.0, 100, 100, true, {0.75, 1140, 560, 855, 420}},
        // Requests outside the logical range are clamped first.
        {100, 100000, 1.0, 0, 0, false, {1.0, 1140, 2400, 1140, 2400}},
    };
    // Take the 1246x608 row: 608 / 560 = 1.0857 is the tighter ratio, so the scale drops to 1.08.
    // The logical size is cut down, 1246 / 1.08 = 1153.7 to 1153 and 608 / 1.08 = 562.96 to 562,
    // and the pixels are then rounded to the nearest, 1245 and 607. Rounding the logical size up
    // instead could push the view past the work area.
    for (const auto& c : cases) {
        const ViewLayout layout =
            computeViewLayout(c.width, c.height, c.scale, c.availableWidth, c.availableHeight, c.autoMode);
        EXPECT_NEAR(layout.scale, c.expected.scale, 1e-12) << c.width << "x" << c.height << " @" << c.scale;
        EXPECT_EQ(layout.width, c.expected.width) << c.scale << " " << c.availableWidth;
        EXPECT_EQ(layout.height, c.expected.height) << c.scale << " " << c.availableWidth;
        EXPECT_EQ(layout.pixelWidth, c.expected.pixelWidth) << c.scale << " " << c.availableWidth;
        EXPECT_EQ(layout.pixelHeight, c.expected.pixelHeight) << c.scale << " " << c.availableWidth;
    }
}

TEST(UiSizeLayout, ScaleLimitsAndPixelBounds) {
    // The fit is rounded down to hundredths, because the nearest value, 1.58, would need 1140 *
    // 1.58 = 1801.2 pixels of the 1800 available.
    EXPECT_NEAR(fitScaleForWorkArea(1800, 920), 1.57, 1e-12);
    // An area of zero stands for the maximum extents. The result may exceed the 3.0 limit for
    // scales, so range limits are left to the caller.
    EXPECT_NEAR(fitScaleForWorkArea(0, 0), 3.36, 1e-12);     // 3840/1140 = 3.368..., 2400/560 = 4.28...
    EXPECT_NEAR(fitScaleForWorkArea(570, 280), 0.5, 1e-12);  // no clamp at the low end

    const struct {
        double scale;
        int maxWidth, maxHeight;
        // Bounds are minimum width and height, then maximum width and height, in pixels. At 1.25
        // the minimum is 1140 * 1.25 = 1425, and the largest logical width is 3840 / 1.25 = 3072.
        // At 0.75 that quotient would be 5120, so the logical limit of 3840 wins and the pixel
        // maximum shrinks to 2880.
        PixelSizeBounds bounds;
    } cases[] = {
        {1.25, 3072, 1920, {1425, 700, 3840, 2400}}, {2.0, 1920, 1200, {2280, 1120, 3840, 2400}},
        {0.75, 3840, 2400, {855, 420, 2880, 1800}},  {3.0, 1280, 800, {3420, 1680, 3840, 2400}},
        {1.0, 3840, 2400, {1140, 560, 3840, 2400}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maxLogicalWidth(c.scale), c.maxWidth) << c.scale;
        EXPECT_EQ(maxLogicalHeight(c.scale), c.maxHeight) << c.scale;
        EXPECT_EQ(pixelSizeBounds(c.scale), c.bounds) << c.scale;
    }
    EXPECT_EQ(logicalFromPixels(1800, 1.5), 1200);
    EXPECT_EQ(logicalFromPixels(1799, 1.57), 1146);  // 1145.86 rounds to 1146
    EXPECT_EQ(logicalFromPixels(1, 2.0), 1);         // 0.5 rounds away from zero
}

TEST(UiSizeFile, FirstLinesAreAcceptedOrGiveTheDefaultsAsAWhole) {
    const UiSizeSettings defaults;
    const struct {
        const char* line;
        bool accepted;
        UiSizeSettings expected;
    } cases[] = {
        {"fixed 150 1600 800", true, {1, 1.5, 1600, 800}},
        {"auto 125 1000 500", true, {0, 1.25, 1140, 560}},
        {"fixed 250 4000 3000", true, {1, 2.0, 3840, 2400}},
        {"auto +100 1280 640", true, {0, 1.0, 1280, 640}},
        {"\t fixed\t175\r1500   700 extra\r", true, {1, 1.75, 1500, 700}},
        {"auto 100000 100000 1", true, {0, 3.0, 3840, 560}},
        {"Auto 100 1280 640", false, defaults},
        {"fixed 150 1600", false, defaults},
        {"fixed 150 1600 800x", false, defaults},
        {"fixed 0 1600 800", false, defaults},
        {"fixed 150 1600 100001", false, defaults},
        {"fixed -150 1600 800", false, defaults},
        {"fixed 1.5 1600 800", false, defaults},
        {"fixed 150 + 800", false, defaults},
        {"fixed 150 99999999999999999999 800", false, defaults},
        {"", false, defaults},
    };
    for (const auto& c : cases) {
        // The starting values differ from the defaults, so a rejected line that wrote anything to
        // out, even the defaults, would be noticed.
        UiSizeSettings out{1, 2.0, 2000, 1000};
        EXPECT_EQ(parseUiSizeLine(c.line, out), c.accepted) << c.line;
        EXPECT_EQ(out, (c.accepted ? c.expected : UiSizeSettings{1, 2.0, 2000, 1000})) << c.line;
    }
    // Formatting normalises first, so mode 7 is written as auto and 5.0 as 300 percent.
    EXPECT_EQ(formatUiSizeLine({7, 5.0, 100, 100}), "auto 300 1140 560\n");
    EXPECT_EQ(formatUiSizeLine({1, 1.5, 1600, 800}), "fixed 150 1600 800\n");
}

TEST(UiSizeFile, ReadsOnlyTheFirstLineOfTheDocumentsFile) {
    TemporaryProfile profile;
    const auto file = profile.documents() / "ui-size.txt";
    EXPECT_EQ(loadUiSizeFile(), UiSizeSettings{});  // no file yet

    const struct {
        const char* contents;
        UiSizeSettings expected;
    } cases[] = {
        {"fixed 150 1600 800\r\n", {1, 1.5, 1600, 800}},
        {"fixed 150 1600 800", {1, 1.5, 1600, 800}},
        {"auto 125 1500 700\nfixed 200 2000 1000\n", {0, 1.25, 1500, 700}},
        {"\nfixed 150 1600 800\n", {}},  // an empty first line
        {"", {}},
        {"garbage", {}},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.contents);
        EXPECT_EQ(loadUiSizeFile(), c.expected) << c.contents;
    }
    // A folder where the file should be gives the defaults.
    std::filesystem::remove(file);
    // The regular file has to be removed first, since create_directories fails on a path that a
    // file already occupies.
    std::filesystem::create_directories(file);
    EXPECT_EQ(loadUiSizeFile(), UiSizeSettings{});
}

TEST(UiSizeFile, SavingCreatesTheFolderAndRoundTrips) {
    TemporaryProfile profile;
    saveUiSizeFile({1, 1.75, 1500, 700});
    const auto file = profile.documents() / "ui-size.txt";
    // The raw bytes are compared, and text mode on Windows writes a newline as two bytes, so the
    // expected text goes through the same translation.
    EXPECT_EQ(readBytes(file), VandrelKX::testing::asWrittenInTextMode("fixed 175 1500 700\n"));
    EXPECT_EQ(loadUiSizeFile(), (UiSizeSettings{1, 1.75, 1500, 700}));
    saveUiSizeFile({0, 1.0, 1280, 640});
    // The second line is one character shorter than the first, so appending or failing to truncate
    // would leave bytes that show up here.
    EXPECT_EQ(readBytes(file), VandrelKX::testing::asWrittenInTextMode("auto 100 1280 640\n"));
}

TEST(UiSizeFile, WithoutAProfileNothingIsReadOrWritten) {
    // A temporary working folder makes a stray relative write visible to the empty() check below.
    VandrelKX::testing::ScopedWorkingFolder working;
    VandrelKX::testing::ScopedNoDocumentsFolder noFolder;
    // The empty path has to be tested for before use: adding the file name to an empty folder
    // would give a file in the working folder or, with a separator, in the root. Both places are
    // checked below.
    EXPECT_EQ(uiSizeFilePath(), "");
    EXPECT_EQ(loadUiSizeFile(), UiSizeSettings{});
    saveUiSizeFile({1, 1.5, 1600, 800});  // must not write relative to the working folder
    EXPECT_TRUE(working.empty());
    EXPECT_FALSE(std::filesystem::exists("/ui-size.txt"));
}
