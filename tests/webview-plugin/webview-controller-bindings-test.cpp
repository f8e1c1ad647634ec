// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview-plugin/webview-controller-bindings.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "tests/support/webview-test-support.h"

using webbridge::json;
using webbridge::WebviewControllerBindings;
using namespace vkxtest;
using Steinberg::Vst::ParamID;

namespace {

// Sends one call through the bridge the way the page does and returns the value the promise is
// resolved with, or nothing when no resolve script was evaluated.
std::optional<json> call(RecordingWebview& webview, const std::string& name, const json& params) {
    // The counter is shared by all webviews and never reused within a run, so a leftover answer
    // from an earlier call cannot be taken for this one.
    static int32_t seq = 0;
    ++seq;
    const std::size_t before = webview.evaluated.size();
    webview.OnMessage(json{{"id", seq}, {"method", name}, {"params", params}}.dump());
    const std::string prefix = "window._rpc[" + std::to_string(seq) + "].resolve(";
    const std::string suffix = "); delete window._rpc[" + std::to_string(seq) + "]";
    for (std::size_t i = before; i < webview.evaluated.size(); ++i) {
        const std::string& script = webview.evaluated[i];
        // Both ends must match, because a call may also evaluate announcements before its answer.
        // The size test comes before the subtraction: a script shorter than the suffix would make
        // the unsigned offset wrap round.
        if (script.rfind(prefix, 0) == 0 && script.size() >= prefix.size() + suffix.size() &&
            script.compare(script.size() - suffix.size(), suffix.size(), suffix) == 0)
            return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    }
    return std::nullopt;
}

// Returns the announcements in the order they were evaluated. They pile up until a test clears the
// evaluated list, so counts are totals since the last clear.
std::vector<std::string> notifications(const RecordingWebview& webview) {
    std::vector<std::string> found;
    for (const auto& script : webview.evaluated)
        if (script.rfind("notifyParameterChange(", 0) == 0) found.push_back(script);
    return found;
}

// Builds the expected "units" member: always 128 numbers, padded with zeros. For u"dB" that is
// 100, 66 and then 126 zeros.
json unitsOf(std::u16string text) {
    json units = json::array();
    for (std::size_t i = 0; i < 128; ++i) units.push_back(i < text.size() ? static_cast<int>(text[i]) : 0);
    return units;
}

// The order of construction matters. The base class comes first, so the controller exists when the
// bindings take it; the webview is declared before the bindings and is therefore destroyed after
// them.
struct BoundRig : ControllerRig {
    RecordingWebview webview;
    WebviewControllerBindings bindings{controller};
    BoundRig() { bindings.Bind(&webview); }
};

}  // namespace

