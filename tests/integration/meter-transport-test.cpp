// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include "tests/support/allocation-counter.h"
#if SMTG_OS_LINUX
#include "tests/support/lock-counter.h"
#endif

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cmath>
#include <numbers>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// The packet read at the byte offsets of its wire format, independently of the module's struct.
struct Packet {
    explicit Packet(const std::vector<unsigned char>& bytes) : bytes(bytes) {}
    int32 integer(size_t offset) const {
        int32 value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    float real(size_t offset) const {
        float value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    int32 version() const { return integer(0); }
    int32 sidechainActive() const { return integer(4); }
    float grPeak(int c) const { return real(8 + 4 * static_cast<size_t>(c)); }
    float detectorPeak(int c) const { return real(16 + 4 * static_cast<size_t>(c)); }
    float level(int meter) const { return real(24 + 4 * static_cast<size_t>(meter)); }
    int32 transportIdle() const { return integer(48); }
    int32 spectralState() const { return integer(52); }
    int32 latency() const { return integer(56); }
    float sampleRate() const { return real(60); }
    float spectralGainReduction(int band) const { return real(64 + 4 * static_cast<size_t>(band)); }
    float spectralLevel(int band) const { return real(256 + 4 * static_cast<size_t>(band)); }
    int32 multibandState() const { return integer(448); }
    int32 multibandBandCount() const { return integer(452); }
    float bandGainReduction(int band) const { return real(456 + 4 * static_cast<size_t>(band)); }
    float bandLevel(int band) const { return real(480 + 4 * static_cast<size_t>(band)); }
    int32 autoGainState() const { return integer(504); }

    const std::vector<unsigned char>& bytes;
};

enum Meter { kInL, kInR, kOutL, kOutR, kScL, kScR };

enum class Road { hostQueue, messages };

std::string roadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param == Road::hostQueue ? "HostQueue" : "MessageFallback";
}

// A processor and controller connected through the harness, with meter blocks reaching the
// controller on the road of the test parameter.
class MeterTransport : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        harness::PluginModule* module = loadedModule();
        ASSERT_NE(module, nullptr);
        std::string error;
        harness::HostOffers offers;
        offers.dataExchange = GetParam() == Road::hostQueue;
        instance = harness::PluginInstance::create(*module, error, offers);
        ASSERT_TRUE(instance) << error;
    }

    void activate(bool sidechain = false, int32 maxBlockSize = 512) {
        harness::ProcessLayout layout;
        layout.sidechain = sidechain;
        layout.maxBlockSize = maxBlockSize;
        ASSERT_EQ(instance->activate(layout), kResultOk);
        if (GetParam() == Road::hostQueue) {
            EXPECT_TRUE(instance->dataExchange().isOpen());
        }
    }

    void setEditorOpen(bool open) {
        HostMessage message;
        message.setMessageID("VandrelKX.EditorOpen");
        message.getAttributes()->setInt("open", open ? 1 : 0);
        ASSERT_EQ(instance->processorConnection()->notify(&message), kResultOk);
    }

    // Lets the host hand over what the processor sent: the host queue's delivery, or the fallback's
    // 1 ms timer on the run loop. A Windows timer ticks at the system's timer resolution (about
    // 16 ms), so it gets longer there.
    void deliver() {
        if (GetParam() == Road::hostQueue)
            instance->deliverBlocks();
        else
            loadedModule()->runEventLoop(SMTG_OS_WINDOWS ? 40 : 2);
    }

    // Processes blocks of a 1 kHz sine of the given peak (and a sidechain sine), delivering after
    // every deliverEvery-th block and after the last; the fallback's eight blocks hold the packets
    // of four 512-sample blocks.
    void processTone(int blocks, int32 blockSize, float peak, float sidechainPeak = 0.0f, int deliverEvery = 1) {
        std::vector<float> left(static_cast<size_t>(blockSize)), right(left.size()), scL(left.size()), scR(left.size());
        std::vector<float> outL(left.size()), outR(left.size());
        const float* in[2] = {left.data(), right.data()};
        const float* sc[2] = {scL.data(), scR.data()};
        float* out[2] = {outL.data(), outR.data()};
        for (int b = 0; b < blocks; ++b) {
            for (size_t i = 0; i < left.size(); ++i) {
                const double phase =
                    2.0 * std::numbers::pi * 1000.0 * static_cast<double>(sample + static_cast<int64>(i)) / 48000.0;
                left[i] = right[i] = peak * static_cast<float>(std::sin(phase));
                scL[i] = scR[i] = sidechainPeak * static_cast<float>(std::sin(phase));
            }
            ASSERT_EQ(instance->process(in, out, sc, blockSize), kResultOk);
            sample += blockSize;
            lastOutputPeak = 0.0f;
            for (float x : outL) lastOutputPeak = std::max(lastOutputPeak, std::fabs(x));
            if ((b + 1) % deliverEvery == 0 || b + 1 == blocks) deliver();
        }
    }

    std::unique_ptr<harness::PluginInstance> instance;
    int64 sample = 0;
    float lastOutputPeak = 0.0f;
};

