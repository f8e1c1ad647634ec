// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller-state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "public.sdk/source/common/memorystream.h"

using namespace VandrelKX;
using Bytes = std::vector<std::uint8_t>;

namespace {

LoadedPresetState canonicalRecord(const std::string& name) {
    LoadedPresetState record{name, {}};
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        record.values.emplace_back(canonicalParameterIds[i], static_cast<double>(i) / 100.0);
    return record;
}

Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The bit pattern is copied with memcpy because reading the double through an integer pointer
// would be undefined behaviour; the shifts then put the low byte first on any machine.
Bytes leDouble(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

// A chunk written field by field, so that each test can damage exactly one field.
struct Chunk {
    std::uint32_t magic = kControllerStateMagic;
    std::int32_t flags = 3, mode = 1, scalePercent = 150, width = 1600, height = 800;
    std::string name = "Drums/Punchy Snare";
    std::optional<std::uint32_t> nameLength;  // as written; defaults to the name's size
    std::vector<std::pair<std::uint32_t, double>> entries = {{100, 0.25}, {101, 0.75}};
    // When set, it replaces the true number of entries, so the chunk can promise more than it
    // holds: 3 with the two default entries announces 36 bytes where 24 follow.
    std::optional<std::uint32_t> count;

    // Writes six leading fields (24 bytes), the name length, the name, the entry count and 12
    // bytes for each entry, without padding or terminator. The defaults give 24 + 4 + 18 + 4 + 2 *
    // 12 = 74 bytes.
    Bytes bytes() const {
        Bytes out;
        for (std::uint32_t field :
             {magic, static_cast<std::uint32_t>(flags), static_cast<std::uint32_t>(mode),
              static_cast<std::uint32_t>(scalePercent), static_cast<std::uint32_t>(width),
              static_cast<std::uint32_t>(height), nameLength.value_or(static_cast<std::uint32_t>(name.size()))}) {
            const Bytes b = le32(field);
            out.insert(out.end(), b.begin(), b.end());
        }
        out.insert(out.end(), name.begin(), name.end());
        const Bytes c = le32(count.value_or(static_cast<std::uint32_t>(entries.size())));
        out.insert(out.end(), c.begin(), c.end());
        for (const auto& [id, value] : entries) {
            const Bytes i = le32(id), v = leDouble(value);
            out.insert(out.end(), i.begin(), i.end());
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    }
};

DecodedControllerState decode(const Bytes& bytes) {
    return decodeControllerState(bytes.data(), bytes.size());
}

}  // namespace

// The bytes are spelled out instead of built with le32, so a changed format fails here even if
// encoder and decoder change together. The second field is 2 here and 3 once a preset part
// follows.
TEST(ControllerState, WithoutAPresetTheChunkIsTheTwentyFourByteSizePart) {
    const Bytes expected = {0x47, 0x58, 0x4B, 0x56, 2,    0,    0, 0, 1,    0,    0, 0,
                            150,  0,    0,    0,    0x40, 0x06, 0, 0, 0x20, 0x03, 0, 0};  // fixed, 150 %, 1600 x 800
    EXPECT_EQ(encodeControllerState({1, 1.5, 1600, 800}, {}), expected);
    // A name too long for the chunk leaves the preset part out.
    EXPECT_EQ(encodeControllerState({1, 1.5, 1600, 800}, canonicalRecord(std::string(1025, 'x'))), expected);
    // The size is normalised as it is written: mode 7 is auto, 5.0 becomes 300 %, the size is clamped.
    EXPECT_EQ(
        encodeControllerState({7, 5.0, 100, 99999}, {}),
        (Bytes{0x47, 0x58, 0x4B, 0x56, 2, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0x74, 0x04, 0, 0, 0x60, 0x09, 0, 0}));
}

TEST(ControllerState, APresetPartCarriesNameAndEntries) {
    const Bytes bytes = encodeControllerState({0, 1.0, 1280, 640}, canonicalRecord("Drums/Punchy Snare"));
    ASSERT_EQ(bytes.size(), 24u + 4 + 18 + 4 + 95 * 12);  // 1190
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), le32(3));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), le32(18));
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 46), "Drums/Punchy Snare");
    // The name starts at 28 and takes 18 bytes, so the count sits at 46, the first entry at 50 and
    // the second at 50 + 12 = 62.
    EXPECT_EQ(Bytes(bytes.begin() + 46, bytes.begin() + 50), le32(95));
    // Second entry: id 101, value 0.01 with its low 32 bits first.
    EXPECT_EQ(Bytes(bytes.begin() + 62, bytes.begin() + 66), le32(101));
    EXPECT_EQ(Bytes(bytes.begin() + 66, bytes.begin() + 74), leDouble(0.01));
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end() - 8), le32(504));

    const auto decoded = decode(bytes);
    ASSERT_TRUE(decoded.settings);
    EXPECT_EQ(*decoded.settings, (UiSizeSettings{0, 1.0, 1280, 640}));
    EXPECT_EQ(decoded.record, canonicalRecord("Drums/Punchy Snare"));

    // The encoder stops at 4096 entries, the highest count the decoder takes, so its output stays
    // readable. The bytes go straight to decode: at 49185 they exceed the 16384 that
    // readStateChunk gathers.
    LoadedPresetState many{"m", {}};
    for (int i = 0; i < 5000; ++i) many.values.emplace_back(100, 0.5);
    const Bytes capped = encodeControllerState({}, many);
    EXPECT_EQ(capped.size(), 24u + 4 + 1 + 4 + 4096 * 12);
    EXPECT_EQ(decode(capped).record.values.size(), 4096u);
}

