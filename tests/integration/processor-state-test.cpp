// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// Must equal the sum of kGroupSizes: 16 + 5 + 10 + 64 = 95.
constexpr size_t kValueCount = 95;
// Four bytes of magic, four of version, then one 4-byte float per value: 8 + 380 = 388 bytes.
constexpr size_t kStateBytes = 8 + 4 * kValueCount;
// Values per group in the stored order (Main, Character, Spectral, Multiband) and where each starts.
constexpr size_t kGroupSizes[4] = {16, 5, 10, 64};
// Running sums of kGroupSizes, so a changed size shifts every later start. The last group begins
// at 31 and ends at 31 + 64 = 95.
constexpr size_t kGroupStarts[4] = {0, 16, 21, 31};

// Shifting writes the low byte first on any host, so the default magic 0x564B5831 becomes 31 58 4B
// 56.
void appendWord(std::vector<unsigned char>& bytes, uint32 word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
}

// Copies the bit pattern instead of converting the number, so NaN and infinities reach the stream
// as they are.
void appendFloat(std::vector<unsigned char>& bytes, float value) {
    uint32 word;
    std::memcpy(&word, &value, 4);
    appendWord(bytes, word);
}

// A stream of the given version holding value(i) for the first count values in the stored order.
template <typename Value>
std::vector<unsigned char> stateStream(int32 version, size_t count, Value value, uint32 magic = 0x564B5831) {
    // Neither the count nor the values are checked, which lets the tests build short streams and
    // out-of-range values with the same helper.
    std::vector<unsigned char> bytes;
    appendWord(bytes, magic);
    appendWord(bytes, static_cast<uint32>(version));
    for (size_t i = 0; i < count; ++i) appendFloat(bytes, value(i));
    return bytes;
}

// The state must hold at least kStateBytes, because the copy does not look at its size. The header
// is skipped, not verified, and the floats are read in the host's byte order, which has to be
// little-endian to match appendWord.
std::vector<float> valuesOf(const std::vector<unsigned char>& state) {
    std::vector<float> values(kValueCount);
    std::memcpy(values.data(), state.data() + 8, 4 * kValueCount);
    return values;
}

// EXPECT is used because ASSERT cannot return from a function that yields a value; after a failed
// getState the caller still receives whatever was written.
std::vector<unsigned char> stateOf(harness::PluginInstance& instance) {
    ByteStream stream;
    EXPECT_EQ(instance.component()->getState(&stream), kResultOk);
    return stream.bytes;
}

// Hands back the result of setState unchecked, so each caller decides which outcome it requires.
tresult load(harness::PluginInstance& instance, std::vector<unsigned char> bytes) {
    ByteStream stream(std::move(bytes));
    return instance.component()->setState(&stream);
}

// Distinct in-range values that are no parameter's default.
float marker(size_t i) {
    // Runs from 0.1 at index 0 to about 0.852 at index 94, so it stays inside 0..1 and below the
    // 0.9 that the tests load beforehand.
    return 0.1f + 0.008f * static_cast<float>(i);
}

// Reads the defaults from a new instance, so the tests need no table of their own. If none can be
// created the result is all zeros, and the caller's own check on newInstance has to report it.
std::vector<float> defaultValues() {
    auto fresh = newInstance();
    return fresh ? valuesOf(stateOf(*fresh)) : std::vector<float>(kValueCount);
}

}  // namespace

TEST(ProcessorState, AFreshProcessorWritesVersionFourWithItsDefaults) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    const std::vector<unsigned char> state = stateOf(*instance);
    ASSERT_EQ(state.size(), kStateBytes);
    // Low byte first: the magic 0x564B5831, then version 4.
    const unsigned char header[8] = {0x31, 0x58, 0x4B, 0x56, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(state.data(), header, 8), 0);
    const std::vector<float> values = valuesOf(state);
    EXPECT_FLOAT_EQ(values[0], 0.7f);                              // Threshold -18 dB of -60..0
    // The logarithmic scale gives log 4 / log 20, about 0.463, where a linear one would give 3 /
    // 19, about 0.158.
    EXPECT_FLOAT_EQ(values[1], std::log(4.0f) / std::log(20.0f));  // Ratio 4 on a log 1..20
    EXPECT_FLOAT_EQ(values[15], 0.5f);                             // Output Gain 0 dB of -24..24
    EXPECT_FLOAT_EQ(values[kValueCount - 1], 0.5f);                // Auto Gain Speed "Normal", stored last
}

