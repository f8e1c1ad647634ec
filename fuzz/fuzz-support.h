// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target may use: checks that stop the run like a sanitizer report, and a profile
// folder of their own for the readers that go through the documents folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace VandrelKX::fuzzing {

// Stops the run with a message, as a sanitizer would: libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) fail(what);
}

// USERPROFILE points at a fresh folder under the system's temporary folder for the whole run, so
// the readers that go through the documents folder never touch the user's files.
inline const std::filesystem::path& profileFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("vkx-fuzz-" + std::to_string(static_cast<unsigned long>(std::rand())) + "-" +
                                      std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(path / "Documents" / "VandrelKX");
        ::setenv("USERPROFILE", path.string().c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(profileFolder(), ignored);
        });
        return path;
    }();
    return folder;
}

inline std::filesystem::path documentsFolder() {
    return profileFolder() / "Documents" / "VandrelKX";
}

}  // namespace VandrelKX::fuzzing
