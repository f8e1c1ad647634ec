// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-checker.h"

#include "tests/support/temporary-folder.h"
#include "update/update-service-config.h"
#include "update/update-worker-platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VandrelKX {
namespace {

using testing::readBytes;
using testing::TemporaryFolder;
using testing::writeBytes;

// The fake clock's start value. Cache ages and reminder times below are offsets from it, so
// expected file texts can be built from the same number.
constexpr std::int64_t kStart = 1766275200;  // 2025-12-21 00:00:00 UTC
// One day in seconds, the limit for both a cache's age and a postponed notice. An age of kDay - 1
// is still fresh and kDay is stale; a notice postponed at kStart comes back at kStart + kDay
// exactly.
constexpr std::int64_t kDay = 86400;

// The services' function pointers carry no context, so the fake world lives here; one test at a
// time uses it.
struct FakeWorld {
    // Atomic because tests move the clock while a worker may be reading it, and fakeNow takes no
    // lock.
    std::atomic<std::int64_t> now{kStart};
    std::mutex mutex;
    std::condition_variable changed;
    // While this is false, fakeRequest holds its reply back, which freezes a check in its running
    // state. Guarded by the mutex.
    bool gateOpen = true;
    // Counted before the wait at the gate, so a request that is still held is already included.
    int requests = 0;
    std::string lastPath;
    HttpResult reply;
    std::string folder;  // empty: no documents folder
    // Makes fakeStartThread report failure, as when the platform cannot give the checker a thread.
    bool refuseThreads = false;
    // These stay joinable, and destroying a joinable std::thread ends the process, so joinWorkers
    // must have emptied the list before the world goes away.
    std::vector<std::thread> threads;
};
// Set by SetUp and cleared by TearDown once the workers are joined. The fakes dereference it
// without a check, so none of them may run outside that span.
FakeWorld* world = nullptr;

std::int64_t fakeNow() {
    return world->now.load();
}

std::int64_t currentUnixTimeForTest() {
    return kStart;
}

// Runs on the worker thread. It records the call, wakes waitForRequest, then blocks until the gate
// is open. Waiting releases the mutex, which is what lets the test thread read the count or open
// the gate meanwhile. The reply is copied while the lock is held again.
HttpResult fakeRequest(const std::string& path) {
    std::unique_lock lock(world->mutex);
    ++world->requests;
    world->lastPath = path;
    world->changed.notify_all();
    world->changed.wait(lock, [] { return world->gateOpen; });
    return world->reply;
}

std::string fakeSettingsPath() {
    return world->folder.empty() ? std::string() : world->folder + "\\update-settings.txt";
}

std::string fakeCachePath() {
    return world->folder.empty() ? std::string() : world->folder + "\\update-cache.txt";
}

// Unlike the platform's detached start, this keeps the thread so that tests can wait for its end.
// A worker that reaches fakeRequest at once waits there until this lock is released, so the thread
// is in the list before its request is counted.
bool fakeStartThread(void (*entry)(void*), void* argument) {
    std::lock_guard lock(world->mutex);
    if (world->refuseThreads) return false;
    world->threads.emplace_back(entry, argument);
    return true;
}

// Filled by position: clock, request, settings path, cache path, thread start. The two path
// functions have the same type, so swapping them would compile and mix up the files.
constexpr UpdateCheckerServices kFakeServices{&fakeNow, &fakeRequest, &fakeSettingsPath, &fakeCachePath,
                                              &fakeStartThread};

// The first field is true for whatever status the server sent, 404 and 500 included. A connection
// that never came about is an empty HttpResult instead.
HttpResult response(std::uint32_t status, std::string body) {
    return HttpResult{true, status, std::move(body)};
}

// Its url and notes must match the text built by releaseCache, because tests compare the file
// written from this reply with that text.
const HttpResult kNewRelease = response(200, R"({"version":"1.3.0","url":"https://x.example/get","notes":"New."})");

// Gives each test its own folder, fake world and checker. A test typically writes the files first,
// calls start, joins the workers and then looks at the status and the files. To observe a check in
// progress it closes the gate before start, waits for the request, and opens the gate when the
// reply may arrive.
class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = &fake;
        fake.folder = temporary.string();
        fake.reply = kNewRelease;
    }
    // The order matters. A test may end, or fail an ASSERT, with the gate closed, and joining then
    // would wait forever. The world pointer goes last because workers use it until they have
    // ended.
    void TearDown() override {
        openGate();
        joinWorkers();
        world = nullptr;
    }

