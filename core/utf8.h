// SPDX-License-Identifier: GPL-3.0-or-later
// The one UTF-8 encoder and checker of the tree: for the update reply's JSON strings, the page
// bridge's UTF-16 texts, web addresses and preset names alike. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VandrelKX {

// Appends the code point's UTF-8 form: one to four bytes. The callers decide what reaches here: a
// lone surrogate comes out as its own three-byte form, which is not valid UTF-8.
void appendUtf8(std::string& output, std::uint32_t codePoint);

// True when the bytes are UTF-8 as the standard has it: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF. A zero byte is well formed.
bool isWellFormedUtf8(std::string_view text) noexcept;

}  // namespace VandrelKX
