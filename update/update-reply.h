// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of one request to the update service and what it means: a named release, no release
// (404) or a failure. Pure functions, any thread, never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace VandrelKX {

// One byte more than the JSON reader accepts, so a longer reply fails instead of being cut to
// something that might parse.
inline constexpr std::size_t kMaxHttpBodyBytes = 65537;

struct HttpResult {
    bool ok = false;  // a response arrived and its status code was read
    std::uint32_t statusCode = 0;
    std::string body;  // at most kMaxHttpBodyBytes
};

struct ReleaseInfo {
    std::string version;
    std::string url;
    std::string notes;
};

enum class UpdateReplyKind { failed = 0, noRelease = 1, release = 2 };

inline constexpr std::size_t kMaxReplyVersionBytes = 64;

// Fills release only when the answer is UpdateReplyKind::release.
UpdateReplyKind interpretUpdateResponse(std::uint32_t statusCode, std::string_view body, ReleaseInfo& release);

}  // namespace VandrelKX
