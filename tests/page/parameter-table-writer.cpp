// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the editor page's parameter table (Resources/js/parameter-table.js) from the parameter
// catalogue, so the page reads the same titles, ranges, curves and list entries as the controller.
//   parameter-table-writer            prints the table
//   parameter-table-writer --check F  exits 0 when file F holds exactly what it would print
//   parameter-table-writer --texts    prints, as JSON, the text the controller's parameter objects
//                                     give for a set of values of every parameter, for the page's
//                                     formatting test
#include "parameters/parameter-catalogue.h"
#include "plugin/parameter-registration.h"

#include "pluginterfaces/base/ustring.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace VandrelKX;

// The shortest text that reads back as the same double, so the page computes with the same numbers.
std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

const char* groupName(ParameterId id) {
    switch (parameterGroupOf(id).value_or(ParameterGroup::main)) {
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

std::string table() {
    std::ostringstream out;
    out << "// SPDX-License-Identifier: GPL-3.0-or-later\n"
           "// The 95 parameters as the page knows them, in host order. Written by tests/page/parameter-table-writer\n"
           "// from the parameter catalogue (a CTest keeps the two equal): edit the catalogue, not this file.\n"
           "(function (root) {\n"
           "  'use strict';\n"
           "  const parameters = [\n";
    for (const ParameterDescription& d : parameterDescriptions()) {
        char titleBuffer[64];
        const char* title = d.bandIndex >= 0 ? bandParameterTitle(titleBuffer, d.bandIndex, d.title) : d.title;
        out << "    {id: " << d.id << ", title: " << quoted(title) << ", group: \"" << groupName(d.id)
            << "\", band: " << d.bandIndex << ", field: " << quoted(d.bandIndex >= 0 ? d.title : "") << ", kind: \""
            << kindName(d.kind) << "\", units: " << quoted(d.units);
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
    out << "  ];\n"
           "  const api = {parameters};\n"
           "  (root.VKX = root.VKX || {}).parameterTable = api;\n"
           "  if (typeof module === 'object' && module.exports) module.exports = api;\n"
           "})(typeof window === 'object' ? window : globalThis);\n";
    return out.str();
}

// Values across the range, the ends, the default, and ones whose plain value is an exact tie at
// the parameter's precision on some curves (12.5 % on 0..100, 3.0 ms or 0.125 on a 0..10 scale).
std::string controllerTexts() {
    Steinberg::Vst::ParameterContainer container;
    registerParameters(container);
    const double samples[] = {0.0, 1e-9,   0.001, 0.125, 0.25, 1.0 / 3.0, 0.375,
                              0.5, 0.5125, 0.625, 0.7,   0.75, 0.999,     1.0};
    std::ostringstream out;
    out << "[\n";
    bool first = true;
    for (int i = 0; i < container.getParameterCount(); ++i) {
        Steinberg::Vst::Parameter* parameter = container.getParameterByIndex(i);
        std::vector<double> values(std::begin(samples), std::end(samples));
        values.push_back(parameter->getInfo().defaultNormalizedValue);
        for (const double value : values) {
            Steinberg::Vst::String128 text16{};
            parameter->toString(value, text16);
            char text8[128] = {};
            Steinberg::UString(text16, 128).toAscii(text8, 128);
            out << (first ? "" : ",\n") << "  {\"id\": " << parameter->getInfo().id
                << ", \"normalized\": " << number(value) << ", \"text\": " << quoted(text8) << "}";
            first = false;
        }
    }
    out << "\n]\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--texts") {
        std::cout << controllerTexts();
        return 0;
    }
    const std::string text = table();
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream file(argv[2], std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (stored == text) return 0;
        std::cerr << argv[2] << " differs from the parameter catalogue; write it anew with " << argv[0] << " > "
                  << argv[2] << "\n";
        return 1;
    }
    std::cout << text;
    return 0;
}