// Names are compared position by position, so adding, removing or reordering a registration means
// changing this list too.
TEST(WebviewControllerBindings, BindRegistersTheThirteenFunctionsInOrder) {
    BoundRig rig;
    const char* names[] = {"getParameterObject",
                           "getParameterObjects",
                           "subscribeParameter",
                           "setParamNormalized",
                           "normalizedParamToPlain",
                           "getParamNormalized",
                           "beginEdit",
                           "performEdit",
                           "endEdit",
                           "getParameterCount",
                           "getSelectedUnit",
                           "selectUnit",
                           "sendMessage"};
    // Must be fatal, since the loop below indexes initScripts by the length of the names.
    ASSERT_EQ(rig.webview.initScripts.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(rig.webview.initScripts[i], webbridge::Webview::StubScript(names[i]));
}

// Compares one range parameter member by member and as text, then checks the shape of the answer
// for the other kinds of parameter.
TEST(WebviewControllerBindings, ParameterObjectsDescribeEachKindOfParameter) {
    BoundRig rig;
    // Members appear in byte order of their names; "min"/"max" only for range parameters.
    const json gain = {
        {"normalized", 0.5},  // plain 0 dB in -24..24
        {"precision", 2},
        {"unitID", 3},
        {"isRangeParameter", true},
        {"min", -24.0},
        {"max", 24.0},
        {"info",
         {{"id", 100u},
          {"title", "Gain \xc3\xa9"},
          {"stepCount", 0},
          {"flags", Steinberg::Vst::ParameterInfo::kCanAutomate},
          {"defaultNormalizedValue", 0.5},
          {"units", unitsOf(u"dB")},
          {"shortTitle", "Gn"}}},
    };
    const auto answer = call(rig.webview, "getParameterObject", {100});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, gain);
    // The dumped member order is fixed: check the start of the compact text.
    EXPECT_NE(rig.webview.evaluated.back().find(
                  ".resolve({\"info\":{\"defaultNormalizedValue\":0.5,\"flags\":1,"
                  "\"id\":100,\"shortTitle\":\"Gn\",\"stepCount\":0,\"title\":\"Gain \xc3\xa9\","
                  "\"units\":[100,66,0,"),
              std::string::npos);
    // This piece begins where the units array and "info" close and runs to the end of the object.
    // With the check above it fixes the order of the members, and that whole doubles are written
    // as 24.0 rather than 24.
    EXPECT_NE(rig.webview.evaluated.back().find("]},\"isRangeParameter\":true,\"max\":24.0,\"min\":-24.0,"
                                                "\"normalized\":0.5,\"precision\":2,\"unitID\":3})"),
              std::string::npos);

    const struct {
        ParamID id;
        bool isRange;
        // Read only when isRange is true; the zeros in the other rows are fillers.
        double min, max;
        int stepCount;
    } kinds[] = {
        {TestController::kStyle, false, 0, 0, 1},     // a list parameter has a class id of its own
        {TestController::kBypass, false, 0, 0, 1},    // a plain parameter
        {TestController::kMix, true, 0.0, 100.0, 0},  // a range subclass without one
    };
    for (const auto& kind : kinds) {
        const auto object = call(rig.webview, "getParameterObject", {kind.id});
        ASSERT_TRUE(object && object->is_object()) << kind.id;
        EXPECT_EQ((*object)["isRangeParameter"], kind.isRange) << kind.id;
        // The keys must be absent altogether, not present with a null or zero value.
        EXPECT_EQ(object->contains("min"), kind.isRange) << kind.id;
        EXPECT_EQ(object->contains("max"), kind.isRange) << kind.id;
        if (kind.isRange) {
            EXPECT_EQ((*object)["min"], kind.min);
            EXPECT_EQ((*object)["max"], kind.max);
        }
        EXPECT_EQ((*object)["info"]["id"], kind.id);
        EXPECT_EQ((*object)["info"]["stepCount"], kind.stepCount) << kind.id;
        EXPECT_EQ((*object)["info"]["units"].size(), 128u);
    }
}

