// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter page functions on the product's own edit controller: every parameter the host sees
// is described, edited and announced through the bridge as the catalogue defines it.
#include "webview-plugin/webview-controller-bindings.h"

#include <gtest/gtest.h>

#include <optional>

#include "plugin/controller.h"
#include "parameters/parameter-catalogue.h"
#include "tests/support/webview-test-support.h"

using webbridge::json;
using namespace vkxtest;
using namespace VandrelKX;

namespace {

struct ProductRig {
    Steinberg::IPtr<TestHostApplication> host = Steinberg::owned(new TestHostApplication);
    Steinberg::IPtr<RecordingPeer> peer = Steinberg::owned(new RecordingPeer);
    Steinberg::IPtr<RecordingComponentHandler> handler = Steinberg::owned(new RecordingComponentHandler);
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    RecordingWebview webview;
    // Optional because a plain member would be built before the constructor body has initialised
    // the controller, and destroyed only after the destructor body has terminated it.
    std::optional<webbridge::WebviewControllerBindings> bindings;

    ProductRig() {
        controller->initialize(host->unknownCast());
        controller->connect(peer);
        controller->setComponentHandler(handler);
        bindings.emplace(controller);
        bindings->Bind(&webview);
    }
    ~ProductRig() {
        // Subscriptions go first, while the controller still holds the parameters they refer to.
        bindings->unsubscribeAll();
        bindings.reset();
        controller->setComponentHandler(nullptr);
        controller->disconnect(peer);
        controller->terminate();
    }

    // Returns the resolved value, or nullopt when no resolve script appeared. Every request reuses
    // id 1, so only scripts evaluated after this call began are searched; an earlier answer would
    // match the prefix just as well.
    std::optional<json> call(const std::string& name, const json& params) {
        const std::size_t before = webview.evaluated.size();
        webview.OnMessage(json{{"id", 1}, {"method", name}, {"params", params}}.dump());
        for (std::size_t i = before; i < webview.evaluated.size(); ++i) {
            const std::string& script = webview.evaluated[i];
            const std::string prefix = "window._rpc[1].resolve(";
            // rfind at position 0 can match only at the start, which makes it a starts-with test.
            // The 24 characters dropped at the end are the tail "); delete window._rpc[1]", a
            // length that holds only for a one-digit id.
            if (script.rfind(prefix, 0) == 0)
                return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 24));
        }
        return std::nullopt;
    }
};

// Stops at the first zero or after 128 units, so a text that fills the whole array without a
// terminator is still read within bounds.
std::string utf8Of(const Steinberg::Vst::String128 text) {
    std::string out;
    for (int i = 0; i < 128 && text[i] != 0; ++i) out += static_cast<char>(text[i]);  // the catalogue's texts are ASCII
    return out;
}

}  // namespace

