// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/processor.h"

#include "core/entry-point-guard.h"

#include "plugin/meter-packet.h"
#include "plugin/plugin-ids.h"
#include "parameters/processor-latency.h"
#include "plugin/processor-state.h"
#include "core/product-constants.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace VandrelKX {
namespace {

// The setup's rate as the processor uses it: NaN and the infinities count as no rate at all, like a
// rate of 0, so nothing downstream converts a non-finite value to an integer.
double usableSampleRate(double rate) noexcept {
    return std::isfinite(rate) ? rate : 0.0;
}

void copyOrClear(float* destination, const float* source, int32 numSamples) noexcept {
    if (source == nullptr)
        std::memset(destination, 0, sizeof(float) * static_cast<size_t>(numSamples));
    else if (source != destination)
        std::memmove(destination, source, sizeof(float) * static_cast<size_t>(numSamples));
}

// Eight times 192 kHz. Higher rates are refused: nothing records them, and the lookahead lines,
// which grow with the rate, would claim memory without bound.
constexpr double kMaxSampleRate = 1536000.0;

// How often the latency watch looks for a latency the audio thread applied: well inside the tenth of
// a second in which the host should learn of it.
constexpr uint32 kLatencyWatchIntervalMs = 25;

// Blocks of one packet, eight of them, whatever the set-up.
bool configureMeterExchange(DataExchangeHandler::Config& config, const ProcessSetup& /*setup*/) {
    config.blockSize = sizeof(MeterPacket);
    config.numBlocks = 8;
    config.alignment = 32;
    config.userContextID = 0;
    return true;
}

static_assert(EngineMeterReadings::kSpectralBands == kSpectralMeterBands);
static_assert(EngineMeterReadings::kMultibandBands == kMultibandMeterBands);

// The packet's DSP part: peak holds, the Spectral and Multiband meters and Auto Gain's gain. A mode
// that is not running leaves its gain reductions at 0 and its levels at the floor, and a band count
// of 0.
void fillDspMeters(MeterPacket& packet, const EngineMeterReadings& readings) noexcept {
    for (int c = 0; c < 2; ++c) {
        packet.grPeak[c] = static_cast<float>(readings.peaks.gainReductionDb[c]);
        packet.detectorPeak[c] = static_cast<float>(readings.peaks.levelDb[c]);
    }
    std::copy(readings.spectralGainReductionDb.begin(), readings.spectralGainReductionDb.end(),
              packet.spectralGainReduction);
    std::copy(readings.spectralLevelDb.begin(), readings.spectralLevelDb.end(), packet.spectralLevel);
    packet.multibandBandCount = readings.multibandBandCount;
    std::copy(readings.bandGainReductionDb.begin(), readings.bandGainReductionDb.end(), packet.bandGainReduction);
    std::copy(readings.bandLevelDb.begin(), readings.bandLevelDb.end(), packet.bandLevel);
    packet.autoGainDb = static_cast<float>(readings.autoGainDb);
}

}  // namespace

VandrelKXProcessor::VandrelKXProcessor() : meterExchange(this, configureMeterExchange) {
    parameters.setAllDefaults();
    levelMeters.reset();
    setControllerClass(kControllerUID);
    const std::int32_t latency = currentLatency();
    appliedLatency.store(latency, std::memory_order_relaxed);
    latencyToldHost.store(latency, std::memory_order_relaxed);
}

VandrelKXProcessor::~VandrelKXProcessor() {
    // The timer must not outlive its callback, even when terminate was never called.
    stopLatencyWatch();
}

