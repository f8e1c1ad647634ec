// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// Drives a plugin instance block by block and checks the audio that comes out against the audio
// that went in. The fixture creates the instance, activate() negotiates buses and starts it at 48
// kHz, and the tests then build a RawBlock, queue parameter points in it and pass it to process().
// The threshold works as a probe: at 0 dB the engine is transparent, while a low one makes
// compression visible, so comparing output with input tells which path ran. Settings persist in
// the instance from one block to the next, so the order of blocks within a test matters.
constexpr int32 kBlock = 256;

// A set-up, active processor at 48 kHz; the sidechain bus active when asked.
class ProcessorAudio : public ::testing::Test {
protected:
    // Activation is left to the tests because they need different sidechain states, and one
    // measures latency before any set-up. A failed assertion here keeps the test body from
    // running, so the tests can use the instance without checking it again.
    void SetUp() override {
        instance = newInstance();
        ASSERT_TRUE(instance);
    }

    // The order follows the VST 3 life cycle: arrangements and set-up are given while the
    // processor is inactive, and setActive(true) comes last. The helper has to return void because
    // the ASSERT macros return from it on failure.
    void activate(bool sidechain = false) {
        SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
        SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
        // The array holds two stereo entries either way; the count decides whether the second one,
        // the sidechain, is offered to the processor.
        ASSERT_EQ(instance->processor()->setBusArrangements(inputs, sidechain ? 2 : 1, outputs, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        ASSERT_EQ(instance->processor()->setupProcessing(setup), kResultOk);
        // Negotiating the arrangement does not switch the sidechain on; input bus 1 is activated
        // separately, before the component itself goes active.
        if (sidechain) {
            ASSERT_EQ(instance->component()->activateBus(kAudio, kInput, 1, true), kResultTrue);
        }
        ASSERT_EQ(instance->component()->setActive(true), kResultOk);
    }

    // Success is required even for degenerate blocks, such as those with no samples or no buses,
    // so tests passing those also check that they are not reported as errors.
    void process(RawBlock& block) { ASSERT_EQ(instance->processor()->process(block.data), kResultOk); }

    std::unique_ptr<harness::PluginInstance> instance;
};

// With the threshold at 0 dB a signal below full scale is never compressed, and the engine then
// passes it through exactly (a gain of 0 dB is applied as exactly 1).
void expectIdentity(const RawBlock& block, int channels = 2) {
    // The comparison is exact on purpose, since a tolerance would hide a gain slightly off 1.
    // Callers lower the channel count when later channels are cleared rather than copied; it must
    // not exceed the channels present in either input or output.
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < block.input[static_cast<size_t>(c)].size(); ++i)
            ASSERT_EQ(block.output[static_cast<size_t>(c)][i], block.input[static_cast<size_t>(c)][i])
                << "channel " << c << " sample " << i;
}

}  // namespace

TEST_F(ProcessorAudio, AnUncompressedSignalPassesThroughExactly) {
    activate();
    RawBlock block(2, 2, 0, kBlock);
    block.fillInput(0.5f);
    // A peak of 0.5 is about -6 dBFS, so it stays under the 0 dB threshold. The point travels with
    // the block, so this also needs the threshold to be applied before the audio is processed.
    block.changes.add(ids::threshold, 0, thresholdNormalized(0.0));
    process(block);
    expectIdentity(block);
}

