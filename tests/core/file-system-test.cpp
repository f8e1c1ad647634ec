// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file-system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace VandrelKX::files {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test. Product paths into it are written with backslashes, as the product writes
// them, while the checks look at the file system with its own separator.
class FileSystemTest : public ::testing::Test {
protected:
    // The folder carries the test's name, so tests of this fixture never share files. Clearing it
    // first drops what a run that ended before TearDown may have left; remove_all accepts a folder
    // that does not exist.
    void SetUp() override {
        root = fs::path(::testing::TempDir()) /
               (std::string("vkx-files-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Joins with a literal backslash on every platform, so each call also exercises the path
    // translation of the function under test. With root /tmp/r and relative a\b the result is
    // /tmp/r\a\b, a mix of both separators.
    std::string productPath(const std::string& relative) const { return root.string() + "\\" + relative; }

    // Writes with a plain stream instead of writeFile, so the tests for listing, removing and
    // kinds do not depend on it. The temporary stream closes at the end of the statement, so the
    // contents are on disk on return. The parent folder must exist already.
    static void plantFile(const fs::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary) << contents;
    }

    fs::path root;
};

// On Windows the path must come back unchanged. Elsewhere only backslashes change: slashes already
// present stay, and two backslashes become two slashes without being merged into one.
TEST(FilesNativePath, TurnsEveryBackslashIntoTheSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Users\\Ann\\Documents\\VandrelKX", "C:/Users/Ann/Documents/VandrelKX"},
        {"/home/ann\\Documents\\VandrelKX\\presets\\Drums/Snare.vandrelkxpreset",
         "/home/ann/Documents/VandrelKX/presets/Drums/Snare.vandrelkxpreset"},
        {"\\\\", "//"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [product, expected] : cases) {
#ifdef _WIN32
        EXPECT_EQ(nativePath(product).string(), product);
#else
        EXPECT_EQ(nativePath(product).string(), expected) << product;
#endif
    }
}

TEST_F(FileSystemTest, CreatesNestedFoldersNamedWithBackslashes) {
    EXPECT_TRUE(createFolders(productPath("Documents\\VandrelKX\\presets")));
    EXPECT_TRUE(fs::is_directory(root / "Documents" / "VandrelKX" / "presets"));
    // No file or folder whose name holds a backslash was made instead.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
    EXPECT_TRUE(createFolders(productPath("Documents\\VandrelKX"))) << "an existing folder is fine";
}

// The file blocks the path as its last name, as a parent, and as the grandparent of a file.
// createParentFolders leaves off file.txt and so meets the same obstacle as the call before it. An
// empty path fails too.
TEST_F(FileSystemTest, FolderCannotBeCreatedWhereAFileStands) {
    plantFile(root / "blocker", "x");
    EXPECT_FALSE(createFolders(productPath("blocker")));
    EXPECT_FALSE(createFolders(productPath("blocker\\below")));
    EXPECT_FALSE(createParentFolders(productPath("blocker\\below\\file.txt")));
    EXPECT_FALSE(createFolders(""));
}

TEST_F(FileSystemTest, KindOfTellsFilesFoldersAndMissingPathsApart) {
    plantFile(root / "file.txt", "x");
    fs::create_directories(root / "folder");
    EXPECT_EQ(kindOf(productPath("file.txt")), PathKind::file);
    EXPECT_EQ(kindOf(productPath("folder")), PathKind::folder);
    EXPECT_EQ(kindOf(productPath("absent")), PathKind::missing);
    // A path below a regular file can name nothing, so it counts as missing and not as an error or
    // as the file itself.
    EXPECT_EQ(kindOf(productPath("file.txt\\below")), PathKind::missing);
    EXPECT_EQ(kindOf(""), PathKind::missing);
}

TEST_F(FileSystemTest, WriteThenReadKeepsEveryByteAndReplacesOldContents) {
    const std::string path = productPath("data.bin");
    // The array holds a null byte in its middle, so the string is built from an explicit length;
    // from the pointer alone it would end after "nul". The 1 taken off is the terminator that
    // sizeof counts, which leaves 21 bytes.
    static const char raw[] = "line\r\nnext\nnul\0end\xE2\x80\xA6";
    const std::string bytes(raw, sizeof raw - 1);
    ASSERT_TRUE(writeFile(path, std::string(100, 'z'), FileMode::binary));
    ASSERT_TRUE(writeFile(path, bytes, FileMode::binary));
    EXPECT_EQ(readFile(path, FileMode::binary), bytes);
    // The size is taken from the file system, apart from readFile. Without truncation the file
    // would still be 100 bytes long.
    EXPECT_EQ(fs::file_size(root / "data.bin"), bytes.size()) << "the longer old contents were truncated";

    ASSERT_TRUE(writeFile(path, "", FileMode::binary));
    // An empty file gives an empty string, which differs from the nullopt of a failed read.
    EXPECT_EQ(readFile(path, FileMode::binary), std::string());
}

TEST_F(FileSystemTest, ReadStopsAtTheByteLimit) {
    const std::string path = productPath("long.txt");
    const std::string contents(10000, 'a');
    ASSERT_TRUE(writeFile(path, contents, FileMode::binary));
    // The limit caps the result without making the read fail: 0 gives an empty string, 9999 drops
    // the last byte, 10000 fits exactly and 20000 returns the 10000 bytes there are.
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{9999}, std::size_t{10000}, std::size_t{20000}})
        EXPECT_EQ(readFile(path, FileMode::binary, limit)->size(), std::min(limit, contents.size())) << limit;
}

