// SPDX-License-Identifier: GPL-3.0-or-later
// The line protocol between the module and its browser helper program (vandrelkx-webview): one
// compact JSON object per line in each direction, each with a "type" member. Both sides include
// this header, so the names below are the only spelling of the protocol. Also the rules both sides
// share: which addresses are the product's page, file URLs, and the website-data folder.
// Everything here is portable and throws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webbridge::protocol {

using json = nlohmann::json;

// The member every message carries.
inline constexpr char kType[] = "type";

// Module to helper.
inline constexpr char kInit[] = "init";          // script: runs at the start of every later document
inline constexpr char kNavigate[] = "navigate";  // url
inline constexpr char kEval[] = "eval";          // id, script
inline constexpr char kPost[] = "post";          // text: delivered to the page as a message event
inline constexpr char kVisible[] = "visible";    // visible
inline constexpr char kScale[] = "scale";        // scale: the page's zoom level
inline constexpr char kResize[] = "resize";      // width, height: the plug window's size
inline constexpr char kQuit[] = "quit";

// Helper to module.
inline constexpr char kReady[] = "ready";
inline constexpr char kMessage[] = "message";             // text: a string the product's page posted
inline constexpr char kResult[] = "result";               // id, ok, value (when ok)
inline constexpr char kOpenExternal[] = "open-external";  // url: a refused web address
inline constexpr char kExit[] = "exit";

// Fields.
inline constexpr char kScript[] = "script";
inline constexpr char kUrl[] = "url";
inline constexpr char kId[] = "id";
inline constexpr char kText[] = "text";
inline constexpr char kVisibleField[] = "visible";
inline constexpr char kScaleField[] = "scale";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";
inline constexpr char kOk[] = "ok";
inline constexpr char kValue[] = "value";

// The helper's command line: vandrelkx-webview --socket FD --parent XID --content-root PATH
// --data-folder PATH [--debug]. An empty data folder keeps no website data.
inline constexpr char kHelperProgramName[] = "vandrelkx-webview";
inline constexpr char kSocketOption[] = "--socket";
inline constexpr char kParentOption[] = "--parent";
inline constexpr char kContentRootOption[] = "--content-root";
inline constexpr char kDataFolderOption[] = "--data-folder";
inline constexpr char kDebugOption[] = "--debug";

// The page's end of the bridge: the script-message channel the shim posts to, and the shim itself,
// installed before any stub script so that window.external.invoke exists when they run.
inline constexpr char kMessageChannel[] = "external";
inline constexpr char kPageShim[] = "window.external={invoke:s=>window.webkit.messageHandlers.external.postMessage(s)}";

// A line longer than this (without its line feed) is dropped whole.
// The page's background colour (0xRRGGBB): the module's window and the helper's view are painted
// with it before the page has drawn, so that an opening editor never flashes another colour.
inline constexpr unsigned kPageBackgroundRgb = 0x0f1115;

inline constexpr std::size_t kMaxLineBytes = 8u << 20;
// Sizes a resize message may carry.
inline constexpr int kMaxWindowSide = 32767;

// The message as one line: compact JSON and a line feed. Strings that are not valid UTF-8 get
// U+FFFD in place of the bad bytes, so encoding never fails.
std::string encodeLine(const json& message);

// A checked message: an object whose "type" is a string; nullopt for anything else (not JSON,
// another value, a missing or non-string type, nesting deeper than kMaxJsonDepth).
std::optional<json> parseLine(std::string_view line);
std::string typeOf(const json& message);

// Field readers: nullopt when the field is missing or of another type. Integers must be integral
// JSON numbers; numbers must be finite.
std::optional<std::string> stringField(const json& message, const char* name);
std::optional<int64_t> integerField(const json& message, const char* name);
std::optional<double> numberField(const json& message, const char* name);
std::optional<bool> boolField(const json& message, const char* name);

// Splits a byte stream into lines. A line that grows beyond kMaxLineBytes is dropped up to and
// including its line feed, so a flood of junk costs at most that much memory.
class LineReader {
public:
    explicit LineReader(std::size_t maxLineBytes = kMaxLineBytes) : limit(maxLineBytes) {}
    void append(const char* data, std::size_t size);
    // The next complete line (without its line feed), or nullopt until more bytes arrive.
    std::optional<std::string> next();
    std::size_t droppedLines() const { return dropped; }

private:
    std::size_t limit;
    std::string buffer;
    std::size_t start = 0;
    bool discarding = false;
    std::size_t dropped = 0;
};

// "file://" and the absolute path, percent-encoded (everything but unreserved characters and
// "/"). Empty when the path is not absolute.
std::string fileUrlFromPath(std::string_view path);
// The path of a "file:///..." URL with its query and fragment removed, percent-decoded and with
// "." and ".." segments resolved; nullopt for any other URL or a path holding a zero byte.
std::optional<std::string> pathFromFileUrl(std::string_view url);
// True for a file under the content root (a folder ending in "/", its ".." resolved the same way)
// and for the page address the module navigated to (compared without fragments).
bool isProductPage(std::string_view url, std::string_view contentRoot, std::string_view pageAddress);

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(std::string_view bytes);
// The website-data folder of one installed module copy: <cache>/webbridge/<16 hex digits of the
// hash of the module path>, where <cache> is XDG_CACHE_HOME when it is an absolute path, else
// HOME/.cache when HOME is an absolute path. Empty when neither is known or the module path is.
std::string websiteDataFolder(std::string_view modulePath, const char* xdgCacheHome, const char* home);

}  // namespace webbridge::protocol