// With the default 74 bytes, lengths 0 to 23 give nothing, 24 to 73 the size alone, and 74 to 82
// both parts. A cut in the preset part must clear name and values together, even if the name
// itself is complete.
TEST(ControllerState, EveryTruncationRejectsOnlyThePartsItCuts) {
    const Bytes full = Chunk{}.bytes();
    for (std::size_t length = 0; length <= full.size() + 8; ++length) {
        Bytes bytes(full.begin(), full.begin() + std::min(length, full.size()));
        bytes.resize(length, 0xEE);  // past the end: trailing bytes are ignored
        const auto decoded = decode(bytes);
        EXPECT_EQ(decoded.settings.has_value(), length >= 24) << length;
        EXPECT_EQ(decoded.record.name.empty(), length < full.size()) << length;
        EXPECT_EQ(decoded.record.values.size(), length >= full.size() ? 2u : 0u) << length;
    }
    EXPECT_FALSE(decodeControllerState(nullptr, 0).settings);
}

TEST(ControllerState, DamagedFieldsRejectTheirPart) {
    const UiSizeSettings read{1, 1.5, 1600, 800};
    const auto damaged = [](auto change) {
        Chunk chunk;
        change(chunk);
        return chunk.bytes();
    };
    // The flags act as a threshold, not as a bit set: 9 is binary 1001 with the 2 bit clear, yet
    // the size is read, while 1 gives nothing although a full preset part follows. Bad size values
    // leave the preset readable, since the size fields have a fixed length and the preset's
    // position does not depend on them.
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<UiSizeSettings> settings;
        // Judged by the name alone, so a named preset without entries, as in the count 0 case,
        // counts as read.
        bool presetRead;
    } cases[] = {
        {"intact", Chunk{}.bytes(), read, true},
        {"wrong magic", damaged([](Chunk& c) { c.magic = 0x564B5831; }), std::nullopt, false},
        {"flags 2", damaged([](Chunk& c) { c.flags = 2; }), read, false},
        {"flags 1", damaged([](Chunk& c) { c.flags = 1; }), std::nullopt, false},
        {"flags negative", damaged([](Chunk& c) { c.flags = -3; }), std::nullopt, false},
        {"flags 9", damaged([](Chunk& c) { c.flags = 9; }), read, true},
        {"mode 2", damaged([](Chunk& c) { c.mode = 2; }), std::nullopt, true},
        {"mode -1", damaged([](Chunk& c) { c.mode = -1; }), std::nullopt, true},
        {"scale 0", damaged([](Chunk& c) { c.scalePercent = 0; }), std::nullopt, true},
        {"width 0", damaged([](Chunk& c) { c.width = 0; }), std::nullopt, true},
        {"height negative", damaged([](Chunk& c) { c.height = -5; }), std::nullopt, true},
        {"width 9999", damaged([](Chunk& c) { c.width = 9999; }), UiSizeSettings{1, 1.5, 3840, 800}, true},
        {"fixed 250 %", damaged([](Chunk& c) { c.scalePercent = 250; }), UiSizeSettings{1, 2.0, 1600, 800}, true},
        {"auto 250 %", damaged([](Chunk& c) {
             // Auto mode keeps 2.5, while fixed mode in the case before brings the same 250 % down
             // to 2.0: the limit depends on the mode.
             c.mode = 0;
             c.scalePercent = 250;
         }),
         UiSizeSettings{0, 2.5, 1600, 800}, true},
        {"name length 0", damaged([](Chunk& c) { c.name = ""; }), read, false},
        {"name length 1025", damaged([](Chunk& c) { c.name = std::string(1025, 'n'); }), read, false},
        {"name length 1024", damaged([](Chunk& c) { c.name = std::string(1024, 'n'); }), read, true},
        {"name length past the end", damaged([](Chunk& c) { c.nameLength = 1000; }), read, false},
        {"name length huge", damaged([](Chunk& c) { c.nameLength = 0xFFFFFFFFu; }), read, false},
        {"count 4097", damaged([](Chunk& c) { c.count = 4097; }), read, false},
        {"count past the end", damaged([](Chunk& c) { c.count = 3; }), read, false},
        {"count huge", damaged([](Chunk& c) { c.count = 0xFFFFFFFFu; }), read, false},
        {"count 0", damaged([](Chunk& c) { c.entries.clear(); }), read, true},
    };
    for (const auto& c : cases) {
        const auto decoded = decode(c.bytes);
        EXPECT_EQ(decoded.settings, c.settings) << c.what;
        EXPECT_EQ(!decoded.record.name.empty(), c.presetRead) << c.what;
    }
}

