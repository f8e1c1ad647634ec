// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller.h"

#include "tests/support/ascii-text.h"
#include "tests/support/controller-fixtures.h"
#include "parameters/parameter-catalogue.h"
#include "plugin/controller-presets.h"
#include "plugin/parameter-groups.h"
#include "sdk-supplement/host-run-loop.h"
#include "tests/support/test-run-loop.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

namespace VandrelKX {

namespace testing {
// Ignores both arguments, so a test can call it with a null track and know it by the fixed 1.0.
double fakeGetMediaTrackInfoValue(void*, const char*) {
    return 1.0;
}
}  // namespace testing

namespace {

// Main group defaults in stored order, as a processor state carries them.
const double kMainGroupDefaults[16] = {0.7,
                                       0.46275642631951835,
                                       0.6220731698193442,
                                       0.48204685253034196,
                                       0.25,
                                       1,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0.3333333333333333,
                                       1,
                                       0,
                                       0,
                                       0.2329900014453396,
                                       0.5};

using namespace Steinberg;
using namespace Steinberg::Vst;
using testing::ascii;
using testing::FakeHostContext;
using testing::RecordingPeer;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tests here may set a run loop of their own; none outlives its test.
class ControllerTest : public testing::ControllerFixture {
protected:
    // The base's teardown runs first, so whatever it still does with the controller sees the run
    // loop the test has set.
    void TearDown() override {
        ControllerFixture::TearDown();
#if SMTG_OS_LINUX
        // The run loop belongs to the test object and dies with it; a pointer left set would
        // dangle in the next test.
        setHostRunLoop(nullptr);
#endif
    }
};

TEST_F(ControllerTest, RegistersTheCatalogueInHostOrder) {
    ASSERT_EQ(controller->getParameterCount(), 95);
    for (int32 i = 0; i < 95; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        // The table gives the expected order for all 95 entries. The two titles checked after the
        // loop pin positions 35 and 94 independently of it, so a reordering of the table itself is
        // noticed.
        EXPECT_EQ(info.id, hostParameterIds[static_cast<std::size_t>(i)]);
    }
    ParameterInfo info{};
    controller->getParameterInfo(35, info);
    EXPECT_EQ(ascii(info.title), "Auto Gain Speed");
    controller->getParameterInfo(94, info);
    EXPECT_EQ(ascii(info.title), "Band 6 Solo");
    // An id that is not registered reads as 0.0 and refuses to be set.
    EXPECT_EQ(controller->getParamNormalized(2001), 0.0);
    EXPECT_EQ(controller->setParamNormalized(2001, 0.5), kResultFalse);

    // A refused second initialize passes the base's answer on and registers nothing more.
    EXPECT_EQ(controller->initialize(static_cast<IHostApplication*>(&host)), kResultFalse);
    EXPECT_EQ(controller->getParameterCount(), 95);
}

TEST_F(ControllerTest, IndexesOutsideTheParametersAndUnitsAreRefused) {
    // A host asking past the end must get an answer, not an exception through its call.
    for (int32 index : {-1, 95, 96, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()}) {
        ParameterInfo info{};
        EXPECT_EQ(controller->getParameterInfo(index, info), kResultFalse) << index;
    }
    // With no units at all, even index 0 is already past the end.
    ASSERT_EQ(controller->getUnitCount(), 0);
    for (int32 index : {0, -1, 1}) {
        UnitInfo unit{};
        EXPECT_EQ(controller->getUnitInfo(index, unit), kResultFalse) << index;
    }
}

TEST_F(ControllerTest, ValuesThatAreNotAtLeastZeroAreStoredAsZero) {
    const std::pair<double, double> cases[] = {
        {kNaN, 0.0}, {-0.3, 0.0}, {-0.0, 0.0}, {1.7, 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
        {0.75, 0.75}};
    for (const auto& [value, stored] : cases) {
        // Starts each case from 0.5, a value no case expects. If a NaN were ignored instead of
        // stored as 0, the old 0.5 would show it.
        controller->setParamNormalized(ids::style, 0.5);
        EXPECT_EQ(controller->setParamNormalized(ids::style, value), kResultOk);
        EXPECT_EQ(controller->getParamNormalized(ids::style), stored) << value;
    }
    // A list asked for its text after a NaN names its first entry instead of reading out of range.
    controller->setParamNormalized(ids::style, kNaN);
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(ids::style, controller->getParamNormalized(ids::style), text),
              kResultOk);
    EXPECT_EQ(ascii(text), "Clean");
}

TEST_F(ControllerTest, TextOfAnyHostValueIsAnswered) {
    struct Case {
        ParamID id;
        double value;
        const char* text;
    };
    // These values go straight to the text conversion without being stored, so the conversion must
    // limit them itself: threshold at 2.0 reads as its top, 0.0, and NaN as its bottom, -60.0. An
    // on/off parameter turns on at exactly 0.5.
    const Case cases[] = {
        {ids::style, -0.5, "Clean"},       {ids::style, kNaN, "Clean"},
        {ids::style, 7.0, "Punch"},        {ids::multibandBands, -1e300, "2"},
        {ids::autoGainSpeed, 1.0, "Fast"}, {ids::threshold, kNaN, "-60.0"},
        {ids::threshold, 2.0, "0.0"},      {ids::stereoLink, 0.5, "On"},
        {ids::stereoLink, 0.4999, "Off"},  {bandParameterId(3, kBandSolo), kNaN, "Off"},
    };
    for (const Case& c : cases) {
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(c.id, c.value, text), kResultOk);
        EXPECT_EQ(ascii(text), c.text) << c.id << " at " << c.value;
    }
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(2001, 0.5, text), kResultFalse);
}