    void closeGate() {
        std::lock_guard lock(fake.mutex);
        fake.gateOpen = false;
    }
    void openGate() {
        std::lock_guard lock(fake.mutex);
        fake.gateOpen = true;
        fake.changed.notify_all();
    }
    // Waits a few seconds at most: a checker that never asks must fail the test, not hang it.
    [[nodiscard]] bool waitForRequest() {
        std::unique_lock lock(fake.mutex);
        // The predicate looks at the count, so a request made before the wait began is not missed.
        // It also means this only detects the first request of a test.
        return fake.changed.wait_for(lock, std::chrono::seconds(5), [this] { return fake.requests > 0; });
    }
    // Takes the threads out under the lock but joins them without it, since a worker needs the
    // same mutex in fakeRequest and would otherwise never finish. The swap leaves the list empty,
    // so the call from TearDown after a test's own call joins nothing twice.
    void joinWorkers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(fake.mutex);
            threads.swap(fake.threads);
        }
        for (std::thread& thread : threads) thread.join();
    }
    int requests() {
        std::lock_guard lock(fake.mutex);
        return fake.requests;
    }

    // Configuration has to come first, because an unconfigured checker starts nothing. The default
    // version is older than the 1.3.0 in kNewRelease, so a successful check leads to an
    // announcement.
    void start(const char* version = "1.2.1.0") {
        configureUpdateChecker(checker, kFakeServices, "vandrelkx", version);
        requestUpdateCheck(checker, kFakeServices);
    }
    UpdateStatus status() { return queryUpdateStatus(checker, kFakeServices); }

    void writeCache(const std::string& text) { writeBytes(temporary.path() / "update-cache.txt", text); }
    void writeSettings(const std::string& text) { writeBytes(temporary.path() / "update-settings.txt", text); }
    std::string cacheFile() { return readBytes(temporary.path() / "update-cache.txt"); }
    std::string settingsFile() { return readBytes(temporary.path() / "update-settings.txt"); }

    // Spells out the release record byte for byte. It serves as the input of some tests and the
    // expected output of others, so a change of the file format has to be made here too.
    static std::string releaseCache(std::int64_t checkedAt, const std::string& version) {
        return "checked-at=" + std::to_string(checkedAt) + "\nstatus=release\nversion=" + version +
               "\nurl=https://x.example/get\nnotes=New.\n";
    }

    TemporaryFolder temporary;
    FakeWorld fake;
    // New for each test, as a checker takes its configuration, reads its files and starts a check
    // only once.
    UpdateChecker checker;
};

// A cache is fresh while its age lies from -3600 up to, but not including, 86400 seconds. An age
// of -3600 means a time stamp one hour in the future, which tolerates a clock that was set back;
// one second more makes the cache stale.
TEST(UpdateCheckerRules, CacheIsFreshForADayAndUpToAnHourAhead) {
    struct Case {
        std::int64_t age;  // now - checkedAt
        bool fresh;
    };
    const Case cases[] = {
        {0, true},          {23 * 3600, true}, {kDay - 1, true}, {kDay, false},
        {10 * kDay, false}, {-3600, true},     {-3601, false},
    };
    for (const Case& c : cases) {
        const std::optional<UpdateCache> cache = UpdateCache{kStart - c.age, false, "", "", ""};
        EXPECT_EQ(isCacheFresh(cache, kStart), c.fresh) << "age " << c.age;
        // With checking enabled, a check is due exactly when the cache is not fresh. The next line
        // shows that the disabled flag overrides even a stale cache.
        EXPECT_EQ(shouldStartCheck(UpdateCheckSettings{}, cache, kStart), !c.fresh) << "age " << c.age;
        EXPECT_FALSE(shouldStartCheck(UpdateCheckSettings{false, "", 0}, cache, kStart)) << "age " << c.age;
    }
    EXPECT_FALSE(isCacheFresh(std::nullopt, kStart));
    EXPECT_TRUE(shouldStartCheck(UpdateCheckSettings{}, std::nullopt, kStart));
}

