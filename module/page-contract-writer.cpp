// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the editor page's contract with the module, js/contract.js, from the module's own
// definitions: the parameters (ids by name, groups, the band id rule, titles, ranges, curves, list
// entries, defaults, precisions), the members and lengths of the meter reply, the names of the page
// functions the module binds, and the window-size limits. The build runs it and puts the file into
// the bundle, so the page and the module cannot disagree on any of these.
//   page-contract-writer FILE     writes the contract to FILE
//   page-contract-writer --texts  prints, as JSON, the controller's getParamStringByValue for every
//                                 step of every parameter (and the values where the text turns), for
//                                 the page's value-text test
//   page-contract-writer --gain-curve
//                                 prints, as JSON, the gain computer's reduction over a grid of
//                                 levels and settings, for the page's curve test
#include "dsp/gain-computer.h"
#include "editor/kx-bindings.h"
#include "editor/preset-bindings.h"
#include "parameters/parameter-catalogue.h"
#include "plugin/controller.h"
#include "plugin/meter-cells.h"
#include "ui-size/ui-size.h"
#include "update/update-checker.h"
#include "webview-plugin/webview-controller-bindings.h"
#include "webview/webview.h"

#include "pluginterfaces/base/ustring.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace VandrelKX;

// The page's name of a parameter or a band field: its title in lower camel case ("Sidechain
// Filter Freq" is sidechainFilterFreq, a band's "Active" is active), as the module's code names them.
std::string camelCase(const char* title) {
    std::string name;
    bool wordStart = false;
    for (const char* c = title; *c; ++c) {
        if (*c == ' ') {
            wordStart = true;
            continue;
        }
        const auto letter = static_cast<unsigned char>(*c);
        name += static_cast<char>(name.empty() ? std::tolower(letter) : wordStart ? std::toupper(letter) : letter);
        wordStart = false;
    }
    return name;
}

// The shortest text that reads back as the same double, so the page computes with the same numbers.
std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* groupName(ParameterGroup group) {
    switch (group) {
    case ParameterGroup::main: return "main";
    case ParameterGroup::character: return "character";
    case ParameterGroup::spectral: return "spectral";
    case ParameterGroup::multiband: return "multiband";
    }
    return "main";
}

const char* kindName(ParameterKind kind) {
    switch (kind) {
    case ParameterKind::range: return "range";
    case ParameterKind::list: return "list";
    case ParameterKind::toggle: return "toggle";
    }
    return "range";
}

// A browser that only keeps what is bound to it.
class RecordingWebview : public webbridge::Webview {
public:
    void SetTitle(const std::string&) override {}
    void SetViewSize(int, int, int) override {}
    std::string ContentRootPath() override { return {}; }
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, std::function<void(const webbridge::json&)>) override {}
    void Init(const std::string&) override {}
    void* GetWindow() override { return nullptr; }
    void Terminate() override {}
    void Dispatch(std::function<void()>) override {}
};

std::int64_t noTime() {
    return 0;
}
HttpResult noRequest(const std::string&) {
    return {};
}
std::string noFile() {
    return {};
}
bool noThread(void (*)(void*), void*) {
    return false;
}
constexpr UpdateCheckerServices kOfflineServices{&noTime, &noRequest, &noFile, &noFile, &noThread};

struct Controller {
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    Controller() { controller->initialize(nullptr); }
    ~Controller() { controller->terminate(); }
};

// The names of the page functions, as the editor binds them to every browser it opens: its three
// binding objects (KxEditorFactory::bindingObjects), the product's with an update checker that never
// goes out.
std::vector<std::string> pageFunctionNames(VandrelKXController& controller) {
    RecordingWebview browser;
    UpdateChecker checker;
    webbridge::WebviewControllerBindings parameterFunctions(&controller);
    KxBindings productFunctions(&controller, checker, kOfflineServices);
    PresetBindings presetFunctions(&controller);
    parameterFunctions.Bind(&browser);
    productFunctions.Bind(&browser);
    presetFunctions.Bind(&browser);
    std::vector<std::string> names = browser.FunctionNames();
    parameterFunctions.detachWebview();
    return names;
}

// The lowest value at which a switch reads as on.
double switchOnFrom() {
    double low = 0.0, high = 1.0;
    while (std::nextafter(low, high) < high) {
        const double middle = low + (high - low) / 2.0;
        if (middle <= low || middle >= high) break;
        (toggleIsOn(middle) ? high : low) = middle;
    }
    return high;
}