TEST_F(ProcessorAudio, ParameterChangesTakeEffectInTheBlockTheyArriveIn) {
    activate();
    // The first settings after activation apply without a glide, so the whole block shows them;
    // only the last point of a queue counts.
    RawBlock first(2, 2, 0, kBlock);
    first.fillInput(0.5f);
    first.changes.add(ids::threshold, 0, thresholdNormalized(0.0));
    first.changes.add(ids::outputGain, 0, outputGainNormalized(+12.0));
    // The point at offset 100 wins for the whole block, samples 0 to 99 included. If the +12 dB
    // point were used at the start, those samples would come out about four times the input
    // instead of a quarter.
    first.changes.add(ids::outputGain, 100, outputGainNormalized(-12.0));
    process(first);
    // 10^(-12/20) is about 0.2512, so an input sample of 0.5 must come out near 0.1256.
    const double gain = std::pow(10.0, -12.0 / 20.0);
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < kBlock; ++i)
            ASSERT_NEAR(first.output[static_cast<size_t>(c)][static_cast<size_t>(i)],
                        gain * first.input[static_cast<size_t>(c)][static_cast<size_t>(i)], 1e-6);

    // A later change starts moving the output in its own block: with 0 dB asked for again, the
    // linear gain rises from -12 dB along the 10 ms one-pole smoother, so after the block's 256
    // samples exp(-256 / 480) of the step remains.
    RawBlock second(2, 2, 0, kBlock);
    second.fillInput(0.5f, kBlock);
    // Only the output gain is sent. The 0 dB threshold from the first block still holds, so the
    // ratio of output to input is the output gain alone.
    second.changes.add(ids::outputGain, 0, outputGainNormalized(0.0));
    process(second);
    const size_t last = kBlock - 1;
    const double lastGain = second.output[0][last] / second.input[0][last];
    // With numbers: the step is 1 - 0.2512 = 0.7488, exp(-256/480) is about 0.5866, so 0.4393 of
    // it remains and the expected gain is about 0.5607. The 480 is 10 ms at 48 kHz.
    EXPECT_NEAR(lastGain, 1.0 - (1.0 - gain) * std::exp(-static_cast<double>(kBlock) / 480.0), 2e-3);
    // Shows that the glide begins at the start of the block. One smoother step already lifts the
    // gain by about 0.7488 × (1 - exp(-1/480)) = 0.0016, or 0.6 % of 0.2512, well beyond the 0.01
    // % margin that absorbs rounding.
    int risen = 0;
    for (int32 i = 0; i < 8; ++i) {
        const size_t n = static_cast<size_t>(i);
        // Samples close to zero are skipped first, because dividing by them would give a
        // meaningless or undefined ratio.
        if (std::fabs(second.input[0][n]) > 1e-3f &&
            std::fabs(second.output[0][n] / second.input[0][n]) > gain * 1.0001)
            ++risen;
    }
    EXPECT_GT(risen, 0);
}

TEST_F(ProcessorAudio, ABlockOfNoSamplesStillConvertsTheParameters) {
    activate();
    // This block uses up the first settings after activation, which apply without a glide. The
    // gain change that follows is therefore a smoothed one, starting from 0 dB.
    RawBlock warmUp(2, 2, 0, kBlock);
    warmUp.fillInput(0.5f);
    warmUp.changes.add(ids::threshold, 0, thresholdNormalized(0.0));
    process(warmUp);
    expectIdentity(warmUp);

    // Hosts send blocks without samples to flush parameter changes, so the values must be taken
    // over even though there is no audio to process.
    RawBlock empty(2, 2, 0, 0);
    empty.changes.add(ids::outputGain, 0, outputGainNormalized(-24.0));
    process(empty);

    // No point arrives with this block; the gain only moves because the empty block converted.
    RawBlock after(2, 2, 0, kBlock);
    after.fillInput(0.5f, kBlock);
    process(after);
    const size_t last = kBlock - 1;
    // -24 dB is a gain of about 0.063. Gliding there from 1, the gain after 256 samples is 0.063 +
    // 0.937 × 0.587, about 0.61, which is below 0.75. Had the empty block been ignored, the ratio
    // would still be 1.
    EXPECT_LT(std::fabs(after.output[0][last]), 0.75 * std::fabs(after.input[0][last]));
}