TEST(UpdateCheckerRules, ReleaseIsAnnouncedWhenNewerThanCurrentAndSkippedAndNotPostponed) {
    struct Case {
        const char* release;
        const char* skip;
        std::int64_t remindIn;  // remindUntil - now, or no reminder when 0 and remindUntil is 0
        bool enabled;
        bool available;
    };
    const Case cases[] = {
        {"1.3.0", "", 0, true, true},       {"1.2.1.0", "", 0, true, false},    {"1.2.1", "", 0, true, false},
        {"1.2.0.9", "", 0, true, false},    {"1.3.0", "1.3.0", 0, true, false}, {"1.3.0", "1.3", 0, true, false},
        {"1.3.1", "1.3.0", 0, true, true},  {"1.3.0", "1.4", 0, true, false},   {"1.3.0", "", 100, true, false},
        {"1.3.0", "", 172800, true, false}, {"1.3.0", "", 172801, true, true},  {"1.3.0", "", -1, true, true},
        {"1.3.0", "", 0, false, false},
    };
    for (const Case& c : cases) {
        // A remindIn of 0 becomes a remindUntil of 0, meaning no reminder, rather than kStart. The
        // case of a reminder that falls exactly on the current time is therefore checked
        // separately below.
        UpdateCheckSettings settings{c.enabled, c.skip, c.remindIn == 0 ? 0 : kStart + c.remindIn};
        const std::optional<UpdateCache> cache = UpdateCache{kStart, true, c.release, "https://x.example/", ""};
        EXPECT_EQ(isUpdateAvailable(settings, cache, "1.2.1.0", kStart), c.available)
            << c.release << " skip " << c.skip << " remind in " << c.remindIn;
    }
    // The postponement ends at the very second it names.
    UpdateCheckSettings atNow{true, "", kStart};
    EXPECT_FALSE(isNoticePostponed(atNow, kStart));
    const std::optional<UpdateCache> none = UpdateCache{kStart, false, "", "", ""};
    EXPECT_FALSE(isUpdateAvailable(UpdateCheckSettings{}, none, "1.2.1.0", kStart));
    EXPECT_FALSE(isUpdateAvailable(UpdateCheckSettings{}, std::nullopt, "1.2.1.0", kStart));
}

TEST_F(UpdateCheckerTest, FirstCheckRunsOnTheWorkerAndStoresTheRelease) {
    closeGate();
    start();
    ASSERT_TRUE(waitForRequest()) << "no request was made";
    UpdateStatus running = status();
    EXPECT_TRUE(running.enabled);
    EXPECT_FALSE(running.checked);
    EXPECT_FALSE(running.available);

    // Moved while the reply is still held; after the gate opens, the worker could already have
    // stamped the cache with the old time.
    fake.now = kStart + 7;
    openGate();
    joinWorkers();
    EXPECT_EQ(fake.lastPath, "/api/version?product=vandrelkx");
    const UpdateStatus done = status();
    EXPECT_TRUE(done.checked);
    EXPECT_TRUE(done.available);
    EXPECT_EQ(done.version, "1.3.0");
    EXPECT_EQ(done.url, "https://x.example/get");
    EXPECT_EQ(done.notes, "New.");
    // The time stamp is taken when the reply is stored, not when the check started.
    EXPECT_EQ(cacheFile(), releaseCache(kStart + 7, "1.3.0"));
}

TEST_F(UpdateCheckerTest, CheckStartsOnlyWhenTheCacheIsStale) {
    struct Case {
        std::int64_t age;
        bool starts;
    };
    const Case cases[] = {{23 * 3600, false}, {kDay, true}, {-3600, false}, {-3601, true}};
    for (const Case& c : cases) {
        TemporaryFolder folder;
        fake.folder = folder.string();
        writeBytes(folder.path() / "update-cache.txt", releaseCache(kStart - c.age, "1.2.1.0"));
        // A new checker for each row, because one that has started a check never starts another.
        UpdateChecker fresh;
        configureUpdateChecker(fresh, kFakeServices, "vandrelkx", "1.2.1.0");
        // The count runs on across the rows, so only the difference belongs to this one.
        const int before = requests();
        requestUpdateCheck(fresh, kFakeServices);
        // Makes the count final and ends the worker before the checker goes out of scope.
        joinWorkers();
        EXPECT_EQ(requests() - before, c.starts ? 1 : 0) << "age " << c.age;
        const UpdateStatus s = queryUpdateStatus(fresh, kFakeServices);
        EXPECT_TRUE(s.checked) << "age " << c.age;
    }
}

