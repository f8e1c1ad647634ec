// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file-system.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <locale.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace VandrelKX::files {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// Narrow names are in the C library's code page when that is UTF-8, else in the one the narrow
// file functions use. Both directions convert with it: the standard library turns narrow text
// into a path one way and a path back into narrow text another (UTF-8), so a name would not
// survive a listing.
UINT narrowNameCodePage() noexcept {
    // The C locale is asked first because it can be UTF-8 while the process's ANSI code page is
    // something else.
    if (___lc_codepage_func() == CP_UTF8) return CP_UTF8;
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

bool narrowToWide(std::string_view text, std::wstring& out) noexcept {
    out.clear();
    // The Windows conversion calls treat a length of 0 as an error, so empty text is answered here
    // as a success.
    if (text.empty()) return true;
    // The API takes lengths as int, so longer text is refused before the cast could overflow.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const UINT codePage = narrowNameCodePage();
    const int size = static_cast<int>(text.size());
    // With no output buffer the call only counts the wide characters needed. MB_ERR_INVALID_CHARS
    // makes malformed input fail instead of being replaced, which would name a different file.
    const int wanted = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wanted <= 0) return false;
    // Running out of memory fails the conversion (this function must not throw).
    try {
        out.resize(static_cast<std::size_t>(wanted));
    } catch (...) {
        return false;
    }
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wanted) == wanted;
}

// False when the code page cannot hold the name exactly (no best-fit look-alikes, no "?").
bool wideToNarrow(std::wstring_view text, std::string& out) noexcept {
    out.clear();
    if (text.empty()) return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const UINT codePage = narrowNameCodePage();
    const int size = static_cast<int>(text.size());
    // Each code page accepts only its own flag, and for UTF-8 the used-default pointer must be
    // null, or the call fails. UTF-8 therefore rejects lone surrogates through its flag, while
    // other code pages report a replaced character through usedDefault.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int wanted = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    if (wanted <= 0 || usedDefault) return false;
    try {
        out.resize(static_cast<std::size_t>(wanted));
    } catch (...) {
        return false;
    }
    // The second call must fill exactly the counted size, and usedDefault is checked again after
    // the real conversion.
    return WideCharToMultiByte(codePage, flags, text.data(), size, out.data(), wanted, nullptr, usedDefaultOut) ==
               wanted &&
           !usedDefault;
}

}  // namespace
#endif

// Turns a product path into one the platform understands. Windows takes backslashes as they are;
// elsewhere each becomes a slash, so "a\b" means b inside a. It can throw when memory runs out, so
// the noexcept callers below call it inside their try blocks.
std::filesystem::path nativePath(std::string_view productPath) {
#ifdef _WIN32
    // A name the code page cannot represent gives an empty path, on which every operation fails.
    std::wstring wide;
    if (!narrowToWide(productPath, wide)) return fs::path();
    return fs::path(wide);
#else
    std::string text(productPath);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
#endif
}

namespace {

// An entry whose status could not be read counts as missing, like one that is not there. Devices,
// sockets and the like fall through to other.
PathKind kindOfStatus(const fs::file_status& status) noexcept {
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::unknown: return PathKind::missing;
    case fs::file_type::regular: return PathKind::file;
    case fs::file_type::directory: return PathKind::folder;
    default: return PathKind::other;
    }
}

// Text is the absence of the binary flag, so the empty mode adds nothing when combined with the
// others.
std::ios::openmode streamMode(FileMode mode) noexcept {
    return mode == FileMode::binary ? std::ios::binary : std::ios::openmode{};
}

}  // namespace

// Follows symbolic links: a link to a file is a file, and a link whose target is gone is missing.
// Errors such as denied access also answer missing, so that answer does not prove the name is
// free.
PathKind kindOf(std::string_view productPath) noexcept {
    if (productPath.empty()) return PathKind::missing;
    try {
        std::error_code error;
        const fs::file_status status = fs::status(nativePath(productPath), error);
        if (error && status.type() != fs::file_type::not_found) return PathKind::missing;
        return kindOfStatus(status);
    } catch (...) {
        return PathKind::missing;
    }
}

bool createFolders(std::string_view productPath) noexcept {
    if (productPath.empty()) return false;
    try {
        std::error_code error;
        fs::create_directories(nativePath(productPath), error);
        // create_directories answers false when the folder already exists, so its answer is
        // ignored and the path is looked at again; an existing folder is a success.
        return kindOf(productPath) == PathKind::folder;
    } catch (...) {
        return false;
    }
}

bool createParentFolders(std::string_view productPath) noexcept {
    if (productPath.empty()) return false;
    try {
        const fs::path parent = nativePath(productPath).parent_path();
        // A bare name such as "a.txt" has no parent part, so there is nothing to create.
        if (parent.empty()) return true;
        std::error_code error;
        fs::create_directories(parent, error);
        return fs::is_directory(parent, error);
    } catch (...) {
        return false;
    }
}

