// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <limits>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// Checks what the processor agrees to around the audio itself: the buses it offers, the
// arrangements, sample sizes and bus activations it accepts, and its answer to extreme set-up
// values. Each test queries instances of its own through the component and processor interfaces
// and compares the result codes, mostly from tables of cases. The set-up test goes further and
// runs a block afterwards, to show that a refusal leaves a usable processor. Bus names arrive as
// zero-terminated 16-bit text and are cut to one byte per character for comparison, which is exact
// for ASCII names only.
std::string narrow(const char16* text) {
    std::string result;
    for (; *text != 0; ++text) result += static_cast<char>(*text);
    return result;
}

}  // namespace

TEST(ProcessorBuses, OffersStereoInOutAndAnInactiveStereoSidechain) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    IComponent* component = instance->component();
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);

    struct Expected {
        BusDirection direction;
        int32 index;
        const char* name;
        BusType type;
        uint32 flags;
    };
    // The sidechain is an auxiliary bus without the default-active flag, so a host has to activate
    // it before it is used. The main buses are active from the start.
    const Expected buses[] = {
        {kInput, 0, "Stereo In", kMain, BusInfo::kDefaultActive},
        {kOutput, 0, "Stereo Out", kMain, BusInfo::kDefaultActive},
        {kInput, 1, "Sidechain", kAux, 0},
    };
    for (const Expected& e : buses) {
        SCOPED_TRACE(e.name);
        BusInfo info{};
        ASSERT_EQ(component->getBusInfo(kAudio, e.direction, e.index, info), kResultOk);
        EXPECT_EQ(narrow(info.name), e.name);
        EXPECT_EQ(info.busType, e.type);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.channelCount, 2);
        // Starts from a value other than stereo, so the check passes only if the call really fills
        // it in.
        SpeakerArrangement arrangement = 0;
        EXPECT_EQ(instance->processor()->getBusArrangement(e.direction, e.index, arrangement), kResultOk);
        EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    }
    BusInfo info{};
    // Index 2 is one past the two inputs and -1 is below the range. Any code other than success is
    // accepted for these.
    EXPECT_NE(component->getBusInfo(kAudio, kInput, 2, info), kResultOk);
    EXPECT_NE(component->getBusInfo(kAudio, kOutput, -1, info), kResultOk);
}

TEST(ProcessorBuses, AcceptsOnlyStereoOutWithOneOrTwoStereoInputs) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    const SpeakerArrangement stereo = SpeakerArr::kStereo;
    const SpeakerArrangement mono = SpeakerArr::kMono;
    const SpeakerArrangement surround = SpeakerArr::k51;
    struct Case {
        const char* what;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        tresult expected;
    };
    // All cases run on one instance, so each request meets the state the earlier ones left. Apart
    // from the channel layouts, the number of buses is checked: one or two inputs and exactly one
    // output.
    const Case cases[] = {
        {"stereo in, stereo out", {stereo}, {stereo}, kResultTrue},
        {"stereo in and sidechain, stereo out", {stereo, stereo}, {stereo}, kResultTrue},
        {"mono in", {mono}, {stereo}, kResultFalse},
        {"mono out", {stereo}, {mono}, kResultFalse},
        {"mono sidechain", {stereo, mono}, {stereo}, kResultFalse},
        {"5.1 in", {surround}, {stereo}, kResultFalse},
        {"no inputs", {}, {stereo}, kResultFalse},
        {"three inputs", {stereo, stereo, stereo}, {stereo}, kResultFalse},
        {"no outputs", {stereo}, {}, kResultFalse},
        {"two outputs", {stereo}, {stereo, stereo}, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The interface takes pointers to non-const arrangements, so the constant case data is
        // copied first. An empty vector is passed on with a count of 0.
        std::vector<SpeakerArrangement> inputs = c.inputs;
        std::vector<SpeakerArrangement> outputs = c.outputs;
        EXPECT_EQ(instance->processor()->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()),
                                                            outputs.data(), static_cast<int32>(outputs.size())),
                  c.expected);
        // A refused arrangement leaves the buses stereo.
        SpeakerArrangement arrangement = 0;
        // Read back after accepted requests too; both accepted layouts have stereo main buses, so
        // the expected answer is the same for every case.
        ASSERT_EQ(instance->processor()->getBusArrangement(kInput, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, stereo);
        ASSERT_EQ(instance->processor()->getBusArrangement(kOutput, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, stereo);
    }
    SpeakerArrangement outputs[1] = {stereo};
    // A null array with a count of 1, or a negative count, has to be refused before any entry is
    // read. The stereo output array also serves as the input list here, as its contents would be
    // acceptable.
    EXPECT_EQ(instance->processor()->setBusArrangements(nullptr, 1, outputs, 1), kResultFalse);
    EXPECT_EQ(instance->processor()->setBusArrangements(outputs, 1, nullptr, 1), kResultFalse);
    EXPECT_EQ(instance->processor()->setBusArrangements(outputs, -1, outputs, 1), kResultFalse);
}