tresult PLUGIN_API VandrelKXProcessor::initialize(FUnknown* context) {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;
    // The buses and the timer allocate; when one cannot, the processor goes back to where it was.
    return guardEntryPoint(
        kInternalError,
        [&] {
            addAudioInput(STR16("Stereo In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
            addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
            addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
            startLatencyWatch();
            return kResultOk;
        },
        [&] { terminate(); });
}

tresult PLUGIN_API VandrelKXProcessor::terminate() {
    return guardEntryPoint(kInternalError, [&] { return terminateComponent(); });
}

tresult VandrelKXProcessor::terminateComponent() {
    stopLatencyWatch();
    // A host may terminate without disconnecting first; no pointer to the peer may outlive this,
    // and the peer is told, so that it lets go of the processor too.
    if (IPtr<IConnectionPoint> peer = getPeer()) {
        peer->disconnect(this);
        disconnect(peer);
    }
    sidechainBusActive.store(false, std::memory_order_relaxed);
    return AudioEffect::terminate();
}

tresult PLUGIN_API VandrelKXProcessor::connect(IConnectionPoint* other) {
    // The meter transport sets up its road to the controller here, which allocates; without it the
    // connection is undone, so that the host may try again.
    return guardEntryPoint(
        kInternalError,
        [&] {
            const tresult result = AudioEffect::connect(other);
            if (result == kResultOk) {
                meterExchange.onConnect(other, getHostContext());
                startLatencyWatch();
            }
            return result;
        },
        [&] { disconnect(other); });
}

tresult PLUGIN_API VandrelKXProcessor::disconnect(IConnectionPoint* other) {
    return guardEntryPoint(kInternalError, [&] {
        // The watch thread sends to the peer; it ends before the peer goes.
        stopLatencyWatchThread();
        meterExchange.onDisconnect(other);
        return AudioEffect::disconnect(other);
    });
}

tresult PLUGIN_API VandrelKXProcessor::notify(IMessage* message) {
    return guardEntryPoint(kInternalError, [&] { return handleMessage(message); });
}

tresult VandrelKXProcessor::handleMessage(IMessage* message) {
    if (message == nullptr) return AudioEffect::notify(message);
    const char* messageId = message->getMessageID();
    if (messageId != nullptr && std::strcmp(messageId, kEditorOpenMessageId) == 0) {
        int64 open = 0;
        IAttributeList* attributes = message->getAttributes();
        if (attributes == nullptr || attributes->getInt("open", open) != kResultOk) open = 0;
        editorOpen.store(open != 0, std::memory_order_relaxed);
        return kResultOk;
    }
    // The base reads the attribute list of a text message without checking it.
    if (messageId != nullptr && std::strcmp(messageId, "TextMessage") == 0 && message->getAttributes() == nullptr)
        return kResultFalse;
    return AudioEffect::notify(message);
}

tresult PLUGIN_API VandrelKXProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const tresult result = AudioEffect::activateBus(type, dir, index, state);
    if (result == kResultOk && type == kAudio && dir == kInput && index == 1)
        sidechainBusActive.store(state != 0, std::memory_order_relaxed);
    return result;
}

tresult PLUGIN_API VandrelKXProcessor::setActive(TBool state) {
    // Activation opens the meter queue and may start the latency watch, both of which allocate.
    return guardEntryPoint(kInternalError, [&] { return changeActivation(state); });
}

tresult VandrelKXProcessor::changeActivation(TBool state) {
    if (state) {
        engine.reset();
        levelMeters.reset();
        meterSampleCounter = 0;
        parameters.raiseSettingsDirty();
        // A host whose run loop arrived after initialize gets its watch now.
        startLatencyWatch();
        meterExchange.onActivate(processSetup);
    } else {
        meterExchange.onDeactivate();
    }
    return kResultOk;
}

tresult PLUGIN_API VandrelKXProcessor::setState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    readProcessorState(parameters, *state);
    return kResultOk;
}

tresult PLUGIN_API VandrelKXProcessor::getState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    // A host must not store a state that lost bytes on the way.
    return writeProcessorState(parameters, *state) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API VandrelKXProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                          SpeakerArrangement* outputs, int32 numOuts) {
    if (inputs == nullptr || outputs == nullptr || numOuts != 1 || outputs[0] != SpeakerArr::kStereo || numIns < 1 ||
        numIns > 2)
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i) {
        if (inputs[i] != SpeakerArr::kStereo) return kResultFalse;
    }
    return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API VandrelKXProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

std::int32_t VandrelKXProcessor::currentLatency() const noexcept {
    const int latency = processorLatencySamples(parameters, sampleRate);
    return latency > 0 ? latency : 0;
}

uint32 PLUGIN_API VandrelKXProcessor::getLatencySamples() {
    const std::int32_t latency = currentLatency();
    latencyToldHost.store(latency, std::memory_order_relaxed);
    return static_cast<uint32>(latency);
}

void VandrelKXProcessor::startLatencyWatch() {
    if (!latencyWatch) latencyWatch = owned(Timer::create(this, kLatencyWatchIntervalMs));
    if (latencyWatch || latencyWatchThread.joinable() || !getPeer()) return;
    latencyWatchStopping = false;
    try {
        latencyWatchThread = std::thread([this] {
            std::unique_lock lock(latencyWatchMutex);
            while (!latencyWatchWake.wait_for(lock, std::chrono::milliseconds(kLatencyWatchIntervalMs),
                                              [this] { return latencyWatchStopping; })) {
                lock.unlock();
                announceLatencyChange();
                lock.lock();
            }
        });
    } catch (...) {
        // No thread: the host learns of such changes when it next reads the latency itself.
    }
}

