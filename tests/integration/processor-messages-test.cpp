// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/bundle-fixture.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

// A peer that records what the processor does to it and counts its references.
class RecordingPeer : public IConnectionPoint {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    // The pointer is kept only to compare identities later, so no reference is taken on it.
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        ++disconnects;
        lastDisconnected = other;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage*) override {
        ++notifications;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // The macro returns from the function on a match, after adding a reference and storing the
        // pointer. The lines after both uses run only for an interface the peer does not have.
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IConnectionPoint)
        QUERY_INTERFACE(iid, obj, IConnectionPoint::iid, IConnectionPoint)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    // Reaching zero does not delete the object, because the tests create it on the stack.
    uint32 PLUGIN_API release() override { return --references; }

    // Starts at 1 for the test's own hold on the peer, so a count back at 1 means the processor
    // has let go of every reference it took.
    uint32 references = 1;
    int disconnects = 0;
    int notifications = 0;
    IConnectionPoint* lastDisconnected = nullptr;
};

// A message whose attribute list is missing, as a careless host might send.
class BareMessage : public IMessage {
public:
    // Only the pointer is stored, so the text must outlive the message; the tests pass literals.
    // Null is allowed and stands for a message without an id.
    explicit BareMessage(const char* id) : messageId(id) {}
    const char* PLUGIN_API getMessageID() override { return messageId; }
    void PLUGIN_API setMessageID(const char* id) override { messageId = id; }
    IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IMessage)
        QUERY_INTERFACE(iid, obj, IMessage::iid, IMessage)
        *obj = nullptr;
        return kNoInterface;
    }
    // A constant count is enough for an object that lives on the stack and is never freed through
    // its interface.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const char* messageId;
};

// A raw processor from the factory, initialized but connected to nothing.
IPtr<IComponent> bareProcessor() {
    harness::PluginModule* module = loadedModule();
    if (module == nullptr) return nullptr;
    PClassInfo info;
    // Relies on the processor being the first class the factory lists. The factory creates objects
    // by class id, so the info has to be fetched first.
    if (module->factory()->getClassInfo(0, &info) != kResultOk) return nullptr;
    IComponent* component = nullptr;
    if (module->factory()->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
        return nullptr;
    // Takes over the reference that createInstance() handed out without adding another, so the
    // early return below still releases the component.
    IPtr<IComponent> owner = owned(component);
    // Static because the processor is given this host in initialize() and lives on after the
    // function returns.
    static HostApplication host;
    if (owner->initialize(&host) != kResultOk) return nullptr;
    return owner;
}

}  // namespace

TEST(ProcessorMessages, EditorOpenIsAnsweredAndOtherMessagesGoToTheBase) {
    IPtr<IComponent> processor = bareProcessor();
    ASSERT_TRUE(processor);
    FUnknownPtr<IConnectionPoint> connection(processor);
    ASSERT_TRUE(connection);

    struct Case {
        const char* what;
        const char* id;
        bool withOpen;
        int64 open;
        tresult expected;
    };
    // The id is compared whole and with case, so a near miss goes to the base, which answers
    // kResultFalse. A missing attribute does not change the answer to a matching id.
    const Case cases[] = {
        {"open", "VandrelKX.EditorOpen", true, 1, kResultOk},
        {"closed", "VandrelKX.EditorOpen", true, 0, kResultOk},
        {"without the attribute", "VandrelKX.EditorOpen", false, 0, kResultOk},
        {"another case", "vandrelkx.editoropen", true, 1, kResultFalse},
        {"a longer id", "VandrelKX.EditorOpenX", true, 1, kResultFalse},
        {"an unknown id", "SomethingElse", false, 0, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so an attribute set by one case cannot be present in the
        // next.
        HostMessage message;
        message.setMessageID(c.id);
        if (c.withOpen) message.getAttributes()->setInt("open", c.open);
        EXPECT_EQ(connection->notify(&message), c.expected);
    }

    // Here the whole attribute list is absent, not just one entry, and the editor message is still
    // answered with success.
    BareMessage editorWithoutList("VandrelKX.EditorOpen");
    EXPECT_EQ(connection->notify(&editorWithoutList), kResultOk);
    BareMessage textWithoutList("TextMessage");
    EXPECT_EQ(connection->notify(&textWithoutList), kResultFalse);
    BareMessage withoutId(nullptr);
    EXPECT_EQ(connection->notify(&withoutId), kResultFalse);
    // A missing message is an invalid argument, while a message without an id is merely one that
    // nobody handles.
    EXPECT_EQ(connection->notify(nullptr), kInvalidArgument);
    processor->terminate();
}

TEST(ProcessorMessages, TerminatingWhileConnectedLetsGoOfThePeer) {
    IPtr<IComponent> processor = bareProcessor();
    ASSERT_TRUE(processor);
    FUnknownPtr<IConnectionPoint> connection(processor);
    ASSERT_TRUE(connection);

    RecordingPeer peer;
    EXPECT_EQ(connection->connect(nullptr), kInvalidArgument);
    ASSERT_EQ(connection->connect(&peer), kResultOk);
    // Only asks that the processor holds the peer, without fixing how many references it takes.
    EXPECT_GT(peer.references, 1u);
    EXPECT_EQ(connection->connect(&peer), kResultFalse) << "already connected";

    // No disconnect() comes first, so terminate() itself has to notify the peer and drop its
    // references. The checks below cover both, and that the peer was told which connection point
    // is leaving.
    ASSERT_EQ(processor->terminate(), kResultOk);
    EXPECT_EQ(peer.references, 1u) << "the processor still holds the peer";
    EXPECT_EQ(peer.disconnects, 1);
    EXPECT_EQ(peer.lastDisconnected, connection.get());
    // Disconnecting afterwards finds nothing to let go of.
    EXPECT_EQ(connection->disconnect(&peer), kResultFalse);

    // The processor can be initialized and connected again, as hosts do when they reuse it.
    HostApplication host;
    ASSERT_EQ(processor->initialize(&host), kResultOk);
    ASSERT_EQ(connection->connect(&peer), kResultOk);
    // This time the connection is ended explicitly before terminate(), and the count must return
    // to 1 by that path as well.
    ASSERT_EQ(connection->disconnect(&peer), kResultOk);
    EXPECT_EQ(peer.references, 1u);
    processor->terminate();
}

TEST(ProcessorMessages, ASecondInitializeIsRefusedAndTerminateRemovesTheBuses) {
    harness::PluginModule* module = loadedModule();
    ASSERT_NE(module, nullptr);
    PClassInfo info;
    ASSERT_EQ(module->factory()->getClassInfo(0, &info), kResultOk);
    IComponent* component = nullptr;
    // The component is created by hand instead of through bareProcessor(), which already
    // initializes it; this test needs to see both calls. The raw pointer owns one reference, given
    // back at the end.
    ASSERT_EQ(module->factory()->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)),
              kResultOk);
    HostApplication host;
    ASSERT_EQ(component->initialize(&host), kResultOk);
    // A second initialize without terminate is refused by the base and creates no second set of buses.
    EXPECT_EQ(component->initialize(&host), kResultFalse);
    // A repeated set-up that added its buses again would report 4 inputs here.
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 2);
    component->terminate();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    // Gives back the reference from createInstance(), after terminate() and while the host object
    // is still alive.
    component->release();
}
