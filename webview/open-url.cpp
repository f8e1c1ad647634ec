// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/open-url.h"

#include <string_view>

#include "core/utf8.h"

namespace webbridge {

// An empty or shorter text fails both tests, and so does "https:/host" with one slash.
bool isWebAddress(const std::string& url) noexcept {
    const std::string_view text(url);
    return text.starts_with("https://") || text.starts_with("http://");
}

bool isOpenableAddress(const std::string& url) noexcept {
    return isWebAddress(url) && url.find('\0') == std::string::npos && VandrelKX::isWellFormedUtf8(url);
}

}  // namespace webbridge
