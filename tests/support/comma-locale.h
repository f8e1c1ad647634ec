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
    CommaLocale() : previousC_(std::setlocale(LC_ALL, nullptr)), previousCpp_() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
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
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
    }
    bool active() const { return active_; }

private:
    std::string previousC_;
    std::locale previousCpp_;
    bool active_ = false;
};

}  // namespace VandrelKX::testing
