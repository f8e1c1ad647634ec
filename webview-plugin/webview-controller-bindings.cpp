// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview-plugin/webview-controller-bindings.h"

#include <cmath>
#include <string_view>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

#include "webview/page-arguments.h"
#include "webview/utf-text.h"

namespace webbridge {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Added as a dependent to every subscribed parameter; pushes each change to the browser that
// bound last, as long as that browser lives. Private to this unit: the bindings own it and are its
// only users.
class ParameterDependenciesProxy : public FObject {
public:
    // Takes the link at construction so that update can ask it for a live browser on each change
    // instead of holding a raw pointer.
    explicit ParameterDependenciesProxy(Webview* webview) : webviewLink(webview) {}

    // Replacing the link keeps existing subscriptions: parameters still hold this same proxy, and
    // their next change goes to the new browser. Null silences the pushes without removing the
    // proxy from any parameter.
    void setWebview(Webview* webview) { webviewLink = WebviewLink(webview); }

    void PLUGIN_API update(FUnknown* changedUnknown, int32 message) override {
        // Runs inside the controller's own setParamNormalized: nothing may escape into the SDK.
        try {
            Webview* webview = webviewLink.get();
            // Dependents also receive other messages, such as the one sent before a change; only
            // kChanged is pushed, when the new value can already be read.
            if (webview == nullptr || message != IDependent::kChanged) return;
            auto* parameter = FCast<Parameter>(FObject::unknownToObject(changedUnknown));
            if (parameter == nullptr) return;
            // The whole description is sent, built by the same function that answers
            // getParameterObject, so the page can handle a push and an answer alike.
            const std::string script = "notifyParameterChange(" + parameterToJson(parameter).dump() + ");";
            webview->EvalJS(script, [](const json&) {});
        } catch (...) {
            // An unserialisable description (a title that is not valid UTF-16) announces nothing.
        }
    }

    OBJ_METHODS(ParameterDependenciesProxy, FObject)

private:
    // Reads null once the browser is destroyed, whichever way it goes (re-attach, removal, a
    // browser that could not be made again, the view's destruction).
    WebviewLink webviewLink;
};

namespace {

// False when the argument is absent or toUint32 refuses it. Callers must test the result before
// using id; selectUnit also reads its unit through here.
bool idArgument(const json& arguments, std::size_t index, ParamID& id) {
    const json* value = argumentAt(arguments, index);
    return value != nullptr && toUint32(*value, id);
}

// Non-finite numbers (a literal too large for a double) are refused like a wrong type: neither the
// controller nor the host can do anything sound with them.
bool valueArgument(const json& arguments, std::size_t index, double& value) {
    const json* element = argumentAt(arguments, index);
    if (element == nullptr || !element->is_number()) return false;
    // Integer literals pass too, so 1 arrives as 1.0, while booleans and strings were refused
    // above. The value is written before the finite check, so it is meaningful only when this
    // answers true.
    value = element->get<double>();
    return std::isfinite(value);
}

// TChar is char16_t on Linux and wchar_t on Windows; both hold UTF-16 units.
std::string titleText(const String128 text) {
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(text), 128);
}

// The JSON type picks the attribute type, and the receiver has to read it back with the matching
// getter: 0.5 is stored with setFloat, 3 and true with setInt. A page number written as 1
// therefore becomes an integer attribute, not a float.
void setAttribute(IAttributeList& attributes, const std::string& name, const json& value) {
    switch (value.type()) {
    case json::value_t::number_float: attributes.setFloat(name.c_str(), value.get<double>()); break;
    case json::value_t::number_integer: attributes.setInt(name.c_str(), value.get<int64_t>()); break;
    // The JSON parser stores non-negative integers as unsigned, so an ordinary 5 lands here and
    // only -5 takes the case above. The cast keeps the 64 bits, so values above INT64_MAX become
    // negative.
    case json::value_t::number_unsigned:
        attributes.setInt(name.c_str(), static_cast<int64>(value.get<uint64_t>()));
        break;
    case json::value_t::boolean: attributes.setInt(name.c_str(), value.get<bool>() ? 1 : 0); break;
    case json::value_t::string: {
        // The converted text is a named local so that the pointer handed to setString stays valid
        // for the whole call.
        const std::u16string text = utf8ToUtf16(value.get_ref<const std::string&>());
        attributes.setString(name.c_str(), reinterpret_cast<const TChar*>(text.c_str()));
        break;
    }
    // Null, arrays and objects set no attribute; the remaining entries of the message are still
    // sent.
    default: break;
    }
}

}  // namespace

