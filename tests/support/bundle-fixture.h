// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the integration tests: the built bundle loaded through the host harness, new
// plug-in instances, and blocks of audio laid out exactly as a host hands them to process.
#pragma once

#include "host/host-harness.h"

#include "pluginterfaces/base/ibstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace VandrelKX::testing {

// Normalized values of the parameters these tests turn, from their plain ranges.
inline double thresholdNormalized(double db) {
    return (db + 60.0) / 60.0;
}
inline double outputGainNormalized(double db) {
    return (db + 24.0) / 48.0;
}
inline double lookaheadNormalized(double ms) {
    return ms / 10.0;
}

namespace ids {
constexpr Steinberg::Vst::ParamID threshold = 100, ratio = 101, lookahead = 107, externalSidechain = 112,
                                  outputGain = 115, character = 300, spectral = 400, spectralQuality = 409,
                                  multiband = 500, multibandPhase = 502;
}

// The bundle, loaded once per test program as a host loads a module once for many instances.
inline harness::PluginModule* loadedModule() {
    static std::string error;
    static std::unique_ptr<harness::PluginModule> module = harness::PluginModule::load(VKX_BUNDLE_PATH, error);
    EXPECT_TRUE(module) << error;
    return module.get();
}

inline std::unique_ptr<harness::PluginInstance> newInstance() {
    harness::PluginModule* module = loadedModule();
    if (module == nullptr) return nullptr;
    std::string error;
    auto instance = harness::PluginInstance::create(*module, error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

// One process call's buses, with planar channel buffers the block owns. Pointers may be changed
// by a test to show what the processor does with missing buffers.
struct RawBlock {
    RawBlock(int inputChannels, int outputChannels, int sidechainChannels, int numSamples)
        : input(static_cast<size_t>(inputChannels), std::vector<float>(static_cast<size_t>(numSamples))),
          output(static_cast<size_t>(outputChannels), std::vector<float>(static_cast<size_t>(numSamples), 99.0f)),
          sidechain(static_cast<size_t>(sidechainChannels), std::vector<float>(static_cast<size_t>(numSamples))) {
        for (auto& channel : input) inputPointers.push_back(channel.data());
        for (auto& channel : output) outputPointers.push_back(channel.data());
        for (auto& channel : sidechain) sidechainPointers.push_back(channel.data());
        inputs[0].numChannels = inputChannels;
        inputs[0].channelBuffers32 = inputPointers.empty() ? nullptr : inputPointers.data();
        inputs[1].numChannels = sidechainChannels;
        inputs[1].channelBuffers32 = sidechainPointers.empty() ? nullptr : sidechainPointers.data();
        outputs[0].numChannels = outputChannels;
        outputs[0].channelBuffers32 = outputPointers.empty() ? nullptr : outputPointers.data();
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = sidechainChannels > 0 ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = &changes;
    }

    // A 1 kHz sine of the given peak at 48 kHz on every input channel, phase running from start.
    void fillInput(float peak, int start = 0) {
        for (auto& channel : input)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] =
                    peak * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                       static_cast<double>(start + static_cast<int>(i)) / 48000.0));
    }

    std::vector<std::vector<float>> input, output, sidechain;
    std::vector<float*> inputPointers, outputPointers, sidechainPointers;
    Steinberg::Vst::AudioBusBuffers inputs[2];
    Steinberg::Vst::AudioBusBuffers outputs[1];
    harness::HostParameterChanges changes;
    Steinberg::Vst::ProcessData data;
};

// An in-memory stream over a byte vector, which can be told to stop accepting writes after a
// number of bytes (a full disk, a host buffer that is too small).
class ByteStream : public Steinberg::IBStream {
public:
    ByteStream() = default;
    explicit ByteStream(std::vector<unsigned char> initial) : bytes(std::move(initial)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override {
        if (numBytes < 0) return Steinberg::kInvalidArgument;
        const size_t available = bytes.size() - position;
        const size_t count = std::min(available, static_cast<size_t>(numBytes));
        if (count > 0) std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<Steinberg::int32>(count);
        return count == 0 && numBytes > 0 ? Steinberg::kResultFalse : Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override {
        if (numBytes < 0) return Steinberg::kInvalidArgument;
        const size_t room = writeLimit > bytes.size() ? writeLimit - bytes.size() : 0;
        const size_t count = std::min(room, static_cast<size_t>(numBytes));
        const auto* source = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), source, source + count);
        if (numBytesWritten != nullptr) *numBytesWritten = static_cast<Steinberg::int32>(count);
        return count == static_cast<size_t>(numBytes) ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override {
        Steinberg::int64 base = mode == kIBSeekCur   ? static_cast<Steinberg::int64>(position)
                                : mode == kIBSeekEnd ? static_cast<Steinberg::int64>(bytes.size())
                                                     : 0;
        Steinberg::int64 target = base + pos;
        if (target < 0 || target > static_cast<Steinberg::int64>(bytes.size())) return Steinberg::kResultFalse;
        position = static_cast<size_t>(target);
        if (result != nullptr) *result = target;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
        if (pos == nullptr) return Steinberg::kInvalidArgument;
        *pos = static_cast<Steinberg::int64>(position);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::IBStream)
        QUERY_INTERFACE(iid, obj, Steinberg::IBStream::iid, Steinberg::IBStream)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<unsigned char> bytes;
    size_t position = 0;
    size_t writeLimit = static_cast<size_t>(-1);
};

}  // namespace VandrelKX::testing
