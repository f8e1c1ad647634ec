// SPDX-License-Identifier: GPL-3.0-or-later
// The real client against a real HTTPS server on loopback (see loopback-https-server.py).
#include "update/http-request.h"

#include "tests/support/scoped-environment.h"
#include "tests/support/loopback-https-server.h"
#include "update/update-checker.h"
#include "update/update-service-config.h"
#include "update/update-worker-platform.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace VandrelKX {
namespace {

using nlohmann::json;
using testing::LoopbackHttpsServer;
using testing::readBytes;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;

// The prefix already holds the path and the start of the query, so only the product name is added:
// /api/version?product=vandrelkx.
const std::string kPath = std::string(kUpdateRequestPathPrefix) + "vandrelkx";

// Describes one answer for the loopback server. Without the third argument the answer carries no
// extra headers.
json reply(int status, const std::string& body, json headers = json::array()) {
    return json{{"status", status}, {"body", body}, {"headers", headers}};
}

// Splits a request head at its line ends and drops the carriage return that HTTP puts before each.
// Empty lines are kept as empty entries.
std::vector<std::string> lines(const std::string& head) {
    std::vector<std::string> result;
    std::istringstream in(head);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

// libcurl takes its proxy from these; the loopback server must be reached directly.
class HttpRequestCurlTest : public ::testing::Test {
protected:
    // Starts a server that gives the replies in order, one per request, under the service's host
    // name. The caller must hold the pointer for as long as it sends requests.
    std::unique_ptr<LoopbackHttpsServer> serve(const json& replies, bool untrusted = false) {
        auto server = std::make_unique<LoopbackHttpsServer>(
            LoopbackHttpsServer::Options{replies.dump(), kUpdateServiceHost, untrusted});
        // Not fatal, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(server->port(), 0) << "the loopback server did not start";
        return server;
    }
    // Sends the real request with the server's port and certificate file passed in, so the
    // client's own code is what runs.
    HttpResult get(const LoopbackHttpsServer& server, const std::string& path = kPath) {
        return httpGetUpdateInfo(path, HttpRequestTestOptions{server.port(), server.caFile()});
    }

    // Members rather than locals, so they are in force before a test body starts. libcurl reads
    // http_proxy in lower case only, which is why that name has no upper-case partner here.
    ScopedEnvironment noProxy[6] = {{"http_proxy", nullptr}, {"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr},
                                    {"all_proxy", nullptr},  {"ALL_PROXY", nullptr},   {"no_proxy", nullptr}};
};

TEST_F(HttpRequestCurlTest, ReleaseReplyArrivesForExactlyTheRequestTheWindowsClientSends) {
    const std::string body = R"({"version":"1.3.0","url":"https://x.example/get","notes":"New."})";
    auto server = serve(json::array({reply(200, body, {{"Set-Cookie", "session=1"}})}));
    const HttpResult result = get(*server);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statusCode, 200u);
    EXPECT_EQ(result.body, body);
    ReleaseInfo release;
    EXPECT_EQ(interpretUpdateResponse(result.statusCode, result.body, release), UpdateReplyKind::release);
    EXPECT_EQ(release.version, "1.3.0");

    const auto heads = server->requestHeads();
    // Fatal, since the first head is indexed next.
    ASSERT_EQ(heads.size(), 1u);
    const auto head = lines(heads[0]);
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head[0], "GET /api/version?product=vandrelkx HTTP/1.1");
    // Only the two headers every HTTP/1.1 request carries: no Accept, no Accept-Encoding, no Cookie.
    const std::set<std::string> headers(head.begin() + 1, head.end());
    EXPECT_EQ(headers,
              (std::set<std::string>{"Host: " + std::string(kUpdateServiceHost), "User-Agent: VandrelKX-UpdateCheck"}));
}

TEST_F(HttpRequestCurlTest, StatusCodesOtherThanSuccessArriveAsTheyAre) {
    struct Case {
        json reply;
        std::uint32_t status;
        UpdateReplyKind kind;
    };
    // The bodies of the 404 and the 500 both name a version, so the kinds show that the status
    // decides before the body is considered. In the second 301 there is no Location to follow at
    // all.
    const std::vector<Case> cases = {
        {reply(404, "{\"version\":\"9\"}"), 404, UpdateReplyKind::noRelease},
        {reply(204, ""), 204, UpdateReplyKind::failed},
        // A redirect to plain http is not followed, so the 301 itself is the answer.
        {reply(301, "", {{"Location", "http://" + std::string(kUpdateServiceHost) + "/"}}), 301,
         UpdateReplyKind::failed},
        {reply(301, ""), 301, UpdateReplyKind::failed},
        {reply(500, "{\"version\":\"1.3.0\"}"), 500, UpdateReplyKind::failed},
    };
    // Built in the order of the cases, so that the n-th request below receives the n-th case's
    // reply.
    json replies = json::array();
    for (const Case& c : cases) replies.push_back(c.reply);
    auto server = serve(replies);
    for (const Case& c : cases) {
        const HttpResult result = get(*server);
        // ok says that a response arrived, not that it was a success; a 500 is therefore ok as
        // well.
        EXPECT_TRUE(result.ok) << c.status;
        EXPECT_EQ(result.statusCode, c.status);
        ReleaseInfo release;
        EXPECT_EQ(interpretUpdateResponse(result.statusCode, result.body, release), c.kind) << c.status;
    }
}

TEST_F(HttpRequestCurlTest, BodyIsCutOneByteBeyondTheReaderLimit) {
    const std::string head = "{\"version\":\"1.3\",\"pad\":\"";
    // The 2 stands for the closing quote and brace. The head has 24 characters, so the padding is
    // 65536 - 24 - 2 = 65510 and the whole body is exactly 65536 bytes.
    const std::string exact = head + std::string(65536 - head.size() - 2, 'p') + "\"}";
    const std::string oversized = head + std::string(200000, 'p') + "\"}";
    auto server = serve(json::array({reply(200, exact), reply(200, oversized)}));

    const HttpResult atLimit = get(*server);
    EXPECT_TRUE(atLimit.ok);
    EXPECT_EQ(atLimit.body, exact);
    ReleaseInfo release;
    EXPECT_EQ(interpretUpdateResponse(atLimit.statusCode, atLimit.body, release), UpdateReplyKind::release);

    const HttpResult over = get(*server);
    EXPECT_TRUE(over.ok);
    EXPECT_EQ(over.statusCode, 200u);
    // One byte more than the largest accepted body is kept, so a body that is too long can still
    // be told from one that just fits. Cutting it is no transport error: ok and the status stay as
    // they were.
    EXPECT_EQ(over.body, oversized.substr(0, 65537));
    EXPECT_EQ(interpretUpdateResponse(over.statusCode, over.body, release), UpdateReplyKind::failed);
}

TEST_F(HttpRequestCurlTest, RedirectToHttpsIsFollowedWithoutSendingTheCookieSet) {
    // The extra hop=2 makes the second request line differ from the first, so the check below
    // cannot be met by the first request sent again.
    const std::string target = "https://" + std::string(kUpdateServiceHost) + "/api/version?product=vandrelkx&hop=2";
    auto server = serve(json::array({reply(301, "", {{"Location", target}, {"Set-Cookie", "session=abc; Path=/"}}),
                                     reply(200, "{\"version\":\"1.3.0\"}")}));
    const HttpResult result = get(*server);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statusCode, 200u);
    EXPECT_EQ(result.body, "{\"version\":\"1.3.0\"}");
    const auto heads = server->requestHeads();
    // Two heads show that the second hop came to the loopback server too, although the target
    // names the service's host and no port.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(lines(heads[1])[0], "GET /api/version?product=vandrelkx&hop=2 HTTP/1.1");
    // The first reply set a cookie with a path that covers the second request, so a client that
    // kept cookies would have sent it there.
    for (const std::string& h : heads) EXPECT_EQ(h.find("Cookie"), std::string::npos) << h;
}

