// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles for the bridge: a browser host that records what the bridge hands it, a host
// application whose messages record their attributes, a component handler that records edit
// gestures, and a small edit controller with one parameter of each kind the bridge tells apart.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include "tests/support/page-call.h"
#include "webview/webview.h"

namespace vkxtest {

using webbridge::json;

// Stands in for the parties around the bridge: the browser, the host application, the processor's
// connection point and the host's component handler. A page call enters at RecordingWebview::call,
// goes through the bridge's OnMessage and comes back as an evaluated script, from which the answer
// is read. Messages made by the host double carry a recording attribute list and the peer keeps
// those it is notified with, so a test can read what was sent in the order it was set.
// ControllerRig ties host, peer and handler to a TestController and takes them off again before
// the controller is terminated. The records are plain vectors without a lock, so one thread at a
// time may use them.
class RecordingWebview : public webbridge::Webview {
public:
    std::vector<std::string> initScripts;
    std::vector<std::string> evaluated;
    // Called for every evaluated script, after it is recorded.
    std::function<void(const std::string&)> onEval;

    void SetTitle(const std::string&) override {}
    void SetViewSize(int, int, int) override {}
    std::string ContentRootPath() override { return {}; }
    void Navigate(const std::string&) override {}
    // The result callback is dropped, so code that waits for a script's result hears nothing from
    // this browser.
    void EvalJS(const std::string& script, std::function<void(const json&)>) override {
        evaluated.push_back(script);
        // Runs on the caller's stack with the script already the last entry of evaluated. The
        // callback gets the caller's string, not the stored copy, so it stays valid even if the
        // callback evaluates more and the vector grows.
        if (onEval) onEval(script);
    }
    void Init(const std::string& script) override { initScripts.push_back(script); }
    void* GetWindow() override { return window; }
    void Terminate() override {}
    // Work runs before Dispatch returns. That lets call look for its answer straight after
    // OnMessage: a script evaluated from dispatched work is already recorded by then.
    void Dispatch(std::function<void()> work) override { work(); }

    // Calls a page function as the page does, through OnMessage, and answers the value the page's
    // promise is resolved with; nothing when no resolve script came.
    std::optional<json> call(const std::string& name, const json& params) {
        // A new id for each call, 1 for the first and 2 for the next, so that the answer to an
        // earlier call cannot be taken for this one's.
        const int seq = ++lastSeq;
        // With three scripts already recorded this is 3, the index of the first script that this
        // call can add.
        const std::size_t before = evaluated.size();
        OnMessage(json{{"id", seq}, {"method", name}, {"params", params}}.dump());
        return resolvedValue(evaluated, before, seq);
    }