TEST(ProductControllerBindings, EveryParameterIsDescribedAsTheControllerHoldsIt) {
    ProductRig rig;
    EXPECT_EQ(rig.call("getParameterCount", nullptr), json(kParameterCount));
    for (const ParameterDescription& description : parameterDescriptions()) {
        // The braces build a one-element JSON array: page functions take their arguments by
        // position.
        const auto object = rig.call("getParameterObject", {description.id});
        ASSERT_TRUE(object && object->is_object()) << description.id;
        Steinberg::Vst::ParameterInfo info{};
        ASSERT_EQ(rig.controller->getParameterInfoByTag(description.id, info), Steinberg::kResultOk);
        const json& page = (*object)["info"];
        EXPECT_EQ(page["id"], description.id);
        EXPECT_EQ(page["title"], utf8Of(info.title)) << description.id;
        EXPECT_EQ(page["shortTitle"], utf8Of(info.shortTitle)) << description.id;
        EXPECT_EQ(page["stepCount"], info.stepCount) << description.id;
        EXPECT_EQ(page["flags"], info.flags) << description.id;
        EXPECT_DOUBLE_EQ(page["defaultNormalizedValue"].get<double>(), description.defaultNormalized())
            << description.id;
        // Unlike the titles, units arrive as the raw 128 UTF-16 code units, so they are compared
        // as numbers.
        ASSERT_EQ(page["units"].size(), 128u);
        EXPECT_EQ(page["units"][0], static_cast<int>(info.units[0])) << description.id;
        // Nothing has edited this fresh controller, so the current value must still equal the
        // default.
        EXPECT_DOUBLE_EQ((*object)["normalized"].get<double>(), description.defaultNormalized()) << description.id;
        EXPECT_EQ((*object)["precision"], rig.controller->getParameterObject(description.id)->getPrecision());
        // Range parameters (the catalogue's curves) carry their plain range; lists and switches do not.
        const bool isRange = description.kind == ParameterKind::range;
        EXPECT_EQ((*object)["isRangeParameter"], isRange) << description.id;
        EXPECT_EQ(object->contains("min"), isRange) << description.id;
        if (isRange) {
            // The plain range is whatever the controller's own conversion gives at the two ends of
            // the normalised range, 0 and 1.
            EXPECT_DOUBLE_EQ((*object)["min"].get<double>(),
                             rig.controller->normalizedParamToPlain(description.id, 0.0));
            EXPECT_DOUBLE_EQ((*object)["max"].get<double>(),
                             rig.controller->normalizedParamToPlain(description.id, 1.0));
        }
    }

    // All ids at once: one object per parameter at its own index, up to the highest band id.
    json all = json::array();
    for (ParameterId id : hostParameterIds) all.push_back(id);
    // The id list is itself the first argument, so the params are a list inside a list.
    const auto objects = rig.call("getParameterObjects", json::array({all}));
    ASSERT_TRUE(objects && objects->is_array());
    ParameterId highest = 0;
    for (ParameterId id : hostParameterIds) highest = std::max(highest, id);
    // An object's index is its id, so the length is the highest id plus one: ids 0, 2 and 5 would
    // need six elements, three of them fillers.
    EXPECT_EQ(objects->size(), highest + 1);
    std::size_t described = 0;
    // Only objects are counted, which leaves out the fillers at unused ids.
    for (const json& element : *objects) described += element.is_object() ? 1 : 0;
    EXPECT_EQ(described, static_cast<std::size_t>(kParameterCount));
}

TEST(ProductControllerBindings, PageEditsReachTheControllerAndSubscribersHearOfThem) {
    ProductRig rig;
    EXPECT_EQ(rig.call("subscribeParameter", {ids::threshold}), json(true));
    EXPECT_EQ(rig.call("subscribeParameter", {ids::style}), json(true));
    rig.webview.evaluated.clear();

    EXPECT_EQ(rig.call("beginEdit", {ids::threshold}), json(true));
    EXPECT_EQ(rig.call("performEdit", {ids::threshold, 0.25}), json(true));
    // performEdit informs the host alone; this call is what changes the controller's value and
    // triggers the announcement.
    EXPECT_EQ(rig.call("setParamNormalized", {ids::threshold, 0.25}), json(true));
    EXPECT_EQ(rig.call("endEdit", {ids::threshold}), json(true));
    // Begin and end carry no value, and the recorder shows 0.0 for them.
    EXPECT_EQ(rig.handler->gestures,
              (std::vector<Gesture>{
                  {"begin", ids::threshold, 0.0}, {"perform", ids::threshold, 0.25}, {"end", ids::threshold, 0.0}}));
    EXPECT_EQ(rig.call("getParamNormalized", {ids::threshold}), json(0.25));

    // The host's automation of a subscribed list parameter reaches the page as well.
    rig.controller->setParamNormalized(ids::style, 1.0);
    std::vector<json> announced;
    for (const auto& script : rig.webview.evaluated) {
        const std::string prefix = "notifyParameterChange(";
        // Answers to the calls above sit in the same list but start with "window._rpc", so this
        // prefix leaves only announcements.
        if (script.rfind(prefix, 0) == 0)
            announced.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2)));
    }
    // One announcement comes from the page's setParamNormalized and one from the automation; the
    // three gesture calls add none.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0]["info"]["id"], ids::threshold);
    EXPECT_EQ(announced[0]["normalized"], 0.25);
    EXPECT_EQ(announced[1]["info"]["id"], ids::style);
    EXPECT_EQ(announced[1]["normalized"], 1.0);
    EXPECT_EQ(announced[1]["isRangeParameter"], false);

    // The product's message to the processor goes out through sendMessage.
    EXPECT_EQ(rig.call("sendMessage", {"VandrelKX.EditorOpen", {{"open", 1}}}), json(true));
    ASSERT_EQ(rig.peer->received.size(), 1u);
    auto* message = static_cast<RecordingMessage*>(rig.peer->received[0].get());
    EXPECT_EQ(message->id, "VandrelKX.EditorOpen");
    // A JSON integer travels as an int64 attribute.
    EXPECT_EQ(message->attributes->set, (std::vector<std::pair<std::string, AttributeValue>>{{"open", int64_t{1}}}));
}