json parameterToJson(Parameter* parameter) {
    if (parameter == nullptr) return nullptr;
    const ParameterInfo& info = parameter->getInfo();
    json units = json::array();
    // Copies all 128 code units of the fixed array as numbers, including the zeros after the text,
    // whereas the titles are converted to strings.
    for (TChar unit : info.units) units.push_back(static_cast<uint16_t>(unit));
    json object = {
        {"normalized", parameter->getNormalized()},
        {"precision", parameter->getPrecision()},
        {"unitID", parameter->getUnitID()},
        {"info",
         {
             {"id", info.id},
             {"title", titleText(info.title)},
             {"stepCount", info.stepCount},
             {"flags", info.flags},
             {"defaultNormalizedValue", info.defaultNormalizedValue},
             {"units", std::move(units)},
             {"shortTitle", titleText(info.shortTitle)},
         }},
    };
    // Only the parameter's own class counts: a list parameter derives from Parameter but is not a
    // range, while a range subclass without a class id of its own still reports as one.
    const bool isRange = parameter->isA(RangeParameter::getFClassID());
    object["isRangeParameter"] = isRange;
    if (isRange) {
        // The downcast relies on the class check above; min and max are therefore present only
        // when isRangeParameter is true.
        auto* range = static_cast<RangeParameter*>(parameter);
        object["min"] = range->getMin();
        object["max"] = range->getMax();
    }
    return object;
}

// Builds the name-to-function list once; Bind later registers the same list with each browser. The
// controller is stored as a plain pointer without taking a reference, so it has to outlive this
// object, whose destructor still calls it.
WebviewControllerBindings::WebviewControllerBindings(EditControllerEx1* controller) : controller(controller) {
    using Member = json (WebviewControllerBindings::*)(Webview*, const json&);
    const std::pair<const char*, Member> table[] = {
        {"getParameterObject", &WebviewControllerBindings::getParameterObject},
        {"getParameterObjects", &WebviewControllerBindings::getParameterObjects},
        {"subscribeParameter", &WebviewControllerBindings::subscribeParameter},
        {"setParamNormalized", &WebviewControllerBindings::setParamNormalized},
        {"normalizedParamToPlain", &WebviewControllerBindings::normalizedParamToPlain},
        {"getParamNormalized", &WebviewControllerBindings::getParamNormalized},
        {"beginEdit", &WebviewControllerBindings::beginEdit},
        {"performEdit", &WebviewControllerBindings::performEdit},
        {"endEdit", &WebviewControllerBindings::endEdit},
        {"getParameterCount", &WebviewControllerBindings::getParameterCount},
        {"getSelectedUnit", &WebviewControllerBindings::getSelectedUnit},
        {"selectUnit", &WebviewControllerBindings::selectUnit},
        {"sendMessage", &WebviewControllerBindings::sendMessage},
    };
    // Entries rather than a structured binding: clang 14 (the fuzzing build) cannot capture one.
    for (const auto& entry : table) {
        const Member member = entry.second;
        // Each entry captures this, so the bindings must stay alive and in place for as long as a
        // browser can still call one. The call's number and name are ignored; only the browser and
        // the arguments reach the member.
        functions.emplace_back(entry.first,
                                [this, member](Webview* webview, int32_t, const std::string&, const json& arguments) {
                                    return (this->*member)(webview, arguments);
                                });
    }
}

WebviewControllerBindings::~WebviewControllerBindings() {
    // Has to come before the release: parameters refer to the proxy as a dependent, and
    // removeDependent needs the pointer to be still valid.
    removeSubscriptions();
    if (notifier != nullptr) notifier->release();
}