// Text mode may store line ends differently on each platform, so only the text read back is
// compared, not the size on disk.
TEST_F(FileSystemTest, TextModeRoundTripsLines) {
    const std::string path = productPath("text.txt");
    ASSERT_TRUE(writeFile(path, "one\ntwo\n", FileMode::text));
    EXPECT_EQ(readFile(path, FileMode::text), "one\ntwo\n");
}

TEST_F(FileSystemTest, ReadAndWriteFailWithoutAFileToUse) {
    fs::create_directories(root / "folder");
    EXPECT_EQ(readFile(productPath("absent.txt"), FileMode::binary), std::nullopt);
    EXPECT_EQ(readFile(productPath("folder"), FileMode::binary), std::nullopt);
    EXPECT_EQ(readFile("", FileMode::binary), std::nullopt);

    // Writing never creates folders; the caller does that first.
    EXPECT_FALSE(writeFile(productPath("missing\\file.txt"), "x", FileMode::binary));
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_FALSE(writeFile(productPath("folder"), "x", FileMode::binary));
    EXPECT_FALSE(writeFile("", "x", FileMode::binary));

    // Only the two folders are made here; the last name is left for writeFile, which now succeeds
    // where a missing folder made it fail above.
    EXPECT_TRUE(createParentFolders(productPath("missing\\deeper\\file.txt")));
    EXPECT_TRUE(writeFile(productPath("missing\\deeper\\file.txt"), "x", FileMode::binary));
    EXPECT_EQ(readFile(productPath("missing\\deeper\\file.txt"), FileMode::binary), "x");
}

TEST_F(FileSystemTest, ListsOneFolderLevelWithKinds) {
    plantFile(root / "a.vandrelkxpreset", "x");
    fs::create_directories(root / "Drums");
    plantFile(root / "Drums" / "Snare.vandrelkxpreset", "x");

    std::vector<FolderEntry> entries = listFolder(root.string());
    // The order of directory entries is unspecified, so they are sorted before they are checked by
    // index. The comparison goes by character code, which puts "Drums" before "a.vandrelkxpreset".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // Two entries also show that the preset inside Drums is not listed, since only one level is
    // read. The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Drums");
    EXPECT_EQ(entries[0].kind, PathKind::folder);
    EXPECT_EQ(entries[1].name, "a.vandrelkxpreset");
    EXPECT_EQ(entries[1].kind, PathKind::file);

    const std::vector<FolderEntry> inner = listFolder(productPath("Drums"));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].name, "Snare.vandrelkxpreset");

    // A missing folder and a path that names a file both give an empty list, so a caller cannot
    // tell them from an empty folder by the result.
    EXPECT_TRUE(listFolder(productPath("absent")).empty());
    EXPECT_TRUE(listFolder(productPath("a.vandrelkxpreset")).empty());
}

TEST_F(FileSystemTest, RemovesFilesButNeverFolders) {
    plantFile(root / "Drums.txt", "x");
    fs::create_directories(root / "Drums");
    EXPECT_TRUE(removeFile(productPath("Drums.txt")));
    EXPECT_FALSE(fs::exists(root / "Drums.txt"));
    EXPECT_FALSE(removeFile(productPath("Drums.txt"))) << "nothing left to remove";
    // The folder is empty, so a plain std::filesystem::remove would delete it. removeFile has to
    // check the kind of the path and refuse.
    EXPECT_FALSE(removeFile(productPath("Drums")));
    EXPECT_TRUE(fs::is_directory(root / "Drums"));
    EXPECT_FALSE(removeFile(""));
}

TEST_F(FileSystemTest, CreatesNewFilesButNeverReplacesAnything) {
    EXPECT_TRUE(createNewFile(productPath("new.txt"), "one\ntwo\n", FileMode::binary));
    EXPECT_EQ(readFile(productPath("new.txt"), FileMode::binary), "one\ntwo\n");
    // Whatever is there already stays untouched: a file, a folder, an empty file.
    EXPECT_FALSE(createNewFile(productPath("new.txt"), "other", FileMode::binary));
    EXPECT_EQ(readFile(productPath("new.txt"), FileMode::binary), "one\ntwo\n");
    fs::create_directories(root / "folder");
    EXPECT_FALSE(createNewFile(productPath("folder"), "x", FileMode::text));
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    // Existence decides, not size: a file of zero bytes must still be refused and keep its zero
    // bytes.
    plantFile(root / "empty.txt", "");
    EXPECT_FALSE(createNewFile(productPath("empty.txt"), "x", FileMode::text));
    EXPECT_EQ(fs::file_size(root / "empty.txt"), 0u);
    // No folder is created for it, and an empty path names nothing.
    EXPECT_FALSE(createNewFile(productPath("absent\\x.txt"), "x", FileMode::text));
    EXPECT_FALSE(fs::exists(root / "absent"));
    EXPECT_FALSE(createNewFile("", "x", FileMode::text));
}

}  // namespace
}  // namespace VandrelKX::files
