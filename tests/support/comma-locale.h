// SPDX-License-Identifier: GPL-3.0-or-later
// Switches the C and the C++ global locale to one with a decimal comma while it lives, as a host
// may do, and puts both back afterwards.
#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace VandrelKX::testing {

class CommaLocale {
public:
    CommaLocale() : previousC(std::setlocale(LC_ALL, nullptr)), previousCpp() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                commaLocaleSet = true;
                try {
                    std::locale::global(std::locale(name));
                } catch (...) {
                    // Some C++ libraries know only the "C" locale; the C library's one still counts.
                }
                break;
            }
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, previousC.c_str());
        std::locale::global(previousCpp);
    }
    bool active() const { return commaLocaleSet; }

private:
    std::string previousC;
    std::locale previousCpp;
    bool commaLocaleSet = false;
};

}  // namespace VandrelKX::testing
