// SPDX-License-Identifier: GPL-3.0-or-later
// The meter poll with real packets: the bundle's processor, loaded and driven through the host
// harness, measures a tone and sends its packets over the host's queue; the product's controller
// of this test receives each of them as the bundle's controller did and answers getKxMeters
// through the bridge. The harness's host context is REAPER's, with a track the test arms.
#include "editor/kx-bindings.h"

#include "plugin/meter-packet.h"
#include "tests/support/bundle-fixture.h"
#include "tests/support/webview-test-support.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace VandrelKX;
using namespace VandrelKX::testing;
using webbridge::json;

namespace {

// No check may reach the network: the request fails and no worker thread starts.
std::int64_t fixedNow() {
    // A constant, so nothing the checker derives from the time can differ between two runs.
    return 1766275200;
}
HttpResult noRequest(const std::string&) {
    return HttpResult{};
}
std::string noFile() {
    return {};
}
// Both arguments, the function and its context, are dropped: the work handed in is not run here,
// on this thread or another.
bool noThread(void (*)(void*), void*) {
    return false;
}
// Filled by position, so the order must match the fields of UpdateCheckerServices. noFile serves
// two of them, and both get an empty string.
constexpr UpdateCheckerServices kOfflineServices{&fixedNow, &noRequest, &noFile, &noFile, &noThread};

// Copies at most one packet's worth of bytes into a zeroed packet: a shorter block leaves the
// remaining fields at zero, a longer one loses its tail. A memcpy rather than a pointer cast keeps
// clear of the aliasing rules; it needs MeterPacket to be trivially copyable.
MeterPacket packetOf(const std::vector<unsigned char>& bytes) {
    MeterPacket packet{};
    std::memcpy(&packet, bytes.data(), std::min(bytes.size(), sizeof(packet)));
    return packet;
}

// Two controllers take part: the bundle's own, inside the instance, and the one compiled into this
// test, which answers the poll. What the first received is replayed into the second, and the
// tone's position and the replay position carry on from one processTone call to the next.
class KxMetersThroughTheBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs.
        harness::PluginModule* module = loadedModule();
        ASSERT_NE(module, nullptr);
        std::string error;
        harness::HostOffers offers;
        // The offers are settled before create, which takes them: data exchange carries the
        // packets, and the REAPER part supplies the track whose arm state is polled.
        offers.dataExchange = true;
        offers.reaper = true;
        instance = harness::PluginInstance::create(*module, error, offers);
        ASSERT_TRUE(instance) << error;
        harness::ProcessLayout layout;
        // processTone passes sidechain buffers to each process call, and the poll is expected to
        // report the sidechain as present.
        layout.sidechain = true;
        ASSERT_EQ(instance->activate(layout), Steinberg::kResultOk);
        // No editor view is created in this fixture, so the message that announces an open editor
        // is sent by hand, straight to the processor's connection.
        Steinberg::Vst::HostMessage open;
        open.setMessageID("VandrelKX.EditorOpen");
        open.getAttributes()->setInt("open", 1);
        ASSERT_EQ(instance->processorConnection()->notify(&open), Steinberg::kResultOk);

