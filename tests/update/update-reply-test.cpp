// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-reply.h"

#include "update/update-service-config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VandrelKX {
namespace {

TEST(InterpretUpdateResponse, ClassifiesStatusAndBody) {
    struct Case {
        std::uint32_t status;
        std::string body;
        UpdateReplyKind kind;
        std::string version;
        std::string url;
        std::string notes;
    };
    const std::string page = kProductPageUrl;
    const std::vector<Case> cases = {
        {404, "", UpdateReplyKind::noRelease, "", "", ""},
        {404, "{\"version\":\"9\"", UpdateReplyKind::noRelease, "", "", ""},
        {200, R"({"version":"1.3.0","notes":"Faster."})", UpdateReplyKind::release, "1.3.0", page, "Faster."},
        {299, R"({"version":"2"})", UpdateReplyKind::release, "2", page, ""},
        {200, R"({"version":" 1.3.0 ","url":"https://x.example/get"})", UpdateReplyKind::release, "1.3.0",
         "https://x.example/get", ""},
        {200, R"({"version":"1.3.0-beta"})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"version":"1. 3"})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"version":1.3})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"notes":"no version"})", UpdateReplyKind::failed, "", "", ""},
        {200, "", UpdateReplyKind::failed, "", "", ""},
        {204, "", UpdateReplyKind::failed, "", "", ""},
        {204, R"({"version":"1.3.0"})", UpdateReplyKind::release, "1.3.0", page, ""},
        {199, R"({"version":"1.3.0"})", UpdateReplyKind::failed, "", "", ""},
        {301, R"({"version":"1.3.0"})", UpdateReplyKind::failed, "", "", ""},
        {500, R"({"version":"1.3.0"})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"version":"1.3.0",})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"version":"1.3.0"}x)", UpdateReplyKind::failed, "", "", ""},
        {200, " \r\n{\"version\":\"1.3.0\"}\n ", UpdateReplyKind::release, "1.3.0", page, ""},
        {200, R"({"version":"1.0","version":"1.4"})", UpdateReplyKind::release, "1.4", page, ""},
        {200, R"({"version":"1.3","url":"HTTPS://x.example/"})", UpdateReplyKind::release, "1.3", page, ""},
        {200, R"({"version":"1.3","url":"https://x.example/a b"})", UpdateReplyKind::release, "1.3", page, ""},
        {200, R"({"version":"1.3","url":7,"notes":["x"]})", UpdateReplyKind::release, "1.3", page, ""},
        {200, R"({"version":"1.3","notes":"Caf\u00e9 \ud83d\ude00\tnew\nline"})", UpdateReplyKind::release, "1.3", page,
         "Caf\xC3\xA9 \xF0\x9F\x98\x80 new line"},
        {200, R"({"version":"1.3","notes":"\ude00"})", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"version":"1.3","notes":"\ud83dx"})", UpdateReplyKind::failed, "", "", ""},
        {200, "{\"version\":\"1.3\",\"notes\":\"raw\ttab\"}", UpdateReplyKind::failed, "", "", ""},
        {200, R"({"a":{"b":[true,false,null,-1.5e3,{"c":"d"}]},"version":"1.3","z":[]})", UpdateReplyKind::release,
         "1.3", page, ""},
    };
    for (const Case& c : cases) {
        ReleaseInfo release{"untouched", "untouched", "untouched"};
        EXPECT_EQ(interpretUpdateResponse(c.status, c.body, release), c.kind) << c.status << " " << c.body;
        if (c.kind == UpdateReplyKind::release) {
            EXPECT_EQ(release.version, c.version) << c.body;
            EXPECT_EQ(release.url, c.url) << c.body;
            EXPECT_EQ(release.notes, c.notes) << c.body;
        } else {
            EXPECT_EQ(release.version, "untouched") << c.body;
        }
    }
}

TEST(InterpretUpdateResponse, VersionAndNotesAreCutBeforeUse) {
    ReleaseInfo release;
    // Longer than the 300 bytes that are kept of the notes.
    const std::string longNotes(500, 'n');
    // The notes mean nothing unless the reply was taken as a release, so the test stops here
    // otherwise.
    ASSERT_EQ(interpretUpdateResponse(200, "{\"version\":\"1.3\",\"notes\":\"" + longNotes + "\"}", release),
              UpdateReplyKind::release);
    // The ellipsis comes on top of the limit: 300 + 3 = 303 bytes.
    EXPECT_EQ(release.notes, std::string(300, 'n') + "\xE2\x80\xA6");
    // A version padded beyond 64 bytes is cut with an ellipsis and so is no version any more.
    EXPECT_EQ(interpretUpdateResponse(200, "{\"version\":\"1." + std::string(70, '0') + "\"}", release),
              UpdateReplyKind::failed);
}

TEST(InterpretUpdateResponse, BodyAtTheReaderLimitPassesAndOneByteMoreFails) {
    const std::string head = "{\"version\":\"1.3\",\"pad\":\"";
    const std::string tail = "\"}";
    // The head has 24 bytes and the tail 2, so 65510 bytes of padding fill the body to exactly
    // 65536. The padding sits in a member that the result has no field for.
    const std::string exact = head + std::string(65536 - head.size() - tail.size(), 'p') + tail;
    ASSERT_EQ(exact.size(), 65536u);
    ReleaseInfo release;
    EXPECT_EQ(interpretUpdateResponse(200, exact, release), UpdateReplyKind::release);
    // One more p makes 65537 bytes. The text is still well formed, so only its size can make it
    // fail.
    const std::string over = head + std::string(65537 - head.size() - tail.size(), 'p') + tail;
    EXPECT_EQ(interpretUpdateResponse(200, over, release), UpdateReplyKind::failed);
}

}  // namespace
}  // namespace VandrelKX
