// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-files.h"

#include "tests/support/scoped-environment.h"
#include "tests/support/temporary-folder.h"
#include "update/update-service-config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

using testing::readBytes;
using testing::ScopedEnvironment;
using testing::TemporaryFolder;
using testing::writeBytes;

// The UTF-8 bytes of the ellipsis character, put after notes that were cut. It comes on top of the
// 300 characters that are kept.
const std::string kEllipsis = "\xE2\x80\xA6";

// The value may itself contain an equals sign, as a query string does. Lines without one or with
// an empty key are dropped, and the last of several equal keys wins. Spaces and a byte order mark
// stay part of the key, so a file that begins with such a mark loses its first entry.
TEST(ParseKeyValueLines, SplitsAtFirstEqualsWithoutTrimming) {
    using Pairs = std::map<std::string, std::string>;
    struct Case {
        std::string text;
        Pairs pairs;
    };
    const std::vector<Case> cases = {
        {"a=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"a = 1\n", {{"a ", " 1"}}},
        {"url=https://x.example/?q=1\n", {{"url", "https://x.example/?q=1"}}},
        {"=1\nnoequals\n\n\r\nk=\n", {{"k", ""}}},
        {"a=1\na=2\n", {{"a", "2"}}},
        // Only one CR is taken off a line end.
        {"a=1\r\r\n", {{"a", "1\r"}}},
        {"\xEF\xBB\xBF"
         "a=1\n",
         {{"\xEF\xBB\xBF"
           "a",
           "1"}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseKeyValueLines(c.text), c.pairs) << c.text;
}

// The length adds up as 8 bytes for the check line, 6 for skip and 15 for remind-until, each with
// a single LF.
TEST(UpdateSettingsFile, DefaultsAreTheTwentyNineByteText) {
    const std::string text = serializeUpdateSettings(UpdateCheckSettings{});
    EXPECT_EQ(text, "check=1\nskip=\nremind-until=0\n");
    EXPECT_EQ(text.size(), 29u);
    const UpdateCheckSettings parsed = parseUpdateSettings(text);
    EXPECT_TRUE(parsed.checkEnabled);
    EXPECT_EQ(parsed.skipVersion, "");
    EXPECT_EQ(parsed.remindUntil, 0);
}

// Bad values are replaced on the way out as well: 1.2.x and a version with a leading space are
// written as an empty skip, and -5 as 0. A bad value in memory thus never reaches the file.
TEST(UpdateSettingsFile, WritesOnlyValidValues) {
    struct Case {
        bool checkEnabled;
        const char* skipVersion;
        std::int64_t remindUntil;
        const char* text;
    };
    const Case cases[] = {
        {false, "1.3.0", 1766275200, "check=0\nskip=1.3.0\nremind-until=1766275200\n"},
        {true, "1.2.x", 0, "check=1\nskip=\nremind-until=0\n"},
        {true, " 1.3", -5, "check=1\nskip=\nremind-until=0\n"},
        {true, "", 1, "check=1\nskip=\nremind-until=1\n"},
    };
    for (const Case& c : cases) {
        UpdateCheckSettings settings;
        settings.checkEnabled = c.checkEnabled;
        settings.skipVersion = c.skipVersion;
        settings.remindUntil = c.remindUntil;
        EXPECT_EQ(serializeUpdateSettings(settings), c.text);
    }
}

// Only the exact text 0 switches the check off; 00, false or a space before the digit leave it on.
// A bad skip does not affect its neighbours, so the 17 after 1.2.x is kept. The largest 64-bit
// number is accepted, while one more falls back to 0 instead of being clamped.
TEST(UpdateSettingsFile, EachBadEntryFallsBackToItsDefaultAlone) {
    struct Case {
        std::string text;
        bool checkEnabled;
        std::string skipVersion;
        std::int64_t remindUntil;
    };
    const std::vector<Case> cases = {
        {"check=0\nskip=1.3.0\nremind-until=1766275200\n", false, "1.3.0", 1766275200},
        {"check=0\r\nskip=1.3\r\n", false, "1.3", 0},
        {"check = 0\n", true, "", 0},
        {"\xEF\xBB\xBF"
         "check=0\n",
         true, "", 0},
        {"check=false\n", true, "", 0},
        {"check= 0\n", true, "", 0},
        {"check=00\n", true, "", 0},
        {"check=\n", true, "", 0},
        {"check=0\ncheck=1\n", true, "", 0},
        {"check=0\nskip=1.2.x\nremind-until=17\n", false, "", 17},
        {"remind-until=-5\n", true, "", 0},
        {"remind-until=12a\n", true, "", 0},
        {"remind-until=\n", true, "", 0},
        {"remind-until=00017\n", true, "", 17},
        {"remind-until=9223372036854775807\n", true, "", 9223372036854775807},
        {"remind-until=9223372036854775808\n", true, "", 0},
        {"remind-until=99999999999999999999\n", true, "", 0},
        {"garbage\x01\x02", true, "", 0},
    };
    for (const Case& c : cases) {
        const UpdateCheckSettings parsed = parseUpdateSettings(c.text);
        EXPECT_EQ(parsed.checkEnabled, c.checkEnabled) << c.text;
        EXPECT_EQ(parsed.skipVersion, c.skipVersion) << c.text;
        EXPECT_EQ(parsed.remindUntil, c.remindUntil) << c.text;
    }
}

// A line break inside the notes would begin a new entry when the file is read, so it becomes a
// space. A negative time is written as 0, which the reader rejects, so such a record comes back as
// no cache at all.
TEST(UpdateCacheFile, WritesNoneAndReleaseRecordsByteForByte) {
    EXPECT_EQ(serializeUpdateCache(std::nullopt), "");
    EXPECT_EQ(serializeUpdateCache(UpdateCache{1766275200, false, "", "", ""}), "checked-at=1766275200\nstatus=none\n");
    EXPECT_EQ(serializeUpdateCache(UpdateCache{-3, false, "", "", ""}), "checked-at=0\nstatus=none\n");
    EXPECT_EQ(serializeUpdateCache(UpdateCache{42, true, "1.3.0", "https://x.example/d", "Fixes.\nMore."}),
              "checked-at=42\nstatus=release\nversion=1.3.0\nurl=https://x.example/d\nnotes=Fixes. More.\n");
    // Of the 400 letters 300 remain, followed by the ellipsis.
    const std::string cut =
        serializeUpdateCache(UpdateCache{42, true, "2", "https://x.example/", std::string(400, 'n')});
    EXPECT_EQ(cut, "checked-at=42\nstatus=release\nversion=2\nurl=https://x.example/\nnotes=" + std::string(300, 'n') +
                       kEllipsis + "\n");
}

TEST(UpdateCacheFile, ReadsBackWhatItWrites) {
    const std::vector<UpdateCache> records = {
        {1, false, "", "", ""},
        {9223372036854775807, false, "", "", ""},
        {1766275200, true, "1.3.0", "https://x.example/d?a=b", "Caf\xC3\xA9 " + std::string(297, 'x')},
        {1766275200, true, "10.0.0.0.0.1", kProductPageUrl, ""},
    };
    for (const UpdateCache& record : records) {
        const auto parsed = parseUpdateCache(serializeUpdateCache(record));
        ASSERT_TRUE(parsed.has_value()) << serializeUpdateCache(record);
        EXPECT_EQ(parsed->checkedAt, record.checkedAt);
        EXPECT_EQ(parsed->isRelease, record.isRelease);
        EXPECT_EQ(parsed->version, record.version);
        EXPECT_EQ(parsed->url, record.url);
        EXPECT_EQ(parsed->notes, sanitizeText(record.notes, 300));
    }
}

TEST(UpdateCacheFile, DiscardsTheWholeCacheForBadTimeStatusOrVersion) {
    struct Case {
        std::string text;
        bool present;
        bool isRelease;
        std::string url;
        std::string notes;
    };
    const std::string page = kProductPageUrl;
    const std::vector<Case> cases = {
        {"checked-at=5\nstatus=none", true, false, "", ""},
        {"checked-at=5\r\nstatus=none\r\nversion=1.2\r\nurl=https://x.example/\r\n", true, false, "", ""},
        {"checked-at=0\nstatus=none\n", false, false, "", ""},
        {"checked-at=\nstatus=none\n", false, false, "", ""},
        {"checked-at=-5\nstatus=none\n", false, false, "", ""},
        {"checked-at=9223372036854775808\nstatus=none\n", false, false, "", ""},
        {"checked-at=5x\nstatus=none\n", false, false, "", ""},
        {"status=none\n", false, false, "", ""},
        {"checked-at=5\n", false, false, "", ""},
        {"checked-at=5\nstatus=None\n", false, false, "", ""},
        {"checked-at=5\nstatus=release\nversion=1.3\n", true, true, page, ""},
        {"checked-at=5\nstatus=release\nversion=1.2.3.4.5.6.7\n", false, false, "", ""},
        {"checked-at=5\nstatus=release\nversion= 1.3\n", false, false, "", ""},
        {"checked-at=5\nstatus=release\n", false, false, "", ""},
        {"checked-at=5\nstatus=release\nversion=1.3\nurl=HTTPS://x.example/\nnotes= a \t b \n", true, true, page,
         "a b"},
        {"checked-at=5\nstatus=release\nversion=1.3\nurl=https://x.example/a b\n", true, true, page, ""},
        {"checked-at=5\nstatus=release\nversion=1.3\nurl=https://x.example/a\n", true, true, "https://x.example/a", ""},
    };
    for (const Case& c : cases) {
        const auto parsed = parseUpdateCache(c.text);
        ASSERT_EQ(parsed.has_value(), c.present) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->checkedAt, 5) << c.text;
        EXPECT_EQ(parsed->isRelease, c.isRelease) << c.text;
        EXPECT_EQ(parsed->url, c.url) << c.text;
        EXPECT_EQ(parsed->notes, c.notes) << c.text;
        if (!c.isRelease) {
            EXPECT_EQ(parsed->version, "") << c.text;
        }
    }
}

// The profile is looked up at each call, so a change of the environment shows at once. Without a
// documents folder both paths are empty, which the file functions take as nothing to read or
// write.
TEST(UpdateFilePaths, AreInTheDocumentsFolderOrEmptyWithoutProfile) {
    {
        ScopedEnvironment profile("USERPROFILE", "C:\\Users\\Ann");
        EXPECT_EQ(updateSettingsFilePath(), "C:\\Users\\Ann\\Documents\\VandrelKX\\update-settings.txt");
        EXPECT_EQ(updateCacheFilePath(), "C:\\Users\\Ann\\Documents\\VandrelKX\\update-cache.txt");
    }
    VandrelKX::testing::ScopedNoDocumentsFolder noFolder;
    EXPECT_EQ(updateSettingsFilePath(), "");
    EXPECT_EQ(updateCacheFilePath(), "");
}

TEST(WholeFile, WriteCreatesMissingFoldersAndKeepsBytesExactly) {
    TemporaryFolder temporary;
    // Backslashes separate folders in the product's paths, as in the documents folder's name.
    const std::string path = temporary.string() + "\\Documents\\VandrelKX\\update-settings.txt";
    // The explicit length keeps the zero byte, where the string would otherwise end. It counts 15
    // bytes of text, the zero, the 0xFF and the literal's own terminator. The mix of line ends
    // would show any newline translation.
    const std::string bytes = std::string("check=1\nskip=\r\n\x00\xFF", 18);
    writeWholeFile(path, bytes);
    EXPECT_EQ(readBytes(temporary.path() / "Documents" / "VandrelKX" / "update-settings.txt"), bytes);
    EXPECT_EQ(readWholeFile(path), bytes);

    // A shorter text replaces the file completely; nothing of the 18 earlier bytes may remain
    // behind it.
    writeWholeFile(path, "x");
    EXPECT_EQ(readWholeFile(path), "x");
}

// Up to 65536 bytes come back in full. The longer file has 65539, and its last three are dropped
// without an error, so a caller cannot tell that the text was cut.
TEST(WholeFile, ReadIsCutAtTheFileLimit) {
    TemporaryFolder temporary;
    const std::string exact(65536, 'a');
    writeBytes(temporary.path() / "exact.txt", exact);
    writeBytes(temporary.path() / "long.txt", exact + "bcd");
    EXPECT_EQ(readWholeFile((temporary.path() / "exact.txt").string()), exact);
    EXPECT_EQ(readWholeFile((temporary.path() / "long.txt").string()), exact);
}

TEST(WholeFile, EmptyPathOrMissingFileIsSilent) {
    TemporaryFolder temporary;
    EXPECT_EQ(readWholeFile(""), "");
    EXPECT_EQ(readWholeFile((temporary.path() / "missing.txt").string()), "");
    // Passes by not throwing: with no documents folder, this is the path a write receives.
    writeWholeFile("", "ignored");
    // A file standing where a folder is needed makes the write fail without a word.
    writeBytes(temporary.path() / "blocker", "x");
    writeWholeFile((temporary.path() / "blocker" / "f.txt").string(), "y");
    EXPECT_EQ(readBytes(temporary.path() / "blocker"), "x");
}

// Runs the path lookup, serializing and writing together, as on a first start where neither
// Documents nor the product's folder exists yet.
TEST(WholeFile, SettingsWriteIntoMissingDocumentsFolderCreatesIt) {
    TemporaryFolder temporary;
    ScopedEnvironment profile("USERPROFILE", temporary.string().c_str());
    writeWholeFile(updateSettingsFilePath(), serializeUpdateSettings(UpdateCheckSettings{}));
    EXPECT_EQ(readBytes(temporary.path() / "Documents" / "VandrelKX" / "update-settings.txt"),
              "check=1\nskip=\nremind-until=0\n");
}

}  // namespace
}  // namespace VandrelKX
