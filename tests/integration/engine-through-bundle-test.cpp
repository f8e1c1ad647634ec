// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP engine as a host reaches it through the built bundle: every parameter moves the audio
// (or provably cannot while its stage is off), and the latency the processor reports is the delay
// an impulse actually takes in each mode.
#include "tests/support/bundle-fixture.h"

#include "tests/support/allocation-counter.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

constexpr int32 kBlock = 512;
constexpr double kRate = 48000.0;

using Values = std::vector<std::pair<ParamID, double>>;

// Content in each of the six default Multiband bands, different in the two channels, with clicks.
float programme(int n, int channel) {
    const double t = n / kRate, twoPi = 2 * std::numbers::pi;
    return static_cast<float>(0.3 * std::sin(twoPi * (channel ? 97 : 131) * t) + 0.15 * std::sin(twoPi * 1900 * t) +
                              0.1 * std::sin(twoPi * (channel ? 7300 : 5100) * t) + 0.1 * std::sin(twoPi * 12000 * t) +
                              0.1 * std::sin(twoPi * 16500 * t + channel) + (n % 2400 == 0 ? 0.4 : 0.0));
}

class EngineThroughBundle : public ::testing::Test {
protected:
    std::unique_ptr<harness::PluginInstance> activeInstance() {
        auto instance = newInstance();
        if (!instance) return nullptr;
        SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
        SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
        EXPECT_EQ(instance->processor()->setBusArrangements(inputs, 2, outputs, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        EXPECT_EQ(instance->processor()->setupProcessing(setup), kResultOk);
        EXPECT_EQ(instance->component()->activateBus(kAudio, kInput, 1, true), kResultTrue);
        EXPECT_EQ(instance->component()->setActive(true), kResultOk);
        instance->processor()->setProcessing(true);  // optional for a processor; hosts call it
        return instance;
    }

    // The output of a fresh instance given the values in its first block (so they apply at once).
    std::vector<float> render(const Values& values, int blocks = 24) {
        auto instance = activeInstance();
        std::vector<float> out;
        if (!instance) return out;
        RawBlock block(2, 2, 2, kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                const int n = b * kBlock + i;
                block.input[0][static_cast<size_t>(i)] = programme(n, 0);
                block.input[1][static_cast<size_t>(i)] = programme(n, 1);
                block.sidechain[0][static_cast<size_t>(i)] = static_cast<float>(0.8 * std::sin(0.002 * n));
                block.sidechain[1][static_cast<size_t>(i)] = 0.0f;
            }
            block.changes.clear();
            if (b == 0)
                for (const auto& [id, value] : values) block.changes.add(id, 0, value);
            EXPECT_EQ(instance->processor()->process(block.data), kResultOk);
            for (int i = 0; i < kBlock; ++i) {
                out.push_back(block.output[0][static_cast<size_t>(i)]);
                out.push_back(block.output[1][static_cast<size_t>(i)]);
            }
        }
        return out;
    }
};

// A normalized value away from the default: the next list entry, the other switch position, or
// for a continuous range 0.35 above a default in its lower half and the bottom otherwise (a
// Range must come down far enough to bound the reduction the test signal gets).
double movedValue(const ParameterInfo& info) {
    if (info.stepCount > 0) {
        const int index = static_cast<int>(std::lround(info.defaultNormalizedValue * info.stepCount));
        return static_cast<double>((index + 1) % (info.stepCount + 1)) / info.stepCount;
    }
    return info.defaultNormalizedValue < 0.5 ? info.defaultNormalizedValue + 0.35 : 0.0;
}

// What a parameter needs around it to matter: its stage switched on (and six bands in use).
Values contextFor(ParamID id) {
    if (id >= 301 && id <= 304) return {{ids::character, 1.0}};
    if (id >= 401 && id <= 409) return {{ids::spectral, 1.0}};
    if (id == 501 || id == 502) return {{ids::multiband, 1.0}};
    if (id >= 2000) return {{ids::multiband, 1.0}, {501, 1.0}};
    if (id == 504) return {{503, 1.0}};
    if (id == 114) return {{113, 0.5}};  // "High Pass"
    return {};
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = a.size() == b.size() ? 0.0 : 1e9;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    return largest;
}

}  // namespace

TEST_F(EngineThroughBundle, EveryParameterReachesTheAudioOnlyWhileItsStageIsOn) {
    auto probe = newInstance();
    ASSERT_TRUE(probe);
    IEditController* controller = probe->controller();
    const int32 count = controller->getParameterCount();
    ASSERT_EQ(count, 95);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        const Values context = contextFor(info.id);
        Values moved = context;
        moved.emplace_back(info.id, movedValue(info));
        EXPECT_GT(largestDifference(render(context), render(moved)), 1e-5)
            << "parameter " << info.id << " does not reach the audio";
        // The same move with the stage off (the switches themselves and the Main group excepted).
        if (!context.empty() && info.id != 114) {
            const Values off{{info.id, movedValue(info)}};
            EXPECT_EQ(largestDifference(render({}), render(off)), 0.0)
                << "parameter " << info.id << " changes the audio although its stage is off";
        }
    }
}