    // What GetWindow answers.
    void* window = nullptr;
    int lastSeq = 0;
};

using AttributeValue = std::variant<int64_t, double, std::u16string>;

// Setters append instead of replacing, so an id set twice appears twice, in the order of the
// calls. The getters answer kResultFalse: a test reads the values from set, where the variant also
// shows which setter was used.
class RecordingAttributes : public Steinberg::FObject, public Steinberg::Vst::IAttributeList {
public:
    std::vector<std::pair<std::string, AttributeValue>> set;

    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override {
        set.emplace_back(id, static_cast<int64_t>(value));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getInt(AttrID, Steinberg::int64&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override {
        set.emplace_back(id, value);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getFloat(AttrID, double&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* text) override {
        // Copies up to the terminating zero, so the caller's buffer may go away afterwards. The
        // text must not be null and must be terminated.
        set.emplace_back(id, std::u16string(reinterpret_cast<const char16_t*>(text)));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getString(AttrID, Steinberg::Vst::TChar*, Steinberg::uint32) override {
        return Steinberg::kResultFalse;
    }
    // Binary values are refused and leave no entry in set.
    Steinberg::tresult PLUGIN_API setBinary(AttrID, const void*, Steinberg::uint32) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getBinary(AttrID, const void*&, Steinberg::uint32&) override {
        return Steinberg::kResultFalse;
    }

    // FObject and the interface both derive from FUnknown. These macros send reference counting to
    // FObject's single counter and let queryInterface answer the interface; the other doubles do
    // the same.
    OBJ_METHODS(RecordingAttributes, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IAttributeList)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

class RecordingMessage : public Steinberg::FObject, public Steinberg::Vst::IMessage {
public:
    std::string id;
    // A new FObject starts with one reference; owned takes that one over without adding another,
    // so the list goes away with the message unless someone else holds it.
    Steinberg::IPtr<RecordingAttributes> attributes = Steinberg::owned(new RecordingAttributes);

    Steinberg::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id is stored as an empty one, since assigning a null pointer to a std::string is
    // undefined.
    void PLUGIN_API setMessageID(Steinberg::FIDString messageId) override { id = messageId ? messageId : ""; }
    // Lent without an added reference: the caller must not release it, and it is good only while
    // the message holds the list.
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

    OBJ_METHODS(RecordingMessage, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IMessage)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Creates recording messages; `canCreate` false makes it refuse, as a host without messages would.
class TestHostApplication : public Steinberg::FObject, public Steinberg::Vst::IHostApplication {
public:
    bool canCreate = true;

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override {
        // Ends the string at once, which gives an empty name; the rest of the buffer is left as it
        // was.
        name[0] = 0;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override {
        using Steinberg::FUnknownPrivate::iidEqual;
        // Class id and interface id must both be IMessage; an attribute list asked for directly is
        // refused. The new message's first reference passes to the caller, who has to release it.
        // The cast picks the IMessage base, whose address differs from that of the object's
        // FObject part.
        if (canCreate && iidEqual(cid, Steinberg::Vst::IMessage::iid) && iidEqual(iid, Steinberg::Vst::IMessage::iid)) {
            *obj = static_cast<Steinberg::Vst::IMessage*>(new RecordingMessage);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }

    OBJ_METHODS(TestHostApplication, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IHostApplication)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// The processor's side of the connection: keeps every message it is sent.
class RecordingPeer : public Steinberg::FObject, public Steinberg::Vst::IConnectionPoint {
public:
    std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>> received;

    Steinberg::tresult PLUGIN_API connect(IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect(IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
        // The smart pointer adds a reference, so the message and its attributes outlive the
        // sender's release and can be examined later.
        received.emplace_back(message);
        return Steinberg::kResultOk;
    }

    OBJ_METHODS(RecordingPeer, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// One call on the component handler. Begin and end carry no value and store 0.0, so beginEdit(100)
// is {"begin", 100, 0.0}. Equality compares the doubles exactly.
struct Gesture {
    std::string kind;
    Steinberg::Vst::ParamID id;
    double value;
    bool operator==(const Gesture&) const = default;
};

class RecordingComponentHandler : public Steinberg::FObject, public Steinberg::Vst::IComponentHandler {
public:
    std::vector<Gesture> gestures;
    // Given back by all three edit calls. The gesture is recorded first, so a test that sets a
    // refusal here still sees what was tried.
    Steinberg::tresult answer = Steinberg::kResultOk;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
        gestures.push_back({"begin", id, 0.0});
        return answer;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override {
        gestures.push_back({"perform", id, value});
        return answer;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override {
        gestures.push_back({"end", id, 0.0});
        return answer;
    }
    // Restart requests succeed without leaving a record.
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }

    OBJ_METHODS(RecordingComponentHandler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IComponentHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// A range parameter subclass that declares no class id of its own.
class PlainRangeSubclass : public Steinberg::Vst::RangeParameter {
public:
    using RangeParameter::RangeParameter;
};

// Parameter ids: 100 a range in dB with a unit, 102 a list, 7 a plain toggle, 104 a range
// subclass, 106 a parameter whose title holds an unpaired surrogate.
class TestController : public Steinberg::Vst::EditControllerEx1 {
public:
    static constexpr Steinberg::Vst::ParamID kGain = 100;
    static constexpr Steinberg::Vst::ParamID kStyle = 102;
    static constexpr Steinberg::Vst::ParamID kBypass = 7;
    static constexpr Steinberg::Vst::ParamID kMix = 104;
    static constexpr Steinberg::Vst::ParamID kBroken = 106;
    static constexpr Steinberg::Vst::UnitID kRefusedUnit = 99;

    // Adds the parameters at construction rather than in initialize, so they exist before a host
    // has touched the controller.
    TestController() {
        using namespace Steinberg::Vst;
        // Continuous, with step count 0, and in unit 3. The default of 0 dB lies midway between
        // -24 and 24, so its normalized value is 24 / 48 = 0.5.
        auto* gain = new RangeParameter(STR16("Gain \u00e9"), kGain, STR16("dB"), -24.0, 24.0, 0.0, 0,
                                        ParameterInfo::kCanAutomate, 3, STR16("Gn"));
        gain->setPrecision(2);
        // The container takes over the reference from new, so nothing is released here.
        parameters.addParameter(gain);
        // Each appended string raises the step count, and two give 1: "Clean" sits at normalized 0
        // and "Punch" at 1. The toggle below has step count 1 too, so that number alone does not
        // tell a list from a toggle.
        auto* style = new StringListParameter(STR16("Style"), kStyle);
        style->appendString(STR16("Clean"));
        style->appendString(STR16("Punch"));
        parameters.addParameter(style);
        parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0,
                                ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, kBypass);
        parameters.addParameter(new PlainRangeSubclass(STR16("Mix"), kMix, STR16("%"), 0.0, 100.0, 100.0));
        // 0xD800 is a high surrogate and needs a low one after it, but 'x' follows, so the title
        // is not valid UTF-16. The closing 0 ends the string.
        const char16_t broken[] = {u'B', 0xD800, u'x', 0};
        parameters.addParameter(reinterpret_cast<const TChar*>(broken), nullptr, 0, 0.5, ParameterInfo::kCanAutomate,
                                kBroken);
    }

    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override {
        // Returns before the base class sees the id, so a refused unit does not become the
        // selected one.
        if (unitId == kRefusedUnit) return Steinberg::kInvalidArgument;
        return EditControllerEx1::selectUnit(unitId);
    }
};

// Owns a controller initialised with a recording host and connected to a recording peer.
struct ControllerRig {
    Steinberg::IPtr<TestHostApplication> host = Steinberg::owned(new TestHostApplication);
    Steinberg::IPtr<RecordingPeer> peer = Steinberg::owned(new RecordingPeer);
    Steinberg::IPtr<RecordingComponentHandler> handler = Steinberg::owned(new RecordingComponentHandler);
    // Declared last and so destroyed first: host, peer and handler outlive the rig's hold on the
    // controller.
    Steinberg::IPtr<TestController> controller = Steinberg::owned(new TestController);

    ControllerRig() {
        // The host double reaches FUnknown through two bases, so a plain conversion would be
        // ambiguous; unknownCast picks one.
        controller->initialize(host->unknownCast());
        // One direction only: the peer is not given the controller, so it receives messages but
        // sends none back.
        controller->connect(peer);
        controller->setComponentHandler(handler);
    }
    // Runs before the members are destroyed, so the controller lets go of handler and peer, and is
    // terminated, while all of them are still alive.
    ~ControllerRig() {
        controller->setComponentHandler(nullptr);
        controller->disconnect(peer);
        controller->terminate();
    }
};

}  // namespace vkxtest