// Every function against missing, wrongly typed and out-of-range arguments: the answer, and that
// nothing reached the controller, the host or the processor.
TEST(WebviewControllerBindings, ArgumentRulesAnswerFalseOrNullAndChangeNothing) {
    const json huge = 4294967296.0;  // one past the largest ParamID
    // Both values are floating-point on purpose. An integer id is cut to its low 32 bits instead
    // of being refused, so an integer -1 would not exercise the range rule.
    const json negative = -1.0;
    // Two kinds of refusal appear in the rows: setParamNormalized, the three gesture functions and
    // sendMessage answer false, while the other functions listed answer null. An unknown id such
    // as 555 is well formed and gets past the type and range rules, yet the rows that use it
    // expect the same refusal.
    const struct {
        const char* function;
        json params;
        json answer;
    } cases[] = {
        {"getParameterObject", nullptr, nullptr},
        {"getParameterObject", json::array(), nullptr},
        {"getParameterObject", {"100"}, nullptr},
        {"getParameterObject", {nullptr}, nullptr},
        {"getParameterObject", {huge}, nullptr},
        {"getParameterObject", {negative}, nullptr},
        {"getParameterObject", {555}, nullptr},
        {"getParameterObject", json{{"id", 100}}, nullptr},
        {"getParameterObjects", nullptr, nullptr},
        {"getParameterObjects", json::array(), nullptr},
        {"getParameterObjects", {"100"}, nullptr},
        {"getParameterObjects", {json{100, "102"}}, nullptr},
        {"getParameterObjects", {json{100, huge}}, nullptr},
        {"getParameterObjects", {json{100, json::array()}}, nullptr},
        {"subscribeParameter", json::array(), nullptr},
        {"subscribeParameter", {"100"}, nullptr},
        {"subscribeParameter", {huge}, nullptr},
        {"subscribeParameter", {555}, nullptr},
        {"setParamNormalized", json{{"0", 100}}, false},
        {"setParamNormalized", {100}, false},
        {"setParamNormalized", {100, true}, false},
        {"setParamNormalized", {100, "0.2"}, false},
        {"setParamNormalized", {100, nullptr}, false},
        {"setParamNormalized", {"100", 0.2}, false},
        {"setParamNormalized", {negative, 0.2}, false},
        {"setParamNormalized", {huge, 0.2}, false},
        {"setParamNormalized", {555, 0.2}, false},
        {"normalizedParamToPlain", {100}, nullptr},
        {"normalizedParamToPlain", {100, false}, nullptr},
        {"normalizedParamToPlain", {huge, 0.5}, nullptr},
        {"getParamNormalized", json::array(), nullptr},
        {"getParamNormalized", {"100"}, nullptr},
        {"getParamNormalized", {negative}, nullptr},
        {"beginEdit", json::array(), false},
        {"beginEdit", {"100"}, false},
        {"beginEdit", {huge}, false},
        {"beginEdit", 100, false},
        {"performEdit", {100}, false},
        {"performEdit", {100, true}, false},
        {"performEdit", {negative, 0.5}, false},
        {"endEdit", json::array(), false},
        {"endEdit", {json::object()}, false},
        {"selectUnit", json::array(), nullptr},
        {"selectUnit", {"3"}, nullptr},
        {"selectUnit", {huge}, nullptr},
        {"sendMessage", json::array(), false},
        {"sendMessage", {7, json::object()}, false},
        {"sendMessage", {"Msg"}, false},
        {"sendMessage", "Msg", false},
    };
    for (const auto& c : cases) {
        // A fresh rig per row keeps a side effect of one case from hiding in, or spoiling, the
        // next.
        BoundRig rig;
        const auto answer = call(rig.webview, c.function, c.params);
        // A refusal still has to resolve the promise; a call without any resolve script would
        // leave the page waiting.
        ASSERT_TRUE(answer) << c.function << " " << c.params;
        EXPECT_EQ(*answer, c.answer) << c.function << " " << c.params;
        // 0.5 is the value parameter 100 starts with, so any write that slipped through shows
        // here. The next three checks do the same for the selected unit, the host and the
        // processor.
        EXPECT_DOUBLE_EQ(rig.controller->getParamNormalized(100), 0.5) << c.function << " " << c.params;
        EXPECT_EQ(rig.controller->getSelectedUnit(), Steinberg::Vst::kRootUnitId);
        EXPECT_TRUE(rig.handler->gestures.empty()) << c.function << " " << c.params;
        EXPECT_TRUE(rig.peer->received.empty()) << c.function << " " << c.params;
    }

    // A page message cannot carry a number that is not finite, but a caller inside the module can
    // hand one to a page function directly: it is refused like a wrong type.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Function = json (WebviewControllerBindings::*)(webbridge::Webview*, const json&);
    // These rows skip OnMessage because JSON text has no form for such numbers: dump() writes NaN
    // and infinity as null, and the rows would then only repeat the wrong-type cases above.
    const struct {
        const char* function;
        Function call;
        json params;
        json answer;
    } direct[] = {
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized, {100, nan}, false},
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized, {100, inf}, false},
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized, {100, -inf}, false},
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized, {nan, 0.2}, false},
        {"performEdit", &WebviewControllerBindings::performEdit, {100, nan}, false},
        {"performEdit", &WebviewControllerBindings::performEdit, {inf, 0.5}, false},
        {"normalizedParamToPlain", &WebviewControllerBindings::normalizedParamToPlain, {100, inf}, nullptr},
        {"getParamNormalized", &WebviewControllerBindings::getParamNormalized, {nan}, nullptr},
        {"getParameterObject", &WebviewControllerBindings::getParameterObject, {-inf}, nullptr},
        {"beginEdit", &WebviewControllerBindings::beginEdit, {nan}, false},
        {"selectUnit", &WebviewControllerBindings::selectUnit, {inf}, nullptr},
    };
    for (const auto& c : direct) {
        BoundRig rig;
        // The outer parentheses are required, since the call operator binds more tightly than .*
        // does.
        EXPECT_EQ((rig.bindings.*c.call)(&rig.webview, c.params), c.answer) << c.function << " " << c.params;
        EXPECT_DOUBLE_EQ(rig.controller->getParamNormalized(100), 0.5) << c.function << " " << c.params;
        EXPECT_EQ(rig.controller->getSelectedUnit(), Steinberg::Vst::kRootUnitId);
        EXPECT_TRUE(rig.handler->gestures.empty()) << c.function << " " << c.params;
    }
}