// May be called again for a new browser. The first call creates the proxy; until then
// subscribeParameter answers null.
void WebviewControllerBindings::Bind(Webview* webview) {
    if (webview == nullptr) return;
    for (const auto& [name, function] : functions) webview->BindFunction(name, function);
    // The existing proxy is redirected rather than replaced, because subscribed parameters already
    // refer to it. A second proxy would leave their changes going to the first one.
    if (notifier != nullptr)
        notifier->setWebview(webview);
    else
        notifier = new ParameterDependenciesProxy(webview);
}

void WebviewControllerBindings::detachWebview() {
    if (notifier != nullptr) notifier->setWebview(nullptr);
}

// The proxy itself survives, so the page can subscribe again afterwards without another Bind.
void WebviewControllerBindings::unsubscribeAll() {
    removeSubscriptions();
    subscribedIds.clear();
}

// Shared by the destructor and unsubscribeAll. It leaves subscribedIds as it is, so the caller
// clears the list if the object lives on. Parameters are looked up by id again, and ids the
// controller no longer knows are skipped.
void WebviewControllerBindings::removeSubscriptions() {
    if (notifier == nullptr || controller == nullptr) return;
    for (ParamID id : subscribedIds) {
        if (Parameter* parameter = controller->getParameterObject(id)) parameter->removeDependent(notifier);
    }
}

json WebviewControllerBindings::getParameterObject(Webview*, const json& arguments) {
    ParamID id = 0;
    if (controller == nullptr || !idArgument(arguments, 0, id)) return nullptr;
    return parameterToJson(controller->getParameterObject(id));
}

// Accepts an array or object of ids, or one bare number or boolean; null counts as an empty list.
// Any other value is refused with null.
json WebviewControllerBindings::getParameterObjects(Webview*, const json& arguments) {
    const json* list = argumentAt(arguments, 0);
    if (controller == nullptr || list == nullptr) return nullptr;
    std::vector<const json*> elements;
    if (list->is_array() || list->is_object()) {
        for (const json& element : *list) elements.push_back(&element);
    } else if (list->is_number() || list->is_boolean()) {
        elements.push_back(list);
    } else if (!list->is_null()) {
        return nullptr;
    }
    // All ids are converted before the first lookup, so one unusable element refuses the whole
    // request instead of giving a partial answer.
    std::vector<int32_t> ids;
    for (const json* element : elements) {
        int32_t id = 0;
        if (!(element->is_number() || element->is_boolean()) || !toInt32(*element, id)) return nullptr;
        ids.push_back(id);
    }
    // Stays JSON null until a parameter is found, so the page receives null rather than an empty
    // array when nothing matched.
    json answer;
    for (int32_t id : ids) {
        if (id < 0) continue;
        Parameter* parameter = controller->getParameterObject(static_cast<ParamID>(id));
        if (parameter == nullptr) continue;
        if (!answer.is_array()) answer = json::array();
        // The answer is indexed by parameter id, not by request order. Ids 5 and 2 give an array
        // of length 6 with descriptions at 2 and 5 and null elsewhere; a repeated id writes the
        // same slot again.
        const auto index = static_cast<std::size_t>(id);
        while (answer.size() <= index) answer.push_back(nullptr);
        answer[index] = parameterToJson(parameter);
    }
    return answer;
}

json WebviewControllerBindings::subscribeParameter(Webview*, const json& arguments) {
    ParamID id = 0;
    if (controller == nullptr || notifier == nullptr || !idArgument(arguments, 0, id)) return nullptr;
    Parameter* parameter = controller->getParameterObject(id);
    if (parameter == nullptr) return nullptr;
    parameter->addDependent(notifier);
    // Keeps one entry per id for the later removal: subscribing to 7 twice leaves a single 7 in
    // the list.
    bool known = false;
    for (ParamID subscribed : subscribedIds) known = known || subscribed == id;
    if (!known) subscribedIds.push_back(id);
    return true;
}