TEST(ProcessorState, ASavedStateReproducesTheSoundInASecondInstance) {
    auto first = newInstance();
    auto second = newInstance();
    ASSERT_TRUE(first && second);
    harness::ProcessLayout layout;
    ASSERT_EQ(first->activate(layout), kResultOk);
    ASSERT_EQ(second->activate(layout), kResultOk);

    // Non-default settings reach the first instance as automation.
    RawBlock setting(2, 2, 0, 0);
    setting.changes.add(ids::threshold, 0, thresholdNormalized(-33.0));
    setting.changes.add(ids::ratio, 0, 0.8);
    setting.changes.add(ids::lookahead, 0, lookaheadNormalized(3.0));
    setting.changes.add(ids::outputGain, 0, outputGainNormalized(4.5));
    setting.changes.add(106, 0, 1.0);  // Style "Punch"
    // The block has no samples, so this call only delivers the five points. It must come before
    // getState, or the saved state would still hold the defaults.
    ASSERT_EQ(first->processor()->process(setting.data), kResultOk);

    const std::vector<unsigned char> saved = stateOf(*first);
    ASSERT_EQ(load(*second, saved), kResultOk);
    EXPECT_EQ(stateOf(*second), saved) << "every slot bit for bit";

    // Both restart from a reset engine and must then produce the same samples.
    first->deactivate();
    second->deactivate();
    ASSERT_EQ(first->activate(layout), kResultOk);
    ASSERT_EQ(second->activate(layout), kResultOk);
    EXPECT_EQ(first->processor()->getLatencySamples(), 144u);
    // The second instance was never sent a lookahead point, so it can report 144 samples, which is
    // 3 ms at 48 kHz, only from the loaded state.
    EXPECT_EQ(second->processor()->getLatencySamples(), 144u);
    for (int blockIndex = 0; blockIndex < 8; ++blockIndex) {
        RawBlock a(2, 2, 0, 512);
        RawBlock b(2, 2, 0, 512);
        // Both instances get the same level and the same offset, which advances by 512 per block,
        // so a difference in the output can only come from the instances.
        a.fillInput(0.8f, 512 * blockIndex);
        b.fillInput(0.8f, 512 * blockIndex);
        ASSERT_EQ(first->processor()->process(a.data), kResultOk);
        ASSERT_EQ(second->processor()->process(b.data), kResultOk);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(a.output[static_cast<size_t>(c)], b.output[static_cast<size_t>(c)]) << "block " << blockIndex;
    }
}