// Follows valid arguments through to the controller, including the looser conversions that ids are
// allowed.
TEST(WebviewControllerBindings, ValueFunctionsPassTheirArgumentsToTheController) {
    BoundRig rig;
    // Functions without parameters accept null in place of an argument list.
    EXPECT_EQ(call(rig.webview, "getParameterCount", nullptr), json(5));
    EXPECT_EQ(call(rig.webview, "setParamNormalized", {100, 0.75}), json(true));
    EXPECT_EQ(call(rig.webview, "getParamNormalized", {100}), json(0.75));
    // Extra elements are ignored; an integer value is a number too.
    EXPECT_EQ(call(rig.webview, "setParamNormalized", {7, 1, "extra"}), json(true));
    // As an id, true counts as the number 1, although the same true is refused as a value in the
    // argument table. The controller has no parameter 1 and so answers 0.0.
    EXPECT_EQ(call(rig.webview, "getParamNormalized", {true, 0}), json(0.0));  // id 1: none
    // A fractional id is truncated, not rounded: 7.9 names parameter 7, which was set to 1 above.
    // Rounding would ask for parameter 8.
    EXPECT_EQ(call(rig.webview, "getParamNormalized", {7.9}), json(1.0));
    // The range is -24 to 24, so 0.25 gives -24 + 0.25 * 48 = -12.
    EXPECT_EQ(call(rig.webview, "normalizedParamToPlain", {100, 0.25}), json(-12.0));
    // Ids the controller lacks: what the controller answers.
    EXPECT_EQ(call(rig.webview, "setParamNormalized", {555, 0.5}), json(false));
    // For an unknown id the normalised value comes back unchanged, so a number in the answer does
    // not prove that the parameter exists.
    EXPECT_EQ(call(rig.webview, "normalizedParamToPlain", {555, 0.25}), json(0.25));
    EXPECT_EQ(call(rig.webview, "getParamNormalized", {555}), json(0.0));
}

