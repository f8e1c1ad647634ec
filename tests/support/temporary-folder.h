// SPDX-License-Identifier: GPL-3.0-or-later
// Fresh folders for one test under the system's temporary folder, removed with everything in them
// afterwards: a plain folder, a profile folder that USERPROFILE points at (so the product's
// documents folder is <profile>/Documents/VandrelKX), and an empty working folder; with the byte
// helpers the tests read and write files through.
#pragma once

#include "tests/support/scoped-environment.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace VandrelKX::testing {

class TemporaryFolder {
public:
    TemporaryFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder = std::filesystem::temp_directory_path() / ("vkx-test-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::string string() const { return folder.string(); }

private:
    std::filesystem::path folder;
};

// A temporary folder that USERPROFILE names while the object lives.
class TemporaryProfile {
public:
    TemporaryProfile() : environment("USERPROFILE", root.string().c_str()) {}

    const std::filesystem::path& path() const { return root.path(); }
    std::filesystem::path documents() const { return root.path() / "Documents" / "VandrelKX"; }

private:
    TemporaryFolder root;
    ScopedEnvironment environment;
};

// Runs the test in an empty working folder, so that a write to a relative path would show there.
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder.path());
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(previous); }
    bool empty() const { return std::filesystem::is_empty(std::filesystem::current_path()); }

private:
    TemporaryFolder folder;
    std::filesystem::path previous;
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file's folder with its parents and writes the bytes as they stand.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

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

}  // namespace VandrelKX::testing