TEST(ProcessorState, ReadsEveryVersionAndResetsTheGroupsItLacks) {
    const std::vector<float> defaults = defaultValues();
    struct Case {
        const char* what;
        int32 version;
        size_t groupsRead;  // groups whose values come from the stream; the rest are reset
    };
    const Case cases[] = {
        {"version 1", 1, 1},
        {"version 2", 2, 2},
        {"version 3", 3, 3},
        {"version 4", 4, 4},
        {"version 0 counts as 1", 0, 1},
        {"a negative version counts as 1", -7, 1},
        {"version 9 counts as 4", 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = newInstance();
        ASSERT_TRUE(instance);
        // Start away from the defaults, so both a reset and a kept value are visible.
        ASSERT_EQ(load(*instance, stateStream(4, kValueCount, [](size_t) { return 0.9f; })), kResultOk);

        // The stream ends exactly where the version's groups end: 16 values for version 1, 21 for
        // version 2, 31 for version 3 and 95 for version 4.
        size_t count = 0;
        for (size_t g = 0; g < c.groupsRead; ++g) count += kGroupSizes[g];
        ASSERT_EQ(load(*instance, stateStream(c.version, count, marker)), kResultOk);

        // Going through getState checks what the processor now holds, including the groups the
        // stream did not mention.
        const std::vector<float> values = valuesOf(stateOf(*instance));
        for (size_t g = 0; g < 4; ++g)
            for (size_t i = kGroupStarts[g]; i < kGroupStarts[g] + kGroupSizes[g]; ++i)
                ASSERT_EQ(values[i], g < c.groupsRead ? marker(i) : defaults[i]) << "value " << i;
    }
}

TEST(ProcessorState, BadChunksGetTheirDefinedOutcome) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        // What each value is afterwards: -1 kept (0.9 from before), otherwise the value.
        float (*expected)(size_t);
    };
    // Serves both as the expectation and as the generator of the state loaded first, so the two
    // cannot drift apart.
    auto kept = [](size_t) { return 0.9f; };
    // Twenty whole values end one short of the second group's end at 21. Value 20 and everything
    // after it must keep 0.9: a version 4 stream that breaks off does not reset the rest, unlike
    // an older version that lacks the groups.
    std::vector<unsigned char> truncated = stateStream(4, 20, marker);
    truncated.push_back(0x12);  // a value cut inside its four bytes
    truncated.push_back(0x34);
    std::vector<unsigned char> oversized = stateStream(4, kValueCount, marker);
    for (int i = 0; i < 64; ++i) oversized.push_back(0xFF);
    // Everything but the magic is valid here, so only the magic can be the reason for keeping the
    // old values.
    std::vector<unsigned char> controllerMagic = stateStream(4, kValueCount, marker, 0x47584B56);

    const Case cases[] = {
        {"empty", {}, kept},
        {"shorter than the magic", {0x31, 0x58}, kept},
        {"magic without a version", {0x31, 0x58, 0x4B, 0x56}, kept},
        {"wrong magic", stateStream(4, kValueCount, marker, 0x31584B56), kept},
        {"the controller state's magic", controllerMagic, kept},
        {"truncated inside the values", truncated, [](size_t i) { return i < 20 ? marker(i) : 0.9f; }},
        {"oversized", oversized, marker},
        {"NaN values are stored as 0",
         stateStream(4, kValueCount, [](size_t) { return std::numeric_limits<float>::quiet_NaN(); }),
         [](size_t) { return 0.0f; }},
        {"out-of-range values are clamped",
         stateStream(4, kValueCount, [](size_t i) { return i % 2 == 0 ? 7.5f : -3.0f; }),
         [](size_t i) { return i % 2 == 0 ? 1.0f : 0.0f; }},
        {"infinities are clamped",
         stateStream(4, kValueCount,
                     [](size_t i) {
                         // Infinities go to the nearer end of the range, 1 for even and 0 for odd
                         // indices, while NaN becomes 0 everywhere.
                         return i % 2 == 0 ? std::numeric_limits<float>::infinity()
                                           : -std::numeric_limits<float>::infinity();
                     }),
         [](size_t i) { return i % 2 == 0 ? 1.0f : 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = newInstance();
        ASSERT_TRUE(instance);
        ASSERT_EQ(load(*instance, stateStream(4, kValueCount, kept)), kResultOk);
        // Even a rejected chunk answers kResultOk, so the result does not show whether it was
        // used; only the values compared below do.
        EXPECT_EQ(load(*instance, c.bytes), kResultOk);
        const std::vector<float> values = valuesOf(stateOf(*instance));
        for (size_t i = 0; i < kValueCount; ++i) ASSERT_EQ(values[i], c.expected(i)) << "value " << i;
    }
}

TEST(ProcessorState, NullStreamsAndFailedWritesAreReportedAsFailures) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->component()->getState(nullptr), kResultFalse);
    EXPECT_EQ(instance->component()->setState(nullptr), kResultFalse);

    // A stream that takes fewer bytes than the state has, wherever it stops, must not be left
    // holding a truncated state reported as good.
    for (size_t limit : {size_t{0}, size_t{3}, size_t{4}, size_t{8}, size_t{100}, kStateBytes - 1}) {
        // The limits stop the write at different places: 0 and 3 within the magic, 4 before the
        // version, 8 before the first value, 100 after 23 values, and 387 one byte short of the
        // end.
        SCOPED_TRACE(limit);
        ByteStream stream;
        stream.writeLimit = limit;
        EXPECT_EQ(instance->component()->getState(&stream), kResultFalse);
    }
    ByteStream roomy;
    // The exact size must succeed, which pins the boundary between failure and success to a single
    // byte.
    roomy.writeLimit = kStateBytes;
    EXPECT_EQ(instance->component()->getState(&roomy), kResultOk);
    EXPECT_EQ(roomy.bytes.size(), kStateBytes);
}

TEST(ProcessorState, LoadingAStateMakesTheNextBlockConvertTheWholeBlock) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    harness::ProcessLayout layout;
    ASSERT_EQ(instance->activate(layout), kResultOk);
    // Quiet enough for the default -18 dB threshold, so no gain reduction is left to release.
    RawBlock first(2, 2, 0, 256);
    // 0.05 is about -26 dB, some 8 dB below the threshold.
    first.fillInput(0.05f);
    ASSERT_EQ(instance->processor()->process(first.data), kResultOk);

    // Threshold 0 dB and Output Gain -24 dB arrive by state only, with no parameter point.
    std::vector<unsigned char> state = stateOf(*instance);
    // Patches one float in place behind the 8-byte header; index 15, for example, lies at byte 68.
    auto setValue = [&](size_t index, float value) { std::memcpy(state.data() + 8 + 4 * index, &value, 4); };
    setValue(0, 1.0f);
    setValue(15, 0.0f);
    ASSERT_EQ(load(*instance, state), kResultOk);

    RawBlock after(2, 2, 0, 4096);
    // 0.5 is about -6 dB, 12 dB above the old threshold but below the new one, so a threshold that
    // failed to arrive would lower the gain further.
    after.fillInput(0.5f, 256);
    ASSERT_EQ(instance->processor()->process(after.data), kResultOk);
    // Sample 4000 lies near the end of the 4096, which leaves gradual changes time to settle
    // before the gain is measured.
    const double gain = after.output[0][4000] / after.input[0][4000];
    // The expected gain is 10^-1.2, about 0.063, so the old 0 dB output gain would miss it by far.
    EXPECT_NEAR(gain, std::pow(10.0, -24.0 / 20.0), 1e-3);
}
