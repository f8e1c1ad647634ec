// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/parameter-groups.h"

#include "tests/support/controller-fixtures.h"
#include "plugin/controller.h"

#include "public.sdk/source/common/memorystream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Tests the functions that handle the controller's parameters by group: resetting, listing ids,
// taking snapshots, writing text and reading floats. Most tests first move the parameters off
// their defaults, run one group function, then compare the controller's values and the calls
// recorded by the fixture's handler. Two id orders matter here. The stored order, which lists,
// snapshots and streams share, ends with 504, while the multiband reset handles 504 fifth, before
// the bands.
class ParameterGroupsTest : public testing::ControllerFixture {
protected:
    // The tests pass 0.9, which is none of the defaults they expect, so a parameter that a reset
    // missed shows up. The recorded calls are dropped afterwards, leaving those made by the
    // function under test.
    void setEverything(double value) {
        for (ParameterId id : hostParameterIds) controller->setParamNormalized(id, value);
        handler.calls.clear();
    }

    // A stream holding the given floats in the given byte order, positioned at its start.
    static IPtr<MemoryStream> floatStream(const std::vector<float>& values, int16 byteOrder) {
        IPtr<MemoryStream> stream = owned(new MemoryStream);
        IBStreamer writer(stream, byteOrder);
        for (float v : values) writer.writeFloat(v);
        // Writing leaves the position at the end, where a reader would find nothing.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }
};

// The 64 ids are 500 to 504 and 59 band parameters, and each takes three calls (begin, perform,
// end), which makes 192.
TEST_F(ParameterGroupsTest, MultibandResetSetsAutoGainSpeedFirstAndNotifiesEachId) {
    setEverything(0.9);
    resetMultibandGroup(*controller);

    // One complete gesture per id, in the reset order: 500..504, then the bands.
    ASSERT_EQ(handler.calls.size(), 3u * 64u);
    std::vector<ParamID> order;
    // The count asserted above is a multiple of three, so i + 2 stays within the calls.
    for (std::size_t i = 0; i < handler.calls.size(); i += 3) {
        const auto& b = handler.calls[i];
        const auto& p = handler.calls[i + 1];
        const auto& e = handler.calls[i + 2];
        EXPECT_EQ(b.kind, 'b');
        EXPECT_EQ(p.kind, 'p');
        EXPECT_EQ(e.kind, 'e');
        EXPECT_TRUE(b.id == p.id && p.id == e.id);
        EXPECT_EQ(p.value, controller->getParamNormalized(p.id)) << "the host hears the value that was set";
        order.push_back(p.id);
    }
    const std::vector<ParamID> head(order.begin(), order.begin() + 14);
    EXPECT_EQ(head,
              (std::vector<ParamID>{500, 501, 502, 503, 504, 2000, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009}));
    // 2001 is no parameter of this group; the expected head likewise goes from 2000 straight to
    // 2002.
    EXPECT_EQ(std::count(order.begin(), order.end(), 2001u), 0);

    // Compared exactly, to the last bit: 2026 expects 0.6 and 2030 the slightly larger
    // 0.6000000000000001, so a change in how a default is converted to its normalized value can
    // fail here.
    const std::pair<ParamID, double> defaults[] = {
        {500, 0},
        {501, 0.25},
        {502, 0},
        {503, 0},
        {504, 0.5},
        {2000, 1},
        {2026, 0.6},
        {2030, 0.6000000000000001},
        {2025, 0.29168708779723335},
        {2027, 0.3058653605207225},
        {2028, 0.6220731698193442},
        {2029, 0.5472907265907363},
        {2031, 0.5},
        {2032, 0},
        {2033, 0},
        {2121, 0.9483660133380856},
    };
    for (const auto& [id, value] : defaults) EXPECT_EQ(controller->getParamNormalized(id), value) << id;
    // The other groups keep their values.
    EXPECT_EQ(controller->getParamNormalized(ids::threshold), 0.9);
    EXPECT_EQ(controller->getParamNormalized(ids::character), 0.9);
}

// The handler stays attached, so an empty call list shows that the silent forms never reach it.
TEST_F(ParameterGroupsTest, SilentResetsTellTheHostNothing) {
    setEverything(0.9);
    resetSpectralGroupSilently(*controller);
    resetCharacterGroupSilently(*controller);
    resetMultibandGroupSilently(*controller);
    EXPECT_TRUE(handler.calls.empty());
    const std::pair<ParamID, double> defaults[] = {
        {300, 0},
        {301, 0},
        {302, 0.25},
        {303, 1},
        {304, 1},
        {400, 0},
        {401, 0.5},
        {402, 0.46275642631951835},
        {403, 0.41702461128449714},
        {404, 0.49045900014279026},
        {405, 0.5},
        {406, 0},
        {407, 1},
        {408, 0.537156695253124},
        {409, 0.3333333333333333},
        {504, 0.5},
        {2129, 0},
    };
    for (const auto& [id, value] : defaults) EXPECT_EQ(controller->getParamNormalized(id), value) << id;
    EXPECT_EQ(controller->getParamNormalized(ids::threshold), 0.9) << "there is no Main reset";
}

// With the handler detached there is nobody to notify, yet the values must still change.
TEST_F(ParameterGroupsTest, NotifyingResetWithoutHandlerStillResets) {
    setEverything(0.9);
    controller->setComponentHandler(nullptr);
    resetCharacterGroup(*controller);
    EXPECT_EQ(controller->getParamNormalized(ids::characterDrive), 0.25);
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(ParameterGroupsTest, IdListsAppendInStoredOrder) {
    ParameterIdList all;
    collectAllParameterIds(all);
    ASSERT_EQ(all.size(), 95u);
    // The groups before the bands hold 16 + 5 + 10 = 31 ids. Indices 31 to 34 go to multiband
    // parameters ending with 503, so the bands start at 35 and 504 closes the list.
    EXPECT_EQ(all[35], 2000u);
    EXPECT_EQ(all.back(), 504u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), canonicalParameterIds.begin()));