double db(double linear) {
    return 20.0 * std::log10(linear);
}

}  // namespace

TEST_P(MeterTransport, PacketsWhileTheEditorIsOpenCarryTheMeasuredLevels) {
    activate(true);
    setEditorOpen(true);
    // 0.5 s of a -6 dBFS tone against the default -18 dB threshold, ratio 4, 6 dB knee.
    processTone(47, 512, 0.5f, 0.25f, 4);
    auto& blocks = instance->receivedBlocks();
    ASSERT_GE(blocks.size(), 25u);
    const Packet packet(blocks.back());
    ASSERT_EQ(packet.bytes.size(), 512u);
    EXPECT_EQ(packet.version(), 4);
    EXPECT_EQ(packet.sidechainActive(), 1);
    EXPECT_EQ(packet.transportIdle(), 1) << "the harness's transport is stopped";
    EXPECT_EQ(packet.latency(), 0);
    EXPECT_EQ(packet.sampleRate(), 48000.0f);
    EXPECT_EQ(packet.spectralState(), 0);
    EXPECT_EQ(packet.multibandState(), 0);
    EXPECT_EQ(packet.multibandBandCount(), 0);
    EXPECT_EQ(packet.autoGainState(), 0);

    // The level meters rise at once and fall with 0.3 s, so between two peaks of the tone they stay
    // within a few hundredths of a dB of its peak: -6.02 dB in, -12.04 dB on the sidechain.
    EXPECT_NEAR(packet.level(kInL), db(0.5), 0.1);
    EXPECT_NEAR(packet.level(kInR), db(0.5), 0.1);
    EXPECT_NEAR(packet.level(kScL), db(0.25), 0.1);
    EXPECT_NEAR(packet.level(kScR), db(0.25), 0.1);
    // The output meter agrees with the output audio's own peak.
    EXPECT_NEAR(packet.level(kOutL), db(lastOutputPeak), 0.1);
    // In steady state the gain reduction is what separates input and output peaks (no make-up).
    EXPECT_NEAR(packet.grPeak(0), db(0.5) - db(lastOutputPeak), 0.3);
    EXPECT_GT(packet.grPeak(0), 1.0f);
    // And it never exceeds the static curve at the detector's highest level: above the knee,
    // (level - threshold) x (1 - 1/ratio); the smoothed reduction stays below the ripple's peaks.
    EXPECT_LE(packet.grPeak(0), (packet.detectorPeak(0) + 18.0) * 0.75 + 0.05);
    for (int band = 0; band < 48; ++band) {
        EXPECT_EQ(packet.spectralGainReduction(band), 0.0f);
        EXPECT_EQ(packet.spectralLevel(band), -120.0f);
    }
    for (int band = 0; band < 6; ++band) {
        EXPECT_EQ(packet.bandGainReduction(band), 0.0f);
        EXPECT_EQ(packet.bandLevel(band), -120.0f);
    }
}