TEST_F(HttpRequestCurlTest, ResponseCountsOnceItsHeadersArrivedButNotAFailedRedirectHop) {
    // Builds a reply whose body breaks off: extraLength is a field for the loopback server, added
    // on top of what reply sets.
    auto cutShort = [](int status, const std::string& body) {
        json r = reply(status, body);
        r["extraLength"] = 100;
        return r;
    };
    auto server = serve(json::array({cutShort(404, "{}"), cutShort(200, "{\"version\":\"1.3.0\""),
                                     reply(302, "", {{"Location", "https://nowhere.invalid/"}})}));
    const HttpResult notFound = get(*server);
    EXPECT_TRUE(notFound.ok);
    EXPECT_EQ(notFound.statusCode, 404u);
    ReleaseInfo release;
    // The 404 alone settles the meaning, so the broken body does no harm here.
    EXPECT_EQ(interpretUpdateResponse(notFound.statusCode, notFound.body, release), UpdateReplyKind::noRelease);

    const HttpResult truncated = get(*server);
    EXPECT_TRUE(truncated.ok);
    // What arrived is handed on as it is. The body lacks its closing brace, so it is no valid JSON
    // and is interpreted as failed despite the status 200.
    EXPECT_EQ(truncated.body, "{\"version\":\"1.3.0\"");
    EXPECT_EQ(interpretUpdateResponse(truncated.statusCode, truncated.body, release), UpdateReplyKind::failed);

    // Names under .invalid are reserved and never resolve, so the next hop cannot be reached. The
    // 302 that led there must not be passed off as the answer, unlike a redirect that is not
    // followed at all.
    const HttpResult lostHop = get(*server);
    EXPECT_FALSE(lostHop.ok);
}

