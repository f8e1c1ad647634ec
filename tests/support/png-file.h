// SPDX-License-Identifier: GPL-3.0-or-later
// Writes 8-bit RGB rows as a PNG file (uncompressed deflate blocks), for screenshots that tests save
// for people to look at.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace VandrelKX::testing {

// Builds a whole PNG in memory, then writes it to disk in one go. writePng puts a filter byte
// before each row, wraps the rows in one zlib stream and passes each chunk through a lambda that
// adds its length and CRC. pngCrc returns the running CRC-32 without the final inversion, so its
// caller must XOR the result with 0xFFFFFFFF.
inline std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

inline bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    // The row copies below rely on this exact size: a 2 by 2 image needs 12 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
    auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        // The length counts the data alone, while the CRC below covers the type as well.
        put32(file, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        file.insert(file.end(), body.begin(), body.end());
        put32(file, pngCrc(body.data(), body.size()) ^ 0xFFFFFFFFu);
    };
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 2 (RGB), then deflate, standard filtering and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);

    std::vector<std::uint8_t> raw;
    for (int row = 0; row < height; ++row) {
        raw.push_back(0);  // no filter
        const auto* start = rgb.data() + static_cast<std::size_t>(row) * width * 3;
        raw.insert(raw.end(), start, start + static_cast<std::size_t>(width) * 3);
    }
    std::vector<std::uint8_t> deflated = {0x78, 0x01};
    // Adler-32 runs over the uncompressed bytes, filter bytes included, and closes the zlib
    // stream.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block has a 16-bit length, so 70000 raw bytes become blocks of 65535 and 4465, and
    // just the last carries the final flag.
    for (std::size_t offset = 0; offset < raw.size() || offset == 0; offset += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        deflated.push_back(offset + length >= raw.size() ? 1 : 0);
        deflated.push_back(static_cast<std::uint8_t>(length & 0xFF));
        deflated.push_back(static_cast<std::uint8_t>(length >> 8));
        // The format wants the length again as its one's complement, low byte first like the
        // length itself.
        deflated.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        deflated.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        deflated.insert(deflated.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                        raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        if (length == 0) break;
    }
    put32(deflated, (b << 16) | a);
    chunk("IDAT", deflated);
    chunk("IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace VandrelKX::testing