TEST_P(MeterTransport, OnePacketPerMeterIntervalWithTheRemainderCarried) {
    activate(false, 4096);
    setEditorOpen(true);
    // 800 samples per step at 48 kHz: with 512-sample blocks the steps fall after blocks 2, 4, 5, 7, 8, 10.
    std::vector<size_t> countAfterBlock;
    for (int b = 0; b < 10; ++b) {
        processTone(1, 512, 0.1f);
        countAfterBlock.push_back(instance->receivedBlocks().size());
    }
    const std::vector<size_t> expected = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6};
    EXPECT_EQ(countAfterBlock, expected);

    // With blocks longer than the interval, one step per block.
    processTone(3, 4096, 0.1f);
    EXPECT_EQ(instance->receivedBlocks().size(), 9u);
}

TEST_P(MeterTransport, AClosedEditorSendsNothingAndRestartsThePeaksEachInterval) {
    activate();
    processTone(20, 512, 0.9f, 0.0f, 4);
    EXPECT_TRUE(instance->receivedBlocks().empty());

    // Opened after two seconds of quiet audio, long enough for the release: the first packet's
    // peaks cover only its own interval, not the loud audio before (about 15 dB of reduction).
    processTone(188, 512, 0.001f, 0.0f, 4);
    setEditorOpen(true);
    processTone(2, 512, 0.001f);
    ASSERT_FALSE(instance->receivedBlocks().empty());
    const Packet first(instance->receivedBlocks().front());
    EXPECT_LT(first.grPeak(0), 0.5f);
    EXPECT_LT(first.detectorPeak(0), -50.0f);
    EXPECT_NEAR(first.level(kInL), db(0.001), 0.2);

    // Closed again: nothing more is sent.
    const size_t before = instance->receivedBlocks().size();
    setEditorOpen(false);
    processTone(10, 512, 0.5f, 0.0f, 4);
    EXPECT_EQ(instance->receivedBlocks().size(), before);
}

TEST_P(MeterTransport, ModeStatesAndPerBandMetersFollowTheEngine) {
    activate();
    setEditorOpen(true);
    instance->pendingChanges().add(ids::multiband, 0, 1.0);
    instance->pendingChanges().add(ids::spectral, 0, 1.0);
    instance->pendingChanges().add(503, 0, 1.0);  // Auto Gain
    processTone(60, 512, 0.5f, 0.0f, 4);
    const Packet packet(instance->receivedBlocks().back());
    EXPECT_EQ(packet.spectralState(), 1);
    EXPECT_EQ(packet.multibandState(), 1);
    EXPECT_EQ(packet.autoGainState(), 1);
    EXPECT_EQ(packet.latency(), 1024);
    EXPECT_EQ(packet.multibandBandCount(), 3);
    // 1 kHz lies in the middle band of the default 150 Hz / 2.5 kHz split and in Spectral meter
    // band 27 of 48 logarithmic bands from 20 Hz to 20 kHz (48 x log(50) / log(1000) = 27.2).
    int loudestBand = 0;
    for (int band = 1; band < 3; ++band)
        if (packet.bandLevel(band) > packet.bandLevel(loudestBand)) loudestBand = band;
    EXPECT_EQ(loudestBand, 1);
    EXPECT_GT(packet.bandLevel(1), -20.0f);
    for (int band = 3; band < 6; ++band)
        EXPECT_EQ(packet.bandLevel(band), -120.0f) << "band " << band << " does not exist";
    int loudestSpectral = 0;
    for (int band = 1; band < 48; ++band)
        if (packet.spectralLevel(band) > packet.spectralLevel(loudestSpectral)) loudestSpectral = band;
    EXPECT_NEAR(loudestSpectral, 27, 1);
}

