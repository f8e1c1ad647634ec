// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's own state chunk and its reading of the processor's state, driven through the
// controller's IEditController operations as a host drives them.
#include "plugin/controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "base/source/fstreamer.h"
#include "tests/support/controller-fixtures.h"
#include "ui-size/ui-size-registry.h"
#include "plugin/controller-presets.h"
#include "plugin/controller-state.h"
#include "parameters/parameter-catalogue.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/temporary-folder.h"

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Bytes = std::vector<uint8_t>;

Bytes streamBytes(MemoryStream& stream) {
    const char* data = stream.getData();
    return Bytes(data, data + stream.getSize());
}

IPtr<MemoryStream> streamOf(const Bytes& bytes) {
    auto stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// A processor state: magic, version, then the floats in stored order.
Bytes processorState(uint32 magic, int32 version, const std::vector<float>& values) {
    MemoryStream stream;
    IBStreamer writer(&stream, kLittleEndian);
    writer.writeInt32u(magic);
    writer.writeInt32(version);
    for (float value : values) writer.writeFloat(value);
    return streamBytes(stream);
}

class ControllerPersistenceTest : public testing::ControllerFixture {
protected:
    Bytes stateOf(VandrelKXController& c) {
        MemoryStream stream;
        EXPECT_EQ(c.getState(&stream), kResultOk);
        return streamBytes(stream);
    }

    // The record of an instance with a loaded preset of the given name and all 95 values.
    static LoadedPresetState record(const std::string& name) {
        LoadedPresetState r{name, {}};
        for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
            r.values.emplace_back(canonicalParameterIds[i], (i % 10) / 10.0);
        return r;
    }

    testing::TemporaryProfile profile;  // ui-size.txt absent: new entries start at the defaults
};

TEST_F(ControllerPersistenceTest, AFreshControllerWritesOnlyTheSizePart) {
    EXPECT_EQ(stateOf(*controller), (Bytes{0x47, 0x58, 0x4B, 0x56, 2,    0,    0, 0, 0,    0,    0, 0,
                                           100,  0,    0,    0,    0x00, 0x05, 0, 0, 0x80, 0x02, 0, 0}));
    EXPECT_EQ(copyLoadedPreset(*controller), LoadedPresetState{});
}

TEST_F(ControllerPersistenceTest, TheStateRoundTripsThroughAFreshController) {
    const Bytes saved = encodeControllerState({1, 1.5, 1600, 800}, record("Drums/Punchy Snare"));
    ASSERT_EQ(saved.size(), 1190u);
    EXPECT_EQ(controller->setState(streamOf(saved)), kResultOk);
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), (UiSizeSettings{1, 1.5, 1600, 800}));
    EXPECT_EQ(copyLoadedPreset(*controller), record("Drums/Punchy Snare"));
    EXPECT_EQ(stateOf(*controller), saved);

    // The record is not applied to any parameter, and no gesture reaches the host.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::threshold),
                     findParameter(ids::threshold)->defaultNormalized());
    EXPECT_TRUE(handler.calls.empty());

    auto other = owned(new VandrelKXController);
    ASSERT_EQ(other->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    EXPECT_EQ(other->setState(streamOf(stateOf(*controller))), kResultOk);
    EXPECT_EQ(stateOf(*other), saved);
    other->terminate();
}

TEST_F(ControllerPersistenceTest, RejectedPartsLeaveTheSizeOrClearTheRecord) {
    controller->setState(streamOf(encodeControllerState({1, 1.5, 1600, 800}, record("Kept"))));

    // Flags 2: a new size, no preset part, so the record is cleared.
    controller->setState(streamOf(encodeControllerState({0, 1.25, 1200, 600}, {})));
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), (UiSizeSettings{0, 1.25, 1200, 600}));
    EXPECT_EQ(copyLoadedPreset(*controller), LoadedPresetState{});

    // Mode 2 rejects the size but the preset part is still read.
    Bytes modeTwo = encodeControllerState({1, 2.0, 2000, 1000}, record("Mode two"));
    modeTwo[8] = 2;
    EXPECT_EQ(controller->setState(streamOf(modeTwo)), kResultOk);
    EXPECT_EQ(uiSizeRegistry().getSettings(controller), (UiSizeSettings{0, 1.25, 1200, 600}));
    EXPECT_EQ(copyLoadedPreset(*controller).name, "Mode two");

    // Garbage and an empty stream still answer kResultOk and clear the record.
    EXPECT_EQ(controller->setState(streamOf(Bytes{1, 2, 3})), kResultOk);
    EXPECT_EQ(copyLoadedPreset(*controller), LoadedPresetState{});
    EXPECT_EQ(controller->setState(streamOf(Bytes{})), kResultOk);

    EXPECT_EQ(controller->getState(nullptr), kResultFalse);
    EXPECT_EQ(controller->setState(nullptr), kResultFalse);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
}