TEST_F(ControllerTest, OnlyLatencyRelevantChangesAskForARestart) {
    struct Case {
        ParamID id;
        double from, to;
        bool restarts;
    };
    // Lookahead counts every change, even 0.5 to 0.50001. The stepped parameters count only when
    // the step changes: character from 0.4 to 0.6 does, 0.6 to 0.5 does not. The last row restarts
    // because NaN is stored as 0, which differs from 0.3.
    const Case cases[] = {
        {ids::lookahead, 0.0, 0.5, true},         {ids::lookahead, 0.5, 0.5, false},
        {ids::lookahead, 0.5, 0.50001, true},     {ids::character, 0.2, 0.4, false},
        {ids::character, 0.4, 0.6, true},         {ids::character, 0.6, 0.5, false},
        {ids::spectral, 0.49, 0.5, true},         {ids::multiband, 1.0, 0.0, true},
        {ids::multiband, 0.7, 0.9, false},        {ids::multibandPhase, 0.1, 0.49, false},
        {ids::multibandPhase, 0.49, 0.5, true},   {ids::spectralQuality, 0.3, 0.45, false},
        {ids::spectralQuality, 0.45, 0.5, true},  {ids::spectralQuality, 0.8, 1.0, false},
        {ids::threshold, 0.1, 0.9, false},        {bandParameterId(0, kBandThreshold), 0.1, 0.9, false},
        {ids::characterRouting, 0.0, 1.0, false}, {ids::lookahead, 0.3, kNaN, true},
    };
    for (const Case& c : cases) {
        controller->setParamNormalized(c.id, c.from);
        // Moving to the starting value may itself ask for a restart; it has to be out of the way
        // before the count is taken.
        settle();
        const int before = handler.latencyRestarts();
        controller->setParamNormalized(c.id, c.to);
        settle();
        EXPECT_EQ(handler.latencyRestarts() - before, c.restarts ? 1 : 0)
            << c.id << " from " << c.from << " to " << c.to;
    }
    // Covers the restarts caused by the starting values as well, and allows no flag besides the
    // latency one.
    for (const auto& restart : handler.restarts) EXPECT_EQ(restart.flags, kLatencyChanged);
}