// The cached 9.0 is fresh and newer than the running version, so only the disabled flag can hold
// it back. The status then leaves the version empty as well.
TEST_F(UpdateCheckerTest, DisabledCheckNeverStartsOrAnnounces) {
    writeSettings("check=0\nskip=\nremind-until=0\n");
    writeCache(releaseCache(kStart - 60, "9.0"));
    start();
    joinWorkers();
    EXPECT_EQ(requests(), 0);
    const UpdateStatus s = status();
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(s.version, "");
}

// The cache is exactly one day old, so a check starts. The closed gate keeps that check running,
// and the old 9.0 must not show through in the meantime.
TEST_F(UpdateCheckerTest, StaleCacheIsNeverAnnounced) {
    writeCache(releaseCache(kStart - kDay, "9.0"));
    closeGate();
    start();
    ASSERT_TRUE(waitForRequest()) << "no request was made";
    EXPECT_FALSE(status().available);
    EXPECT_FALSE(status().checked);
}

TEST_F(UpdateCheckerTest, StatusBeforeConfigurationIsCheckedWithTheFilesEnabledFlag) {
    writeSettings("check=0\n");
    writeCache(releaseCache(kStart, "9.0"));
    const UpdateStatus s = status();
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.available);

    UpdateChecker other;
    // No folder means no settings file, so the enabled flag comes from the defaults.
    fake.folder = "";
    const UpdateStatus unconfigured = queryUpdateStatus(other, kFakeServices);
    EXPECT_TRUE(unconfigured.enabled);
    EXPECT_TRUE(unconfigured.checked);
    // An unconfigured checker starts nothing either.
    requestUpdateCheck(other, kFakeServices);
    EXPECT_EQ(requests(), 0);
}

// Had the second call replaced the version, the cached 1.3.0 would be older than 5.0 and not
// available. The second half shows the same for the product through the request path.
TEST_F(UpdateCheckerTest, FirstConfigurationWins) {
    writeCache(releaseCache(kStart, "1.3.0"));
    configureUpdateChecker(checker, kFakeServices, "vandrelkx", "1.2.1.0");
    configureUpdateChecker(checker, kFakeServices, "other", "5.0");
    EXPECT_TRUE(status().available);

    TemporaryFolder folder;
    fake.folder = folder.string();
    UpdateChecker second;
    configureUpdateChecker(second, kFakeServices, "vandrelkx", "1.2.1.0");
    configureUpdateChecker(second, kFakeServices, "other", "5.0");
    requestUpdateCheck(second, kFakeServices);
    joinWorkers();
    EXPECT_EQ(fake.lastPath, "/api/version?product=vandrelkx");
}

// A missing release, a server error, a failed connection and a refused thread all use up the
// single check of a checker, and each leaves it checked with nothing to announce.
TEST_F(UpdateCheckerTest, OneCheckPerLoadWhateverItsOutcome) {
    enum class Outcome { noRelease, failedReply, noConnection, threadRefused };
    for (Outcome outcome : {Outcome::noRelease, Outcome::failedReply, Outcome::noConnection, Outcome::threadRefused}) {
        TemporaryFolder folder;
        fake.folder = folder.string();
        fake.reply = outcome == Outcome::noRelease     ? response(404, "")
                     : outcome == Outcome::failedReply ? response(500, "")
                                                       : HttpResult{};
        fake.refuseThreads = outcome == Outcome::threadRefused;
        UpdateChecker once;
        configureUpdateChecker(once, kFakeServices, "vandrelkx", "1.2.1.0");
        const int before = requests();
        requestUpdateCheck(once, kFakeServices);
        joinWorkers();
        // Neither asking again nor switching the check back on starts a second one, even a day later.
        fake.now = kStart + 2 * kDay;
        requestUpdateCheck(once, kFakeServices);
        // Switched off first, so that the next call is a real change from off to on, which is what
        // starts a check in a checker that has not had one.
        enableUpdateCheck(once, kFakeServices, false);
        enableUpdateCheck(once, kFakeServices, true);
        joinWorkers();
        const int label = static_cast<int>(outcome);
        EXPECT_EQ(requests() - before, outcome == Outcome::threadRefused ? 0 : 1) << label;
        const UpdateStatus s = queryUpdateStatus(once, kFakeServices);
        EXPECT_TRUE(s.checked) << label;
        EXPECT_FALSE(s.available) << label;
        fake.now = kStart;
        fake.refuseThreads = false;
    }
}

