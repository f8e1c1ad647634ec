// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh profile folder for one test: USERPROFILE points at it while the object lives, so the
// product's documents folder is <profile>/Documents/VandrelKX. Removed afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/support/scoped-environment.h"

namespace VandrelKX::testing {

// What a text-mode write makes of "\n" on this platform.
#ifdef _WIN32
inline const std::string kTextLineEnd = "\r\n";
#else
inline const std::string kTextLineEnd = "\n";
#endif

// The bytes a text-mode write of `text` leaves in the file.
inline std::string asWrittenInTextMode(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += kTextLineEnd;
        else
            out += c;
    }
    return out;
}

class TemporaryProfile {
public:
    TemporaryProfile() : root_(makeRoot()), environment_("USERPROFILE", root_.string().c_str()) {}
    ~TemporaryProfile() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    std::filesystem::path documents() const { return root_ / "Documents" / "VandrelKX"; }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    static void write(const std::filesystem::path& path, const std::string& contents) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

private:
    static std::filesystem::path makeRoot() {
        static std::atomic<int> counter{0};
        auto root = std::filesystem::temp_directory_path() /
                    ("vkx-profile-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }

    std::filesystem::path root_;
    ScopedEnvironment environment_;
};

// Runs the test in an empty working folder, so that a write to a relative path would show there.
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder_.documents());
        std::filesystem::current_path(folder_.documents());
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }
    bool empty() const { return std::filesystem::is_empty(std::filesystem::current_path()); }

private:
    TemporaryProfile folder_;
    std::filesystem::path previous_;
};

}  // namespace VandrelKX::testing