// The gesture functions talk to the component handler only. A page that wants the controller to
// follow has to call setParamNormalized as well.
TEST(WebviewControllerBindings, EditGesturesReachTheHostButNotTheControllersValue) {
    BoundRig rig;
    EXPECT_EQ(call(rig.webview, "beginEdit", {100}), json(true));
    EXPECT_EQ(call(rig.webview, "performEdit", {100, 0.9}), json(true));
    EXPECT_EQ(call(rig.webview, "endEdit", {100}), json(true));
    EXPECT_EQ(rig.handler->gestures,
              (std::vector<Gesture>{{"begin", 100, 0.0}, {"perform", 100, 0.9}, {"end", 100, 0.0}}));
    // Still the starting value, although the host was just told 0.9.
    EXPECT_EQ(call(rig.webview, "getParamNormalized", {100}), json(0.5));

    // The answer reflects the handler's own result: a host that declines turns it into false.
    rig.handler->answer = Steinberg::kResultFalse;
    EXPECT_EQ(call(rig.webview, "beginEdit", {100}), json(false));
    // With no handler there is nobody to receive the gesture, and all three functions report false
    // instead of failing.
    rig.controller->setComponentHandler(nullptr);
    EXPECT_EQ(call(rig.webview, "beginEdit", {100}), json(false));
    EXPECT_EQ(call(rig.webview, "performEdit", {100, 0.1}), json(false));
    EXPECT_EQ(call(rig.webview, "endEdit", {100}), json(false));
}

// Success is kResultOk, which is 0 and therefore falsy in the page's script; callers have to
// compare with 0 rather than test for truth.
TEST(WebviewControllerBindings, UnitFunctionsAnswerResultCodesNotTruthValues) {
    BoundRig rig;
    // This 0 is the id of the root unit, selected at the start, and not a result code.
    EXPECT_EQ(call(rig.webview, "getSelectedUnit", json::array()), json(0));
    EXPECT_EQ(call(rig.webview, "selectUnit", {3}), json(0));
    EXPECT_EQ(call(rig.webview, "getSelectedUnit", nullptr), json(3));
    // The controller's error code is passed on as a number, and the check after it shows that unit
    // 3 stays selected.
    EXPECT_EQ(call(rig.webview, "selectUnit", {TestController::kRefusedUnit}), json(Steinberg::kInvalidArgument));
    EXPECT_EQ(call(rig.webview, "getSelectedUnit", nullptr), json(3));
    // An integer id keeps its low 32 bits, so -1 names the "no parent" unit.
    EXPECT_EQ(call(rig.webview, "selectUnit", {-1}), json(0));
    // The id is read back as a signed number, so the 32 bits that are all ones appear as -1 and
    // not as 4294967295.
    EXPECT_EQ(call(rig.webview, "getSelectedUnit", nullptr), json(-1));
}