TEST_F(EngineThroughBundle, ReportedLatencyIsTheDelayOfAnImpulseInEachMode) {
    struct Case {
        const char* what;
        Values values;
    };
    const Case cases[] = {
        {"broadband", {}},
        {"lookahead 5 ms", {{ids::lookahead, lookaheadNormalized(5.0)}}},
        {"Character", {{ids::character, 1.0}, {303, 0.0}}},
        {"Spectral Fast", {{ids::spectral, 1.0}, {ids::spectralQuality, 0.0}, {402, 0.0}}},
        {"Spectral Normal", {{ids::spectral, 1.0}, {ids::spectralQuality, 1.0 / 3}, {402, 0.0}}},
        {"Spectral Fine", {{ids::spectral, 1.0}, {ids::spectralQuality, 2.0 / 3}, {402, 0.0}}},
        {"Spectral Max", {{ids::spectral, 1.0}, {ids::spectralQuality, 1.0}, {402, 0.0}}},
        {"Multiband linear", {{ids::multiband, 1.0}, {ids::multibandPhase, 1.0}}},
        {"all together",
         {{ids::lookahead, lookaheadNormalized(2.0)},
          {ids::character, 1.0},
          {303, 0.0},
          {ids::spectral, 1.0},
          {402, 0.0},
          {ids::multiband, 1.0},
          {ids::multibandPhase, 1.0}}},
    };
    for (const Case& c : cases) {
        auto instance = activeInstance();
        ASSERT_TRUE(instance);
        RawBlock block(2, 2, 2, kBlock);
        // Threshold 0 dB: nothing is compressed, so the impulse keeps its shape.
        block.changes.add(ids::threshold, 0, thresholdNormalized(0.0));
        for (const auto& [id, value] : c.values) block.changes.add(id, 0, value);
        ASSERT_EQ(instance->processor()->process(block.data), kResultOk);
        const uint32 latency = instance->processor()->getLatencySamples();
        int peak = -1;
        float largest = 0.0f;
        for (int b = 1; b < 60 && b * kBlock < static_cast<int>(latency) + 4 * kBlock; ++b) {
            block.changes.clear();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    block.input[static_cast<size_t>(ch)][static_cast<size_t>(i)] = (b == 1 && i == 0) ? 0.5f : 0.0f;
            ASSERT_EQ(instance->processor()->process(block.data), kResultOk);
            for (int i = 0; i < kBlock; ++i)
                if (std::fabs(block.output[0][static_cast<size_t>(i)]) > largest) {
                    largest = std::fabs(block.output[0][static_cast<size_t>(i)]);
                    peak = (b - 1) * kBlock + i;
                }
        }
        EXPECT_GT(largest, 0.1f) << c.what;
        // Exact for every stage; the Character stage's 3.6 samples of delay count as its stated 4.
        EXPECT_EQ(peak, static_cast<int>(latency)) << c.what;
    }
}

TEST_F(EngineThroughBundle, ModeSwitchesQualityAndLayoutChangesAllocateNothing) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    harness::ProcessLayout layout;
    layout.sidechain = true;
    ASSERT_EQ(instance->activate(layout), kResultOk);
    std::vector<float> left(kBlock), right(kBlock), scLeft(kBlock, 0.2f), scRight(kBlock, -0.2f);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    const float* input[2] = {left.data(), right.data()};
    const float* sidechain[2] = {scLeft.data(), scRight.data()};
    float* output[2] = {outLeft.data(), outRight.data()};
    size_t allocations = 0;
    for (int block = 0; block < 240; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            left[static_cast<size_t>(i)] = programme(block * kBlock + i, 0);
            right[static_cast<size_t>(i)] = programme(block * kBlock + i, 1);
        }
        auto& changes = instance->pendingChanges();
        changes.add(ids::character, 0, block % 9 < 4 ? 1.0 : 0.0);
        changes.add(304, 0, (block / 9) % 2);  // Character Routing
        changes.add(ids::spectral, 0, block % 40 >= 8 && block % 40 < 30 ? 1.0 : 0.0);
        changes.add(ids::spectralQuality, 0, ((block / 5) % 4) / 3.0);
        changes.add(ids::multiband, 0, block % 30 >= 4 && block % 30 < 26 ? 1.0 : 0.0);
        changes.add(501, 0, ((block / 6) % 5) / 4.0);  // band count 2..6
        changes.add(ids::multibandPhase, 0, (block / 13) % 2);
        changes.add(503, 0, block % 17 < 10 ? 1.0 : 0.0);  // Auto Gain
        changes.add(504, 0, (block % 3) / 2.0);
        VandrelKX::testing::AllocationCounter counter;
        ASSERT_EQ(instance->process(input, output, sidechain, kBlock), kResultOk);
        allocations += counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
}
