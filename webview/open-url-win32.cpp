// SPDX-License-Identifier: GPL-3.0-or-later
// The shell opens the address with the user's default browser.
#include "webview/open-url.h"

#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cstdint>
#include <string>

namespace webbridge {

namespace {

// Strict conversion: malformed UTF-8 gives false instead of a replacement character, so the shell
// never opens an address other than the one the caller gave.
bool toWide(const std::string& text, std::wstring& wide) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (units <= 0) return false;
    wide.assign(static_cast<std::size_t>(units), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), units) == units;
}

}  // namespace

bool openUrlInBrowser(const std::string& url) noexcept {
    try {
        if (!isOpenableAddress(url)) return false;
        std::wstring wide;
        if (!toWide(url, wide)) return false;
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // The shell reports success as a value above 32 in the handle's place.
        return reinterpret_cast<std::intptr_t>(result) > 32;
    } catch (...) {
        return false;
    }
}

}  // namespace webbridge
