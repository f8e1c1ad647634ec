// SPDX-License-Identifier: GPL-3.0-or-later
// Switches the C and the C++ global locale to one with a decimal comma while it lives, as a host
// may do, and puts both back afterwards.
#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace VandrelKX::testing {

class CommaLocale {
public:
    CommaLocale() : previousC_(std::setlocale(LC_ALL, nullptr)), previousCpp_() {
        // The last name is Windows' own. There libstdc++ knows only the "C" locale by name, so the
        // C locale alone changes.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"}) {
            if (std::setlocale(LC_ALL, name)) {
                active_ = true;
                try {
                    std::locale::global(std::locale(name));
                } catch (const std::runtime_error&) {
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
