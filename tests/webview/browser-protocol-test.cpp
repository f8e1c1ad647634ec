// SPDX-License-Identifier: GPL-3.0-or-later
// The rules the module and its browser helper share: lines, message checks, the product page's
// addresses and the website-data folder.
#include "webview/browser-protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace proto = webbridge::protocol;
using proto::json;

namespace {

// Takes lines until the reader has no complete one left. An empty line is still a line and does
// not end the loop, because the test is whether there is a value, not whether it has content.
std::vector<std::string> drain(proto::LineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    return lines;
}

}  // namespace

TEST(BrowserProtocol, LinesAreSplitWhereverTheChunksEnd) {
    proto::LineReader reader;
    // encodeLine ends its text with a newline of its own, so the extra one produces the empty line
    // expected in the middle.
    const std::string stream =
        proto::encodeLine({{"type", "ready"}}) + "\n" + "{\"type\":\"message\",\"text\":\"a\"}\n";
    std::vector<std::string> lines;
    // One byte per chunk is the finest split there is. Draining after each byte also shows that no
    // unfinished line is handed out.
    for (char c : stream) {
        reader.append(&c, 1);
        for (auto& line : drain(reader)) lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"type":"ready"})", "", R"({"type":"message","text":"a"})"}));
}

TEST(BrowserProtocol, AnOverlongLineIsDroppedWholeAndTheNextOneArrives) {
    proto::LineReader reader(16);
    // Once in one piece, once growing over several chunks past the limit before its end arrives.
    reader.append("0123456789abcdefXYZ\nshort\n", 26);
    EXPECT_EQ(drain(reader), std::vector<std::string>{"short"});
    // The second chunk brings the line to 20 bytes, past the limit. The reader must then remember
    // that it is inside a dropped line until a newline comes.
    for (int i = 0; i < 5; ++i) {
        reader.append("0123456789", 10);
        EXPECT_TRUE(drain(reader).empty());
    }
    // "tail" still belongs to the overlong line and goes with it. Handing it out would turn the
    // end of one message into a line of its own.
    reader.append("tail\nnext\n", 10);
    EXPECT_EQ(drain(reader), std::vector<std::string>{"next"});
    // Counts lines and not chunks: one from the single piece, one from the five chunks.
    EXPECT_EQ(reader.droppedLines(), 2u);
    // A line of exactly the limit is kept.
    reader.append("0123456789abcdef\n", 17);
    EXPECT_EQ(drain(reader), std::vector<std::string>{"0123456789abcdef"});
}