TEST_F(ControllerTest, EveryRoadToAValueFollowsTheSameRule) {
    // Each road moves one latency-relevant value away from its default exactly once.
    const std::string presetPath = ::testing::TempDir() + "vkx-latency-road.vandrelkxpreset";
    { std::ofstream(presetPath) << "# VandrelKX preset\n107=0.6\n"; }
    // Builds a state whose only latency-relevant difference from the defaults is entry 7, so one
    // restart is the right answer for it.
    auto processorState = [](float lookahead) {
        IPtr<MemoryStream> stream = owned(new MemoryStream);
        IBStreamer writer(stream, kLittleEndian);
        writer.writeInt32u(0x564B5831);  // 'VKX1'
        writer.writeInt32(1);            // Main group only
        // The default of entry 7 is 0, so passing 0.8 is a real change; the other fifteen are
        // written as their defaults, narrowed to float.
        for (int i = 0; i < 16; ++i) writer.writeFloat(i == 7 ? lookahead : static_cast<float>(kMainGroupDefaults[i]));
        // Reading starts at the current position, which writing has left at the end.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return stream;
    };
    struct Road {
        const char* name;
        // A reset changes nothing when the group already has its defaults, so the two reset roads
        // first move a value away. The other roads leave this empty.
        std::function<void(VandrelKXController&)> prepare;  // before counting
        std::function<void(VandrelKXController&)> travel;
    };
    const Road roads[] = {
        {"host or page", {}, [](VandrelKXController& c) { c.setParamNormalized(ids::multiband, 1.0); }},
        {"silent group reset", [](VandrelKXController& c) { c.setParamNormalized(ids::spectralQuality, 1.0); },
         [](VandrelKXController& c) { resetSpectralGroupSilently(c); }},
        {"notifying group reset", [](VandrelKXController& c) { c.setParamNormalized(ids::character, 1.0); },
         [](VandrelKXController& c) { resetCharacterGroup(c); }},
        {"processor state",
         {},
         [&](VandrelKXController& c) {
             IPtr<MemoryStream> state = processorState(0.8f);
             // A failing assertion in here leaves only the lambda, not the test, so the remaining
             // roads still run and the preset file is still removed at the end.
             ASSERT_EQ(c.setComponentState(state), kResultOk);
         }},
        {"preset file", {}, [&](VandrelKXController& c) { ASSERT_TRUE(loadPresetFile(c, presetPath)); }},
    };
    for (const Road& road : roads) {
        // Gives each road a new controller with default values; otherwise the multiband value set
        // by the first road would stay for the later ones. Tearing down first keeps the calls
        // paired, since the framework has already run SetUp once and will run TearDown once more
        // after the loop.
        TearDown();
        SetUp();
        // Calling an empty std::function throws, so roads without preparation have to be skipped.
        if (road.prepare) road.prepare(*controller);
        settle();
        const int before = handler.latencyRestarts();
        road.travel(*controller);
        settle();
        // Exactly one: none would mean the road bypasses the latency rule, two that it asks once
        // too often.
        EXPECT_EQ(handler.latencyRestarts() - before, 1) << road.name;
    }
    std::remove(presetPath.c_str());
}

TEST_F(ControllerTest, NoHandlerMeansNoRestart) {
    controller->setComponentHandler(nullptr);
    // The value is accepted as usual; only the request to the host is left out.
    EXPECT_EQ(controller->setParamNormalized(ids::character, 1.0), kResultOk);
    settle();
    EXPECT_TRUE(handler.restarts.empty());
}

TEST_F(ControllerTest, AnswersItsIdentity) {
    EXPECT_STREQ(controller->isA(), "VandrelKXController");
    EXPECT_STREQ(VandrelKXController::getFClassID(), "VandrelKXController");
    struct Case {
        const char* name;
        bool own, withBases;
    };
    // The columns separate the class's own name from those of its bases, which match only when
    // asked for. RangeParameter is an SDK class outside this inheritance chain, and a null name
    // must be answered with false.
    const Case cases[] = {
        {"VandrelKXController", true, true},
        {"EditControllerEx1", false, true},
        {"EditController", false, true},
        {"ComponentBase", false, true},
        {"FObject", false, true},
        {"RangeParameter", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controller->isTypeOf(c.name, false), c.own) << (c.name ? c.name : "null");
        EXPECT_EQ(controller->isTypeOf(c.name, true), c.withBases) << (c.name ? c.name : "null");
        // The one-argument form has to answer like isTypeOf without the bases.
        EXPECT_EQ(controller->isA(c.name), c.own) << (c.name ? c.name : "null");
    }
}