// The status alone decides: the version 9 in the body of a 404 is not stored.
TEST_F(UpdateCheckerTest, NotFoundStoresACacheWithoutRelease) {
    fake.reply = response(404, "{\"version\":\"9\"}");
    start();
    joinWorkers();
    EXPECT_EQ(cacheFile(), "checked-at=" + std::to_string(kStart) + "\nstatus=none\n");
    for (std::int64_t later : {std::int64_t{0}, kDay - 1}) {
        fake.now = kStart + later;
        const UpdateStatus s = status();
        EXPECT_TRUE(s.checked);
        EXPECT_FALSE(s.available);
    }
}

TEST_F(UpdateCheckerTest, FailedCheckKeepsThePreviousCacheAndWritesNothing) {
    const std::string previous = releaseCache(kStart - 2 * kDay, "1.3.0");
    writeCache(previous);
    // The trailing comma makes this invalid JSON, so the check fails in spite of status 200. The
    // cache on disk must stay as it was, and being two days old it is not announced either.
    fake.reply = response(200, "{\"version\":\"1.3.0\",}");
    start();
    joinWorkers();
    EXPECT_EQ(cacheFile(), previous);
    const UpdateStatus s = status();
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.available);
}

// Switching off does not cancel a request under way. Its release still reaches the cache file, and
// the flag only keeps it from being announced.
TEST_F(UpdateCheckerTest, SwitchingOffDuringTheCheckStillStoresItsOutcome) {
    closeGate();
    start();
    ASSERT_TRUE(waitForRequest()) << "no request was made";
    enableUpdateCheck(checker, kFakeServices, false);
    EXPECT_EQ(settingsFile(), "check=0\nskip=\nremind-until=0\n");
    openGate();
    joinWorkers();
    EXPECT_EQ(cacheFile(), releaseCache(kStart, "1.3.0"));
    const UpdateStatus s = status();
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.checked);
    EXPECT_FALSE(s.available);
}

TEST_F(UpdateCheckerTest, SwitchingOnStartsTheCheckThatWasOff) {
    writeSettings("check=0\n");
    start();
    EXPECT_EQ(requests(), 0);
    // This call starts the check by itself; nothing asks for one again after start found it
    // disabled.
    enableUpdateCheck(checker, kFakeServices, true);
    joinWorkers();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(settingsFile(), "check=1\nskip=\nremind-until=0\n");
    EXPECT_TRUE(status().available);
}

// The cache is stamped kStart + 3600, the furthest ahead that still counts as fresh, so start
// makes no request. When the reminder ends at kStart + 86400 its age is 82800 seconds, still under
// a day.
TEST_F(UpdateCheckerTest, PostponedNoticeReturnsAfterOneDay) {
    // Dated an hour ahead so that the cache is still fresh when the reminder has passed.
    writeCache(releaseCache(kStart + 3600, "1.3.0"));
    start();
    ASSERT_TRUE(status().available);
    postponeUpdateNotice(checker, kFakeServices);
    EXPECT_EQ(settingsFile(), "check=1\nskip=\nremind-until=" + std::to_string(kStart + kDay) + "\n");
    fake.now = kStart + kDay - 1;
    EXPECT_FALSE(status().available);
    EXPECT_TRUE(status().checked);
    fake.now = kStart + kDay;
    EXPECT_TRUE(status().available);
}

