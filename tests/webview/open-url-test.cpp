// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/open-url.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "tests/support/test-url-opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#endif

namespace {

// Checks which strings count as web addresses and what opening one does to the calling process. A
// single table of addresses with expected verdicts drives the prefix test, the refusal tests and,
// outside Windows, the check that a refusal starts nothing. The opener tests first create a
// TestUrlOpener, whose log shows what was received, and look at timers and child processes only
// once waitForLog has returned.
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

// The same rules on every platform: text that is not well-formed UTF-8, or that holds a zero byte,
// is refused before any opener sees it (on Linux the stand-in opener shows that none ran).
TEST(OpenUrl, MalformedUtf8AndZeroBytesAreRefusedBeforeAnyOpenerSeesThem) {
#ifndef _WIN32
    VandrelKX::testing::TestUrlOpener opener;
#endif
    const std::string refused[] = {
        "https://vandrelkx.example/\xff\xfe",
        "https://vandrelkx.example/\xc3",
        "http://vandrelkx.example/\xc0\xaf",           // an overlong "/"
        "https://vandrelkx.example/\xed\xa0\x80",      // a surrogate
        "https://vandrelkx.example/\xf4\x90\x80\x80",  // above U+10FFFF
        std::string("https://vandrelkx.example/\0evil", 31),
        std::string("https://vandrelkx.example/\0", 27),
    };
    for (const std::string& url : refused) {
        EXPECT_FALSE(webbridge::isOpenableAddress(url)) << ::testing::PrintToString(url);
        EXPECT_FALSE(webbridge::openUrlInBrowser(url)) << ::testing::PrintToString(url);
    }
    EXPECT_TRUE(webbridge::isOpenableAddress("https://vandrelkx.example/caf\xc3\xa9/\xf0\x9f\x8e\x9b"));
#ifndef _WIN32
    EXPECT_FALSE(std::filesystem::exists(opener.log()));
    EXPECT_EQ(opener.runLoop.registeredTimers(), 0u);
#endif
}

#ifndef _WIN32
using VandrelKX::testing::ScopedEnvironment;
using VandrelKX::testing::TestUrlOpener;

TEST(OpenUrlOpener, TheAddressReachesTheOpenerAsOneArgumentAndNoShellReadsIt) {
    TestUrlOpener opener;
    const std::string folder = opener.folder.string();
    // Each piece would create a file if a shell interpreted the address.
    const std::string url = "https://vandrelkx.example/a b;touch " + folder + "/semicolon" + "$(touch " + folder +
                            "/substitution)`touch " + folder + "/backtick`";
    ASSERT_TRUE(webbridge::openUrlInBrowser(url));

    // The opener ends at once; the run loop's timer reaps it and then unregisters itself.
    EXPECT_EQ(opener.waitForLog(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(opener.folder.path() / "semicolon"));
    EXPECT_FALSE(std::filesystem::exists(opener.folder.path() / "substitution"));
    EXPECT_FALSE(std::filesystem::exists(opener.folder.path() / "backtick"));

    EXPECT_EQ(opener.runLoop.registeredTimers(), 0u);
    // No child is left behind, not even a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means there is no child at all. A running child would have made waitpid return 0, and
    // a zombie its process id.
    EXPECT_EQ(errno, ECHILD);
}

TEST(OpenUrlOpener, TheOpenerInheritsNoneOfTheHostsFilesButTheStandardThree) {
    TestUrlOpener opener;
    // A descriptor the host left open across exec, as hosts do with devices and sockets.
    const int hostFile = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(hostFile, 0);
    // New files get the lowest free number, so the opener is unlikely to hold 57 by itself; dup2
    // also leaves the copy without the close-on-exec flag.
    constexpr int kHostDescriptor = 57;
    ASSERT_EQ(::dup2(hostFile, kHostDescriptor), kHostDescriptor);
    ::close(hostFile);

    ASSERT_TRUE(webbridge::openUrlInBrowser("https://vandrelkx.example/"));
    EXPECT_TRUE(opener.waitForLog());
    ::close(kHostDescriptor);

    std::istringstream held(VandrelKX::testing::readBytes(opener.descriptorLog()));
    std::set<int> descriptors;
    // The log holds numbers separated by white space; the loop ends at the end of the text.
    for (int descriptor = 0; held >> descriptor;) descriptors.insert(descriptor);
    EXPECT_EQ(descriptors.count(kHostDescriptor), 0u);
    for (int standard : {0, 1, 2}) EXPECT_EQ(descriptors.count(standard), 1u) << standard;
}

TEST(OpenUrlOpener, RefusedAddressesStartNoOpener) {
    TestUrlOpener opener;
    for (const auto& c : kAddressCases) {
        if (!c.web) {
            EXPECT_FALSE(webbridge::openUrlInBrowser(c.url)) << c.url;
        }
    }
    // The length 31 keeps the NUL inside the string: 26 characters up to the slash, the NUL, then
    // the four of "evil". Without it the string would stop at the slash and be an acceptable
    // address.
    EXPECT_FALSE(webbridge::openUrlInBrowser(std::string("https://vandrelkx.example/\0evil", 31)));
    EXPECT_FALSE(std::filesystem::exists(opener.log()));
    EXPECT_EQ(opener.runLoop.registeredTimers(), 0u);
}

TEST(OpenUrlOpener, NoOpenerOnThePathAnswersFalse) {
    TestUrlOpener opener;
    // Declared after the opener, so this PATH is undone before the opener itself goes.
    ScopedEnvironment emptyPath("PATH", (opener.folder.string() + "/nowhere").c_str());
    EXPECT_FALSE(webbridge::openUrlInBrowser("https://vandrelkx.example/"));
    EXPECT_EQ(opener.runLoop.registeredTimers(), 0u);
}
#endif

}  // namespace