TEST_F(ControllerTest, QueryInterfaceHandsOutEachInterfaceWithAReference) {
    VandrelKXController* self = controller.get();
    struct Case {
        const FUID& iid;
        void* expected;
    };
    // With several base classes each interface can sit at its own address inside the object, so
    // the expected pointers are made by casts and compared as raw addresses. IPluginBase and
    // FUnknown are reached through more than one base; the inner cast picks the path whose address
    // must be handed out.
    const Case cases[] = {
        {IUnitInfo::iid, static_cast<IUnitInfo*>(self)},
        {IEditController::iid, static_cast<IEditController*>(self)},
        {IEditController2::iid, static_cast<IEditController2*>(self)},
        {IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(self))},
        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(self)},
        {FUnknown::iid, static_cast<FUnknown*>(static_cast<FObject*>(self))},
    };
    for (const Case& c : cases) {
        void* obj = nullptr;
        ASSERT_EQ(controller->queryInterface(c.iid, &obj), kResultOk);
        EXPECT_EQ(obj, c.expected);
        // One reference is the test's own, the other comes with the answer. It is released in each
        // round, so the count is back at 1 before the next query.
        EXPECT_EQ(controller->getRefCount(), 2u) << "the answer carries a reference";
        static_cast<FUnknown*>(obj)->release();
    }
    // Starts from a non-null pointer, so the null afterwards proves that a refused query clears
    // it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(controller->queryInterface(IMessage::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A refused query must not leave a reference behind, nor may any of the queries before it.
    EXPECT_EQ(controller->getRefCount(), 1u);
}

TEST_F(ControllerTest, NotifyRefusesMessagesItCannotRead) {
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);

    // No id has been set on this message, so notify has nothing to tell its kind by.
    HostMessage withoutId;
    EXPECT_EQ(controller->notify(&withoutId), kResultFalse);

    // A text message whose attribute list is missing.
    struct BareMessage : IMessage {
        // The id of a text message leads notify to the point where it needs the attributes, which
        // are null here.
        FIDString PLUGIN_API getMessageID() override { return "TextMessage"; }
        void PLUGIN_API setMessageID(FIDString) override {}
        IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        // Fixed answers suffice because the object lives on the stack: nothing is counted and
        // nothing gets deleted.
        uint32 PLUGIN_API addRef() override { return 2; }
        uint32 PLUGIN_API release() override { return 1; }
    } bare;
    EXPECT_EQ(controller->notify(&bare), kResultFalse);

    HostMessage other;
    other.setMessageID("Something");
    EXPECT_EQ(controller->notify(&other), kResultFalse);
}

TEST_F(ControllerTest, TellsTheConnectedProcessorWhetherTheEditorIsOpen) {
    RecordingPeer peer;
    // The count of two further down also shows that this call is not saved up and delivered once a
    // peer connects.
    controller->sendEditorOpenMessage(true);  // not connected yet: nothing to send to
    ASSERT_EQ(controller->connect(&peer), kResultOk);
    controller->sendEditorOpenMessage(true);
    controller->sendEditorOpenMessage(false);
    // Ends the test before the indexing below could reach past a shorter list.
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[0].id, "VandrelKX.EditorOpen");
    EXPECT_TRUE(peer.received[0].hasOpen);
    EXPECT_EQ(peer.received[0].open, 1);
    EXPECT_EQ(peer.received[1].open, 0);
    // The peer is a local and the controller belongs to the fixture, so the link has to be cut
    // before the peer goes out of scope.
    controller->disconnect(&peer);
}