    // The first three forms accumulate groups: 16, then 16 + 5 = 21, then 21 + 10 = 31. The other
    // three list a single group.
    const std::pair<void (*)(ParameterIdList&), std::size_t> forms[] = {
        {collectMainIds, 16},  {collectMainCharacterIds, 21}, {collectMainCharacterSpectralIds, 31},
        {listCharacterIds, 5}, {listSpectralIds, 10},         {listMultibandIds, 64},
    };
    for (const auto& [form, count] : forms) {
        ParameterIdList list{7u};
        form(list);
        ASSERT_EQ(list.size(), count + 1) << "appends to what is there";
        EXPECT_EQ(list[0], 7u);
    }
    ParameterIdList spectral;
    listSpectralIds(spectral);
    EXPECT_EQ(spectral.front(), 400u);
    EXPECT_EQ(spectral.back(), 409u);
}

TEST_F(ParameterGroupsTest, SnapshotsPairIdsWithCurrentValues) {
    controller->setParamNormalized(ids::characterMix, 0.3);
    ParameterSnapshot snapshot{{1u, 0.5}};
    snapshotCharacterGroup(*controller, snapshot);
    ASSERT_EQ(snapshot.size(), 6u);
    // Index 0 holds the entry that was there before, so the group's ids 300 to 304 sit at 1 to 5
    // and 303 is at 4.
    EXPECT_EQ(snapshot[4], (std::pair<ParamID, double>{303, 0.3}));

    ParameterSnapshot all;
    snapshotAllGroups(*controller, all);
    ASSERT_EQ(all.size(), 95u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, canonicalParameterIds[i]);
        EXPECT_EQ(all[i].second, controller->getParamNormalized(all[i].first));
    }
}