// Every name a JavaScript identifier and none twice: otherwise the page would miss a parameter.
bool namesAreDistinctIdentifiers() {
    std::set<std::string> fixed, fields;
    const auto identifier = [](const std::string& name) {
        return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
               std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    for (const ParameterDescription& d : parameterDescriptions()) {
        const std::string name = camelCase(d.title);
        if (!identifier(name)) return false;
        if (d.bandIndex < 0 && !fixed.insert(name).second) return false;
        if (d.bandIndex == 1) fields.insert(name);
    }
    return fields.size() == static_cast<std::size_t>(kBandFieldCount);
}

std::string parameterTable() {
    std::ostringstream out;
    for (const ParameterDescription& d : parameterDescriptions()) {
        char titleBuffer[64];
        const char* title = d.bandIndex >= 0 ? bandParameterTitle(titleBuffer, d.bandIndex, d.title) : d.title;
        out << "      {id: " << d.id << ", title: " << quoted(title) << ", group: \""
            << groupName(parameterGroupOf(d.id).value_or(ParameterGroup::main)) << "\", band: " << d.bandIndex
            << ", field: " << quoted(d.bandIndex >= 0 ? d.title : "") << ", kind: \"" << kindName(d.kind)
            << "\", units: " << quoted(d.units);
        if (d.kind == ParameterKind::range)
            out << ", min: " << number(d.curve->minimum) << ", max: " << number(d.curve->maximum) << ", curve: \""
                << (d.curve->shape == CurveShape::linear ? "linear" : "log") << "\"";
        out << ", defaultNormalized: " << number(d.defaultNormalized()) << ", precision: " << d.precision;
        if (d.kind == ParameterKind::list) {
            out << ", entries: [";
            for (int i = 0; i < d.entryCount(); ++i) out << (i ? ", " : "") << quoted(d.entries[i]);
            out << "]";
        }
        out << "},\n";
    }
    return out.str();
}

std::string contract(VandrelKXController& controller) {
    std::ostringstream out;
    out << "// SPDX-License-Identifier: GPL-3.0-or-later\n"
           "// The page's contract with the module, written by the build from the module's definitions\n"
           "// (module/page-contract-writer.cpp): edit those, never this file.\n"
           "(function (root) {\n"
           "  'use strict';\n"
           "  const contract = {\n";
    out << "    // The parameters in host order.\n    parameters: [\n" << parameterTable() << "    ],\n";
    out << "    // The fixed parameters' ids by name.\n    ids: {";
    for (const ParameterDescription& d : parameterDescriptions())
        if (d.bandIndex < 0) out << camelCase(d.title) << ": " << d.id << ", ";
    out << "},\n";
    out << "    // A band's fields: band b's field k has the id idBase + idStride * b + k (band 1 has no crossover).\n"
           "    bands: {count: "
        << kBandCount << ", idBase: " << kBandIdBase << ", idStride: " << kBandIdStride
        << ", fieldCount: " << kBandFieldCount << ", fewest: " << kFewestBands << ", fields: {";
    // Band 2 has every field (band 1 lacks the crossover).
    for (const ParameterDescription& d : parameterDescriptions())
        if (d.bandIndex == 1) out << camelCase(d.title) << ": " << d.id - bandParameterId(1, 0) << ", ";
    out << "}},\n";
    out << "    // Each group's ids in stored order.\n    groups: {";
    for (const ParameterGroup group : kParameterGroups) {
        out << groupName(group) << ": [";
        for (const ParameterId id : storedGroupIds(group)) out << id << ", ";
        out << "], ";
    }
    out << "},\n";
    out << "    // getKxMeters' object: its members by name, the lengths of its lists and the level floor.\n"
           "    meters: {keys: {";
    for (const MeterKeyName& k : kMeterKeys) out << k.name << ": " << quoted(k.key) << ", ";
    const MeterSnapshot snapshot{};
    out << "}, channels: " << std::size(snapshot.grPeak) << ", levelCount: " << std::size(snapshot.levels)
        << ", spectralBands: " << std::size(snapshot.spectralLevel)
        << ", multibandBands: " << std::size(snapshot.bandLevel) << ", floorDb: " << number(kMeterLevelFloorDb)
        << "},\n";
    out << "    // The functions the module binds in the page, by name.\n    functions: {";
    for (const std::string& name : pageFunctionNames(controller)) out << name << ": " << quoted(name) << ", ";
    out << "},\n";
    out << "    // A switch is on from this value.\n    switchOnFrom: " << number(switchOnFrom()) << ",\n";
    out << "    // The window's logical size and the scale.\n    uiSize: {minWidth: " << kMinLogicalWidth
        << ", minHeight: " << kMinLogicalHeight << ", maxWidth: " << kMaxLogicalWidth
        << ", maxHeight: " << kMaxLogicalHeight << ", defaultWidth: " << kDefaultLogicalWidth
        << ", defaultHeight: " << kDefaultLogicalHeight << ", minScale: " << number(kMinUiScale)
        << ", maxFixedScale: " << number(kMaxFixedUiScale) << ", scalePresets: [";
    for (const double scale : kUiScalePresets) out << number(scale) << ", ";
    out << "]},\n"
           "  };\n"
           "  const {idBase, idStride, fewest} = contract.bands;\n"
           "  // The id of field k of the band with index 0..5.\n"
           "  contract.bandId = (band, k) => idBase + idStride * band + k;\n"
           "  // The band count a Multiband Bands entry index stands for.\n"
           "  contract.bandCountOf = (index) => index + fewest;\n"
           "  (root.VKX = root.VKX || {}).contract = contract;\n"
           "  if (typeof module === 'object' && module.exports) module.exports = contract;\n"
           "})(typeof window === 'object' ? window : globalThis);\n";
    return out.str();
}

// The values where a parameter's text is asked: every step of a list or switch with the values just
// around each change of entry; for a range, a thousand steps across it, the ends, the default, and
// values whose plain value is an exact tie at the parameter's precision on some curves.
std::vector<double> textSamples(const ParameterDescription& d) {
    std::vector<double> values;
    if (d.kind == ParameterKind::range) {
        for (int i = 0; i <= 1000; ++i) values.push_back(i / 1000.0);
        for (const double v : {1e-9, 0.125, 1.0 / 3.0, 0.375, 0.5125, 0.625, 0.7, 0.999}) values.push_back(v);
    } else {
        const int entries = d.kind == ParameterKind::list ? d.entryCount() : 2;
        for (int i = 0; i < entries; ++i) values.push_back(static_cast<double>(i) / (entries - 1));
        // The list's entry changes at i / entries, the switch's at 0.5.
        for (int i = 1; i < entries; ++i) {
            const double edge = d.kind == ParameterKind::list ? static_cast<double>(i) / entries : 0.5;
            values.push_back(edge);
            values.push_back(std::nextafter(edge, 0.0));
            values.push_back(std::nextafter(edge, 1.0));
        }
    }
    values.push_back(d.defaultNormalized());
    return values;
}

std::string controllerTexts(VandrelKXController& controller) {
    std::ostringstream out;
    out << "[\n";
    bool first = true;
    for (const ParameterDescription& d : parameterDescriptions()) {
        for (const double value : textSamples(d)) {
            Steinberg::Vst::String128 text16{};
            controller.getParamStringByValue(d.id, value, text16);
            char text8[128] = {};
            Steinberg::UString(text16, 128).toAscii(text8, 128);
            out << (first ? "" : ",\n") << "  {\"id\": " << d.id << ", \"normalized\": " << number(value)
                << ", \"text\": " << quoted(text8) << "}";
            first = false;
        }
    }
    out << "\n]\n";
    return out.str();
}

// Levels across and beyond the plot, through settings with hard and soft knees, ratios at and
// below 1, and a range of 0 (no reduction) as well as one that limits the curve.
std::string gainCurveSamples() {
    std::ostringstream out;
    out << "[\n";
    bool first = true;
    for (const double threshold : {-60.0, -18.0, -7.3, 0.0})
        for (const double ratio : {0.5, 1.0, 1.5, 4.0, 20.0})
            for (const double knee : {0.0, 6.0, 24.0})
                for (const double range : {0.0, 3.0, 40.0})
                    for (double level = -66.0; level <= 6.0; level += 0.75) {
                        const GainComputerParams p{threshold, ratio, knee, range};
                        out << (first ? "" : ",\n") << "  [" << number(level) << ", " << number(threshold) << ", "
                            << number(ratio) << ", " << number(knee) << ", " << number(range) << ", "
                            << number(computeGainReduction(level, p)) << "]";
                        first = false;
                    }
    out << "\n]\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--gain-curve") {
        std::cout << gainCurveSamples();
        return 0;
    }
    if (!namesAreDistinctIdentifiers()) {
        std::cerr << argv[0] << ": the parameters' titles do not give one distinct name each\n";
        return 1;
    }
    Controller c;
    if (argc == 2 && std::string(argv[1]) == "--texts") {
        std::cout << controllerTexts(*c.controller);
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE | --texts | --gain-curve\n";
        return 2;
    }
    const std::string text = contract(*c.controller);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