TEST(ControllerHost, WithoutAHostApplicationNoMessageIsSent) {
    struct BareContext : FUnknown {
        // Refuses every interface, so the controller gets neither a host application to create
        // messages with nor REAPER's extension.
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 2; }
        uint32 PLUGIN_API release() override { return 1; }
    } context;
    IPtr<VandrelKXController> controller = owned(new VandrelKXController);
    // A host that offers nothing is still accepted; only the features that need its interfaces
    // fall away.
    ASSERT_EQ(controller->initialize(&context), kResultOk);
    RecordingPeer peer;
    controller->connect(&peer);
    controller->sendEditorOpenMessage(true);
    // The peer is connected, so the missing host application is the only reason nothing arrives.
    EXPECT_TRUE(peer.received.empty());
    EXPECT_EQ(controller->reaperHost(), nullptr);
    controller->disconnect(&peer);
    controller->terminate();
}

TEST(ControllerHost, ReapersInterfaceIdHasItsPublishedBytes) {
    // 79655E36-77EE-4267-A573-FEF74912C27C; Windows keeps the COM byte order of the first fields.
#if COM_COMPATIBLE
    const unsigned char expected[16] = {0x36, 0x5E, 0x65, 0x79, 0xEE, 0x77, 0x67, 0x42,
                                        0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C};
#else
    // Without COM layout the bytes stand in the order in which the id is written, so 4267 becomes
    // 42 67 where the other table has 67 42.
    const unsigned char expected[16] = {0x79, 0x65, 0x5E, 0x36, 0x77, 0xEE, 0x42, 0x67,
                                        0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C};
#endif
    TUID bytes;
    IReaperHostExtension::iid.toTUID(bytes);
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
}

TEST(ControllerHost, FindsReapersTrackInfoFunctionAndLetsGoOfItOnTerminate) {
    struct Case {
        bool offerReaper, knowsTrackInfo, hostFound, functionFound;
    };
    // The third case offers the interface without the function: the host counts as found while the
    // function stays null, so code using the function must test that pointer and not the host's.
    const Case cases[] = {{false, false, false, false}, {true, true, true, true}, {true, false, true, false}};
    for (const Case& c : cases) {
        FakeHostContext host(c.offerReaper, c.knowsTrackInfo);
        IPtr<VandrelKXController> controller = owned(new VandrelKXController);
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
        EXPECT_EQ(controller->reaperHost() != nullptr, c.hostFound);
        EXPECT_EQ(controller->mediaTrackInfoValueFunction() != nullptr, c.functionFound);
        if (c.functionFound) {
            // The null track is harmless because the fake looks at neither argument.
            EXPECT_EQ(controller->mediaTrackInfoValueFunction()(nullptr, "I_RECARM"), 1.0);
        }
        // The host context itself, and REAPER's interface with the reference its query gave.
        EXPECT_EQ(host.heldReferences, c.hostFound ? 2 : 1);
        controller->terminate();
        // Both pointers come from the host, so they must be cleared together with the references;
        // a stale function pointer could be called after the host has gone.
        EXPECT_EQ(controller->reaperHost(), nullptr);
        EXPECT_EQ(controller->mediaTrackInfoValueFunction(), nullptr);
        EXPECT_EQ(host.heldReferences, 0) << "every reference taken is given back";
    }
}

#if SMTG_OS_LINUX
// With the host's run loop the restart waits for the timer.
class ControllerTimerTest : public ControllerTest {
protected:
    // The run loop is set only after the base has made the controller, so these tests work only if
    // the controller looks it up when a change arrives rather than keeping what it found at
    // initialize.
    void SetUp() override {
        ControllerTest::SetUp();
        setHostRunLoop(&runLoop);
    }
    // The timers are counted after the base's teardown, as only then must a pending one be gone.
    // The loop is a member and still exists at this point.
    void TearDown() override {
        ControllerTest::TearDown();
        EXPECT_EQ(runLoop.registeredTimers(), 0u) << "terminate leaves no timer behind";
    }

    testing::TestRunLoop runLoop;
};