// Changes the controller's own value without telling the host; performEdit is the call that
// reports to the host. For a subscribed parameter the resulting push runs before this returns.
json WebviewControllerBindings::setParamNormalized(Webview*, const json& arguments) {
    ParamID id = 0;
    double value = 0.0;
    if (controller == nullptr || !idArgument(arguments, 0, id) || !valueArgument(arguments, 1, value)) return false;
    return controller->setParamNormalized(id, value) == kResultOk;
}

json WebviewControllerBindings::normalizedParamToPlain(Webview*, const json& arguments) {
    ParamID id = 0;
    double value = 0.0;
    if (controller == nullptr || !idArgument(arguments, 0, id) || !valueArgument(arguments, 1, value)) return nullptr;
    return controller->normalizedParamToPlain(id, value);
}

json WebviewControllerBindings::getParamNormalized(Webview*, const json& arguments) {
    ParamID id = 0;
    if (controller == nullptr || !idArgument(arguments, 0, id)) return nullptr;
    return controller->getParamNormalized(id);
}

// Opens an edit gesture for the host. The page is expected to call beginEdit, then performEdit as
// often as needed, then endEdit with the same id, since nothing here tracks or closes an open
// gesture.
json WebviewControllerBindings::beginEdit(Webview*, const json& arguments) {
    ParamID id = 0;
    if (controller == nullptr || !idArgument(arguments, 0, id)) return false;
    return controller->beginEdit(id) == kResultOk;
}

// Reports the value to the host through the controller. It does not push anything by itself; a
// push follows from a change of the parameter object.
json WebviewControllerBindings::performEdit(Webview*, const json& arguments) {
    ParamID id = 0;
    double value = 0.0;
    if (controller == nullptr || !idArgument(arguments, 0, id) || !valueArgument(arguments, 1, value)) return false;
    return controller->performEdit(id, value) == kResultOk;
}

json WebviewControllerBindings::endEdit(Webview*, const json& arguments) {
    ParamID id = 0;
    if (controller == nullptr || !idArgument(arguments, 0, id)) return false;
    return controller->endEdit(id) == kResultOk;
}

json WebviewControllerBindings::getParameterCount(Webview*, const json&) {
    if (controller == nullptr) return nullptr;
    return controller->getParameterCount();
}

json WebviewControllerBindings::getSelectedUnit(Webview*, const json&) {
    if (controller == nullptr) return nullptr;
    return controller->getSelectedUnit();
}

json WebviewControllerBindings::selectUnit(Webview*, const json& arguments) {
    uint32_t unit = 0;
    if (controller == nullptr || !idArgument(arguments, 0, unit)) return nullptr;
    // Answers the raw result code, unlike the edit functions, which answer a boolean. Success is
    // kResultOk, which is 0 and so counts as false in a script condition.
    return static_cast<int32_t>(controller->selectUnit(static_cast<UnitID>(unit)));
}

// Answers false only for unusable arguments or a missing controller. True does not confirm
// delivery: it is also the answer when no message could be allocated, and the result of the send
// is not looked at.
json WebviewControllerBindings::sendMessage(Webview*, const json& arguments) {
    const json* messageId = argumentAt(arguments, 0);
    const json* attributes = argumentAt(arguments, 1);
    if (controller == nullptr || messageId == nullptr || !messageId->is_string() || attributes == nullptr)
        return false;
    IMessage* message = controller->allocateMessage();
    if (message == nullptr) return true;
    message->setMessageID(messageId->get_ref<const std::string&>().c_str());
    if (IAttributeList* list = message->getAttributes()) {
        // Object members keep their names, array elements are named by position, so ["a", 2] gives
        // attributes "0" and "1", and a bare value gets the empty name. Null sends the message
        // without attributes.
        if (attributes->is_object()) {
            for (const auto& [name, value] : attributes->items()) setAttribute(*list, name, value);
        } else if (attributes->is_array()) {
            for (std::size_t i = 0; i < attributes->size(); ++i)
                setAttribute(*list, std::to_string(i), (*attributes)[i]);
        } else if (!attributes->is_null()) {
            setAttribute(*list, "", *attributes);
        }
    }
    controller->sendMessage(message);
    // Gives back the reference obtained from allocateMessage; each path past the null check has to
    // reach this.
    message->release();
    return true;
}

}  // namespace webbridge
