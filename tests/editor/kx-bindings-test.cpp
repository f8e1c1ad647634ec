// SPDX-License-Identifier: GPL-3.0-or-later
// The product's editor page functions through the bridge, as the page calls them: on the product's
// controller, a recording browser, and an update checker of the test's own whose request never
// leaves the process.
#include "editor/kx-bindings.h"

#include "plugin/meter-packet.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/webview-test-support.h"
#if SMTG_OS_LINUX
#include "tests/support/test-url-opener.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace VandrelKX;
namespace vt = VandrelKX::testing;
using webbridge::json;

namespace {

// Cache ages in these tests are counted back from this moment, so no result depends on the
// machine's clock.
constexpr std::int64_t kNow = 1766275200;  // 2025-12-21 00:00:00 UTC

// The services carry no context, so the test's update world lives here; one test at a time.
struct UpdateWorld {
    // Atomic because fakeNow reads it without taking the mutex, while a test moves the clock
    // forward.
    std::atomic<std::int64_t> now{kNow};
    // Guards the request count, the last path and the thread list. The folder needs no guard:
    // SetUp writes it before a checker can run.
    std::mutex mutex;
    int requests = 0;
    std::string lastPath;
    std::string folder;
    std::vector<std::thread> threads;
};
// Must point at a live world whenever one of the functions below can run, since none of them tests
// it for null.
UpdateWorld* world = nullptr;

std::int64_t fakeNow() {
    return world->now.load();
}
// The reply counts as completed but has status 404 and no body, so a check that gets it ends as
// done with no release to offer. Tests prove how many checks ran from the count kept here.
HttpResult fakeRequest(const std::string& path) {
    std::lock_guard lock(world->mutex);
    ++world->requests;
    world->lastPath = path;
    return HttpResult{true, 404, ""};
}
std::string fakeSettingsPath() {
    return world->folder + "\\update-settings.txt";
}
std::string fakeCachePath() {
    return world->folder + "\\update-cache.txt";
}
// The thread is kept joinable instead of detached, so a test can wait for a check to finish. A new
// thread that reaches fakeRequest at once waits there for the mutex until emplace_back has stored
// it.
bool fakeStartThread(void (*entry)(void*), void* argument) {
    std::lock_guard lock(world->mutex);
    world->threads.emplace_back(entry, argument);
    return true;
}
constexpr UpdateCheckerServices kTestServices{&fakeNow, &fakeRequest, &fakeSettingsPath, &fakeCachePath,
                                              &fakeStartThread};

// One controller with its bindings, bound to one recording browser.
struct KxRig {
    // Member order matters: host, controller and webview are built before the bindings that use
    // them, and destroyed after them. The controller is initialized before Bind, so page functions
    // find it ready, and Bind is also the moment a view asks for the update check.
    explicit KxRig(UpdateChecker& checker) : bindings(controller, checker, kTestServices) {
        controller->initialize(host->unknownCast());
        bindings.Bind(&webview);
    }
    // Runs before the members are destroyed, so the bindings and the browser still exist while the
    // controller shuts down.
    ~KxRig() { controller->terminate(); }

    json call(const std::string& name, const json& params = json::array()) {
        const std::optional<json> result = webview.call(name, params);
        EXPECT_TRUE(result) << name << " resolved nothing";
        return result.value_or(json("unresolved"));
    }

    Steinberg::IPtr<vkxtest::TestHostApplication> host = Steinberg::owned(new vkxtest::TestHostApplication);
    Steinberg::IPtr<VandrelKXController> controller = Steinberg::owned(new VandrelKXController);
    vkxtest::RecordingWebview webview;
    KxBindings bindings;
};

class KxBindingsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so folder, clock, counters and checker all
    // start afresh. Cache files a test needs must be written after this and before its first
    // KxRig.
    void SetUp() override {
        world = &updates;
        updates.folder = folder.string();
    }
    // Workers are joined first because they reach the world through the global pointer; clearing
    // it earlier would let a running check dereference null.
    void TearDown() override {
        joinWorkers();
        world = nullptr;
    }

