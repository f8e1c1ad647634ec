// SPDX-License-Identifier: GPL-3.0-or-later
// Sets or clears one environment variable for a test and puts the old value back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace VandrelKX::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const char* value) : name(std::move(name)) {
        if (const char* old = std::getenv(this->name.c_str())) previous = old;
        apply(value);
    }
    ~ScopedEnvironment() { apply(previous ? previous->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const char* value) {
#ifdef _WIN32
        // An empty value removes the variable on Windows, so an empty one cannot be set there.
        _putenv_s(name.c_str(), value ? value : "");
#else
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
#endif
    }

    std::string name;
    std::optional<std::string> previous;
};

// No documents folder for the product: the profile variable unset, and the home folder that stands
// in for it outside Windows as well.
class ScopedNoDocumentsFolder {
    ScopedEnvironment profile{"USERPROFILE", nullptr};
    ScopedEnvironment home{"HOME", nullptr};
};

}  // namespace VandrelKX::testing