TEST_F(ParameterGroupsTest, WritesOneLinePerIdWithTheSinksFormatting) {
    std::ostringstream out;
    out.precision(9);
    writeCharacterGroup(*controller, out);
    EXPECT_EQ(out.str(), "300=0\n301=0\n302=0.25\n303=1\n304=1\n");

    std::ostringstream spectral;
    spectral.precision(9);
    spectral << std::hex;  // ids stay decimal whatever the sink is set to
    writeSpectralGroup(*controller, spectral);
    // The two lines are 6 and 8 characters long with their line ends, which gives the 14 compared.
    EXPECT_EQ(spectral.str().substr(0, 14), "400=0\n401=0.5\n");
    EXPECT_NE(spectral.str().find("\n409=0.333333333\n"), std::string::npos);

    std::ostringstream all;
    writeAllGroups(*controller, all);
    const std::string text = all.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 95);
    // The searched line has 8 characters, so finding it at size - 8 means that it ends the text.
    EXPECT_EQ(text.rfind("504=0.5\n"), text.size() - 8);
}

TEST_F(ParameterGroupsTest, ReadsFloatsInOrderAndKeepsWhatTheStreamLacks) {
    setEverything(0.9);
    IPtr<MemoryStream> shortStream = floatStream({0.1f, 0.2f}, kLittleEndian);
    IBStreamer reader(shortStream, kLittleEndian);
    readMainGroup(*controller, reader);
    // The expected value goes through float as the stream does; 0.1f widened to double is not
    // equal to 0.1.
    EXPECT_EQ(controller->getParamNormalized(100), static_cast<double>(0.1f));
    EXPECT_EQ(controller->getParamNormalized(101), static_cast<double>(0.2f));
    // The stream held two floats for 16 parameters, so the other 14 must keep 0.9 and not drop to
    // zero.
    for (ParamID id = 102; id <= 115; ++id) EXPECT_EQ(controller->getParamNormalized(id), 0.9) << id;

    // Big-endian floats are swapped back; 1.5 is clamped by the parameter.
    std::vector<float> spectral(10, 0.25f);
    spectral[5] = 1.5f;
    IPtr<MemoryStream> bigEndian = floatStream(spectral, kBigEndian);
    // The reader needs the byte order the stream was written in, as the floats carry no mark of
    // it.
    IBStreamer bigReader(bigEndian, kBigEndian);
    readSpectralGroup(*controller, bigReader);
    EXPECT_EQ(controller->getParamNormalized(405), 1.0);
    EXPECT_EQ(controller->getParamNormalized(409), 0.25);

    // A stream that ends inside a float.
    IPtr<MemoryStream> ragged = owned(new MemoryStream);
    const char bytes[6] = {0, 0, static_cast<char>(0x80), 0x3E, 1, 2};  // 0.25f, then two stray bytes
    ragged->write(const_cast<char*>(bytes), 6, nullptr);
    ragged->seek(0, IBStream::kIBSeekSet, nullptr);
    IBStreamer raggedReader(ragged, kLittleEndian);
    readCharacterGroup(*controller, raggedReader);
    EXPECT_EQ(controller->getParamNormalized(300), 0.25);
    // Two of the four bytes were there for 301, and a partial float must not be applied.
    EXPECT_EQ(controller->getParamNormalized(301), 0.9);
}

TEST_F(ParameterGroupsTest, ReadAllGroupsTakesTheStoredOrder) {
    std::vector<float> values;
    // Each value encodes its own position as i / 100, so a parameter's value tells which float it
    // was given. They run from 0 to 0.94, so clamping cannot hide a misplaced one.
    for (std::size_t i = 0; i < 95; ++i) values.push_back(static_cast<float>(i) / 100.0f);
    IPtr<MemoryStream> stream = floatStream(values, kLittleEndian);
    IBStreamer reader(stream, kLittleEndian);
    readAllGroups(*controller, reader);
    // Divides in float just as the values were made, so the comparison can be exact.
    EXPECT_EQ(controller->getParamNormalized(504), static_cast<double>(94.0f / 100.0f));
    EXPECT_EQ(controller->getParamNormalized(2000), static_cast<double>(35.0f / 100.0f));
    EXPECT_EQ(controller->getParamNormalized(503), static_cast<double>(34.0f / 100.0f));
}

}  // namespace
}  // namespace VandrelKX