void VandrelKXProcessor::stopLatencyWatchThread() {
    if (!latencyWatchThread.joinable()) return;
    {
        std::lock_guard lock(latencyWatchMutex);
        latencyWatchStopping = true;
    }
    latencyWatchWake.notify_all();
    latencyWatchThread.join();
}

void VandrelKXProcessor::stopLatencyWatch() {
    stopLatencyWatchThread();
    if (latencyWatch) latencyWatch->stop();
    latencyWatch = nullptr;
}

void VandrelKXProcessor::onTimer(Timer* /*timer*/) {
    announceLatencyChange();
}

void VandrelKXProcessor::announceLatencyChange() {
    if (!latencyMoved.exchange(false, std::memory_order_acq_rel)) return;
    if (appliedLatency.load(std::memory_order_relaxed) == latencyToldHost.load(std::memory_order_relaxed)) return;
    // The host's run loop calls this; a message that cannot be made is simply not sent.
    guardCallback([&] {
        IPtr<IMessage> message = owned(allocateMessage());
        if (!message) return;
        message->setMessageID(kLatencyChangedMessageId);
        sendMessage(message);
    });
}

tresult PLUGIN_API VandrelKXProcessor::setupProcessing(ProcessSetup& setup) {
    const ProcessSetup previousSetup = processSetup;
    if (AudioEffect::setupProcessing(setup) != kResultOk) return kResultFalse;

    const double rate = usableSampleRate(setup.sampleRate);
    if (rate > kMaxSampleRate) {
        processSetup = previousSetup;
        return kResultFalse;
    }
    try {
        engine.prepare(rate, kMaxLookaheadMs);
    } catch (...) {
        // A rate whose buffers cannot be had: go back to the previous configuration, whose
        // buffers could be had before, and refuse the new one.
        processSetup = previousSetup;
        try {
            engine.prepare(sampleRate, kMaxLookaheadMs);
        } catch (...) {}
        parameters.raiseSettingsDirty();
        return kResultFalse;
    }
    sampleRate = rate;
    if (rate > 0.0) {
        levelMeters.setSampleRate(rate);
        // The cast is defined: the rate is finite and at most kMaxSampleRate.
        meterInterval = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate * (1.0 / 60.0)));
    } else {
        meterInterval = 1;
    }
    parameters.raiseSettingsDirty();
    return kResultOk;
}

void VandrelKXProcessor::applyParameters() noexcept {
    settings = settingsFromParameters(parameters);
    engine.setSettings(settings);
    const std::int32_t latency = currentLatency();
    if (latency != appliedLatency.load(std::memory_order_relaxed)) {
        appliedLatency.store(latency, std::memory_order_relaxed);
        latencyMoved.store(true, std::memory_order_release);
    }
}

tresult PLUGIN_API VandrelKXProcessor::process(ProcessData& data) {
    // Only the last point of each queue counts.
    bool knownParameterArrived = false;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queueCount = changes->getParameterCount();
        for (int32 i = 0; i < queueCount; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) continue;
            const int32 points = queue->getPointCount();
            int32 sampleOffset = 0;
            ParamValue value = 0.0;
            if (points > 0 && queue->getPoint(points - 1, sampleOffset, value) == kResultOk) {
                if (parameters.setNormalizedParam(queue->getParameterId(), value)) knownParameterArrived = true;
            }
        }
    }

    // The settings, before any audio check.
    if (parameters.takeSettingsDirty() || knownParameterArrived) applyParameters();

    // Nothing to write, and no meter step. A 64-bit block is never set up, so its buffers are not
    // ours to read.
    if (data.numInputs <= 0 || data.numOutputs <= 0 || data.inputs == nullptr || data.outputs == nullptr ||
        data.numSamples <= 0 || data.outputs[0].channelBuffers32 == nullptr || data.outputs[0].numChannels <= 0 ||
        data.symbolicSampleSize != kSample32)
        return kResultOk;

    // The editor state for this block.
    const bool editorOpenNow = editorOpen.load(std::memory_order_relaxed);
    if (editorOpenNow && !editorWasOpen) levelMeters.reset();
    editorWasOpen = editorOpenNow;

    const bool sidechainUsed = processAudio(data, editorOpenNow);

    // Without a process context the transport counts as running.
    bool transportIdle = false;
    if (const ProcessContext* context = data.processContext)
        transportIdle = (context->state & (ProcessContext::kPlaying | ProcessContext::kRecording)) == 0;
    sendMeters(data.numSamples, editorOpenNow, sidechainUsed, transportIdle);
    return kResultOk;
}