        // The same host context as the instance's: this is how the test's controller sees the
        // track that the arm test changes through the instance.
        ASSERT_EQ(controller->initialize(instance->hostContext()), Steinberg::kResultOk);
        bindings.Bind(&webview);
    }
    void TearDown() override {
        // The controller was given the instance's host context, so it is terminated while the
        // instance still exists.
        controller->terminate();
        instance.reset();
    }

    // Processes blocks of a 1 kHz tone (and a quieter one on the sidechain), then hands every packet
    // the bundle's controller received since the previous call to this test's controller.
    void processTone(int blocks, float peak,
                     const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& changes = {}) {
        // At 48 kHz a block lasts about 10.7 ms, so 24 blocks are 12288 samples, or 0.256 s.
        constexpr int kBlock = 512;
        std::vector<float> left(kBlock), right(kBlock), scL(kBlock), scR(kBlock), outL(kBlock), outR(kBlock);
        const float* in[2] = {left.data(), right.data()};
        const float* sc[2] = {scL.data(), scR.data()};
        float* out[2] = {outL.data(), outR.data()};
        // Queued before the first block, so that a new mode covers the whole run and not just part
        // of it.
        for (const auto& [id, value] : changes) instance->pendingChanges().add(id, 0, value);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                // The phase counts from the running sample position, not from the block's start. A
                // period is 48 samples and 512 is no multiple of it, so restarting the sine in
                // each block would put a jump at each boundary and disturb the measured peaks.
                const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(sample + i) / 48000.0;
                left[i] = right[i] = peak * static_cast<float>(std::sin(phase));
                // Half the amplitude is about 6 dB less: a peak of 0.5 gives 0.25 on the
                // sidechain, so the two levels can be told apart in the report.
                scL[i] = scR[i] = 0.5f * left[i];
            }
            // A fatal assertion leaves only this helper; the calling test goes on with the packets
            // of an earlier run.
            ASSERT_EQ(instance->process(in, out, sc, kBlock), Steinberg::kResultOk);
            sample += kBlock;
            instance->deliverBlocks();
        }
        auto& received = instance->receivedBlocks();
        // The packet list covers one run only, while the instance's list of received blocks keeps
        // growing. If the first run brought blocks 0 to 11, handedOver stands at 12 and the next
        // run starts there, so no block is replayed twice.
        packets.clear();
        for (; handedOver < received.size(); ++handedOver) {
            auto& bytes = received[handedOver];
            packets.push_back(packetOf(bytes));
            // The block points into the received bytes without copying them, so that list must not
            // change during the call below.
            Steinberg::Vst::DataExchangeBlock block{bytes.data(), static_cast<Steinberg::uint32>(bytes.size()),
                                                    static_cast<Steinberg::Vst::DataExchangeBlockID>(handedOver)};
            controller->onDataExchangeBlocksReceived(0, 1, &block, false);
        }
    }

    // Polling has a side effect: it takes the peaks gathered so far and leaves the floors behind.
    // Keep the result when several fields of one report are to be checked.
    json poll() { return webview.call("getKxMeters", json::array()).value_or(json()); }

    // The highest value of a peak field over the packets of the last processTone.
    template <class Field>
    double highest(Field field) const {
        // Far below the -120 floor, so a run without packets yields a value that no report
        // matches, and the comparison fails instead of passing by chance.
        double best = -1e9;
        for (const MeterPacket& packet : packets) best = std::max(best, static_cast<double>(field(packet)));
        return best;
    }

    std::unique_ptr<harness::PluginInstance> instance;
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    UpdateChecker checker;
    // Initialised from the controller and the checker, which must therefore stay declared above
    // it.
    KxBindings bindings{controller, checker, kOfflineServices};
    vkxtest::RecordingWebview webview;
    std::vector<MeterPacket> packets;
    std::size_t handedOver = 0;
    int sample = 0;
};

TEST_F(KxMetersThroughTheBundle, APollReportsThePeaksOfThePacketsSinceThePreviousOneThenTheFloors) {
    // 0.25 s of a -6 dBFS tone against the default -18 dB threshold.
    processTone(24, 0.5f);
    // Several packets are needed for the maxima below to differ in meaning from the last packet's
    // values.
    ASSERT_GE(packets.size(), 10u);
    const MeterPacket& last = packets.back();

    const json meters = poll();
    EXPECT_EQ(meters["fresh"], true);
    // Exact equality is intended: the packet's value is only widened to double on both sides, with
    // no arithmetic that could round.
    EXPECT_EQ(meters["gr"][0], highest([](const MeterPacket& p) { return p.grPeak[0]; }));
    EXPECT_EQ(meters["gr"][1], highest([](const MeterPacket& p) { return p.grPeak[1]; }));
    EXPECT_GT(meters["gr"][0].get<double>(), 1.0) << "the tone is compressed";
    EXPECT_EQ(meters["det"][0], highest([](const MeterPacket& p) { return p.detectorPeak[0]; }));
    ASSERT_EQ(meters["lvl"].size(), 6u);
    // Levels come from the newest packet alone, unlike the peaks, which are the highest over the
    // packets since the last poll.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(meters["lvl"][i], static_cast<double>(last.levels[i])) << i;
    // 20 log10(0.5) is -6.02 dB. With 48 samples to a period, sample 12 falls on the crest, so the
    // sampled peak reaches the full amplitude. Entry 4 is the sidechain, at -12.04 dB.
    EXPECT_NEAR(meters["lvl"][0].get<double>(), 20.0 * std::log10(0.5), 0.1);
    EXPECT_NEAR(meters["lvl"][4].get<double>(), 20.0 * std::log10(0.25), 0.1);
    EXPECT_EQ(meters["sc"], true);
    EXPECT_EQ(meters["play"], false) << "the harness's transport is stopped";
    EXPECT_EQ(meters["lat"], 0);
    EXPECT_EQ(meters["sr"], 48000.0);
    EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["state"], 0);
    EXPECT_EQ(meters["mb"]["state"], 0);
    EXPECT_EQ(meters["mb"]["bands"], 0);
    EXPECT_EQ(meters["ag"]["state"], 0);

    // No packet arrived in between, so the peaks fall back to their floors, 0 dB of reduction and
    // -120 dB of level, while the main levels keep their last values.
    const json again = poll();
    EXPECT_EQ(again["fresh"], false);
    EXPECT_EQ(again["gr"], json({0.0, 0.0}));
    EXPECT_EQ(again["det"], json({-120.0, -120.0}));
    EXPECT_EQ(again["lvl"], meters["lvl"]);
    EXPECT_EQ(again[VandrelKX::kSpectralMetersKey]["gr"], json(std::vector<double>(48, 0.0)));
    EXPECT_EQ(again[VandrelKX::kSpectralMetersKey]["lvl"], json(std::vector<double>(48, -120.0)));
    EXPECT_EQ(again["mb"]["gr"], json(std::vector<double>(6, 0.0)));
    EXPECT_EQ(again["mb"]["lvl"], json(std::vector<double>(6, -120.0)));
}

