// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/product-data-folder.h"

#include "tests/support/scoped-environment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace VandrelKX {
namespace {

using testing::ScopedEnvironment;

TEST(ProductDataFolder, AppendsDocumentsFolderToProfileOrAnswersEmpty) {
    struct Case {
        const char* profile;  // nullptr: the variable is not set
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Users\\Ann", "C:\\Users\\Ann\\Documents\\VandrelKX"},
        {"/home/ann", "/home/ann\\Documents\\VandrelKX"},
        {nullptr, ""},
        // An empty profile would name a folder at the root of the current drive.
        {"", ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment profile("USERPROFILE", c.profile);
        EXPECT_EQ(productDataFolder(), c.expected) << (c.profile ? c.profile : "(unset)");
    }
}

TEST(ProductDataFolder, PathsInsideTheFolderFollowItWithOneBackslashOrAreEmpty) {
    {
        ScopedEnvironment profile("USERPROFILE", "C:\\Users\\Ann");
        EXPECT_EQ(productDataPath("ui-size.txt"), "C:\\Users\\Ann\\Documents\\VandrelKX\\ui-size.txt");
        EXPECT_EQ(productDataPath("presets"), "C:\\Users\\Ann\\Documents\\VandrelKX\\presets");
    }
    for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment profile("USERPROFILE", missing);
        EXPECT_EQ(productDataPath("ui-size.txt"), "") << (missing ? "(empty)" : "(unset)");
    }
}

TEST(ProductDataFolder, NamingTheFolderCreatesNothing) {
    const std::filesystem::path profileFolder = std::filesystem::path(::testing::TempDir()) / "vkx-profile-untouched";
    std::filesystem::remove_all(profileFolder);
    std::filesystem::create_directories(profileFolder);
    ScopedEnvironment profile("USERPROFILE", profileFolder.string().c_str());

    EXPECT_FALSE(productDataFolder().empty());
    EXPECT_TRUE(std::filesystem::is_empty(profileFolder));
    std::filesystem::remove_all(profileFolder);
}

}  // namespace
}  // namespace VandrelKX