// The answer is an array indexed by parameter id with null in the gaps. Unknown ids are skipped,
// whereas an entry of the wrong type makes the function refuse the whole list, as the argument
// table shows.
TEST(WebviewControllerBindings, GetParameterObjectsPlacesObjectsAtTheirIds) {
    BoundRig rig;
    const auto gain = call(rig.webview, "getParameterObject", {100});
    const auto style = call(rig.webview, "getParameterObject", {102});
    const auto bypass = call(rig.webview, "getParameterObject", {7});
    ASSERT_TRUE(gain && style && bypass);
    // Builds the expected array: the given number of nulls, with each value then placed at its
    // index.
    const auto atIndices = [](std::size_t size, std::vector<std::pair<std::size_t, json>> entries) {
        json expected(json::value_t::array);
        for (std::size_t i = 0; i < size; ++i) expected.push_back(nullptr);
        for (auto& [index, value] : entries) expected[index] = value;
        return expected;
    };
    // Only ids that were found set the length. With 102, 555, -7, 100 and 100 the highest one
    // found is 102, so the array has 103 elements and not 556, and the repeated 100 fills a single
    // slot. An object counts as the list of its values with its keys ignored, 102.4 is cut to 102,
    // and a bare number acts as a list of one. When nothing is found the answer is null, not an
    // empty array.
    const struct {
        json first;
        json answer;
    } cases[] = {
        {json{100, 102}, atIndices(103, {{100, *gain}, {102, *style}})},
        {json{102, 555, -7, 100, 100}, atIndices(103, {{100, *gain}, {102, *style}})},
        {json{{"b", 7}, {"a", 102.4}}, atIndices(103, {{7, *bypass}, {102, *style}})},
        {7, atIndices(8, {{7, *bypass}})},
        {json{4294967303ll}, atIndices(8, {{7, *bypass}})},  // low 32 bits: 7
        {json::array(), nullptr},
        {json{555, 556}, nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(rig.webview, "getParameterObjects", json::array({c.first})), c.answer) << c.first;
}

// Each JSON type maps to one attribute type: floating-point numbers to double, integers and
// booleans to int64, strings to UTF-16. Null, arrays and objects set no attribute.
TEST(WebviewControllerBindings, SendMessageSetsAttributesByJsonType) {
    BoundRig rig;
    const json attributes = {{"f", 1.5},           {"i", 2},
                             {"t", true},          {"s", "caf\xc3\xa9"},
                             {"n", nullptr},       {"u", 18446744073709551615ull},
                             {"a", json::array()}, {"o", json::object()}};
    EXPECT_EQ(call(rig.webview, "sendMessage", {"VandrelKX.Test", attributes}), json(true));
    ASSERT_EQ(rig.peer->received.size(), 1u);
    auto* message = static_cast<RecordingMessage*>(rig.peer->received[0].get());
    EXPECT_EQ(message->id, "VandrelKX.Test");
    // The order differs from the literal above because a JSON object iterates its keys sorted. The
    // unsigned 18446744073709551615 has all 64 bits set and so reads as -1 in an int64.
    const std::vector<std::pair<std::string, AttributeValue>> expected = {
        {"f", 1.5}, {"i", int64_t{2}}, {"s", std::u16string(u"caf\u00e9")}, {"t", int64_t{1}}, {"u", int64_t{-1}}};
    EXPECT_EQ(message->attributes->set, expected);

    // Attributes need names even when the JSON has none: list elements are named by their index, a
    // single value gets the empty name, and null sends a message without attributes.
    EXPECT_EQ(call(rig.webview, "sendMessage", {"List", json{false, 0.25, "x"}}), json(true));
    EXPECT_EQ(call(rig.webview, "sendMessage", {"Single", 9}), json(true));
    EXPECT_EQ(call(rig.webview, "sendMessage", {"None", nullptr}), json(true));
    ASSERT_EQ(rig.peer->received.size(), 4u);
    EXPECT_EQ(static_cast<RecordingMessage*>(rig.peer->received[1].get())->attributes->set,
              (std::vector<std::pair<std::string, AttributeValue>>{
                  {"0", int64_t{0}}, {"1", 0.25}, {"2", std::u16string(u"x")}}));
    EXPECT_EQ(static_cast<RecordingMessage*>(rig.peer->received[2].get())->attributes->set,
              (std::vector<std::pair<std::string, AttributeValue>>{{"", int64_t{9}}}));
    EXPECT_TRUE(static_cast<RecordingMessage*>(rig.peer->received[3].get())->attributes->set.empty());

    // When the host cannot create a message nothing is sent, yet the answer stays true. It says
    // that the arguments were accepted, not that the message arrived.
    rig.host->canCreate = false;
    EXPECT_EQ(call(rig.webview, "sendMessage", {"Lost", json::object()}), json(true));
    EXPECT_EQ(rig.peer->received.size(), 4u);
}

TEST(WebviewControllerBindings, SubscribedParametersAnnounceEachChangeBeforeTheCallResolves) {
    BoundRig rig;
    EXPECT_EQ(call(rig.webview, "subscribeParameter", {100}), json(true));
    // Drops the answer to the subscription, so that the indices below count from the change
    // itself.
    rig.webview.evaluated.clear();
    EXPECT_EQ(call(rig.webview, "setParamNormalized", {100, 0.25}), json(true));
    // Exactly two scripts: the announcement at index 0, then the answer. When the page's promise
    // resolves, it has already seen the new value.
    ASSERT_EQ(rig.webview.evaluated.size(), 2u);
    const auto object = call(rig.webview, "getParameterObject", {100});
    ASSERT_TRUE(object);
    // The announcement carries the same text that getParameterObject would answer after the
    // change, so a page can handle both with the same code.
    EXPECT_EQ(rig.webview.evaluated[0], "notifyParameterChange(" + object->dump() + ");");
    EXPECT_EQ((*object)["normalized"], 0.25);

    // The same value again announces nothing; an unsubscribed parameter never announces.
    rig.webview.evaluated.clear();
    call(rig.webview, "setParamNormalized", {100, 0.25});
    call(rig.webview, "setParamNormalized", {7, 1.0});
    EXPECT_TRUE(notifications(rig.webview).empty());

    // Changes made by the controller itself are announced too; twice for a double subscription.
    call(rig.webview, "subscribeParameter", {100});
    rig.controller->setParamNormalized(100, 0.5);
    // A single change, announced once for each of the two subscriptions to parameter 100. Repeated
    // subscriptions are not merged.
    EXPECT_EQ(notifications(rig.webview).size(), 2u);

    rig.bindings.unsubscribeAll();
    rig.controller->setParamNormalized(100, 0.75);
    // The total is unchanged, so one unsubscribeAll() removed both subscriptions.
    EXPECT_EQ(notifications(rig.webview).size(), 2u);
}

TEST(WebviewControllerBindings, NotifierFollowsTheBrowserThatBoundLast) {
    BoundRig rig;
    call(rig.webview, "subscribeParameter", {100});
    // Detaching takes away only the target. The subscription itself stays, and the change below is
    // simply not announced.
    rig.bindings.detachWebview();
    rig.controller->setParamNormalized(100, 0.1);
    EXPECT_TRUE(notifications(rig.webview).empty());

    RecordingWebview second;
    // No new subscribeParameter call is made for this browser: subscriptions belong to the
    // bindings and carry over to whichever webview was bound last.
    rig.bindings.Bind(&second);
    rig.controller->setParamNormalized(100, 0.2);
    EXPECT_TRUE(notifications(rig.webview).empty());
    EXPECT_EQ(notifications(second).size(), 1u);
    // Functions are registered on the second browser too.
    EXPECT_EQ(call(second, "getParamNormalized", {100}), json(0.2));
}

// Covers a parameter whose description cannot be turned into JSON text.
TEST(WebviewControllerBindings, UnserialisableParametersNeitherNotifyNorResolve) {
    BoundRig rig;
    // Subscribing works all the same, because only an announcement or a description needs the
    // text.
    EXPECT_EQ(call(rig.webview, "subscribeParameter", {TestController::kBroken}), json(true));
    rig.webview.evaluated.clear();
    // The failure has to be caught on the way, or it would escape into the host's own call that
    // set the value. The checks after it show that no partial script went out and that the value
    // was stored.
    EXPECT_NO_THROW(rig.controller->setParamNormalized(TestController::kBroken, 0.9));
    EXPECT_TRUE(rig.webview.evaluated.empty());
    EXPECT_DOUBLE_EQ(rig.controller->getParamNormalized(TestController::kBroken), 0.9);
    // False here means an empty optional, so no resolve script at all. A null answer would be a
    // non-empty optional and would fail this check.
    EXPECT_FALSE(call(rig.webview, "getParameterObject", {TestController::kBroken}));
    // One such parameter is enough to leave the whole list without an answer.
    EXPECT_FALSE(call(rig.webview, "getParameterObjects", {json{TestController::kBroken}}));
}

// The controller may outlive the bindings, so their destructor has to end the subscriptions
// without a prior call to unsubscribeAll().
TEST(WebviewControllerBindings, DestroyingTheBindingsRemovesTheirSubscriptions) {
    ControllerRig rig;
    RecordingWebview webview;
    {
        // The inner scope ends the bindings while the controller and the webview are both still
        // alive, so the change below could still produce an announcement if a subscription were
        // left.
        WebviewControllerBindings bindings(rig.controller);
        bindings.Bind(&webview);
        call(webview, "subscribeParameter", {100});
    }
    // The notifier is gone; a change must not reach it (a dangling dependent would crash here
    // under the sanitizer build).
    rig.controller->setParamNormalized(100, 0.3);
    EXPECT_TRUE(notifications(webview).empty());
}