TEST(ProcessorBuses, ProcessesOnly32BitSamples) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->processor()->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance->processor()->canProcessSampleSize(kSample64), kResultFalse);
    // Rate and block size are ordinary, so the 64-bit sample size is the only reason for the
    // refusal. It agrees with the answer canProcessSampleSize() gives.
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(instance->processor()->setupProcessing(setup), kResultFalse);
}

TEST(ProcessorBuses, ActivatingBusesChecksDirectionAndIndex) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    IComponent* component = instance->component();
    EXPECT_EQ(component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    // Index 2 is one past the two audio inputs. The index is judged separately for each media type
    // and direction.
    EXPECT_EQ(component->activateBus(kAudio, kInput, 2, true), kInvalidArgument);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, -1, true), kInvalidArgument);
    // Index 0 exists for audio, but the processor has no event input bus, so it is out of range
    // here.
    EXPECT_EQ(component->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
}

// Set-up values a host should never send still leave a working processor: a rate that is not a
// positive number counts as 48 kHz inside the engine, block sizes are not relied on, and a rate
// whose buffers would be absurd is refused with the previous set-up kept.
TEST(ProcessorSetup, BadRatesAndBlockSizesGetDefinedAnswers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double rate;
        int32 maxBlock;
        tresult expected;
    };
    // The largest double is finite and is refused like 1e12, whereas infinity is not a usable
    // number and falls back to 48 kHz. At 1e12 Hz, a 10 ms lookahead alone would take 1e10 samples
    // per channel.
    const Case cases[] = {
        {"zero rate", 0.0, 512, kResultOk},
        {"negative rate", -44100.0, 512, kResultOk},
        {"NaN rate", nan, 512, kResultOk},
        {"infinite rate", inf, 512, kResultOk},
        {"negative infinite rate", -inf, 512, kResultOk},
        {"huge rate", 1e12, 512, kResultFalse},
        {"largest double rate", std::numeric_limits<double>::max(), 512, kResultFalse},
        {"zero block size", 48000.0, 0, kResultOk},
        {"negative block size", 48000.0, -5, kResultOk},
        {"huge block size", 48000.0, std::numeric_limits<int32>::max(), kResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a new instance per case, the set-up that a refused rate leaves in force is the
        // initial one at 48 kHz, not one accepted by an earlier case.
        auto instance = newInstance();
        ASSERT_TRUE(instance);
        ProcessSetup setup{kRealtime, kSample32, c.maxBlock, c.rate};
        ASSERT_EQ(instance->processor()->setupProcessing(setup), c.expected);
        // The processor still works: a lookahead of 10 ms is reported and loud audio comes out finite.
        ASSERT_EQ(instance->component()->setActive(true), kResultOk);
        // The block has 256 samples even where the announced maximum was 0 or negative, so
        // processing must not depend on that number.
        RawBlock block(2, 2, 0, 256);
        block.fillInput(0.9f);
        block.changes.add(ids::lookahead, 0, 1.0);
        block.changes.add(ids::threshold, 0, thresholdNormalized(-40.0));
        EXPECT_EQ(instance->processor()->process(block.data), kResultOk);
        // A bad rate that leaked into the filter or smoothing arithmetic could turn samples into
        // NaN or infinity, which this check would catch.
        for (const auto& channel : block.output)
            for (float sample : channel) ASSERT_TRUE(std::isfinite(sample));
        // Asked after process(), since the lookahead arrives with the block. At 48 kHz the result
        // is 0.010 × 48000 = 480 samples.
        const uint32 latency = instance->processor()->getLatencySamples();
        if (c.expected == kResultOk && c.rate > 0.0 && std::isfinite(c.rate))
            EXPECT_EQ(latency, 480u);
        else
            EXPECT_EQ(latency, 480u) << "an unusable or refused rate counts as 48 kHz";
        instance->component()->setActive(false);
    }
}
