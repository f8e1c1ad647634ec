// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-text.h"

#include <algorithm>

namespace VandrelKX {

namespace {

// Cleans free text and reads and compares dotted version numbers. sanitizeText collapses blanks in
// one pass, then shortens the result at a UTF-8 character boundary. parseVersion alone decides
// what a version is; isValidVersion and isVersionNewer build on it.
bool isBlank(unsigned char byte) {
    return byte <= 0x20 || byte == 0x7F;
}

bool isContinuationByte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::size_t kMaxVersionComponents = 6;
// Nine digits give at most 999999999, so the arithmetic in parseVersion stays within a 32-bit int.
constexpr std::size_t kMaxComponentDigits = 9;

}  // namespace

std::string sanitizeText(std::string_view text, std::size_t maxBytes) {
    std::string result;
    result.reserve(text.size());
    bool blankPending = false;
    for (char c : text) {
        if (isBlank(static_cast<unsigned char>(c))) {
            // The space is written only when a visible byte follows, so none appears at either
            // end.
            blankPending = !result.empty();
            continue;
        }
        if (blankPending) result.push_back(' ');
        blankPending = false;
        result.push_back(c);
    }
    if (result.size() <= maxBytes) return result;

    // Cutting inside a multi-byte character would leave an invalid sequence in front of the ellipsis.
    std::size_t cut = maxBytes;
    while (cut > 0 && isContinuationByte(static_cast<unsigned char>(result[cut]))) --cut;
    result.resize(cut);
    while (!result.empty() && result.back() == ' ') result.pop_back();
    // The ellipsis comes on top of maxBytes: a limit of 300 can return 303 bytes.
    result.append(kEllipsis);
    return result;
}

bool parseVersion(std::string_view text, std::vector<int>& components) {
    components.clear();
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = position;
        int value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            if (position - start == kMaxComponentDigits) return false;
            value = value * 10 + (text[position] - '0');
            ++position;
        }
        // A component without digits fails, which refuses empty text, "1." and "1..2"; so does a
        // seventh component.
        if (position == start || components.size() == kMaxVersionComponents) return false;
        components.push_back(value);
        if (position == text.size()) return true;
        if (text[position] != '.') return false;
        ++position;
    }
}

bool isValidVersion(std::string_view text) {
    std::vector<int> components;
    return parseVersion(text, components);
}

bool isVersionNewer(std::string_view candidate, std::string_view reference) {
    std::vector<int> a;
    std::vector<int> b;
    if (!parseVersion(candidate, a) || !parseVersion(reference, b)) return false;
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        // The first difference decides, as numbers: 1.10 is newer than 1.9 because 10 > 9.
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace VandrelKX