void VandrelKXProcessor::sendMeters(int32 numSamples, bool editorOpenNow, bool sidechainUsed,
                                    bool transportIdle) noexcept {
    meterSampleCounter += numSamples;
    if (meterSampleCounter < meterInterval) return;
    // The surplus counts towards the next step; at most one step per call.
    meterSampleCounter %= meterInterval;

    // The peaks and the mode meters restart at every interval, whether or not a packet goes out.
    const EngineMeterReadings readings = engine.takeMeterReadings();
    if (!editorOpenNow) return;

    const DataExchangeBlock block = meterExchange.getCurrentOrNewBlock();
    if (block.blockID == InvalidDataExchangeBlockID || block.data == nullptr || block.size < sizeof(MeterPacket))
        return;
    MeterPacket packet{};
    packet.packetVersion = kMeterPacketVersion;
    packet.sidechainActive = sidechainUsed ? 1 : 0;
    fillDspMeters(packet, readings);
    for (int c = 0; c < LevelMeters::kChannelCount; ++c)
        packet.levels[c] = levelMeters.levelCopy(static_cast<LevelMeters::Channel>(c));
    packet.transportIdle = transportIdle ? 1 : 0;
    packet.spectralState = parameters.isOn(ids::spectral) ? 1 : 0;
    packet.latencySamples = currentLatency();
    packet.sampleRate = static_cast<float>(sampleRate);
    packet.multibandState = parameters.isOn(ids::multiband) ? 1 : 0;
    packet.autoGainState = parameters.isOn(ids::autoGain) ? 1 : 0;
    std::memcpy(block.data, &packet, sizeof(packet));
    meterExchange.sendCurrentBlock();
}

bool VandrelKXProcessor::processAudio(ProcessData& data, bool editorOpenNow) noexcept {
    const int32 numSamples = data.numSamples;
    AudioBusBuffers& mainIn = data.inputs[0];
    AudioBusBuffers& mainOut = data.outputs[0];

    const float* sidechainLeft = nullptr;
    const float* sidechainRight = nullptr;
    if (sidechainBusActive.load(std::memory_order_relaxed) && data.numInputs >= 2 && data.inputs[1].numChannels >= 2 &&
        data.inputs[1].channelBuffers32 != nullptr) {
        sidechainLeft = data.inputs[1].channelBuffers32[0];
        sidechainRight = data.inputs[1].channelBuffers32[1];
    }

    mainOut.silenceFlags = 0;

    float* const* inChannels = mainIn.channelBuffers32;
    float* const* outChannels = mainOut.channelBuffers32;
    const int32 inCount = inChannels != nullptr ? mainIn.numChannels : 0;
    const int32 outCount = mainOut.numChannels;

    const bool stereo = inCount >= 2 && outCount >= 2 && inChannels[0] != nullptr && inChannels[1] != nullptr &&
                        outChannels[0] != nullptr && outChannels[1] != nullptr;
    int32 firstCopiedChannel = 0;
    if (stereo) {
        const float* inLeft = inChannels[0];
        const float* inRight = inChannels[1];
        float* outLeft = outChannels[0];
        float* outRight = outChannels[1];
        const StereoBuffers buffers{inLeft, inRight, sidechainLeft, sidechainRight, outLeft, outRight};
        runEngine(buffers, numSamples, editorOpenNow);
        firstCopiedChannel = 2;
    }
    // Further channels, or every channel when the engine could not run: a copy of the input
    // channel of the same index, or silence.
    for (int32 c = firstCopiedChannel; c < outCount; ++c) {
        float* destination = outChannels[c];
        if (destination == nullptr) continue;
        const float* source = c < inCount ? inChannels[c] : nullptr;
        copyOrClear(destination, source, numSamples);
    }
    return sidechainLeft != nullptr;
}

void VandrelKXProcessor::runEngine(const StereoBuffers& buffers, int32 numSamples, bool meters) noexcept {
    // The input meters read the block before the engine writes it, so in-place buffers work.
    if (meters) {
        levelMeters.updateBlock(LevelMeters::kInputLeft, buffers.inLeft, numSamples);
        levelMeters.updateBlock(LevelMeters::kInputRight, buffers.inRight, numSamples);
        levelMeters.updateBlock(LevelMeters::kSidechainLeft, buffers.sidechainLeft, numSamples);
        levelMeters.updateBlock(LevelMeters::kSidechainRight, buffers.sidechainRight, numSamples);
    }
    engine.processBlock(buffers.inLeft, buffers.inRight, buffers.sidechainLeft, buffers.sidechainRight, buffers.outLeft,
                        buffers.outRight, numSamples);
    if (meters) {
        levelMeters.updateBlock(LevelMeters::kOutputLeft, buffers.outLeft, numSamples);
        levelMeters.updateBlock(LevelMeters::kOutputRight, buffers.outRight, numSamples);
    }
}

}  // namespace VandrelKX
