// SPDX-License-Identifier: GPL-3.0-or-later
// Failure paths of the platform's client that need no server: they run on every target.
#include "update/http-request.h"

#include <gtest/gtest.h>

namespace VandrelKX {
namespace {

TEST(HttpGetUpdateInfo, NoServerOrRefusedConnectionIsNoResponse) {
    const std::string path = std::string(kUpdateRequestPathPrefix) + "vandrelkx";
    // The default build's service lives under the reserved .example domain, which never resolves.
    const HttpResult noServer = httpGetUpdateInfo(path);
    EXPECT_FALSE(noServer.ok);
    EXPECT_EQ(noServer.statusCode, 0u);
    // Nothing listens on port 1 of the loopback address, so the connection is refused.
    const HttpResult refused = httpGetUpdateInfo(path, HttpRequestTestOptions{1, ""});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.statusCode, 0u);
    EXPECT_TRUE(refused.body.empty());
}

}  // namespace
}  // namespace VandrelKX
