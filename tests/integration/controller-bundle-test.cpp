// SPDX-License-Identifier: GPL-3.0-or-later
// The controller of the built bundle, driven through the host harness: its parameter infos, its
// texts and its normalized/plain conversions agree with the conversion the processor applies to the
// same normalized values.
#include "tests/support/ascii-text.h"
#include "tests/support/bundle-fixture.h"

#include "parameters/parameter-block.h"

#include "pluginterfaces/base/ustring.h"

#include <string>

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using testing::ascii;

// The plain value the processor's conversion gives one parameter, in the controller's units
// (percent for the two mixes, the entry index for lists, 0/1 for switches).
double processorPlain(ParamID id, double normalized) {
    ParameterBlock block;
    block.setNormalizedParam(id, normalized);
    const CompressorSettings settings = settingsFromParameters(block);
    const ParameterDescription& d = *findParameter(id);
    const double n = normalizedParamValue(id, settings);
    switch (d.kind) {
    case ParameterKind::list: return n * (d.entryCount() - 1);
    case ParameterKind::toggle: return n;
    case ParameterKind::range: break;
    }
    return d.curve->toPlain(n);
}

class BundleControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = testing::newInstance();
        ASSERT_TRUE(instance);
        controller = instance->controller();
    }

    std::unique_ptr<harness::PluginInstance> instance;
    IEditController* controller = nullptr;
};

TEST_F(BundleControllerTest, ParameterInfosFollowTheCatalogue) {
    ASSERT_EQ(controller->getParameterCount(), kParameterCount);
    for (int32 i = 0; i < kParameterCount; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        const ParameterDescription& d = parameterDescriptions()[static_cast<std::size_t>(i)];
        SCOPED_TRACE(info.id);
        EXPECT_EQ(info.id, d.id);
        char band[64];
        EXPECT_EQ(ascii(info.title), d.bandIndex < 0 ? d.title : bandParameterTitle(band, d.bandIndex, d.title));
        EXPECT_EQ(ascii(info.units), d.units);
        EXPECT_EQ(info.defaultNormalizedValue, d.defaultNormalized());
        EXPECT_EQ(info.stepCount, d.kind == ParameterKind::range    ? 0
                                  : d.kind == ParameterKind::toggle ? 1
                                                                    : d.entryCount() - 1);
        EXPECT_EQ(info.flags, d.kind == ParameterKind::list ? ParameterInfo::kCanAutomate | ParameterInfo::kIsList
                                                            : ParameterInfo::kCanAutomate);
        // The harness hands the processor's state to the controller, as hosts do: 32-bit values.
        EXPECT_EQ(controller->getParamNormalized(d.id), static_cast<double>(static_cast<float>(d.defaultNormalized())));
    }
}

TEST_F(BundleControllerTest, PlainValuesAgreeWithTheProcessorsConversion) {
    const double probes[] = {0.0, 0.1, 0.2499, 0.25, 0.3333, 0.4999, 0.5, 0.6667, 0.74, 0.75, 0.9, 1.0};
    for (const ParameterDescription& d : parameterDescriptions()) {
        for (double n : probes) {
            SCOPED_TRACE(std::to_string(d.id) + " at " + std::to_string(n));
            double controllerPlain = controller->normalizedParamToPlain(d.id, n);
            const double expected = processorPlain(d.id, n);
            // A switch's plain value is its normalized value; it is on from 0.5.
            if (d.kind == ParameterKind::toggle) controllerPlain = toggleIsOn(controllerPlain) ? 1.0 : 0.0;
            // The processor converts the 32-bit stored value, the controller the double.
            EXPECT_NEAR(controllerPlain, expected, 1e-6 * std::max(1.0, std::fabs(expected)));
            if (d.kind == ParameterKind::range) {
                EXPECT_NEAR(controller->plainParamToNormalized(d.id, controllerPlain), n, 1e-12);
            }
        }
    }
}

TEST_F(BundleControllerTest, TextsReadBackToTheValueTheyShow) {
    for (const ParameterDescription& d : parameterDescriptions()) {
        for (double n : {0.0, 0.37, 0.5, 0.74, 1.0}) {
            SCOPED_TRACE(std::to_string(d.id) + " at " + std::to_string(n));
            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(d.id, n, text), kResultOk);
            if (d.kind == ParameterKind::toggle) {
                // Switches show On/Off, which the SDK's plain parameter does not read back.
                EXPECT_EQ(ascii(text), processorPlain(d.id, n) == 1.0 ? "On" : "Off");
                continue;
            }
            ParamValue back = -1.0;
            ASSERT_EQ(controller->getParamValueByString(d.id, text, back), kResultOk) << ascii(text);
            String128 again{};
            controller->getParamStringByValue(d.id, back, again);
            EXPECT_EQ(ascii(again), ascii(text)) << "the text reads back to a value with the same text";
            if (d.kind == ParameterKind::list) {
                EXPECT_EQ(controller->normalizedParamToPlain(d.id, back), processorPlain(d.id, n));
            }
        }
    }
    // Spot checks of what a host shows.
    const std::pair<ParamID, const char*> shown[] = {
        {ids::threshold, "-18.0"}, {ids::style, "Clean"}, {ids::multibandBands, "3"}, {ids::stereoLink, "On"}};
    for (const auto& [id, textShown] : shown) {
        String128 text{};
        controller->getParamStringByValue(id, controller->getParamNormalized(id), text);
        EXPECT_EQ(ascii(text), textShown) << id;
    }
}

}  // namespace
}  // namespace VandrelKX