    // The list is swapped out under the lock and joined outside it: a worker needs the same mutex
    // in fakeRequest, so joining with it held could deadlock. May be called repeatedly; a later
    // call waits for just the threads started since.
    void joinWorkers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(updates.mutex);
            threads.swap(updates.threads);
        }
        for (std::thread& thread : threads) thread.join();
    }
    int requests() {
        std::lock_guard lock(updates.mutex);
        return updates.requests;
    }
    std::string settingsFile() { return vt::readBytes(folder.path() / "update-settings.txt"); }

    vt::TemporaryFolder folder;
    UpdateWorld updates;
    // One checker for all rigs of a test, so that several plugin instances share a single check.
    UpdateChecker checker;
};

// The browser records one stub script per bound function, so comparing the scripts by index checks
// both the names and their order.
TEST_F(KxBindingsTest, BindRegistersTheFunctionsInOrder) {
    KxRig rig(checker);
    const char* names[] = {"getKxMeters",       "getPluginVersion", "openExternalUrl",
                           "getUiSize",         "setUiScale",       "setWindowSize",
                           "forwardKeyToHost",  "getUpdateStatus",  "setUpdateCheckEnabled",
                           "remindUpdateLater", "skipUpdateVersion"};
    // An assertion that stops the test, because the loop below indexes initScripts by the expected
    // count.
    ASSERT_EQ(rig.webview.initScripts.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(rig.webview.initScripts[i], webbridge::Webview::StubScript(names[i])) << names[i];
}

TEST_F(KxBindingsTest, TheVersionIsTheProductVersionWhateverTheArguments) {
    KxRig rig(checker);
    // The parameters are an empty array, a plain null and a two-element array of mixed types; none
    // may change the answer or make the call fail.
    for (const json& params : {json::array(), json(nullptr), json{1, "x"}})
        EXPECT_EQ(rig.call("getPluginVersion", params), json("1.2.1.0")) << params.dump();
}

// A packet with a different value in every field, so that each key shows which field it reads.
MeterPacket distinctPacket() {
    // The braces zero the fields not set below. The values chosen, such as 3.5 and 0.125 * i, are
    // exact in binary, so they can be compared with doubles without a tolerance.
    MeterPacket packet{};
    packet.packetVersion = 4;
    packet.sidechainActive = 1;
    packet.grPeak[0] = 3.5f;
    packet.grPeak[1] = 4.25f;
    packet.detectorPeak[0] = -10.5f;
    packet.detectorPeak[1] = -11.75f;
    for (int i = 0; i < 6; ++i) packet.levels[i] = -20.0f - static_cast<float>(i);
    packet.transportIdle = 0;
    packet.spectralState = 1;
    packet.latencySamples = 480;
    packet.sampleRate = 44100.0f;
    for (int i = 0; i < 48; ++i) {
        packet.spectralGainReduction[i] = 0.125f * static_cast<float>(i);
        packet.spectralLevel[i] = -60.0f + static_cast<float>(i);
    }
    packet.multibandState = 1;
    packet.multibandBandCount = 4;
    for (int i = 0; i < 6; ++i) {
        packet.bandGainReduction[i] = 1.0f + static_cast<float>(i);
        packet.bandLevel[i] = -30.0f - static_cast<float>(i);
    }
    packet.autoGainState = 1;
    packet.autoGainDb = -2.5f;
    return packet;
}

// Takes the packet by value, and the block points at that copy, which lives just for this call.
// The arguments are context 0, one block, and false for not being on a background thread.
void receive(VandrelKXController& controller, MeterPacket packet) {
    Steinberg::Vst::DataExchangeBlock block{&packet, sizeof(packet), 0};
    controller.onDataExchangeBlocksReceived(0, 1, &block, false);
}

// Going through a vector guarantees an array of doubles, whatever the braces hold; nlohmann's own
// initializer lists can also turn into objects.
json floats(std::initializer_list<double> values) {
    return json(std::vector<double>(values));
}

TEST_F(KxBindingsTest, MetersCarryEveryFieldOfThePacketsSinceThePreviousPoll) {
    KxRig rig(checker);
    MeterPacket packet = distinctPacket();
    receive(*rig.controller, packet);
    // A second packet before the poll: peaks are the higher of the two, latest values the second's.
    packet.grPeak[0] = 1.0f;
    // Here the second packet is the higher one (-3.0 over -11.75), while gr[0] above falls from
    // 3.5 to 1.0. The two together show that a maximum is kept, not the first or the last value.
    packet.detectorPeak[1] = -3.0f;
    // Lower than the first packet's -20, so a level wrongly held as a peak would show -20 and not
    // -40.
    packet.levels[0] = -40.0f;
    packet.spectralGainReduction[5] = 9.0f;
    packet.bandLevel[2] = -1.0f;
    packet.autoGainDb = -4.0f;
    receive(*rig.controller, packet);

    const json meters = rig.call("getKxMeters");
    EXPECT_EQ(meters["fresh"], true);
    EXPECT_EQ(meters["gr"], floats({3.5, 4.25}));
    EXPECT_EQ(meters["det"], floats({-10.5, -3.0}));
    EXPECT_EQ(meters["lvl"], floats({-40, -21, -22, -23, -24, -25}));
    EXPECT_EQ(meters["sc"], true);
    EXPECT_EQ(meters["play"], true) << "transport-idle clear";
    EXPECT_EQ(meters["arm"], -1) << "not REAPER";
    EXPECT_EQ(meters["lat"], 480);
    // JSON equality treats 480 and 480.0 as the same, so the number type needs a check of its own.
    EXPECT_TRUE(meters["lat"].is_number_unsigned());
    EXPECT_EQ(meters["sr"], 44100.0);
    EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["state"], 1);
    ASSERT_EQ(meters[VandrelKX::kSpectralMetersKey]["gr"].size(), 48u);
    ASSERT_EQ(meters[VandrelKX::kSpectralMetersKey]["lvl"].size(), 48u);
    for (int i = 0; i < 48; ++i) {
        // Bin 5 held 0.125 * 5 = 0.625 in the first packet and 9.0 in the second, so the peak is
        // 9.0; the other bins were equal in both.
        EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["gr"][i], i == 5 ? 9.0 : 0.125 * i) << i;
        EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["lvl"][i], -60.0 + i) << i;
    }
    EXPECT_EQ(meters["mb"]["state"], 1);
    EXPECT_EQ(meters["mb"]["bands"], 4);
    EXPECT_EQ(meters["mb"]["gr"], floats({1, 2, 3, 4, 5, 6}));
    // Band levels are held as peaks: band 2 was -32 and then -1, so -1 is reported.
    EXPECT_EQ(meters["mb"]["lvl"], floats({-30, -31, -1, -33, -34, -35}));
    EXPECT_EQ(meters["ag"], json({{"state", 1}, {"db", -4.0}}));
    for (const char* key : {VandrelKX::kSpectralMetersKey, "mb", "ag"}) {
        for (const auto& [name, value] : meters[key].items()) {
            if (name == "state" || name == "bands") {
                EXPECT_TRUE(value.is_number_unsigned()) << key << "." << name;
            }
        }
    }

    // Nothing new: fresh false, peaks at their floors, latest values repeated.
    const json again = rig.call("getKxMeters");
    // The previous poll used up the peaks: gain reductions fall back to 0 and held levels to -120.
    // The top-level "lvl" is a latest value and repeats, unlike the "lvl" inside the spectral and
    // multiband groups.
    EXPECT_EQ(again["fresh"], false);
    EXPECT_EQ(again["gr"], floats({0, 0}));
    EXPECT_EQ(again["det"], floats({-120, -120}));
    EXPECT_EQ(again["lvl"], meters["lvl"]);
    EXPECT_EQ(again[VandrelKX::kSpectralMetersKey]["gr"], json(std::vector<double>(48, 0.0)));
    EXPECT_EQ(again[VandrelKX::kSpectralMetersKey]["lvl"], json(std::vector<double>(48, -120.0)));
    EXPECT_EQ(again["mb"]["gr"], json(std::vector<double>(6, 0.0)));
    EXPECT_EQ(again["mb"]["lvl"], json(std::vector<double>(6, -120.0)));
    EXPECT_EQ(again["mb"]["bands"], 4);
    EXPECT_EQ(again["ag"], meters["ag"]);
}

