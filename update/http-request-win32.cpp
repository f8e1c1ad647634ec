// SPDX-License-Identifier: GPL-3.0-or-later
// The update request through WinHTTP in synchronous mode: the system's proxy configuration, 5-second
// limits on name resolution, connect, send and receive, cookies off, and every other option
// (certificate checks, redirects, compression) left at the platform's defaults.
#include "update/http-request.h"

#include "core/product-constants.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

namespace VandrelKX {

namespace {

// Closes on every path; declared session, connection, request, so the request closes first.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle(handle) {}
    ~InternetHandle() {
        if (handle) WinHttpCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    HINTERNET handle;
};

std::wstring widenBytes(const std::string& bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (char c : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::wstring widenUnits(const std::u16string& units) {
    return std::wstring(units.begin(), units.end());
}

}  // namespace

HttpResult httpGetUpdateInfo(const std::string& requestPath, const HttpRequestTestOptions& testOptions) {
    HttpResult result;
    HttpEndpoint endpoint = updateServiceEndpoint();
    // WinHTTP cannot send one host name's connection elsewhere, so a test names the loopback address
    // itself (and a certificate for the service's name cannot be checked against it).
    if (testOptions.loopbackPort != 0) {
        endpoint.host = u"127.0.0.1";
        endpoint.port = testOptions.loopbackPort;
    }

    const std::wstring userAgent = widenBytes(kUpdateUserAgent);
    InternetHandle session(WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return result;
    const int timeoutMs = static_cast<int>(kUpdateNetworkTimeoutMs);
    WinHttpSetTimeouts(session.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs);

    const std::wstring host = widenUnits(endpoint.host);
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), endpoint.port, 0));
    if (!connection) return result;

    const std::wstring path = widenBytes(requestPath);
    InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, endpoint.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return result;
    DWORD disableCookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disableCookies, sizeof disableCookies);

    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return result;

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return result;
    result.statusCode = status;

    std::string& body = result.body;
    DWORD ready = 0;
    if (WinHttpQueryDataAvailable(request.get(), &ready)) {
        std::string chunk;
        while (ready > 0) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(ready, kMaxHttpBodyBytes - body.size()));
            chunk.resize(wanted);
            DWORD got = 0;
            if (!WinHttpReadData(request.get(), chunk.data(), wanted, &got) || got == 0) break;
            body.append(chunk.data(), got);
            if (body.size() > kMaxHttpBodyBytes - 1) break;
            if (!WinHttpQueryDataAvailable(request.get(), &ready)) break;
        }
    }
    // A body that failed half way still came with a status; the classification judges it.
    result.ok = true;
    return result;
}

}  // namespace VandrelKX
