// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-json.h"

#include "core/utf8.h"

namespace VandrelKX {

namespace {

// Reads the reply once from left to right by recursive descent, the helpers advancing a shared
// position and reporting malformed text as false. parseFlatJsonObject drives the pass:
// parseJsonString decodes the string members, and skipJsonValue steps over other values, calling
// itself for nested items. readMemberName and readAfterItem hold the punctuation rules that the
// outer object and nested ones share. After a false, position and the outputs may be half
// advanced, so a caller must give up rather than go on.
bool readHex4(std::string_view text, std::size_t& position, std::uint32_t& value) {
    // Callers keep position at or below text.size(); beyond it this unsigned subtraction would
    // wrap and let the reads below run past the end.
    if (text.size() - position < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text[position + i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    position += 4;
    return true;
}

// Covers the bytes of numbers, true, false and null without checking the word they form; it serves
// to find where a discarded value ends.
bool isBareTokenByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
           c == '.';
}

// Reads a member's name and the colon after it, with the white space around them; position is
// left at the member's value.
bool readMemberName(std::string_view text, std::size_t& position, std::string& name) {
    skipJsonWhitespace(text, position);
    if (!parseJsonString(text, position, name)) return false;
    skipJsonWhitespace(text, position);
    if (position >= text.size() || text[position] != ':') return false;
    ++position;
    return true;
}

// With next and closed the comma or closer has been consumed; malformed covers any other byte and
// the end of the text.
enum class AfterItem { next, closed, malformed };

// Reads what follows an item of an array or object: a comma before the next item, or the closer.
AfterItem readAfterItem(std::string_view text, std::size_t& position, char closer) {
    skipJsonWhitespace(text, position);
    if (position >= text.size()) return AfterItem::malformed;
    if (text[position] == ',') {
        ++position;
        return AfterItem::next;
    }
    if (text[position] == closer) {
        ++position;
        return AfterItem::closed;
    }
    return AfterItem::malformed;
}

}  // namespace

void skipJsonWhitespace(std::string_view text, std::size_t& position) {
    while (position < text.size()) {
        const char c = text[position];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
        ++position;
    }
}

bool parseJsonString(std::string_view text, std::size_t& position, std::string& output) {
    if (position >= text.size() || text[position] != '"') return false;
    // Scanning uses a copy, so position moves only once the closing quotation mark is found and
    // stays at the opening one on failure.
    std::size_t at = position + 1;
    output.clear();
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') {
            position = at;
            return true;
        }
        // The cast matters where char is signed: without it the bytes of multi-byte UTF-8
        // characters would be negative and be refused as control bytes.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            output.push_back(c);
            continue;
        }
        if (at >= text.size()) return false;
        switch (text[at++]) {
        case '"': output.push_back('"'); break;
        case '\\': output.push_back('\\'); break;
        case '/': output.push_back('/'); break;
        case 'b': output.push_back('\b'); break;
        case 'f': output.push_back('\f'); break;
        case 'n': output.push_back('\n'); break;
        case 'r': output.push_back('\r'); break;
        case 't': output.push_back('\t'); break;
        case 'u': {
            std::uint32_t unit;
            if (!readHex4(text, at, unit)) return false;
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // consumes itself.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low;
                if (text.size() - at < 2 || text[at] != '\\' || text[at + 1] != 'u') return false;
                at += 2;
                if (!readHex4(text, at, low) || low < 0xDC00 || low > 0xDFFF) return false;
                // Joins the pair into one code point: D83D and DE00 give 0x10000 + 0x3D * 0x400 +
                // 0x200 = 0x1F600.
                unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
            }
            appendUtf8(output, unit);
            break;
        }
        default: return false;
        }
    }
    return false;
}

bool skipJsonValue(std::string_view text, std::size_t& position, int depth) {
    // Callers start at 0 and each nested item adds 1, so an item at depth 33 fails. This bounds
    // the recursion, and with it the stack a deeply nested reply can use.
    if (depth > kMaxJsonSkipDepth) return false;
    skipJsonWhitespace(text, position);
    if (position >= text.size()) return false;
    const char first = text[position];
    if (first == '"') {
        // The full string reader is used even though the text is dropped, so an escaped quotation
        // mark does not end the value early.
        std::string discarded;
        return parseJsonString(text, position, discarded);
    }
    if (first == '[' || first == '{') {
        const bool isObject = first == '{';
        const char closer = isObject ? '}' : ']';
        ++position;
        skipJsonWhitespace(text, position);
        // An empty container has to be caught before the loop, which demands an item on every
        // round.
        if (position < text.size() && text[position] == closer) {
            ++position;
            return true;
        }
        std::string name;
        for (;;) {
            if (isObject && !readMemberName(text, position, name)) return false;
            if (!skipJsonValue(text, position, depth + 1)) return false;
            const AfterItem after = readAfterItem(text, position, closer);
            if (after != AfterItem::next) return after == AfterItem::closed;
        }
    }
    const std::size_t start = position;
    while (position < text.size() && isBareTokenByte(text[position])) ++position;
    // No token byte at all means stray punctuation. This is what refuses [1,]: after the comma an
    // item is expected and the closer is found.
    return position > start;
}

bool parseFlatJsonObject(std::string_view text, std::map<std::string, std::string>& members) {
    members.clear();
    if (text.size() > kMaxJsonReplyBytes) return false;
    std::size_t position = 0;
    skipJsonWhitespace(text, position);
    if (position >= text.size() || text[position] != '{') return false;
    ++position;
    skipJsonWhitespace(text, position);
    if (position < text.size() && text[position] == '}') {
        ++position;
    } else {
        std::string name;
        std::string value;
        for (;;) {
            if (!readMemberName(text, position, name)) return false;
            skipJsonWhitespace(text, position);
            if (position < text.size() && text[position] == '"') {
                if (!parseJsonString(text, position, value)) return false;
                // Only strings are stored, so a later non-string member of the same name leaves
                // the earlier value in place.
                members[name] = value;
            } else if (!skipJsonValue(text, position, 0)) {
                return false;
            }
            const AfterItem after = readAfterItem(text, position, '}');
            if (after == AfterItem::closed) break;
            if (after == AfterItem::malformed) return false;
        }
    }
    skipJsonWhitespace(text, position);
    // Anything but white space after the closing brace fails the reply, although members is
    // already filled by then.
    return position == text.size();
}

}  // namespace VandrelKX