TEST_F(KxBindingsTest, MetersBeforeAnyPacketHaveTheirFullShape) {
    KxRig rig(checker);
    const json meters = rig.call("getKxMeters");
    EXPECT_EQ(meters["fresh"], false);
    EXPECT_EQ(meters["lvl"], json(std::vector<double>(6, -120.0))) << "set by initialize";
    // Before a packet arrives the transport counts as not idle, which the page reads as playing.
    EXPECT_EQ(meters["play"], true);
    EXPECT_EQ(meters["sc"], false);
    EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["gr"].size(), 48u);
    EXPECT_EQ(meters[VandrelKX::kSpectralMetersKey]["lvl"].size(), 48u);
    EXPECT_EQ(meters["mb"]["gr"].size(), 6u);
    EXPECT_EQ(meters["mb"]["lvl"].size(), 6u);
    // Nine plain entries plus the spectral, multiband and auto-gain groups. A key added to the
    // meters must be counted here.
    EXPECT_EQ(meters.size(), 12u);
}

// The page reads the reply by the names of kMeterKeys: every member it holds, nested ones too, is
// one of them, and none of them is missing.
TEST_F(KxBindingsTest, EveryMemberOfTheMetersHasAPageName) {
    KxRig rig(checker);
    const json meters = rig.call("getKxMeters");
    std::set<std::string> named, found;
    for (const MeterKeyName& k : kMeterKeys) named.insert(k.key);
    for (const auto& [key, value] : meters.items()) {
        found.insert(key);
        if (value.is_object())
            for (const auto& [inner, unused] : value.items()) found.insert(inner);
    }
    EXPECT_EQ(found, named);
    std::set<std::string> names;
    for (const MeterKeyName& k : kMeterKeys) EXPECT_TRUE(names.insert(k.name).second) << k.name;
}