TEST_F(KxMetersThroughTheBundle, TheArraysHaveTheirFullLengthInEveryMode) {
    struct Mode {
        const char* name;
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> changes;
        int spectral, multiband;
    };
    // The rows run in this order on one instance, and each starts in the mode the previous one
    // left. Broadband relies on the defaults and so comes first; Multiband has to switch spectral
    // off again.
    const Mode modes[] = {
        {"broadband", {}, 0, 0},
        {"Spectral", {{VandrelKX::testing::ids::spectral, 1.0}}, 1, 0},
        {"Multiband", {{VandrelKX::testing::ids::spectral, 0.0}, {VandrelKX::testing::ids::multiband, 1.0}}, 0, 1},
    };
    for (const Mode& mode : modes) {
        // Long enough for the mode change's fades and for the new stage to measure.
        processTone(48, 0.5f, mode.changes);
        // The answer is thrown away on purpose: this empties the peaks gathered during the mode
        // change, so the next report covers only the 12 blocks that follow.
        poll();
        processTone(12, 0.5f);
        const json meters = poll();
        EXPECT_EQ(meters["fresh"], true) << mode.name;
        EXPECT_EQ(meters["gr"].size(), 2u) << mode.name;
        EXPECT_EQ(meters["det"].size(), 2u) << mode.name;
        EXPECT_EQ(meters["lvl"].size(), 6u) << mode.name;
        EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["gr"].size(), 48u) << mode.name;
        EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["lvl"].size(), 48u) << mode.name;
        EXPECT_EQ(meters["mb"]["gr"].size(), 6u) << mode.name;
        EXPECT_EQ(meters["mb"]["lvl"].size(), 6u) << mode.name;
        EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["state"], mode.spectral) << mode.name;
        EXPECT_EQ(meters["mb"]["state"], mode.multiband) << mode.name;
        // Compared with the packet instead of a fixed number, because the latency may depend on
        // the mode.
        EXPECT_EQ(meters["lat"], packets.back().latencySamples) << mode.name;
        // The running stage measures the tone; a stage that does not run sends its floors.
        const json& spectralLevels = meters[VandrelKX::kSpectralMetersKey]["lvl"];
        // A floor is exactly -120, so one entry above it is enough to show that the stage measured
        // something.
        const bool spectralMeasured = std::any_of(spectralLevels.begin(), spectralLevels.end(),
                                                  [](const json& v) { return v.get<double>() > -120.0; });
        EXPECT_EQ(spectralMeasured, mode.spectral == 1) << mode.name;
        // Comparing two booleans checks both directions: a running stage reports at least two
        // bands, and a stopped one fewer than two.
        EXPECT_EQ(meters["mb"]["bands"].get<int>() >= 2, mode.multiband == 1) << mode.name;
        const json& bandLevels = meters["mb"]["lvl"];
        const bool bandsMeasured =
            std::any_of(bandLevels.begin(), bandLevels.end(), [](const json& v) { return v.get<double>() > -120.0; });
        EXPECT_EQ(bandsMeasured, mode.multiband == 1) << mode.name;
    }
}

TEST_F(KxMetersThroughTheBundle, ArmFollowsReapersTrackAtEveryPoll) {
    struct Case {
        bool present;
        double recordArm;
        int arm;
    };
    // The last row repeats the first to show that the -1 of the missing track does not stick once
    // a track is back.
    const Case cases[] = {{true, 1.0, 1}, {true, 0.0, 0}, {false, 1.0, -1}, {true, 1.0, 1}};
    for (const Case& c : cases) {
        instance->reaperTrack().present = c.present;
        instance->reaperTrack().recordArm = c.recordArm;
        EXPECT_EQ(poll()["arm"], c.arm) << "present " << c.present << ", value " << c.recordArm;
    }
    // Four polls but three queries: without a track there is nothing to ask, and the other polls
    // each ask afresh instead of reusing an earlier answer.
    EXPECT_EQ(instance->reaperTrack().recordArmQueries, 3);
}

// Built without the fixture, so this host does not get the REAPER offer. The answer is the same -1
// as for a missing track inside REAPER.
TEST(KxMetersOutsideReaper, ArmIsMinusOne) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    auto controller = Steinberg::owned(new VandrelKXController);
    ASSERT_EQ(controller->initialize(instance->hostContext()), Steinberg::kResultOk);
    UpdateChecker checker;
    KxBindings bindings(controller, checker, kOfflineServices);
    vkxtest::RecordingWebview webview;
    bindings.Bind(&webview);
    EXPECT_EQ(webview.call("getKxMeters", json::array()).value_or(json())["arm"], -1);
    // Terminated by hand, as there is no TearDown here, and before the instance that supplied the
    // host context goes out of scope.
    controller->terminate();
}

}  // namespace
