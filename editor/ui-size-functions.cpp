// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ui-size-functions.h"

#include "ui-size/ui-size-registry.h"
#include "webview/page-arguments.h"

#include <cmath>

namespace VandrelKX {

using webbridge::json;

namespace {

// Far below the largest int, so a size that passes the check can be rounded and narrowed to int
// without overflow.
constexpr double kLargestWindowSizeArgument = 100000.0;

// Accepts a finite extent above 0 and up to the limit itself: 100000 passes, while 0, -5, NaN and
// infinity fail.
bool isUsableWindowExtent(double value) {
    return std::isfinite(value) && value > 0.0 && value <= kLargestWindowSizeArgument;
}

}  // namespace

// Answers from the open view if the registry finds one, otherwise from the settings stored for the
// controller, so the page gets the same set of keys either way.
json getUiSize(const Steinberg::Vst::EditController* controller) {
    UiSizeReport report;
    bool resizable = false;
    if (UiSizeView* view = uiSizeRegistry().findView(controller)) {
        // Must come before sizeReport, so that the report is built on the refreshed work area.
        view->refreshWorkArea();
        report = view->sizeReport();
        resizable = true;
    } else {
        // With no view there is no scale in effect, so the stored scale stands in for both scale
        // and autoScale, and the maximums follow from it alone. fitScale keeps the default of
        // UiSizeReport.
        report.settings = uiSizeRegistry().getSettings(controller);
        report.scale = report.settings.scale;
        report.autoScale = report.settings.scale;
        report.width = report.settings.width;
        report.height = report.settings.height;
        report.maxWidth = maxLogicalWidth(report.settings.scale);
        report.maxHeight = maxLogicalHeight(report.settings.scale);
    }
    json presets = json::array();
    for (double preset : kUiScalePresets) presets.push_back(preset);
    // A stored mode other than kUiSizeModeFixed is reported as "auto".
    return json{{"kind", "reflow"},
                {"mode", report.settings.mode == kUiSizeModeFixed ? "fixed" : "auto"},
                {"scale", report.scale},
                {"autoScale", report.autoScale},
                {"fitScale", report.fitScale},
                {"presets", std::move(presets)},
                {"minWidth", kMinLogicalWidth},
                {"minHeight", kMinLogicalHeight},
                {"maxWidth", report.maxWidth},
                {"maxHeight", report.maxHeight},
                {"width", report.width},
                {"height", report.height},
                {"defaultWidth", kDefaultLogicalWidth},
                {"defaultHeight", kDefaultLogicalHeight},
                {"resizable", resizable}};
}

json setUiScale(const Steinberg::Vst::EditController* controller, const json& params) {
    const json* choice = webbridge::argumentAt(params, 0);
    if (choice == nullptr) return false;
    UiSizeView* view = uiSizeRegistry().findView(controller);
    if (view == nullptr) return false;
    // The type test has to come first, because get_ref throws on a value that is not a string.
    // Other strings, even "1.5", end in false; a scale must be a JSON number.
    if (choice->is_string() && choice->get_ref<const std::string&>() == "auto") return view->setAutoMode();
    if (choice->is_number()) {
        const double scale = choice->get<double>();
        // Only finite, positive scales reach the view: 1.5 is passed on, 0 and -1 return false.
        if (std::isfinite(scale) && scale > 0.0) return view->setFixedScale(scale);
    }
    return false;
}

json setWindowSize(const Steinberg::Vst::EditController* controller, const json& params) {
    const json* widthArgument = webbridge::argumentAt(params, 0);
    const json* heightArgument = webbridge::argumentAt(params, 1);
    // Both values must be numbers before get<double>, which throws on a string or an array.
    if (widthArgument == nullptr || heightArgument == nullptr || !widthArgument->is_number() ||
        !heightArgument->is_number())
        return false;
    const double width = widthArgument->get<double>();
    const double height = heightArgument->get<double>();
    if (!isUsableWindowExtent(width) || !isUsableWindowExtent(height)) return false;
    UiSizeView* view = uiSizeRegistry().findView(controller);
    if (view == nullptr) return false;
    // lround rounds halves away from zero, so 800.5 by 600.4 asks for 801 by 600.
    return view->setLogicalSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

// The functions capture the bare controller pointer, so the controller must outlive their use by
// the webview.
void kxBindUiSizeFunctions(webbridge::Webview* webview, const Steinberg::Vst::EditController* controller) {
    if (webview == nullptr) return;
    webview->BindFunction("getUiSize", [controller](webbridge::Webview*, int32_t, const std::string&, const json&) {
        return getUiSize(controller);
    });
    webview->BindFunction("setUiScale", [controller](webbridge::Webview*, int32_t, const std::string&,
                                                     const json& params) { return setUiScale(controller, params); });
    webview->BindFunction("setWindowSize",
                          [controller](webbridge::Webview*, int32_t, const std::string&, const json& params) {
                              return setWindowSize(controller, params);
                          });
}

}  // namespace VandrelKX