TEST_F(KxBindingsTest, OnlyAStringWithAWebPrefixIsHandedToTheOpener) {
#if SMTG_OS_LINUX
    vt::TestUrlOpener opener;
#endif
    KxRig rig(checker);
    // With nlohmann's json, braces make an array and parentheses a plain value: json{nullptr} is
    // [null], json(nullptr) is null. The first entry shows that the prefix test is case-sensitive,
    // and the last that a nested array is not searched for a string.
    const json refused[] = {
        json{"HTTPS://vandrelkx.example/"},
        json{"ftp://vandrelkx.example/"},
        json{"vandrelkx.example"},
        json{1},
        json{nullptr},
        json::array(),
        json(nullptr),
        json("https://vandrelkx.example/"),  // not an array
        json{json{"https://vandrelkx.example/"}},
    };
    for (const json& params : refused) EXPECT_EQ(rig.call("openExternalUrl", params), json(false)) << params.dump();
#if SMTG_OS_LINUX
    // The opener's log was not created, so the refusals stopped before anything was launched.
    EXPECT_FALSE(std::filesystem::exists(opener.log()));
    // Further elements are ignored.
    EXPECT_EQ(rig.call("openExternalUrl", json{"https://vandrelkx.example/manual", 7}), json(true));
    EXPECT_EQ(opener.waitForLog(), "1\nhttps://vandrelkx.example/manual\n");
#endif
}

TEST_F(KxBindingsTest, KeysFromABrowserWithoutAWindowAreRefused) {
    KxRig rig(checker);
    EXPECT_EQ(rig.call("forwardKeyToHost", json{1, 65, 0, 0, 0, 0}), json(false));
}

TEST_F(KxBindingsTest, TheUpdateStatusReportsAFreshCachedRelease) {
    vt::writeBytes(
        folder.path() / "update-cache.txt",
        serializeUpdateCache(UpdateCache{kNow - 60, true, "1.3.0", "https://vandrelkx.example/1.3", "Faster"}));
    KxRig rig(checker);
    EXPECT_EQ(rig.call("getUpdateStatus"), json({{"enabled", true},
                                                 {"checked", true},
                                                 {"available", true},
                                                 {"version", "1.3.0"},
                                                 {"url", "https://vandrelkx.example/1.3"},
                                                 {"notes", "Faster"},
                                                 {"current", "1.2.1.0"}}));
    EXPECT_EQ(requests(), 0) << "a fresh cache starts no check";

    EXPECT_EQ(rig.call("remindUpdateLater", json(nullptr)), json(true));
    // Postponing hides the version along with the availability, and the reminder time goes to the
    // settings file, so it is not held just in memory.
    const json postponed = rig.call("getUpdateStatus");
    EXPECT_EQ(postponed["available"], false);
    EXPECT_EQ(postponed["version"], "");
    EXPECT_NE(settingsFile().find("remind-until="), std::string::npos);
}