TEST_F(ControllerPersistenceTest, TheProcessorStateIsTakenSilentlyByVersion) {
    // Every parameter away from its default first, so that resets show.
    for (ParameterId id : canonicalParameterIds)
        controller->setParamNormalized(id, findParameter(id)->defaultNormalized() > 0.5 ? 0.0 : 1.0);
    handler.calls.clear();
    handler.restarts.clear();

    const struct {
        int32 version;
        std::size_t read;  // values taken from the stream; the groups after them go to defaults
    } cases[] = {{-2, 16}, {0, 16}, {1, 16}, {2, 21}, {3, 31}, {4, 95}, {7, 95}};
    for (const auto& c : cases) {
        std::vector<float> values;
        for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
            values.push_back(static_cast<float>((i * 37 % 100) / 100.0));
        values.resize(c.read);
        ASSERT_EQ(controller->setComponentState(streamOf(processorState(0x564B5831, c.version, values))), kResultOk);
        for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i) {
            const ParameterId id = canonicalParameterIds[i];
            const double expected =
                i < c.read ? static_cast<double>(values[i]) : findParameter(id)->defaultNormalized();
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), expected) << "version " << c.version << " id " << id;
        }
    }
    EXPECT_TRUE(handler.calls.empty()) << "state reading sends no edit gesture";

    // A version-1 state predates the Character stage, which is then off: Tube, 6 dB drive, full
    // mix, after the compressor.
    controller->setComponentState(streamOf(processorState(0x564B5831, 1, std::vector<float>(16, 0.5f))));
    const std::pair<ParameterId, double> character[] = {{300, 0.0}, {301, 0.0}, {302, 0.25}, {303, 1.0}, {304, 1.0}};
    for (const auto& [id, value] : character) EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), value) << id;
}

TEST_F(ControllerPersistenceTest, DamagedProcessorStatesChangeOnlyWhatCouldBeRead) {
    const double before = controller->getParamNormalized(ids::threshold);
    EXPECT_EQ(controller->setComponentState(streamOf(processorState(0x564B5832, 4, {0.9f}))), kResultFalse);
    EXPECT_EQ(controller->setComponentState(streamOf(Bytes{0x31, 0x58, 0x4B, 0x56})), kResultFalse);
    EXPECT_EQ(controller->setComponentState(streamOf(Bytes{})), kResultFalse);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::threshold), before);

    // A body that ends early: what was read is taken, the rest keeps its value.
    controller->setParamNormalized(ids::outputGain, 0.9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(controller->setComponentState(streamOf(processorState(0x564B5831, 4, {0.1f, nan, 2.0f}))), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::threshold), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::ratio), 0.0);   // NaN is stored as 0
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::attack), 1.0);  // clamped
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ids::outputGain), 0.9);
}

TEST_F(ControllerPersistenceTest, AProcessorStateThatMovesTheLookaheadAsksForOneLatencyRestart) {
    std::vector<float> values;
    for (ParameterId id : canonicalParameterIds)
        values.push_back(static_cast<float>(findParameter(id)->defaultNormalized()));
    values[7] = 0.5f;  // Lookahead
    handler.restarts.clear();
    ASSERT_EQ(controller->setComponentState(streamOf(processorState(0x564B5831, 4, values))), kResultOk);
    settle();
    EXPECT_EQ(handler.latencyRestarts(), 1);
    EXPECT_TRUE(handler.calls.empty());
}

}  // namespace
}  // namespace VandrelKX
