// SPDX-License-Identifier: GPL-3.0-or-later
// The one HTTPS request of the update check: GET of a path on the update service, port 443, TLS
// with verification, user agent "VandrelKX-UpdateCheck", no cookies, 5-second limits per network
// step and the system's proxy settings. Blocks; called only on the update worker thread.
// Implemented per platform in http-request-win32.cpp (WinHTTP) and http-request-curl.cpp (libcurl).
#pragma once

#include "update/update-reply.h"

#include <cstdint>
#include <string>

namespace VandrelKX {

struct HttpEndpoint {
    std::u16string host;
    std::uint16_t port = 443;
    bool secure = true;
};

// kUpdateServiceHost on port 443 over TLS.
HttpEndpoint updateServiceEndpoint();

inline constexpr char kUpdateRequestPathPrefix[] = "/api/version?product=";
inline constexpr long kUpdateNetworkTimeoutMs = 5000;

HttpResult httpGetUpdateInfo(const std::string& requestPath);

// For the module's own tests only: the shipped request above never takes these, and nothing in the
// environment or the settings can change where it connects. loopbackPort sends the connection for
// the service's host name to 127.0.0.1 on that port (the name stays in the request and in the
// certificate check); caFile replaces the system's trusted certificates. WinHTTP can do neither:
// there the connection goes to 127.0.0.1 by that name and caFile is ignored, so only the failure
// paths can be tested against a loopback server.
struct HttpRequestTestOptions {
    std::uint16_t loopbackPort = 0;
    std::string caFile;
};
HttpResult httpGetUpdateInfo(const std::string& requestPath, const HttpRequestTestOptions& testOptions);

}  // namespace VandrelKX
