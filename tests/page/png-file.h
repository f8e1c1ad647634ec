// SPDX-License-Identifier: GPL-3.0-or-later
// Writes 8-bit RGB rows as a PNG file, for the screenshots of the page tests. The image data is
// stored without compression (deflate's stored blocks), so no compression library is needed.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace VandrelKX::testing {

// Builds the whole PNG in memory, signature first and then the IHDR, IDAT and IEND chunks, and
// writes it to the path in one go. The image bytes pass through three layers: each row gets a
// filter byte, the rows are cut into stored blocks inside a zlib stream, and the chunk lambda
// wraps that stream with its length and CRC. It returns false without touching the path when a
// dimension is not positive or rgb is too short; surplus bytes in rgb are ignored.
inline bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) return false;
    static const std::array<std::uint32_t, 256> crcTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(file, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        // The CRC runs over the type and the data but not over the length, which is why those two
        // are joined in body first.
        for (std::uint8_t b : body) crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
        file.insert(file.end(), body.begin(), body.end());
        be32(file, crc ^ 0xFFFFFFFFu);
    };
    std::vector<std::uint8_t> header;
    be32(header, static_cast<std::uint32_t>(width));
    be32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
    chunk("IHDR", header);

    // Each row starts with filter type 0; the rows go into stored blocks of at most 65535 bytes.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
        raw.insert(raw.end(), row, row + width * 3);
    }
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    // A 1280 x 640 image gives 640 * 3841 = 2458240 raw bytes, so 37 full blocks and a last one of
    // 33445. Each block carries its length and the complement of it, low byte first, unlike the
    // big-endian numbers of the chunks.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + length);
        if (raw.empty()) break;
    }
    // Adler-32 covers the raw rows, not the block headers, and closes the zlib stream.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    be32(zlib, (b << 16) | a);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace VandrelKX::testing
