// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/product-data-folder.h"

#include "core/file-system.h"

#include "tests/support/scoped-environment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace VandrelKX {
namespace {

using testing::ScopedEnvironment;

// Each row sets or unsets both variables, so the environment of the machine running the tests
// cannot change the outcome. The expected paths use backslashes on every platform, even after a
// home folder written with slashes; turning them into native paths is left to the file functions.
TEST(ProductDataFolder, ProfileFirstThenOutsideWindowsTheHomeFolderElseNone) {
    struct Case {
        const char* profile;  // nullptr: the variable is not set
        const char* home;
        const char* expected;  // on Windows
        const char* expectedElsewhere;
    };
    const Case cases[] = {
        {"C:\\Users\\Ann", nullptr, "C:\\Users\\Ann\\Documents\\VandrelKX", "C:\\Users\\Ann\\Documents\\VandrelKX"},
        // The profile keeps its precedence over the home folder.
        {"/home/ann", "/home/bob", "/home/ann\\Documents\\VandrelKX", "/home/ann\\Documents\\VandrelKX"},
        {nullptr, "/home/bob", "", "/home/bob\\Documents\\VandrelKX"},
        // An empty value would name a folder at the root of the current drive or file system. (On
        // Windows an empty variable cannot be set: it is the same as an unset one.)
        {"", "/home/bob", "", "/home/bob\\Documents\\VandrelKX"},
        {nullptr, nullptr, "", ""},
        {nullptr, "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // Both guards live for one pass of the loop, so every row starts without those of the row
        // before.
        ScopedEnvironment profile("USERPROFILE", c.profile);
        ScopedEnvironment home("HOME", c.home);
#ifdef _WIN32
        const char* expected = c.expected;
#else
        const char* expected = c.expectedElsewhere;
#endif
        EXPECT_EQ(productDataFolder(), expected)
            << "USERPROFILE " << (c.profile ? c.profile : "(unset)") << ", HOME " << (c.home ? c.home : "(unset)");
    }
}

TEST(ProductDataFolder, PathsInsideTheFolderFollowItWithOneBackslashOrAreEmpty) {
    {
        ScopedEnvironment profile("USERPROFILE", "C:\\Users\\Ann");
        EXPECT_EQ(productDataPath("ui-size.txt"), "C:\\Users\\Ann\\Documents\\VandrelKX\\ui-size.txt");
        EXPECT_EQ(productDataPath("presets"), "C:\\Users\\Ann\\Documents\\VandrelKX\\presets");
    }
    // The cast gives both elements the type const char*; a bare nullptr beside a string literal
    // would leave the list without a common type to deduce.
    for (const char* missing : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment profile("USERPROFILE", missing);
        ScopedEnvironment home("HOME", missing);
        EXPECT_EQ(productDataPath("ui-size.txt"), "") << (missing ? "(empty)" : "(unset)");
    }
}

#ifndef _WIN32
// Runs the whole way from the variable to the disk. The path mixes the home folder's slashes with
// backslashes, and the file must end up in nested folders, not in one file whose name contains
// backslashes.
TEST(ProductDataFolder, WithoutAProfileFilesLandInTheHomeFoldersDocuments) {
    const std::filesystem::path homeFolder = std::filesystem::path(::testing::TempDir()) / "vkx-home-documents";
    std::filesystem::remove_all(homeFolder);
    std::filesystem::create_directories(homeFolder);
    ScopedEnvironment profile("USERPROFILE", nullptr);
    ScopedEnvironment home("HOME", homeFolder.string().c_str());

    const std::string path = productDataPath("ui-size.txt");
    // writeFile creates no folders, so this has to come first.
    ASSERT_TRUE(files::createParentFolders(path));
    ASSERT_TRUE(files::writeFile(path, "x", files::FileMode::binary));
    EXPECT_TRUE(std::filesystem::is_regular_file(homeFolder / "Documents" / "VandrelKX" / "ui-size.txt"));
    std::filesystem::remove_all(homeFolder);
}
#endif

TEST(ProductDataFolder, NamingTheFolderCreatesNothing) {
    const std::filesystem::path profileFolder = std::filesystem::path(::testing::TempDir()) / "vkx-profile-untouched";
    std::filesystem::remove_all(profileFolder);
    std::filesystem::create_directories(profileFolder);
    ScopedEnvironment profile("USERPROFILE", profileFolder.string().c_str());

    // Shows that the profile was really used to name a folder; otherwise finding it still empty
    // below would prove nothing.
    EXPECT_FALSE(productDataFolder().empty());
    EXPECT_TRUE(std::filesystem::is_empty(profileFolder));
    std::filesystem::remove_all(profileFolder);
}

}  // namespace
}  // namespace VandrelKX
