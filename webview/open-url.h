// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a web address to the user's own browser: ShellExecuteW on Windows, xdg-open (started with an
// argument vector, never a shell) on Linux. Only "https://" and "http://" addresses are opened.
// Called on the host's UI thread; never blocks it and never throws.
#pragma once

#include <string>

namespace webbridge {

// True when the address is openable (below) and the system's opener was started; false otherwise.
bool openUrlInBrowser(const std::string& url) noexcept;

// The prefix rule alone: the address begins with "https://" or "http://".
bool isWebAddress(const std::string& url) noexcept;

// What every platform's opener demands of an address: an accepted prefix (byte for byte,
// case-sensitive), well-formed UTF-8 (never turned into some other address with replacement
// characters) and no zero byte (which would hand the opener the address cut short).
bool isOpenableAddress(const std::string& url) noexcept;

}  // namespace webbridge