TEST_P(MeterTransport, BlocksThatEndEarlyTakeNoMeterStep) {
    activate();
    setEditorOpen(true);
    // Each would complete a meter interval of 800 samples if it counted.
    for (int b = 0; b < 4; ++b) {
        RawBlock noChannels(2, 2, 0, 1024);
        noChannels.outputs[0].numChannels = 0;
        ASSERT_EQ(instance->processor()->process(noChannels.data), kResultOk);
        RawBlock noOutputArray(2, 2, 0, 1024);
        noOutputArray.outputs[0].channelBuffers32 = nullptr;
        ASSERT_EQ(instance->processor()->process(noOutputArray.data), kResultOk);
    }
    deliver();
    EXPECT_TRUE(instance->receivedBlocks().empty());
    // A mono block still takes its step, though the engine does not run.
    RawBlock mono(1, 1, 0, 1024);
    ASSERT_EQ(instance->processor()->process(mono.data), kResultOk);
    deliver();
    EXPECT_EQ(instance->receivedBlocks().size(), 1u);
}

TEST_P(MeterTransport, TheTransportStateIsReported) {
    activate();
    setEditorOpen(true);
    instance->processContext().state = ProcessContext::kPlaying;
    processTone(4, 512, 0.1f);
    EXPECT_EQ(Packet(instance->receivedBlocks().back()).transportIdle(), 0);
    instance->processContext().state = ProcessContext::kRecording;
    processTone(2, 512, 0.1f);
    EXPECT_EQ(Packet(instance->receivedBlocks().back()).transportIdle(), 0);
    instance->processContext().state = 0;
    processTone(2, 512, 0.1f);
    EXPECT_EQ(Packet(instance->receivedBlocks().back()).transportIdle(), 1);

    // A host that passes no process context counts as running.
    for (int b = 0; b < 2; ++b) {
        RawBlock block(2, 2, 0, 512);
        block.fillInput(0.1f);
        block.data.processContext = nullptr;
        ASSERT_EQ(instance->processor()->process(block.data), kResultOk);
    }
    deliver();
    EXPECT_EQ(Packet(instance->receivedBlocks().back()).transportIdle(), 0);
}

