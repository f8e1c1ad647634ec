// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/update-checker.h"

#include "update/http-request.h"
#include "update/update-text.h"
#include "update/update-worker-platform.h"

#include <new>

namespace VandrelKX {

namespace {

// Keeps its value alive for the rest of the process: at exit the C++ run time destroys statics
// while a detached worker may still be waiting on the network and about to store its outcome.
template <class T>
union NeverDestroyed {
    constexpr NeverDestroyed() : value() {}
    // A union does not destroy its member by itself, so this empty body leaves value alive. Its
    // memory therefore has to be freed by hand, which releaseUpdateCheckerAtUnload does.
    constexpr ~NeverDestroyed() {}
    T value;
};

HttpResult productionRequest(const std::string& requestPath) {
    return httpGetUpdateInfo(requestPath);
}

// Ready before any dynamic initialiser runs. A worker keeps a pointer to its services, so any such
// object must outlive the threads started with it.
constinit const UpdateCheckerServices kProductionServices{
    &currentUnixTime, &productionRequest, &updateSettingsFilePath, &updateCacheFilePath, &startDetachedThread,
};

// Runs when the module's statics are destroyed, at unload or process exit, and frees what
// NeverDestroyed would leave behind.
struct UnloadCleanup {
    UpdateChecker& checker;
    ~UnloadCleanup() { releaseUpdateCheckerAtUnload(checker); }
};

// The cast is valid only because startUpdateCheck passes exactly this type to startThread.
void runWorker(void* args) {
    updateCheckThread(static_cast<UpdateCheckThreadArgs*>(args));
}

template <class T>
void freeMemoryOf(T& value) {
    // clear() could keep the buffer; after the swap the temporary owns it and frees it at the end
    // of the statement.
    T().swap(value);
}

// Called with checker.mutex held.
void startUpdateCheck(UpdateChecker& checker, const UpdateCheckerServices& services) {
    if (!checker.configured || checker.checkStarted || checker.unloading ||
        !shouldStartCheck(checker.settings, checker.cache, services.now()))
        return;
    // Stays set even when the start fails below, so later calls do not try again.
    checker.checkStarted = true;
    auto* args = new (std::nothrow) UpdateCheckThreadArgs;
    if (!args) {
        // Marking the check finished as well as failed lets queryUpdateStatus report it as done
        // instead of pending forever.
        checker.checkFinished = true;
        checker.checkFailed = true;
        return;
    }
    args->requestPath = kUpdateRequestPathPrefix + checker.productId;
    args->checker = &checker;
    args->services = &services;
    // Keeps the module's code loaded while the worker runs; updateCheckThread gives the reference
    // back as its last act.
    args->module = holdModuleContaining(reinterpret_cast<const void*>(&updateCheckThread));
    // Once the thread has started, args belongs to the worker, which may delete it at any moment,
    // so it must not be touched after this return.
    if (services.startThread(&runWorker, args)) return;
    // This code is still running and the host still holds the module, so the reference can go here.
    releaseModule(args->module);
    delete args;
    checker.checkFinished = true;
    checker.checkFailed = true;
}

// The worker's part that owns objects, so that none is left alive when the thread ends.
void runUpdateCheck(UpdateCheckThreadArgs& args) {
    UpdateChecker& checker = *args.checker;
    const UpdateCheckerServices& services = *args.services;
    // Filled under the lock but written to disk after it, so slow file access does not hold up
    // queries.
    std::string cacheText;
    try {
        // Runs without the mutex, because the request can block for seconds while other threads
        // ask for the status.
        const HttpResult result = services.request(args.requestPath);
        ReleaseInfo release;
        const UpdateReplyKind kind =
            result.ok ? interpretUpdateResponse(result.statusCode, result.body, release) : UpdateReplyKind::failed;
        std::lock_guard lock(checker.mutex);
        // The flags and the cache change under one lock, so a query sees either a running check or
        // its complete outcome.
        checker.checkFinished = true;
        if (kind == UpdateReplyKind::failed) {
            // The previous cache and its file stay as they are, so a failure does not count as a
            // recent check.
            checker.checkFailed = true;
        } else {
            UpdateCache cache;
            // An answer without a release is cached with its time too, so it also holds off the
            // next check.
            cache.checkedAt = services.now();
            cache.isRelease = kind == UpdateReplyKind::release;
            if (cache.isRelease) {
                cache.version = std::move(release.version);
                cache.url = std::move(release.url);
                cache.notes = std::move(release.notes);
            }
            checker.cache = std::move(cache);
            cacheText = serializeUpdateCache(checker.cache);
        }
    } catch (...) {
        // Nothing may leave a thread entry; a request that could not even be made is a failed one.
        std::lock_guard lock(checker.mutex);
        // Unwinding has already released the lock taken in the try block, so taking the mutex
        // again here cannot deadlock.
        checker.checkFinished = true;
        checker.checkFailed = true;
        cacheText.clear();
    }
    if (!cacheText.empty()) writeWholeFile(services.cacheFilePath(), cacheText);
}

}  // namespace

// A time slightly ahead of the clock is tolerated. One further ahead counts as stale, or a clock
// that was set back could suppress checks for a long time.
bool isCacheFresh(const std::optional<UpdateCache>& cache, std::int64_t now) {
    return cache && cache->checkedAt <= now + kUpdateCacheFutureToleranceSeconds &&
           now - cache->checkedAt < kUpdateCacheLifetimeSeconds;
}

bool isNoticePostponed(const UpdateCheckSettings& settings, std::int64_t now) {
    // A reminder further ahead than the maximum is ignored, so a damaged settings file or a
    // changed clock cannot silence notices indefinitely.
    return now < settings.remindUntil && settings.remindUntil - now <= kMaxReminderAheadSeconds;
}

bool isUpdateAvailable(const UpdateCheckSettings& settings, const std::optional<UpdateCache>& cache,
                       const std::string& currentVersion, std::int64_t now) {
    // The cached version must be newer than both the running and the skipped one, so skipping a
    // release hides it only until a newer one appears.
    return settings.checkEnabled && cache && cache->isRelease && isVersionNewer(cache->version, currentVersion) &&
           (settings.skipVersion.empty() || isVersionNewer(cache->version, settings.skipVersion)) &&
           !isNoticePostponed(settings, now);
}

// Postponed or skipped notices do not matter here: they hide the result but do not stop the check.
bool shouldStartCheck(const UpdateCheckSettings& settings, const std::optional<UpdateCache>& cache, std::int64_t now) {
    return settings.checkEnabled && !isCacheFresh(cache, now);
}

const UpdateCheckerServices& productionUpdateServices() {
    return kProductionServices;
}

UpdateChecker& updateChecker() {
    // Not constinit: with mingw's posix threads std::mutex has no constant initialiser. The
    // function-local static is initialised once, thread-safely, either way.
    static NeverDestroyed<UpdateChecker> instance;
    // Must come after instance, since it binds a reference to its value.
    static UnloadCleanup cleanup{instance.value};
    return instance.value;
}

void releaseUpdateCheckerAtUnload(UpdateChecker& checker) {
    std::lock_guard lock(checker.mutex);
    // Set before the early return, so no new worker can start even when the fields are left alone.
    checker.unloading = true;
    // A running worker stores its outcome into these fields later; at process exit this runs while
    // the worker may still be waiting on the network, so the fields stay as they are.
    if (checker.checkStarted && !checker.checkFinished) return;
    freeMemoryOf(checker.productId);
    freeMemoryOf(checker.currentVersion);
    freeMemoryOf(checker.settings.skipVersion);
    checker.cache.reset();
}

void ensureUpdateStateLoaded(UpdateChecker& checker, const UpdateCheckerServices& services) {
    {
        std::lock_guard lock(checker.mutex);
        if (checker.loaded) return;
    }
    const std::string settingsText = readWholeFile(services.settingsFilePath());
    const std::string cacheText = readWholeFile(services.cacheFilePath());
    std::lock_guard lock(checker.mutex);
    // The files are read without the lock, so two threads may both get here. The first one wins;
    // otherwise the later one would overwrite settings changed in between with its older text.
    if (checker.loaded) return;
    checker.loaded = true;
    checker.settings = parseUpdateSettings(settingsText);
    checker.cache = parseUpdateCache(cacheText);
}

void configureUpdateChecker(UpdateChecker& checker, const UpdateCheckerServices& services, const std::string& productId,
                            const std::string& currentVersion) {
    ensureUpdateStateLoaded(checker, services);
    std::lock_guard lock(checker.mutex);
    // The first caller's product and version stay; later calls change nothing, so a worker's
    // request and the version comparison rest on the same configuration.
    if (checker.configured) return;
    checker.configured = true;
    checker.productId = productId;
    checker.currentVersion = currentVersion;
}

void requestUpdateCheck(UpdateChecker& checker, const UpdateCheckerServices& services) {
    ensureUpdateStateLoaded(checker, services);
    // startUpdateCheck expects this lock and decides itself whether a check is due, so repeated
    // calls start at most one worker.
    std::lock_guard lock(checker.mutex);
    startUpdateCheck(checker, services);
}

UpdateStatus queryUpdateStatus(UpdateChecker& checker, const UpdateCheckerServices& services) {
    ensureUpdateStateLoaded(checker, services);
    std::lock_guard lock(checker.mutex);
    UpdateStatus status;
    status.enabled = checker.settings.checkEnabled;
    if (!checker.configured || !checker.settings.checkEnabled) {
        // No check is coming in this state, so the caller is told not to wait for one.
        status.checked = true;
        return status;
    }
    // Read once, so freshness and postponement are judged at the same moment.
    const std::int64_t now = services.now();
    if (isCacheFresh(checker.cache, now)) {
        status.checked = true;
        if (isUpdateAvailable(checker.settings, checker.cache, checker.currentVersion, now)) {
            status.available = true;
            status.version = checker.cache->version;
            status.url = checker.cache->url;
            status.notes = checker.cache->notes;
        }
        return status;
    }
    // Reached when the cache is missing or stale, as while the worker runs or after it failed. A
    // release in a stale cache is not reported.
    status.checked = checker.checkStarted && checker.checkFinished;
    return status;
}

void enableUpdateCheck(UpdateChecker& checker, const UpdateCheckerServices& services, bool enabled) {
    ensureUpdateStateLoaded(checker, services);
    std::string text;
    {
        std::lock_guard lock(checker.mutex);
        checker.settings.checkEnabled = enabled;
        text = serializeUpdateSettings(checker.settings);
        // Must follow the change above, because shouldStartCheck reads checkEnabled. Turning the
        // setting off does not stop a worker that is already running.
        if (enabled) startUpdateCheck(checker, services);
    }
    writeWholeFile(services.settingsFilePath(), text);
}

void postponeUpdateNotice(UpdateChecker& checker, const UpdateCheckerServices& services) {
    ensureUpdateStateLoaded(checker, services);
    std::string text;
    {
        std::lock_guard lock(checker.mutex);
        // Replaces any earlier reminder time, so postponing twice counts from the second call and
        // does not add up.
        checker.settings.remindUntil = services.now() + kReminderDelaySeconds;
        text = serializeUpdateSettings(checker.settings);
    }
    writeWholeFile(services.settingsFilePath(), text);
}

void skipUpdateRelease(UpdateChecker& checker, const UpdateCheckerServices& services, const std::string& version) {
    ensureUpdateStateLoaded(checker, services);
    std::string text;
    {
        std::lock_guard lock(checker.mutex);
        // An invalid version leaves the earlier skipped one in place; the settings file is
        // rewritten either way.
        if (isValidVersion(version)) checker.settings.skipVersion = version;
        text = serializeUpdateSettings(checker.settings);
    }
    writeWholeFile(services.settingsFilePath(), text);
}

// This and the overloads below bind the process-wide checker to the production services; the
// longer forms accept other instances of both.
void configureUpdateChecker(const std::string& productId, const std::string& currentVersion) {
    configureUpdateChecker(updateChecker(), kProductionServices, productId, currentVersion);
}

void requestUpdateCheck() {
    requestUpdateCheck(updateChecker(), kProductionServices);
}

UpdateStatus queryUpdateStatus() {
    return queryUpdateStatus(updateChecker(), kProductionServices);
}

void enableUpdateCheck(bool enabled) {
    enableUpdateCheck(updateChecker(), kProductionServices, enabled);
}

void postponeUpdateNotice() {
    postponeUpdateNotice(updateChecker(), kProductionServices);
}

void skipUpdateRelease(const std::string& version) {
    skipUpdateRelease(updateChecker(), kProductionServices, version);
}

void updateCheckThread(UpdateCheckThreadArgs* args) {
    runUpdateCheck(*args);
    // Copied out because args is deleted before the last call. Once the module reference is gone
    // this code may be unmapped, so nothing may follow that call.
    void* module = args->module;
    delete args;
    releaseModuleAndEndThread(module);
}

}  // namespace VandrelKX
