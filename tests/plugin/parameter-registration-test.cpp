// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/parameter-registration.h"

#include "tests/support/ascii-text.h"
#include "parameters/parameter-catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

using testing::ascii;

// Checks what registerParameters puts into a container, against the catalogue and against literal
// values. The fixture fills a fresh container before each test, so a test can rely on the defaults
// still being in place. Sweeps over hostParameterIds and parameterDescriptions() cover the whole
// table, while written-out titles, entries and numbers catch an error that table and registration
// share. Lookups go by host position through at() or by id through byId(); both dereference the
// result at once, so the parameter must exist.
class ParameterRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { registerParameters(container); }
    Parameter& at(int32 index) { return *container.getParameterByIndex(index); }
    Parameter& byId(ParamID id) { return *container.getParameter(id); }

    ParameterContainer container;
};

TEST_F(ParameterRegistrationTest, RegistersNinetyFiveParametersInHostOrder) {
    // Asserted, not expected: with fewer parameters the loop below would dereference a null
    // pointer in at().
    ASSERT_EQ(container.getParameterCount(), 95);
    for (int32 i = 0; i < 95; ++i) EXPECT_EQ(at(i).getInfo().id, hostParameterIds[static_cast<std::size_t>(i)]) << i;
    // The picked positions are the seams of the layout. 36 main parameters fill 0 to 35, band 1
    // has nine (36 to 44) and bands 2 to 6 have ten each, crossover included: 36 + 9 + 5 * 10 =
    // 95.
    const std::pair<int32, const char*> titles[] = {
        {0, "Threshold"},      {35, "Auto Gain Speed"},  {36, "Band 1 Active"}, {37, "Band 1 Threshold"},
        {45, "Band 2 Active"}, {46, "Band 2 Crossover"}, {94, "Band 6 Solo"},
    };
    for (const auto& [index, title] : titles) EXPECT_EQ(ascii(at(index).getInfo().title), title) << index;
    // 2001 would be the crossover of band 1, which has none, and 2010 lies just past that band's
    // last id, 2009.
    EXPECT_EQ(container.getParameter(2001), nullptr);
    EXPECT_EQ(container.getParameter(2010), nullptr);
}

TEST_F(ParameterRegistrationTest, EachKindCarriesItsStepsFlagsAndDefault) {
    for (const ParameterDescription& d : parameterDescriptions()) {
        SCOPED_TRACE(d.id);
        const ParameterInfo& info = byId(d.id).getInfo();
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_EQ(info.defaultNormalizedValue, d.defaultNormalized());
        EXPECT_EQ(byId(d.id).getNormalized(), d.defaultNormalized());
        switch (d.kind) {
        case ParameterKind::range:
            EXPECT_EQ(info.stepCount, 0);
            EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
            EXPECT_EQ(ascii(info.units), d.units);
            EXPECT_EQ(byId(d.id).getPrecision(), d.precision);
            break;
        case ParameterKind::list:
            // A list with n entries has n - 1 steps between them, so three entries give a step
            // count of 2.
            EXPECT_EQ(info.stepCount, d.entryCount() - 1);
            EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
            EXPECT_EQ(info.units[0], 0);
            break;
        case ParameterKind::toggle:
            EXPECT_EQ(info.stepCount, 1);
            EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
            break;
        }
    }
    EXPECT_EQ(byId(ids::stereoLink).getNormalized(), 1.0);
    // Bands are counted from zero here, so 4 is the band titled "Band 5".
    EXPECT_EQ(byId(bandParameterId(4, kBandActive)).getNormalized(), 1.0);
    EXPECT_EQ(byId(ids::autoMakeup).getNormalized(), 0.0);
}

TEST_F(ParameterRegistrationTest, ListsStartOnTheirDefaultEntry) {
    const std::pair<ParamID, const char*> cases[] = {
        {ids::characterRouting, "Post"},
        {ids::spectralQuality, "Normal"},
        {ids::multibandBands, "3"},
        {ids::autoGainSpeed, "Normal"},
        {ids::style, "Clean"},
        {ids::sidechainFilter, "Off"},
        {bandParameterId(2, kBandMode), "Stereo"},
    };
    for (const auto& [id, entry] : cases) {
        String128 text{};
        // Nothing has moved the value since registration, so the current value is the default and
        // its text is the default entry.
        byId(id).toString(byId(id).getNormalized(), text);
        EXPECT_EQ(ascii(text), entry) << id;
    }
}

TEST_F(ParameterRegistrationTest, RangeParametersUseTheCatalogueCurves) {
    Parameter& threshold = byId(ids::threshold);
    EXPECT_STREQ(threshold.isA(), "RangeParameter");
    // Must hold before the static_casts below, which check nothing themselves.
    ASSERT_TRUE(threshold.isA(RangeParameter::getFClassID()));
    EXPECT_EQ(static_cast<RangeParameter&>(threshold).getMin(), -60.0);
    EXPECT_EQ(static_cast<RangeParameter&>(threshold).getMax(), 0.0);

    String128 text{};
    // The threshold is linear: -60 + 0.7 * 60 = -18, shown with one decimal.
    threshold.toString(0.7, text);
    EXPECT_EQ(ascii(text), "-18.0");

    Parameter& attack = byId(ids::attack);
    EXPECT_DOUBLE_EQ(attack.toPlain(0.0), 0.05);
    EXPECT_DOUBLE_EQ(attack.toPlain(1.0), 250.0);
    // Halfway on a logarithmic curve is the geometric mean, about 3.54; a linear curve would give
    // 125.025.
    EXPECT_NEAR(attack.toPlain(0.5), std::sqrt(0.05 * 250.0), 1e-9) << "logarithmic, not linear";
    EXPECT_EQ(byId(ids::sidechainFilterFreq).toNormalized(30000.0), 1.0);
    // Compared bit for bit. The literal is the next double above 0.6, so reordering the arithmetic
    // of the conversion can break this line.
    EXPECT_EQ(byId(bandParameterId(0, kBandRange)).toNormalized(24.0), 0.6000000000000001);
    EXPECT_DOUBLE_EQ(byId(ids::spectralWidth).toPlain(0.0), 1.0 / 24.0);
    // 2025 is the id of this same crossover: 2000, plus 24 for the second band, plus 1.
    EXPECT_DOUBLE_EQ(byId(bandParameterId(1, kBandCrossover)).toPlain(byId(2025).getInfo().defaultNormalizedValue),
                     150.0);
}

}  // namespace
}  // namespace VandrelKX
