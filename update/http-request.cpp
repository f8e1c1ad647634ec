// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/http-request.h"

#include "update/update-service-config.h"

namespace VandrelKX {

HttpEndpoint updateServiceEndpoint() {
    HttpEndpoint endpoint;
    // The host is a plain DNS name (checked when the build is configured), so ASCII widens as is.
    for (const char* c = kUpdateServiceHost; *c; ++c)
        endpoint.host.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return endpoint;
}

HttpResult httpGetUpdateInfo(const std::string& requestPath) {
    return httpGetUpdateInfo(requestPath, HttpRequestTestOptions{});
}

}  // namespace VandrelKX