// Unknown ids and non-finite values are dropped one by one without rejecting the part, while
// finite values are clamped: 1.25 becomes 1.0. The finite test must come first, as clamping could
// turn infinity into an ordinary 1.0. Id 102 appears twice and both entries stay, in the order
// read.
TEST(ControllerState, OnlyKnownIdsWithFiniteValuesEnterTheRecord) {
    Chunk chunk;
    chunk.entries = {{2001, 0.5},
                     {9999, 0.5},
                     {100, std::numeric_limits<double>::quiet_NaN()},
                     {101, std::numeric_limits<double>::infinity()},
                     {102, 1.25},
                     {103, -0.5},
                     {504, 0.3},
                     {102, 0.1}};
    const auto decoded = decode(chunk.bytes());
    EXPECT_EQ(decoded.record.name, "Drums/Punchy Snare");
    EXPECT_EQ(decoded.record.values,
              (std::vector<std::pair<ParameterId, double>>{{102, 1.0}, {103, 0.0}, {504, 0.3}, {102, 0.1}}));
}

namespace {

// Hands out at most `perRead` bytes per read and refuses after `readsAllowed` reads.
class TrickleStream : public Steinberg::MemoryStream {
public:
    TrickleStream(const Bytes& bytes, Steinberg::int32 perRead, int readsAllowed)
        : perRead(perRead), readsAllowed(readsAllowed) {
        Steinberg::int32 written = 0;
        // The call names MemoryStream because a plain write would reach the override below, which
        // stores nothing.
        MemoryStream::write(const_cast<std::uint8_t*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()),
                            &written);
        seek(0, kIBSeekSet, nullptr);
    }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override {
        // The comparison comes before the decrement, so 2 lets two reads through and the third is
        // refused without touching buffer or numBytesRead.
        if (readsAllowed-- <= 0) return Steinberg::kResultFalse;
        return MemoryStream::read(buffer, std::min(numBytes, perRead), numBytesRead);
    }
    // Answers success but reports one byte less than asked, so a caller can notice the loss only
    // by comparing the count. written must point to a variable.
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32 numBytes, Steinberg::int32* written) override {
        *written = numBytes - 1;  // a full disk
        return Steinberg::kResultOk;
    }

private:
    Steinberg::int32 perRead;
    int readsAllowed;
};

}  // namespace

TEST(ControllerState, TheChunkIsGatheredInAtMostSixtyFourReadsOf256Bytes) {
    Bytes big(20000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write(big.data(), static_cast<Steinberg::int32>(big.size()), &written);
    stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    const Bytes read = readStateChunk(stream);
    EXPECT_EQ(read, Bytes(big.begin(), big.begin() + 16384));
    Steinberg::int64 position = 0;
    stream.tell(&position);
    EXPECT_EQ(position, 16384);  // the rest stays unread

    // The limit counts reads, not bytes: 64 reads of 100 bytes give 6400. Allowing 1000 keeps the
    // stream's own refusal out of the way.
    TrickleStream trickle(big, 100, 1000);
    EXPECT_EQ(readStateChunk(trickle).size(), 6400u);
    TrickleStream refusing(big, 256, 2);
    EXPECT_EQ(readStateChunk(refusing).size(), 512u);

    // A preset part that does not fit in the first 16384 bytes clears the record.
    Chunk chunk;
    // 50 bytes before the entries plus 1400 * 12 make 16850. The cut falls among the entries while
    // the count still says 1400, so the whole record goes instead of a shortened one; the size
    // lies in the first 24 bytes and survives.
    chunk.entries.assign(1400, {100, 0.5});
    const Bytes large = chunk.bytes();
    ASSERT_GT(large.size(), 16384u);
    Steinberg::MemoryStream largeStream;
    largeStream.write(const_cast<std::uint8_t*>(large.data()), static_cast<Steinberg::int32>(large.size()), &written);
    largeStream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    const Bytes gathered = readStateChunk(largeStream);
    const auto decoded = decode(gathered);
    EXPECT_TRUE(decoded.settings);
    EXPECT_TRUE(decoded.record.name.empty());
}

TEST(ControllerState, AShortWriteIsAFailure) {
    const Bytes bytes = encodeControllerState({}, {});
    Steinberg::MemoryStream stream;
    EXPECT_TRUE(writeStateChunk(stream, bytes));
    TrickleStream full(Bytes{}, 256, 64);
    EXPECT_FALSE(writeStateChunk(full, bytes));
}