TEST_F(ProcessorAudio, LookaheadDelaysTheAudioByTheReportedLatency) {
    activate();
    struct Case {
        double lookaheadMs;
        uint32 samples;  // ms × 48
    };
    const Case cases[] = {{0.0, 0}, {2.5, 120}, {5.0, 240}, {10.0, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookaheadMs);
        // Restarting between cases clears the delayed audio of the previous case, which would
        // otherwise show up where silence is expected, and lets the new lookahead apply at once.
        instance->component()->setActive(false);
        instance->component()->setActive(true);
        // The block is longer than the largest delay of 480 samples, so even that case compares
        // 544 samples of delayed signal after the leading silence.
        RawBlock block(2, 2, 0, 1024);
        block.fillInput(0.5f);
        block.changes.add(ids::threshold, 0, thresholdNormalized(0.0));
        block.changes.add(ids::lookahead, 0, lookaheadNormalized(c.lookaheadMs));
        process(block);
        // The latency is read after process() because the lookahead value only reaches the
        // processor with the block.
        EXPECT_EQ(instance->processor()->getLatencySamples(), c.samples);
        for (size_t i = 0; i < 1024; ++i) {
            // At 2.5 ms the delay is 120 samples: outputs 0 to 119 are silent, output 120 equals
            // input 0 and output 1023 equals input 903. The comparison of i with the delay comes
            // first so that the unsigned index cannot wrap.
            const float expected = i >= c.samples ? block.input[0][i - c.samples] : 0.0f;
            ASSERT_NEAR(block.output[0][i], expected, 1e-6) << "sample " << i;
        }
    }
}

TEST_F(ProcessorAudio, ReportedLatencyAddsTheStagesThatAreOn) {
    // Before any set-up the processor counts at 48 kHz.
    struct Case {
        const char* what;
        std::vector<std::pair<ParamID, double>> values;
        uint32 expected;
    };
    // Values are normalized, so a lookahead of 1.0 means 10 ms, or 480 samples. Character adds 4
    // to that, giving 484. The Spectral and Multiband cases leave the lookahead at its default,
    // which contributes 0.
    const Case cases[] = {
        {"defaults", {}, 0},
        {"lookahead 10 ms", {{ids::lookahead, 1.0}}, 480},
        {"lookahead and Character", {{ids::lookahead, 1.0}, {ids::character, 1.0}}, 484},
        {"Spectral, Normal quality", {{ids::spectral, 1.0}}, 1024},
        {"Spectral, Max quality", {{ids::spectral, 1.0}, {ids::spectralQuality, 1.0}}, 4096},
        {"Multiband, minimum phase", {{ids::multiband, 1.0}}, 0},
        {"Multiband, linear phase", {{ids::multiband, 1.0}, {ids::multibandPhase, 1.0}}, 2559},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance for each case keeps the stages switched on by one case from adding to the
        // next. It is neither set up nor activated, which makes 48 kHz the rate in force.
        auto fresh = newInstance();
        ASSERT_TRUE(fresh);
        // No samples are needed: the block only carries the parameters, and the latency has to
        // follow from them alone.
        RawBlock block(2, 2, 0, 0);
        for (const auto& [id, value] : c.values) block.changes.add(id, 0, value);
        ASSERT_EQ(fresh->processor()->process(block.data), kResultOk);
        EXPECT_EQ(fresh->processor()->getLatencySamples(), c.expected);
    }
}

