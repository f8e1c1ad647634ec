// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/open-url.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "sdk-supplement/host-run-loop.h"
#include "tests/support/scoped-environment.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/test-run-loop.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#endif

namespace {

struct AddressCase {
    const char* url;
    bool web;
};

// Byte for byte and case-sensitive: only the two lower-case prefixes count.
const AddressCase kAddressCases[] = {
    {"https://vandrelkx.example/manual", true},
    {"http://vandrelkx.example/", true},
    {"https://", true},
    {"HTTPS://vandrelkx.example/", false},
    {"Http://vandrelkx.example/", false},
    {"ftp://vandrelkx.example/", false},
    {"vandrelkx.example", false},
    {"https:/vandrelkx.example", false},
    {" https://vandrelkx.example", false},
    {"file:///etc/passwd", false},
    {"", false},
};

TEST(OpenUrl, OnlyTheLowerCaseWebPrefixesAreWebAddresses) {
    for (const auto& c : kAddressCases) EXPECT_EQ(webbridge::isWebAddress(c.url), c.web) << c.url;
}

TEST(OpenUrl, AddressesWithoutAWebPrefixAreRefused) {
    for (const auto& c : kAddressCases)
        if (!c.web) {
            EXPECT_FALSE(webbridge::openUrlInBrowser(c.url)) << c.url;
        }
}

#ifdef _WIN32
TEST(OpenUrl, MalformedUtf8IsRefusedBeforeTheShellSeesIt) {
    EXPECT_FALSE(webbridge::openUrlInBrowser("https://vandrelkx.example/\xff\xfe"));
    EXPECT_FALSE(webbridge::openUrlInBrowser("https://vandrelkx.example/\xc3"));
}
#else
using VandrelKX::testing::ScopedEnvironment;
using VandrelKX::testing::TemporaryFolder;
using VandrelKX::testing::TestRunLoop;

// A stand-in xdg-open first on PATH that writes its argument count and arguments, one a line, to
// argv.log beside itself (renamed into place, so a reader never sees half of it).
class OpenUrlOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const auto opener = folder.path() / "xdg-open";
        VandrelKX::testing::writeBytes(opener,
                                       "#!/bin/sh\n"
                                       "log=\"$(dirname \"$0\")/argv.log\"\n"
                                       "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                                       " > \"$log.tmp\" && mv \"$log.tmp\" \"$log\"\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* oldPath = std::getenv("PATH");
        path.emplace("PATH", (folder.string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin")).c_str());
        VandrelKX::setHostRunLoop(&runLoop);
    }
    void TearDown() override { VandrelKX::setHostRunLoop(nullptr); }

    std::filesystem::path log() const { return folder.path() / "argv.log"; }

    TemporaryFolder folder;
    std::optional<ScopedEnvironment> path;
    TestRunLoop runLoop;
};

TEST_F(OpenUrlOpener, TheAddressReachesTheOpenerAsOneArgumentAndNoShellReadsIt) {
    // Each piece would create a file if a shell interpreted the address.
    const std::string url = "https://vandrelkx.example/a b;touch " + folder.string() + "/semicolon" + "$(touch " +
                            folder.string() + "/substitution)`touch " + folder.string() + "/backtick`";
    ASSERT_TRUE(webbridge::openUrlInBrowser(url));

    // The opener ends at once; the run loop's timer reaps it and then unregisters itself.
    runLoop.runFor(std::chrono::seconds(5),
                   [&] { return std::filesystem::exists(log()) && runLoop.registeredTimers() == 0; });
    ASSERT_TRUE(std::filesystem::exists(log())) << "the opener did not run";
    EXPECT_EQ(VandrelKX::testing::readBytes(log()), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "semicolon"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "substitution"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "backtick"));

    EXPECT_EQ(runLoop.registeredTimers(), 0u);
    // No child is left behind, not even a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(OpenUrlOpener, RefusedAddressesStartNoOpener) {
    for (const auto& c : kAddressCases)
        if (!c.web) {
            EXPECT_FALSE(webbridge::openUrlInBrowser(c.url)) << c.url;
        }
    EXPECT_FALSE(webbridge::openUrlInBrowser(std::string("https://vandrelkx.example/\0evil", 31)));
    EXPECT_FALSE(std::filesystem::exists(log()));
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
}

TEST_F(OpenUrlOpener, NoOpenerOnThePathAnswersFalse) {
    ScopedEnvironment emptyPath("PATH", (folder.string() + "/nowhere").c_str());
    EXPECT_FALSE(webbridge::openUrlInBrowser("https://vandrelkx.example/"));
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
}
#endif

}  // namespace
