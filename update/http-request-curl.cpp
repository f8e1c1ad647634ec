// SPDX-License-Identifier: GPL-3.0-or-later
// The update request through libcurl, for platforms without WinHTTP. Configured to put the same
// request on the wire as the Windows client: GET over TLS on port 443 with peer and host name
// verification, HTTP/1.1, only the Host and User-Agent headers, no cookie engine, no compression,
// the proxy environment variables, 5-second limits, redirects followed only to https.
#include "update/http-request.h"

#include "core/product-constants.h"

#include <curl/curl.h>

#include <algorithm>

namespace VandrelKX {

namespace {

struct Transfer {
    HttpResult result;
    bool bodyLimitReached = false;
    // Header blocks of final (non-1xx) responses; followed redirects each leave one behind.
    long finalHeaderBlocks = 0;
    long pendingStatus = 0;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t offered = size * count;
    std::string& body = transfer.result.body;
    const std::size_t room = kMaxHttpBodyBytes - std::min(body.size(), kMaxHttpBodyBytes);
    const std::size_t taken = std::min(offered, room);
    body.append(data, taken);
    if (taken < offered || body.size() >= kMaxHttpBodyBytes) {
        // Returning short stops the transfer; the result still counts as a response.
        transfer.bodyLimitReached = true;
        return taken == offered ? 0 : taken;
    }
    return offered;
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        long status = 0;
        for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
             i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            status = status * 10 + (line[i] - '0');
        transfer.pendingStatus = status;
    } else if ((line == "\r\n" || line == "\n") && transfer.pendingStatus >= 200) {
        ++transfer.finalHeaderBlocks;
        transfer.pendingStatus = 0;
    }
    return size * count;
}

std::string narrowHost(const std::u16string& host) {
    std::string narrow;
    for (char16_t unit : host) narrow.push_back(static_cast<char>(unit));
    return narrow;
}

}  // namespace

HttpResult httpGetUpdateInfo(const std::string& requestPath, const HttpRequestTestOptions& testOptions) {
    Transfer transfer;
    const HttpEndpoint endpoint = updateServiceEndpoint();
    const std::string host = narrowHost(endpoint.host);
    const std::string url =
        (endpoint.secure ? "https://" : "http://") + host + ":" + std::to_string(endpoint.port) + requestPath;

    CURL* curl = curl_easy_init();
    if (!curl) return transfer.result;

    // A header line with nothing after the colon removes the header libcurl would add itself.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    curl_slist* connectTo = nullptr;
    if (testOptions.loopbackPort != 0) {
        const std::string mapping =
            host + ":" + std::to_string(endpoint.port) + ":127.0.0.1:" + std::to_string(testOptions.loopbackPort);
        connectTo = curl_slist_append(nullptr, mapping.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUpdateUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The worker thread must not take signals from libcurl's name resolution.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Name resolution, TCP connect and the TLS handshake together.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kUpdateNetworkTimeoutMs);
    // A send or receive that moves nothing for five seconds ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kUpdateNetworkTimeoutMs / 1000);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // A proxy's answer to CONNECT is no response of the service and must not be counted as one.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (connectTo) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    if (!testOptions.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, testOptions.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);

    // As with WinHTTP, a response counts once its status line and headers are in, even when the
    // body then fails or is cut; a redirect whose next hop failed is no response. A redirect to a
    // scheme other than https is refused before any connection is made: as with WinHTTP, the
    // redirect response itself is then the answer.
    const bool refusedRedirect = code == CURLE_UNSUPPORTED_PROTOCOL && transfer.finalHeaderBlocks > 0;
    const bool responseArrived =
        code == CURLE_OK || transfer.bodyLimitReached || refusedRedirect || transfer.finalHeaderBlocks > redirects;
    if (responseArrived && status > 0) {
        transfer.result.ok = true;
        transfer.result.statusCode = static_cast<std::uint32_t>(status);
    } else {
        transfer.result.body.clear();
    }

    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
    return transfer.result;
}

}  // namespace VandrelKX