TEST_F(ProcessorAudio, TheSidechainDrivesCompressionOnlyWhenItsBusIsActive) {
    // Main at -6 dBFS against a -30 dB threshold, detected from the external sidechain only.
    auto setUpBlock = [](RawBlock& block, float sidechainPeak) {
        // The main signal is the same in each block, so the sidechain and the state of its bus are
        // the only things that can change the outcome.
        block.fillInput(0.5f);
        for (auto& channel : block.sidechain)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = sidechainPeak * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        block.changes.add(ids::threshold, 0, thresholdNormalized(-30.0));
        block.changes.add(ids::externalSidechain, 0, 1.0);
    };

    activate(true);
    RawBlock quiet(2, 2, 2, kBlock);
    setUpBlock(quiet, 0.0f);
    process(quiet);
    // The main signal lies about 24 dB above the threshold, so an unchanged output shows that the
    // detector listened to the silent sidechain and not to the main input.
    expectIdentity(quiet);

    // The longer block gives the compressor time to settle before the samples near its end are
    // checked.
    RawBlock loud(2, 2, 2, 4096);
    setUpBlock(loud, 1.0f);
    process(loud);
    // A factor of 0.7 asks for at least about 3 dB of reduction. The added 1e-3 keeps the strict
    // comparison true if the input sample happens to be close to zero.
    EXPECT_LT(std::fabs(loud.output[0][4000]), 0.7 * std::fabs(loud.input[0][4000]) + 1e-3);
    EXPECT_LT(std::fabs(loud.output[0][4050]), 0.7 * std::fabs(loud.input[0][4050]) + 1e-3);

    // The same loud sidechain on a bus the host left inactive is not listened to.
    instance->component()->setActive(false);
    ASSERT_EQ(instance->component()->activateBus(kAudio, kInput, 1, false), kResultTrue);
    instance->component()->setActive(true);
    RawBlock ignored(2, 2, 2, 4096);
    setUpBlock(ignored, 1.0f);
    process(ignored);
    // The external sidechain parameter is still on, so an inactive bus has to count as silence.
    // Falling back to the main signal would compress it and break the identity.
    expectIdentity(ignored);
}