TEST(BrowserProtocol, OnlyObjectsWithAStringTypeAreMessages) {
    // Covers broken JSON, valid JSON that is no object, and objects whose type is absent or no
    // string. All of them give an empty result and no exception.
    for (const char* bad : {"", "not json", "[]", "42", "\"ready\"", "null", "{}", R"({"type":7})", R"({"type":null})",
                            R"({"type":"ready")"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(proto::parseLine(bad).has_value());
    }
    const auto message = proto::parseLine(R"({"type":"eval","id":3,"script":"1"})");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(proto::typeOf(*message), "eval");
}

TEST(BrowserProtocol, FieldReadersAcceptOnlyTheirOwnType) {
    // The value of big is 2^64 - 1, more than a signed 64-bit integer can hold.
    const json message = json::parse(R"({"s":"x","i":-4,"big":18446744073709551615,"f":1.5,"b":true,"n":null})");
    EXPECT_EQ(proto::stringField(message, "s"), "x");
    EXPECT_EQ(proto::stringField(message, "i"), std::nullopt);
    EXPECT_EQ(proto::integerField(message, "i"), -4);
    EXPECT_EQ(proto::integerField(message, "f"), std::nullopt);  // no silent truncation
    // A plain conversion to a signed 64-bit integer would turn this into -1, so the reader gives
    // nothing instead.
    EXPECT_EQ(proto::integerField(message, "big"), std::nullopt);
    EXPECT_EQ(proto::numberField(message, "f"), 1.5);
    // The number reader is the wider one: it takes whole numbers too, while the integer reader
    // refuses fractions.
    EXPECT_EQ(proto::numberField(message, "i"), -4.0);
    EXPECT_EQ(proto::numberField(message, "s"), std::nullopt);
    EXPECT_EQ(proto::boolField(message, "b"), true);
    // Null is not read as false, so a caller can tell a missing answer from a negative one.
    EXPECT_EQ(proto::boolField(message, "n"), std::nullopt);
    EXPECT_EQ(proto::stringField(message, "missing"), std::nullopt);
}

TEST(BrowserProtocol, EncodingNeverFailsOnBadUtf8) {
    // The byte FF is not valid UTF-8 and becomes U+FFFD, EF BF BD. The newline inside the text is
    // written as an escape, since a raw one would end the line early and split the message in two.
    const std::string line = proto::encodeLine({{"type", "message"},
                                                {"text", std::string("a\xFF"
                                                                     "b\n")}});
    // Members in name order, as the JSON library keeps them.
    EXPECT_EQ(line, "{\"text\":\"a\xEF\xBF\xBD"
                    "b\\n\",\"type\":\"message\"}\n");
}

TEST(BrowserProtocol, FileUrlsRoundTripWithEscapes) {
    const std::string path = "/home/u/My Plug-ins/VandrelKX.vst3/Contents/Resources/caf\xC3\xA9 #1?.html";
    const std::string url = proto::fileUrlFromPath(path);
    // Slashes stay as they are, but # and ? must be escaped: left bare they would start the
    // fragment or the query and cut the path short.
    EXPECT_EQ(url, "file:///home/u/My%20Plug-ins/VandrelKX.vst3/Contents/Resources/caf%C3%A9%20%231%3F.html");
    EXPECT_EQ(proto::pathFromFileUrl(url), path);
    EXPECT_EQ(proto::fileUrlFromPath("relative/index.html"), "");
    // Query and fragment are dropped and dot segments resolved: /a/./b/../c.html becomes
    // /a/c.html.
    EXPECT_EQ(proto::pathFromFileUrl("file:///a/./b/../c.html?x=1#top"), "/a/c.html");
    EXPECT_EQ(proto::pathFromFileUrl("file://host/a.html"), std::nullopt);
    EXPECT_EQ(proto::pathFromFileUrl("https://a/b"), std::nullopt);
    // A decoded zero byte would end the path early in any call that takes a C string.
    EXPECT_EQ(proto::pathFromFileUrl("file:///a%00b"), std::nullopt);
}

TEST(BrowserProtocol, TheProductPageIsAFileUnderTheContentRootOrTheGivenAddress) {
    const std::string root = "/opt/VandrelKX.vst3/Contents/Resources/";
    struct Case {
        const char* url;
        const char* pageAddress;
        bool product;
    };
    // A file is judged by its decoded and resolved path, so %2e%2e counts as .. and %2F as a
    // slash. ResourcesEvil begins with the same letters as the root's last folder but lacks the
    // slash behind it. The given address must match as a whole, query included, with only the
    // fragment left out of the comparison.
    const Case cases[] = {
        {"file:///opt/VandrelKX.vst3/Contents/Resources/index.html", "", true},
        {"file:///opt/VandrelKX.vst3/Contents/Resources/sub/page.html?x#y", "", true},
        {"file:///opt/VandrelKX.vst3/Contents/Resources/", "", false},  // the folder itself
        {"file:///opt/VandrelKX.vst3/Contents/Resources/../secret.html", "", false},
        {"file:///opt/VandrelKX.vst3/Contents/Resources/%2e%2e/secret.html", "", false},
        {"file:///opt/VandrelKX.vst3/Contents/Resources%2F..%2F..%2Fetc/passwd", "", false},
        {"file:///opt/VandrelKX.vst3/Contents/ResourcesEvil/index.html", "", false},
        {"file:///etc/passwd", "", false},
        {"https://example.invalid/", "", false},
        {"data:text/html,<p>x</p>", "", false},
        {"about:blank", "", false},
        {"", "", false},
        {"http://localhost:5173/#/presets", "http://localhost:5173/", true},  // fragments aside
        {"http://localhost:5173/other", "http://localhost:5173/", false},
        {"file:///tmp/page.html?product", "file:///tmp/page.html?product", true},
        {"file:///tmp/page.html?elsewhere", "file:///tmp/page.html?product", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(proto::isProductPage(c.url, root, c.pageAddress), c.product);
    }
    // Without a content root only the given address counts.
    EXPECT_FALSE(proto::isProductPage("file:///index.html", "", ""));
}

TEST(BrowserProtocol, EachModuleCopyGetsItsOwnWebsiteDataFolder) {
    // FNV-1a's published test vectors.
    EXPECT_EQ(proto::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(proto::fnv1a64("a"), 0xaf63dc4c8601ec8cull);

    const std::string module = "/home/u/.vst3/VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so";
    const std::string folder = proto::websiteDataFolder(module, "/xdg/cache", "/home/u");
    EXPECT_EQ(folder, "/xdg/cache/webbridge/8c8618a7b66aebcc");  // the hash worked out independently
    // A slash at the end of the cache folder changes nothing, so both spellings lead to the same
    // data.
    EXPECT_EQ(proto::websiteDataFolder(module, "/xdg/cache/", "/home/u"), folder);
    // The same module file installed at another path gets another folder, so two copies do not
    // share website data.
    EXPECT_NE(proto::websiteDataFolder("/usr/lib/vst3/VandrelKX.vst3/Contents/x86_64-linux/VandrelKX.so", "/xdg/cache",
                                       "/home/u"),
              folder);

    // A relative or empty XDG_CACHE_HOME is not a folder to use; HOME/.cache takes its place.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/cache"})
        EXPECT_EQ(proto::websiteDataFolder(module, unusable, "/home/u").substr(0, 25), "/home/u/.cache/webbridge/");
    // With neither folder usable the result is empty; no path relative to the current folder is
    // made up.
    EXPECT_EQ(proto::websiteDataFolder(module, nullptr, nullptr), "");
    EXPECT_EQ(proto::websiteDataFolder(module, "", "relative"), "");
    EXPECT_EQ(proto::websiteDataFolder("", "/xdg/cache", "/home/u"), "");
}