// An invalid version keeps the old skip value, yet the file is still rewritten, which drops the
// unknown line. Skipping 1.2 replaces the 1.3.0 entry and so brings the 1.3.0 notice back. The
// reminder of 5 is long past and plays no part.
TEST_F(UpdateCheckerTest, SkipTakesAnyValidVersionAndAlwaysRewritesTheFile) {
    writeSettings("check=1\nskip=1.3.0\nremind-until=5\nother=kept?\n");
    writeCache(releaseCache(kStart, "1.3.0"));
    start();
    EXPECT_FALSE(status().available);

    skipUpdateRelease(checker, kFakeServices, "abc");
    EXPECT_EQ(settingsFile(), "check=1\nskip=1.3.0\nremind-until=5\n");
    EXPECT_FALSE(status().available);

    skipUpdateRelease(checker, kFakeServices, "1.2");
    EXPECT_EQ(settingsFile(), "check=1\nskip=1.2\nremind-until=5\n");
    EXPECT_TRUE(status().available);
}

TEST_F(UpdateCheckerTest, FilesAreReadOnceAndLaterChangesAreNotSeen) {
    writeSettings("check=0\n");
    EXPECT_FALSE(status().enabled);
    writeSettings("check=1\n");
    EXPECT_FALSE(status().enabled);
}

TEST_F(UpdateCheckerTest, WithoutDocumentsFolderTheOutcomeStaysInMemory) {
    fake.folder = "";
    start();
    joinWorkers();
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(status().available);
    enableUpdateCheck(checker, kFakeServices, false);
    // Only the fake's path was emptied, so a write to the usual folder would still show up here.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// The platform's own detached thread and module hold, with the reply faked.
std::string realThreadCachePath;

HttpResult notFound(const std::string&) {
    return HttpResult{true, 404, ""};
}

std::string realThreadCacheFile() {
    return realThreadCachePath;
}

// An empty path stands for no settings file, which leaves the check enabled by default.
std::string noFile() {
    return {};
}

TEST(UpdateCheckerWorker, DetachedPlatformThreadStoresAndWritesTheOutcome) {
    TemporaryFolder folder;
    // Set before the check is requested, since the worker reads it through realThreadCacheFile.
    realThreadCachePath = (folder.path() / "update-cache.txt").string();
    constexpr UpdateCheckerServices services{&currentUnixTimeForTest, &notFound, &noFile, &realThreadCacheFile,
                                             &startDetachedThread};
    // Nobody joins a detached worker, so its checker must outlive this test.
    static UpdateChecker* checker = new UpdateChecker;
    configureUpdateChecker(*checker, services, "vandrelkx", "1.2.1.0");
    requestUpdateCheck(*checker, services);
    const std::string expected = "checked-at=" + std::to_string(kStart) + "\nstatus=none\n";
    std::string cache;
    // Polls for about five seconds at most. Comparing with the whole text means that a file caught
    // half written only leads to another round.
    for (int i = 0; i < 500 && cache != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cache = readBytes(folder.path() / "update-cache.txt");
    }
    EXPECT_EQ(cache, expected);
    EXPECT_TRUE(queryUpdateStatus(*checker, services).checked);
}

// No thread is involved: a checkStarted flag without an outcome looks to the clean-up like a
// worker still out. In that state the strings must survive, as the worker may yet use them. The
// idle checker has no such worker, so its strings and cache are released.
TEST(UpdateCheckerUnload, CleanupWaitsForARunningWorkerAndStopsLaterChecks) {
    UpdateChecker checker;
    checker.configured = true;
    checker.productId = std::string(40, 'p');
    checker.checkStarted = true;
    releaseUpdateCheckerAtUnload(checker);
    // The worker is still out: what it will store into stays as it was.
    EXPECT_EQ(checker.productId, std::string(40, 'p'));

    UpdateChecker idle;
    idle.configured = true;
    idle.productId = std::string(40, 'p');
    idle.cache = UpdateCache{kStart, true, "1.3", "https://x.example/", "n"};
    releaseUpdateCheckerAtUnload(idle);
    EXPECT_TRUE(idle.productId.empty());
    EXPECT_FALSE(idle.cache.has_value());
    EXPECT_TRUE(idle.unloading);
}

}  // namespace
}  // namespace VandrelKX
