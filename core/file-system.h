// SPDX-License-Identifier: GPL-3.0-or-later
// The one gateway from the product's paths to the file system. The product names its files the way
// its documents folder is named, with backslashes; every open, create, list and remove goes through
// here so that the backslashes become the platform's separator in one place. No VST3 types, any thread
// (the functions keep no state), and nothing here throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VandrelKX::files {

// The file-system path of a product path: on Windows the text as it stands, elsewhere with every
// backslash turned into a slash. The narrow text is taken in the process's 8-bit code page.
std::filesystem::path nativePath(std::string_view productPath);

enum class PathKind { missing, file, folder, other };

// What the path names, following symbolic links; an error while asking counts as missing.
PathKind kindOf(std::string_view productPath) noexcept;

// Creates the folder and every missing folder above it. True when the folder exists afterwards.
bool createFolders(std::string_view productPath) noexcept;

// Creates the folder that would hold the file, with its parents. True when it exists afterwards
// (also when the path has no parent part).
bool createParentFolders(std::string_view productPath) noexcept;

struct FolderEntry {
    std::string name;  // the entry's own name, without the folder
    PathKind kind;
};

// The entries of one folder (not its sub-folders), in the order the file system gives them. A path
// that is not a readable folder gives an empty list.
std::vector<FolderEntry> listFolder(std::string_view productPath) noexcept;

// Removes a regular file. True only when a file was there and is gone; folders are never removed.
bool removeFile(std::string_view productPath) noexcept;

// Text mode translates line ends the platform's way (CR LF on Windows); binary keeps every byte.
enum class FileMode { binary, text };

// The file's contents, at most maxBytes of them; nullopt when it cannot be opened or read.
std::optional<std::string> readFile(std::string_view productPath, FileMode mode,
                                    std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) noexcept;

// Replaces the file's contents (creating the file, not its folder). True when every byte was written.
bool writeFile(std::string_view productPath, std::string_view contents, FileMode mode) noexcept;

// Creates the file and writes the contents, but only when nothing exists at the path: the test and
// the creation are one step, so a file that another process made meanwhile is never replaced.
// True when the file was created and every byte was written.
bool createNewFile(std::string_view productPath, std::string_view contents, FileMode mode) noexcept;

}  // namespace VandrelKX::files