// Linux only: a Windows module keeps its own allocator and C library, so neither counter would see
// what it does there.
#if SMTG_OS_LINUX
TEST_P(MeterTransport, TheMeterStepAllocatesNothingAndTakesNoLock) {
#if SMTG_OS_WINDOWS
    GTEST_SKIP() << "a Windows DLL keeps its own operator new, out of the counter's reach";
#endif
    activate(true);
    setEditorOpen(true);
    std::vector<float> left(512, 0.3f), right(512, -0.3f);
    const float* in[2] = {left.data(), right.data()};
    std::vector<float> outL(512), outR(512);
    float* out[2] = {outL.data(), outR.data()};
    size_t allocations = 0;
    size_t locks = 0;
    for (int b = 0; b < 200; ++b) {
        {
            VandrelKX::testing::LockCounter lockCounter;
            VandrelKX::testing::AllocationCounter counter;
            ASSERT_EQ(instance->process(in, out, in, 512), kResultOk);
            allocations += counter.allocations();
            locks += lockCounter.locks();
        }
        // Delivery is the host's UI thread's business and may allocate.
        if (b % 3 == 0) deliver();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(instance->receivedBlocks().size(), 50u);
}
#endif

TEST_P(MeterTransport, DeactivationClosesTheQueue) {
    activate();
    setEditorOpen(true);
    processTone(4, 512, 0.1f);
    const size_t sent = instance->receivedBlocks().size();
    EXPECT_GT(sent, 0u);
    instance->deactivate();
    if (GetParam() == Road::hostQueue) {
        EXPECT_FALSE(instance->dataExchange().isOpen());
        EXPECT_EQ(instance->dataExchange().closeCount, 1);
    } else {
        // The fallback's timer is gone from the run loop with the queue.
        deliver();
        EXPECT_EQ(instance->receivedBlocks().size(), sent);
    }
}

// A host that terminates the processor while it is still active and connected: the meter
// transport closes with the connection and keeps nothing of the peer, so later calls find no queue.
TEST_P(MeterTransport, TerminatingWhileConnectedClosesTheTransport) {
    activate();
    setEditorOpen(true);
    processTone(4, 512, 0.1f);
    ASSERT_FALSE(instance->receivedBlocks().empty());
    ASSERT_EQ(instance->component()->terminate(), kResultOk);
    if (GetParam() == Road::hostQueue) {
        EXPECT_FALSE(instance->dataExchange().isOpen());
    }
    const size_t sent = instance->receivedBlocks().size();
    RawBlock block(2, 2, 0, 4096);
    block.fillInput(0.1f);
    ASSERT_EQ(instance->processor()->process(block.data), kResultOk);
    deliver();
    EXPECT_EQ(instance->receivedBlocks().size(), sent);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, MeterTransport, ::testing::Values(Road::hostQueue, Road::messages), roadName);

// The controller ignores blocks and messages it cannot use, whichever road they come by.
TEST(MeterReceiver, MalformedBlocksAndMessagesAreIgnored) {
    auto instance = newInstance();
    ASSERT_TRUE(instance);
    FUnknownPtr<IDataExchangeReceiver> receiver(instance->controller());
    ASSERT_TRUE(receiver);
    IConnectionPoint* controller = instance->controllerConnectionPoint();
    ASSERT_NE(controller, nullptr);

    std::vector<unsigned char> good(512, 0);
    const int32 version = 4;
    std::memcpy(good.data(), &version, 4);
    std::vector<unsigned char> wrongVersion = good;
    const int32 five = 5;
    std::memcpy(wrongVersion.data(), &five, 4);

    struct BlockCase {
        const char* what;
        void* data;
        uint32 size;
    };
    const BlockCase blocks[] = {
        {"null data", nullptr, 512},
        {"short", good.data(), 511},
        {"empty", good.data(), 0},
        {"wrong version", wrongVersion.data(), 512},
    };
    for (const BlockCase& c : blocks) {
        SCOPED_TRACE(c.what);
        DataExchangeBlock block{c.data, c.size, 0};
        receiver->onDataExchangeBlocksReceived(0, 1, &block, false);
    }
    receiver->onDataExchangeBlocksReceived(0, 3, nullptr, false);

    struct MessageCase {
        const char* what;
        const char* id;
        bool withContext;
        const std::vector<unsigned char>* data;
        uint32 size;
        tresult expected;
    };
    const std::vector<unsigned char> shortData(100, 0);
    const MessageCase messages[] = {
        {"block without data", "DataExchange", true, nullptr, 0, kResultTrue},
        {"block without context", "DataExchange", false, &good, 512, kResultTrue},
        {"short block", "DataExchange", true, &shortData, 100, kResultTrue},
        {"wrong version", "DataExchange", true, &wrongVersion, 512, kResultTrue},
        {"queue opened without a size", "DataExchangeQueueOpened", true, nullptr, 0, kResultTrue},
        {"queue closed", "DataExchangeQueueClosed", true, nullptr, 0, kResultTrue},
        {"unknown id", "DataExchangeSomething", true, &good, 512, kResultFalse},
    };
    for (const MessageCase& c : messages) {
        SCOPED_TRACE(c.what);
        HostMessage message;
        message.setMessageID(c.id);
        if (c.withContext) message.getAttributes()->setInt("UserContextID", 0);
        if (c.data != nullptr) message.getAttributes()->setBinary("Data", c.data->data(), c.size);
        EXPECT_EQ(controller->notify(&message), c.expected);
    }
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);

    // A good block after all that is taken.
    HostMessage message;
    message.setMessageID("DataExchange");
    message.getAttributes()->setInt("UserContextID", 0);
    message.getAttributes()->setBinary("Data", good.data(), 512);
    EXPECT_EQ(controller->notify(&message), kResultTrue);
}
