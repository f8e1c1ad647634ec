// SPDX-License-Identifier: GPL-3.0-or-later
// The controller of the built bundle and the states a host stores: the processor's state handed to
// a fresh controller, and the controller's own chunk 'VKXG' saved, restored and damaged.
#include "tests/support/bundle-fixture.h"

#include "parameters/parameter-catalogue.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/temporary-folder.h"

#include <cstring>
#include <limits>

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Bytes = std::vector<unsigned char>;

// The low byte goes first whatever the machine's own order: 0x564B5847 becomes 47 58 4B 56, so the
// tag 'VKXG' lies in the chunk as the letters GXKV.
void put32(Bytes& bytes, uint32 value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// The bit pattern is copied, not converted, so a NaN reaches the chunk unchanged. The low half
// goes first, which makes the eight bytes little-endian: 0.5 is six zero bytes, then E0 3F.
void putDouble(Bytes& bytes, double value) {
    uint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    put32(bytes, static_cast<uint32>(bits));
    put32(bytes, static_cast<uint32>(bits >> 32));
}

// A controller chunk written field by field: magic, flags, mode, scale percent, width, height, then
// (for flags 3) the name and the entries.
Bytes controllerChunk(int32 flags, int32 mode, int32 percent, int32 width, int32 height, const std::string& name,
                      const std::vector<std::pair<uint32, double>>& entries, std::optional<uint32> count = {}) {
    // The fixed part is six 32-bit fields, 24 bytes. Flags of 3 or more add the name's length and
    // its bytes, the entry count, and 12 bytes for each entry, an id and a double. With flags 2
    // the name and entries passed in are ignored.
    Bytes bytes;
    for (int32 field : {int32(0x564B5847), flags, mode, percent, width, height})
        put32(bytes, static_cast<uint32>(field));
    if (flags >= 3) {
        put32(bytes, static_cast<uint32>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        // An explicit count replaces the true one, so that a test can announce more entries than
        // follow.
        put32(bytes, count.value_or(static_cast<uint32>(entries.size())));
        for (const auto& [id, value] : entries) {
            put32(bytes, id);
            putDouble(bytes, value);
        }
    }
    return bytes;
}

// The stream works on memory it does not own and wants it writable, so it gets a copy that
// outlives the call and leaves the caller's bytes untouched.
tresult setState(IEditController& controller, const Bytes& bytes) {
    Bytes copy(bytes);
    MemoryStream stream(copy.data(), static_cast<TSize>(copy.size()));
    return controller.setState(&stream);
}

// A failed save is recorded without ending the test, since a gtest ASSERT cannot be used in a
// function that returns a value. The bytes are copied out before the stream frees them.
Bytes getState(IEditController& controller) {
    MemoryStream stream;
    EXPECT_EQ(controller.getState(&stream), kResultOk);
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

class BundleControllerStateTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the instance
    // without checking it again.
    void SetUp() override {
        instance = testing::newInstance();
        ASSERT_TRUE(instance);
    }
    IEditController& controller() { return *instance->controller(); }

    // Declared before the instance, so it is destroyed after it and the profile lasts as long as
    // the plug-in may use it.
    testing::TemporaryProfile profile;  // no ui-size.txt: new instances start at the default size
    std::unique_ptr<harness::PluginInstance> instance;
};

TEST_F(BundleControllerStateTest, TheProcessorsStateGivesAFreshControllerTheSameValues) {
    harness::ProcessLayout layout;
    ASSERT_EQ(instance->activate(layout), kResultOk);
    // The block has no samples; it only carries the parameter changes to the processor.
    testing::RawBlock block(2, 2, 0, 0);
    // 37 and 101 share no factor, so the 95 values are all different (0.00, 0.37, 0.74, 0.10 and
    // so on) and two parameters restored in each other's place would show.
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        block.changes.add(canonicalParameterIds[i], 0, static_cast<double>((i * 37) % 101) / 100.0);
    ASSERT_EQ(instance->processor()->process(block.data), kResultOk);
    std::vector<char> state;
    ASSERT_TRUE(instance->saveState(state));

    auto fresh = testing::newInstance();
    ASSERT_TRUE(fresh);
    // A new handler starts the edit counts at zero, so whatever creating the instance reported is
    // not counted below.
    fresh->componentHandler() = harness::HostComponentHandler{};
    MemoryStream stream(state.data(), static_cast<TSize>(state.size()));
    ASSERT_EQ(fresh->controller()->setComponentState(&stream), kResultOk);
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i) {
        // The processor keeps 32-bit floats.
        const double sent = static_cast<double>((i * 37) % 101) / 100.0;
        const double expected = static_cast<double>(static_cast<float>(std::min(sent, 1.0)));
        EXPECT_EQ(fresh->controller()->getParamNormalized(canonicalParameterIds[i]), expected)
            << "id " << canonicalParameterIds[i];
    }
    // Taken silently: the host gave the same state to the processor.
    EXPECT_EQ(fresh->componentHandler().beginEdits, 0);
    EXPECT_EQ(fresh->componentHandler().performEdits, 0);
}

TEST_F(BundleControllerStateTest, TheControllersStateRoundTripsIntoAnotherInstance) {
    std::vector<std::pair<uint32, double>> entries;
    // The values run evenly from 0 for the first parameter to 1 for the last of the 95.
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        entries.emplace_back(canonicalParameterIds[i], static_cast<double>(i) / 94.0);
    const Bytes saved = controllerChunk(3, 1, 150, 1600, 800, "Drums/Punchy Snare", entries);
    // 24 bytes of fixed fields, 4 for the name's length, 18 for the name, 4 for the count and 95
    // entries of 12 bytes make 1190.
    ASSERT_EQ(saved.size(), 1190u);
    ASSERT_EQ(setState(controller(), saved), kResultOk);
    EXPECT_EQ(getState(controller()), saved);

    auto other = testing::newInstance();
    ASSERT_TRUE(other);
    // 24 bytes are the fixed fields alone, so the preset found later can only come from the chunk
    // handed over.
    EXPECT_EQ(getState(*other->controller()).size(), 24u) << "a new instance has no preset";
    ASSERT_EQ(setState(*other->controller(), getState(controller())), kResultOk);
    EXPECT_EQ(getState(*other->controller()), saved);
    // The record is not applied to the parameters (the default, as a 32-bit float from the
    // processor's state the instance started with).
    EXPECT_NEAR(other->controller()->getParamNormalized(100), findParameter(100)->defaultNormalized(), 1e-7);
}

TEST_F(BundleControllerStateTest, EveryTruncatedChunkGetsItsPartsOutcome) {
    const Bytes baseline = controllerChunk(2, 0, 100, 1280, 640, "", {});
    const Bytes full = controllerChunk(3, 1, 150, 1600, 800, "Vocals/Warm Vocal", {{100, 0.25}, {504, 0.75}});
    // These bytes still say flags 3, the value in the full chunk; the loop corrects that in what
    // it expects.
    const Bytes sizePart(full.begin(), full.begin() + 24);
    // The full chunk has 73 bytes, so the lengths run from 0 to 89: below 24 nothing is taken,
    // from 24 to 72 the size part alone, and from 73 everything, with the extra bytes ignored.
    for (std::size_t length = 0; length <= full.size() + 16; ++length) {
        // Each length starts from the same known state, so a chunk that is ignored can be told
        // from one that was applied.
        ASSERT_EQ(setState(controller(), baseline), kResultOk);
        Bytes damaged(full.begin(), full.begin() + std::min(length, full.size()));
        // This only adds bytes once the length passes the full chunk; shorter lengths were already
        // cut above.
        damaged.resize(length, 0xAB);
        EXPECT_EQ(setState(controller(), damaged), kResultOk) << length;
        const Bytes now = getState(controller());
        Bytes expected = length >= 24 ? sizePart : baseline;
        if (length >= full.size())
            expected = full;
        else
            expected[4] = 2;  // no preset part: flags 2
        EXPECT_EQ(now, expected) << "length " << length;
    }
}

TEST_F(BundleControllerStateTest, DamagedFieldsAndEntriesGetTheirOutcome) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bytes sizeOnly = controllerChunk(2, 1, 150, 1600, 800, "", {});
    // Bad entries are dropped or clamped one by one: 1.25 becomes 1.0, -1.0 becomes 0.0, and the
    // NaN goes. A bad count or name length drops the whole preset part, even when a complete entry
    // is there, while the size part stays.
    const struct {
        const char* what;
        Bytes chunk;
        Bytes expected;
    } cases[] = {
        {"unknown ids, NaN and out-of-range values",
         controllerChunk(3, 1, 150, 1600, 800, "P", {{2001, 0.5}, {9999, 0.5}, {100, nan}, {101, 1.25}, {102, -1.0}}),
         controllerChunk(3, 1, 150, 1600, 800, "P", {{101, 1.0}, {102, 0.0}})},
        {"count above 4096", controllerChunk(3, 1, 150, 1600, 800, "P", {{100, 0.5}}, 4097), sizeOnly},
        {"count past the end", controllerChunk(3, 1, 150, 1600, 800, "P", {{100, 0.5}}, 2), sizeOnly},
        {"name length 0", controllerChunk(3, 1, 150, 1600, 800, "", {{100, 0.5}}), sizeOnly},
        {"name length 1025", controllerChunk(3, 1, 150, 1600, 800, std::string(1025, 'n'), {{100, 0.5}}), sizeOnly},
        {"size clamped, fixed scale capped", controllerChunk(2, 1, 400, 9999, 100, "", {}),
         controllerChunk(2, 1, 200, 3840, 560, "", {})},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(setState(controller(), controllerChunk(2, 1, 150, 1600, 800, "", {})), kResultOk);
        // Damage is not an error to the host: the call succeeds and only the saved state shows
        // what was taken.
        EXPECT_EQ(setState(controller(), c.chunk), kResultOk) << c.what;
        EXPECT_EQ(getState(controller()), c.expected) << c.what;
    }
    // A mode the chunk does not know leaves the size alone but still reads the preset part.
    ASSERT_EQ(setState(controller(), sizeOnly), kResultOk);
    Bytes modeTwo = controllerChunk(3, 2, 300, 2000, 1000, "Kept", {{100, 0.5}});
    EXPECT_EQ(setState(controller(), modeTwo), kResultOk);
    // Mode, scale, width and height stay together as they were, while the name and the entry come
    // from the new chunk.
    EXPECT_EQ(getState(controller()), controllerChunk(3, 1, 150, 1600, 800, "Kept", {{100, 0.5}}));
    EXPECT_EQ(controller().setState(nullptr), kResultFalse);
    EXPECT_EQ(controller().getState(nullptr), kResultFalse);
}

}  // namespace
}  // namespace VandrelKX