TEST_F(ControllerTimerTest, ABurstOfChangesGivesOneRestartAfterTheLastOfThem) {
    // Opens the burst and registers the single timer; the ten changes after it may only move the
    // deadline.
    controller->setParamNormalized(ids::lookahead, 0.5);
    auto lastMove = std::chrono::steady_clock::now();
    for (int i = 1; i <= 10; ++i) {
        runLoop.runFor(std::chrono::milliseconds(9));
        // Each step of 0.01 is a change of its own for lookahead, which counts any difference, so
        // each one moves the deadline. The burst ends at 0.6.
        controller->setParamNormalized(ids::lookahead, 0.5 + 0.01 * i);
        lastMove = std::chrono::steady_clock::now();
    }
    EXPECT_TRUE(handler.restarts.empty()) << "nothing before the deadline";
    EXPECT_EQ(runLoop.registrations, 1) << "one timer serves the whole burst";

    // Runs well past the deadline, so a second, surplus restart would also be seen by the exact
    // count below.
    runLoop.runFor(std::chrono::milliseconds(600));
    ASSERT_EQ(handler.latencyRestarts(), 1);
    const auto delay = handler.restarts[0].at - lastMove;
    EXPECT_GE(delay, std::chrono::milliseconds(150));
    // The rule allows up to 200 ms; the margin absorbs a busy test machine's scheduling.
    EXPECT_LT(delay, std::chrono::milliseconds(400));
    EXPECT_EQ(runLoop.registeredTimers(), 0u) << "the timer stops after the restart";

    // The next change starts a new timer.
    controller->setParamNormalized(ids::character, 1.0);
    runLoop.runFor(std::chrono::milliseconds(600), [&] { return handler.latencyRestarts() == 2; });
    EXPECT_EQ(handler.latencyRestarts(), 2);
    // This number grows with each registration, while registeredTimers tells how many are active
    // now; 2 therefore means one timer per burst.
    EXPECT_EQ(runLoop.registrations, 2);
}

TEST_F(ControllerTimerTest, TerminateDropsAPendingRestart) {
    controller->setParamNormalized(ids::spectral, 1.0);
    // Shows that a restart really is pending; without it, the silence after terminate would prove
    // nothing.
    EXPECT_EQ(runLoop.registeredTimers(), 1u);
    controller->terminate();
    // 300 ms is twice the 150 ms wait, so a restart that outlived terminate would have come by
    // then.
    runLoop.runFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(handler.restarts.empty());
}

TEST_F(ControllerTimerTest, TheFirstTickAtOrAfterTheLatestDeadlineRestarts) {
    using std::chrono::milliseconds;
    controller->setParamNormalized(ids::lookahead, 0.5);
    // Ticks are given by hand here, so the result depends only on the time elapsed and not on when
    // the loop would have fired.
    runLoop.tickAll();
    EXPECT_EQ(handler.latencyRestarts(), 0) << "a tick before the deadline waits";

    // A second change moves the deadline: a tick past the first deadline still waits.
    std::this_thread::sleep_for(milliseconds(100));
    // The first change, at 0 ms, is due at 150 ms; this one, at about 100 ms, moves that to about
    // 250 ms. The next tick comes at about 160 ms, after the old deadline and before the new one.
    controller->setParamNormalized(ids::lookahead, 0.6);
    std::this_thread::sleep_for(milliseconds(60));
    runLoop.tickAll();
    EXPECT_EQ(handler.latencyRestarts(), 0);

    // 60 + 95 = 155 ms after the second change, just beyond its 150 ms.
    std::this_thread::sleep_for(milliseconds(95));
    runLoop.tickAll();
    EXPECT_EQ(handler.latencyRestarts(), 1) << "the first tick at or after the deadline restarts";
    EXPECT_EQ(runLoop.registeredTimers(), 0u);
    // With the timer gone another tick finds nothing to call, so the restart is not repeated.
    runLoop.tickAll();
    EXPECT_EQ(handler.latencyRestarts(), 1);
}

TEST_F(ControllerTimerTest, ARunLoopThatRefusesTimersGetsTheRestartAtOnce) {
    runLoop.refuseTimers = true;
    controller->setParamNormalized(ids::multiband, 1.0);
    // Checked without running the loop or waiting, so the restart must already have been asked for
    // inside setParamNormalized. Otherwise a host without timers would never hear of the new
    // latency.
    EXPECT_EQ(handler.latencyRestarts(), 1);
}
#endif

}  // namespace
}  // namespace VandrelKX