TEST_F(HttpRequestCurlTest, UntrustedCertificateIsNoResponse) {
    // The last argument makes the server use a certificate the client does not trust. The TLS
    // handshake fails before any HTTP is exchanged, hence status 0 and an empty body.
    auto server = serve(json::array({reply(200, "{\"version\":\"1.3.0\"}")}), true);
    const HttpResult result = get(*server);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.statusCode, 0u);
    EXPECT_TRUE(result.body.empty());
}

// The limits are what is tested here, not speed: a silent server must be given up on after about
// five seconds rather than at once or never.
void expectGivesUpAfterAboutFiveSeconds(const std::function<HttpResult()>& request) {
    // The steady clock is not moved by changes to the system time, which would spoil the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = request();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(result.ok);
    // The bounds are wide on purpose: a second of slack below the five, and ten above for a busy
    // machine.
    EXPECT_GE(seconds, 4.0);
    EXPECT_LT(seconds, 15.0);
}

TEST_F(HttpRequestCurlTest, ServerThatReadsTheRequestAndNeverAnswersTimesOut) {
    // Here the TLS connection is made and the request is read, so the wait is for the response.
    auto server = serve(json::array({json{{"silent", true}}}));
    expectGivesUpAfterAboutFiveSeconds([&] { return get(*server); });
}

TEST_F(HttpRequestCurlTest, ServerThatAcceptsAndNeverStartsTlsTimesOut) {
    // Here only the TCP connection is made, so the limit has to cover the handshake as well.
    auto server = serve(json::array({json{{"silent", "tcp"}}}));
    expectGivesUpAfterAboutFiveSeconds([&] { return get(*server); });
}

// The worker end to end: the real thread start and module hold, the real client and the real
// files under a temporary profile folder.
HttpRequestTestOptions loopbackOptions;

// The service is a plain function that receives only the path, so the port and certificate file
// reach it through loopbackOptions. They must be set before a check is requested, because the
// worker reads them on its own thread.
HttpResult loopbackRequest(const std::string& path) {
    return httpGetUpdateInfo(path, loopbackOptions);
}

// Only the request is the test's own; the clock, both file paths and the thread start are the ones
// declared by the update headers.
constexpr UpdateCheckerServices kLoopbackServices{&currentUnixTime, &loopbackRequest, &updateSettingsFilePath,
                                                  &updateCacheFilePath, &startDetachedThread};

TEST_F(HttpRequestCurlTest, WorkerChecksOnceAndWritesTheCacheFile) {
    TemporaryFolder profile;
    // Must be set before the checker is configured, so that the settings and cache paths lead into
    // the temporary folder.
    ScopedEnvironment userProfile("USERPROFILE", profile.string().c_str());
    auto server = serve(json::array({reply(200, R"({"version":"1.3.0","notes":" Faster \n compression. "})")}));
    loopbackOptions = HttpRequestTestOptions{server->port(), server->caFile()};

    // The worker runs detached and may outlive this test's frame, so its checker never goes away.
    static UpdateChecker* checker = new UpdateChecker;
    // Taken before the check is requested and paired with the time taken after the file was read;
    // the stored time has to lie between the two.
    const std::int64_t before = currentUnixTime();
    configureUpdateChecker(*checker, kLoopbackServices, "vandrelkx", "1.2.1.0");
    // Returns while the worker goes on in the background, which is why the file is polled for
    // below.
    requestUpdateCheck(*checker, kLoopbackServices);

    const auto cachePath = profile.path() / "Documents" / "VandrelKX" / "update-cache.txt";
    std::string cache;
    // Waits for at most 500 * 20 ms = 10 seconds and stops at the first content seen.
    for (int i = 0; i < 500 && cache.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cache = readBytes(cachePath);
    }
    // The file is written in one go after the outcome was stored; read again to get it whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cache = readBytes(cachePath);
    const std::int64_t after = currentUnixTime();

    const std::string prefix = "checked-at=";
    // Fatal, because the number below is cut out by the length of this prefix; an empty cache
    // after the wait also ends here.
    ASSERT_TRUE(cache.starts_with(prefix)) << cache;
    const std::size_t lineEnd = cache.find('\n');
    // The number lies between the prefix and the first line end.
    const std::int64_t checkedAt = std::stoll(cache.substr(prefix.size(), lineEnd - prefix.size()));
    EXPECT_GE(checkedAt, before);
    EXPECT_LE(checkedAt, after);
    // The reply names no url, so the product page is stored in its place. In the notes the line
    // break and the blanks around it become one blank, and the outer blanks go: " Faster \n
    // compression. " ends as "Faster compression."
    EXPECT_EQ(cache.substr(lineEnd + 1),
              "status=release\nversion=1.3.0\nurl=" + std::string(kProductPageUrl) + "\nnotes=Faster compression.\n");
    const UpdateStatus status = queryUpdateStatus(*checker, kLoopbackServices);
    EXPECT_TRUE(status.checked);
    EXPECT_TRUE(status.available);
    // Counted after the status query, so it shows that neither the check nor the query sent a
    // second request.
    EXPECT_EQ(server->requestHeads().size(), 1u);
}

}  // namespace
}  // namespace VandrelKX
