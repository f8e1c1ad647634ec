// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a web address to the user's own browser: ShellExecuteW on Windows, xdg-open (started with an
// argument vector, never a shell) on Linux. Only "https://" and "http://" addresses are opened.
// Called on the host's UI thread; never blocks it and never throws.
#pragma once

#include <string>

namespace webbridge {

// True when the address has an accepted prefix (byte for byte, case-sensitive) and the system's
// opener was started; false otherwise.
bool openUrlInBrowser(const std::string& url) noexcept;

// The prefix rule alone: the address begins with "https://" or "http://".
bool isWebAddress(const std::string& url) noexcept;

}  // namespace webbridge