TEST_F(ProcessorAudio, AnActiveSidechainWithoutItsBuffersIsSilence) {
    activate(true);
    struct Case {
        const char* what;
        int32 numInputs;
        int32 sidechainChannels;
        bool nullArray;
    };
    const Case cases[] = {
        {"only the main bus passed", 1, 2, false},
        {"a mono sidechain", 2, 1, false},
        {"no channel-buffer array", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawBlock block(2, 2, 2, kBlock);
        block.fillInput(0.5f);
        // Full-scale data makes any use of these buffers visible, since it would drive the
        // compressor far over the -30 dB threshold.
        for (auto& channel : block.sidechain) std::fill(channel.begin(), channel.end(), 1.0f);
        block.changes.add(ids::threshold, 0, thresholdNormalized(-30.0));
        block.changes.add(ids::externalSidechain, 0, 1.0);
        // Only the description of the buses is altered, after the buffers are filled. The
        // sidechain bus stays active on the component throughout, so each case is a mismatch
        // between the active buses and what the block delivers.
        block.data.numInputs = c.numInputs;
        block.inputs[1].numChannels = c.sidechainChannels;
        if (c.nullArray) block.inputs[1].channelBuffers32 = nullptr;
        process(block);
        expectIdentity(block);
    }
}

TEST_F(ProcessorAudio, LayoutsTheEngineCannotRunAreCopiedOrCleared) {
    activate();
    // A threshold that compresses the test signal hard: wherever the output equals the input,
    // the engine did not run.
    auto compressing = [](RawBlock& block) {
        // 0.9 is about -0.9 dBFS, some 49 dB over the threshold, so a processed sample cannot pass
        // for a copied one.
        block.fillInput(0.9f);
        block.changes.add(ids::threshold, 0, thresholdNormalized(-50.0));
    };

    {
        SCOPED_TRACE("mono in and out");
        // The negotiated arrangement is still stereo; only the channel counts in the block differ
        // from it. Each scope below varies the block in the same way, on the same active instance.
        RawBlock block(1, 1, 0, kBlock);
        compressing(block);
        process(block);
        expectIdentity(block, 1);
    }
    {
        SCOPED_TRACE("stereo in, mono out");
        RawBlock block(2, 1, 0, kBlock);
        compressing(block);
        process(block);
        expectIdentity(block, 1);
    }
    {
        SCOPED_TRACE("mono in, stereo out: the second output has no input and is cleared");
        RawBlock block(1, 2, 0, kBlock);
        compressing(block);
        process(block);
        expectIdentity(block, 1);
        for (float sample : block.output[1]) ASSERT_EQ(sample, 0.0f);
    }
    {
        SCOPED_TRACE("a missing input channel buffer");
        RawBlock block(2, 2, 0, kBlock);
        compressing(block);
        // Clears the entry in the pointer array, not the samples behind it. Channel 1 then counts
        // as having no input, so its output is zeroed while channel 0 is still copied.
        block.inputPointers[1] = nullptr;
        process(block);
        expectIdentity(block, 1);
        for (float sample : block.output[1]) ASSERT_EQ(sample, 0.0f);
    }
    {
        SCOPED_TRACE("a missing output channel buffer");
        RawBlock block(2, 2, 0, kBlock);
        compressing(block);
        block.outputPointers[0] = nullptr;
        process(block);
        // Compared by hand because expectIdentity() starts at channel 0, whose output buffer the
        // processor was not given here.
        for (size_t i = 0; i < block.input[1].size(); ++i) ASSERT_EQ(block.output[1][i], block.input[1][i]);
    }
}

TEST_F(ProcessorAudio, ChannelsBeyondTheStereoPairAreCopiedOrCleared) {
    activate();
    RawBlock block(3, 4, 0, kBlock);
    block.fillInput(0.9f);
    // A constant sets this channel apart from the test signal in the pair, so a copy taken from
    // the wrong channel would be noticed.
    for (size_t i = 0; i < block.input[2].size(); ++i) block.input[2][i] = 0.25f;
    block.changes.add(ids::threshold, 0, thresholdNormalized(-50.0));
    process(block);
    // The pair is compressed, channel 2 is copied, channel 3 has no input and is cleared.
    EXPECT_LT(std::fabs(block.output[0][200]), std::fabs(block.input[0][200]));
    // Extra channels do not stop the engine, unlike the missing ones in the layout test: the pair
    // is processed and the rest is handled beside it.
    for (size_t i = 0; i < block.input[2].size(); ++i) {
        ASSERT_EQ(block.output[2][i], 0.25f);
        ASSERT_EQ(block.output[3][i], 0.0f);
    }
}

TEST_F(ProcessorAudio, BlocksWithoutBusesSamplesOrOutputsWriteNothing) {
    activate();
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each receives
        // the finished block and spoils one aspect of it.
        void (*change)(RawBlock&);
    };
    const Case cases[] = {
        {"no samples", [](RawBlock& b) { b.data.numSamples = 0; }},
        {"negative sample count", [](RawBlock& b) { b.data.numSamples = -5; }},
        {"no input buses", [](RawBlock& b) { b.data.numInputs = 0; }},
        {"no output buses", [](RawBlock& b) { b.data.numOutputs = 0; }},
        {"null input bus array", [](RawBlock& b) { b.data.inputs = nullptr; }},
        {"null output bus array", [](RawBlock& b) { b.data.outputs = nullptr; }},
        {"no output channel array", [](RawBlock& b) { b.outputs[0].channelBuffers32 = nullptr; }},
        {"zero output channels", [](RawBlock& b) { b.outputs[0].numChannels = 0; }},
        {"64-bit samples", [](RawBlock& b) { b.data.symbolicSampleSize = kSample64; }},
        {"no parameter changes",
         [](RawBlock& b) {
             // The sample count is zeroed as well, because a missing change list alone would not
             // stop the audio from being written, and the shared check expects untouched outputs.
             b.data.inputParameterChanges = nullptr;
             b.data.numSamples = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawBlock block(2, 2, 0, kBlock);
        block.fillInput(0.5f);
        c.change(block);
        process(block);
        // The output buffers hold 99.0 before processing, a value neither a copy of the 0.5 peak
        // input nor clearing could produce, so any write shows.
        for (const auto& channel : block.output)
            for (float sample : channel) ASSERT_EQ(sample, 99.0f) << "an output was written";
    }
}