// Gives names without their folder, in whatever order the file system yields them. An empty list
// can mean an empty folder or a failure.
std::vector<FolderEntry> listFolder(std::string_view productPath) noexcept {
    std::vector<FolderEntry> entries;
    if (productPath.empty()) return entries;
    try {
        std::error_code error;
        fs::directory_iterator it(nativePath(productPath), error);
        if (error) return entries;
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            // Kept apart from the iteration's error, so one unreadable entry does not end the
            // listing; it is listed as missing.
            std::error_code statusError;
            const fs::file_status status = it->status(statusError);
#ifdef _WIN32
            std::string name;
            if (!wideToNarrow(it->path().filename().native(), name))
                continue;  // a name that cannot be given back in narrow text is left out
#else
            std::string name = it->path().filename().string();
#endif
            entries.push_back({std::move(name), kindOfStatus(status)});
        }
        // A failed increment turns the iterator into the end iterator and so leaves the loop by
        // its condition. Testing the error here drops the partial list instead of passing it off
        // as complete.
        if (error) entries.clear();
    } catch (...) {
        entries.clear();
    }
    return entries;
}

bool removeFile(std::string_view productPath) noexcept {
    // Refuses folders, since fs::remove would delete an empty one. For a link to a file the link
    // itself is removed and its target stays.
    if (kindOf(productPath) != PathKind::file) return false;
    try {
        std::error_code error;
        return fs::remove(nativePath(productPath), error) && !error;
    } catch (...) {
        return false;
    }
}

// Reads at most maxBytes and gives no sign when the file is longer. An empty file gives an empty
// string, while nullopt means it could not be read.
std::optional<std::string> readFile(std::string_view productPath, FileMode mode, std::size_t maxBytes) noexcept {
    // Opening a folder succeeds on some platforms and then fails on the first read; say so at once.
    if (kindOf(productPath) != PathKind::file) return std::nullopt;
    try {
        std::ifstream stream(nativePath(productPath), std::ios::in | streamMode(mode));
        if (!stream) return std::nullopt;
        std::string contents;
        char chunk[4096];
        while (contents.size() < maxBytes) {
            // The last request shrinks to what the limit leaves: with maxBytes 5000 the reads ask
            // for 4096 and then 904.
            const std::size_t wanted = std::min(sizeof chunk, maxBytes - contents.size());
            stream.read(chunk, static_cast<std::streamsize>(wanted));
            // Appended before the stream is tested, because the read that meets the end of the
            // file sets the fail state yet still delivers its last bytes.
            contents.append(chunk, static_cast<std::size_t>(stream.gcount()));
            if (!stream) {
                if (stream.bad()) return std::nullopt;
                break;
            }
        }
        return contents;
    } catch (...) {
        return std::nullopt;
    }
}

// Opening truncates an existing file, so its old contents are gone even if the write then fails.
bool writeFile(std::string_view productPath, std::string_view contents, FileMode mode) noexcept {
    if (productPath.empty()) return false;
    try {
        std::ofstream stream(nativePath(productPath), std::ios::out | std::ios::trunc | streamMode(mode));
        if (!stream) return false;
        stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closing flushes the buffer and records a failure in the stream, so a full disk may show
        // only now; the state must be tested after it.
        stream.close();
        return !stream.fail();
    } catch (...) {
        return false;
    }
}

// The exclusive flag makes the existence check and the creation one step, so of two callers racing
// for the same name only one succeeds. An existing file is left untouched.
bool createNewFile(std::string_view productPath, std::string_view contents, FileMode mode) noexcept {
    if (productPath.empty()) return false;
    try {
        const fs::path path = nativePath(productPath);
#ifdef _WIN32
        // Text mode makes the C runtime write each line feed as CR LF, as the text streams do.
        const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | (mode == FileMode::binary ? _O_BINARY : _O_TEXT);
        const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
        (void)mode;
        // The process's umask narrows 0666, and O_CLOEXEC keeps the descriptor from passing to
        // programs started with exec.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd < 0) return false;
        bool ok = true;
        std::size_t written = 0;
        while (ok && written < contents.size()) {
#ifdef _WIN32
            // Capped at 1 MiB a call, so the count fits the unsigned parameter and the int result.
            const int chunk = static_cast<int>(std::min<std::size_t>(contents.size() - written, 1 << 20));
            const int result = _write(fd, contents.data() + written, static_cast<unsigned>(chunk));
#else
            const ssize_t result = ::write(fd, contents.data() + written, contents.size() - written);
#endif
            // A write may take only part of the data; the loop then goes on from the first
            // unwritten byte. A result of zero counts as failure, so the loop cannot spin without
            // progress.
            if (result <= 0)
                ok = false;
            else
                written += static_cast<std::size_t>(result);
        }
#ifdef _WIN32
        ok = (_close(fd) == 0) && ok;
#else
        // The close stands first so that it runs even after a failed write; with the operands
        // swapped, the descriptor would leak.
        ok = (::close(fd) == 0) && ok;
#endif
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace VandrelKX::files