TEST_F(KxBindingsTest, CheckingIsSwitchedOnlyByABoolean) {
    KxRig rig(checker);
    // With no cache file, binding started a check. It is waited for here, so that it does not run
    // while the cases switch checking off and on.
    joinWorkers();
    struct Case {
        json params;
        json answer;
        bool enabledAfter;
    };
    // The cases build on each other: a refused value must leave the state of the case before it.
    // The answer says whether the value was accepted, not the new state, so switching off answers
    // true. With [false, true] the first element decides.
    const Case cases[] = {
        {json{false}, true, false},   {json{0}, false, false},       {json{1}, false, false},
        {json{"true"}, false, false}, {json::array(), false, false}, {json(true), false, false},
        {json{true}, true, true},     {json{nullptr}, false, true},  {json{false, true}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.call("setUpdateCheckEnabled", c.params), c.answer) << c.params.dump();
        EXPECT_EQ(rig.call("getUpdateStatus")["enabled"], c.enabledAfter) << c.params.dump();
    }
    // The one check ran when the first view bound; switching on again starts no second one.
    joinWorkers();
    EXPECT_EQ(requests(), 1);
}

TEST_F(KxBindingsTest, SkippingTakesAnyStringAndTheCheckerJudgesIt) {
    KxRig rig(checker);
    struct Case {
        json params;
        json answer;
        const char* skipAfter;
    };
    // Order matters here as well. "abc" answers true because it is a string, yet the stored skip
    // stays 1.3.0; "2.0" then replaces it.
    const Case cases[] = {
        {json{"1.3.0"}, true, "1.3.0"},  {json{"abc"}, true, "1.3.0"},    {json{1.3}, false, "1.3.0"},
        {json::array(), false, "1.3.0"}, {json(nullptr), false, "1.3.0"}, {json{"2.0"}, true, "2.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.call("skipUpdateVersion", c.params), c.answer) << c.params.dump();
        // The newline in the searched text makes the match exact: "skip=1.3.0" followed by more
        // characters would not pass.
        EXPECT_NE(settingsFile().find(std::string("skip=") + c.skipAfter + "\n"), std::string::npos)
            << c.params.dump() << ": " << settingsFile();
    }
}

TEST_F(KxBindingsTest, EveryEditorViewAsksForTheCheckAndOneRuns) {
    // A cache 23 hours old: the first view's request finds no check due.
    vt::writeBytes(folder.path() / "update-cache.txt",
                   serializeUpdateCache(UpdateCache{kNow - 23 * 3600, false, "", "", ""}));
    auto first = std::make_unique<KxRig>(checker);
    joinWorkers();
    EXPECT_EQ(requests(), 0);
    // A request that finds nothing due must leave this flag clear, or the later view could not
    // start its check.
    EXPECT_FALSE(checker.checkStarted);

    // Two hours on, the cache is stale: the next view's request starts the check, and neither a
    // third instance nor the first one's editor closed and opened again starts another.
    updates.now += 2 * 3600;
    // The cache is now 23 + 2 = 25 hours old, so this constructor's Bind is the one that starts
    // the check.
    KxRig second(checker);
    KxRig third(checker);
    vkxtest::RecordingWebview reopened;
    // The same bindings serve a second browser; the first browser is still asked for the status
    // below.
    first->bindings.Bind(&reopened);
    // Also makes the unlocked read of lastPath below sound, since no worker is left to write it.
    joinWorkers();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(updates.lastPath, "/api/version?product=vandrelkx");
    EXPECT_TRUE(checker.checkStarted);
    EXPECT_EQ(checker.currentVersion, "1.2.1.0");
    // The check is over: every view reads it as checked, nothing available (the reply was 404).
    for (vkxtest::RecordingWebview* webview : {&first->webview, &second.webview, &third.webview, &reopened}) {
        const json status = webview->call("getUpdateStatus", json::array()).value_or(json());
        EXPECT_EQ(status["checked"], true);
        EXPECT_EQ(status["available"], false);
    }
}

}  // namespace
