// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide update checker: loads the user's update settings and the cached outcome of the
// last check, runs at most one check per load of the module on a detached worker thread when the
// cache is older than a day, and answers the editor's update operations. The operations run on the
// host's UI thread; the UI thread never waits for the network.
#pragma once

#include "update/update-files.h"
#include "update/update-reply.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace VandrelKX {

inline constexpr std::int64_t kUpdateCacheLifetimeSeconds = 86400;
inline constexpr std::int64_t kUpdateCacheFutureToleranceSeconds = 3600;
inline constexpr std::int64_t kMaxReminderAheadSeconds = 172800;
inline constexpr std::int64_t kReminderDelaySeconds = 86400;

struct UpdateStatus {
    bool enabled = true;
    bool checked = false;    // nothing more will arrive in this load of the module
    bool available = false;  // a newer release is to be announced
    std::string version;     // the announced release, only when available
    std::string url;
    std::string notes;
};

// The rules, pure functions of the records and the time.
bool isCacheFresh(const std::optional<UpdateCache>& cache, std::int64_t now);
bool isNoticePostponed(const UpdateCheckSettings& settings, std::int64_t now);
bool isUpdateAvailable(const UpdateCheckSettings& settings, const std::optional<UpdateCache>& cache,
                       const std::string& currentVersion, std::int64_t now);
bool shouldStartCheck(const UpdateCheckSettings& settings, const std::optional<UpdateCache>& cache, std::int64_t now);

// Everything the checker takes from outside. The module uses productionUpdateServices(); the
// module's tests pass their own clock, request, files and thread start. Every pointer must stay
// valid for as long as a worker may run.
struct UpdateCheckerServices {
    std::int64_t (*now)();
    HttpResult (*request)(const std::string& requestPath);
    std::string (*settingsFilePath)();
    std::string (*cacheFilePath)();
    // Runs entry(argument) on a thread of its own; false when it could not.
    bool (*startThread)(void (*entry)(void*), void* argument);
};

const UpdateCheckerServices& productionUpdateServices();

// Every field is guarded by mutex. The process-wide instance is never destroyed (see
// updateChecker()).
struct UpdateChecker {
    std::mutex mutex;
    bool loaded = false;
    bool configured = false;
    std::string productId;
    std::string currentVersion;
    UpdateCheckSettings settings;
    std::optional<UpdateCache> cache;
    bool checkStarted = false;  // never reset: one check per load of the module
    bool checkFinished = false;
    bool checkFailed = false;
    // The module's clean-up has run: no further check starts.
    bool unloading = false;
};

// Owned and freed by the worker.
struct UpdateCheckThreadArgs {
    std::string requestPath;
    void* module = nullptr;  // this module, held for the worker's lifetime, or null
    UpdateChecker* checker = nullptr;
    const UpdateCheckerServices* services = nullptr;
};

// The process-wide instance.
UpdateChecker& updateChecker();

// The editor's operations on the process-wide instance with the production services.
void configureUpdateChecker(const std::string& productId, const std::string& currentVersion);
void requestUpdateCheck();
UpdateStatus queryUpdateStatus();
void enableUpdateCheck(bool enabled);
void postponeUpdateNotice();
void skipUpdateRelease(const std::string& version);

// The same operations on a given instance with given services.
void ensureUpdateStateLoaded(UpdateChecker& checker, const UpdateCheckerServices& services);
void configureUpdateChecker(UpdateChecker& checker, const UpdateCheckerServices& services, const std::string& productId,
                            const std::string& currentVersion);
void requestUpdateCheck(UpdateChecker& checker, const UpdateCheckerServices& services);
UpdateStatus queryUpdateStatus(UpdateChecker& checker, const UpdateCheckerServices& services);
void enableUpdateCheck(UpdateChecker& checker, const UpdateCheckerServices& services, bool enabled);
void postponeUpdateNotice(UpdateChecker& checker, const UpdateCheckerServices& services);
void skipUpdateRelease(UpdateChecker& checker, const UpdateCheckerServices& services, const std::string& version);

// The module's clean-up: frees the instance's strings unless a worker may still store into them,
// and stops any later check from starting. Runs at unload and at process exit.
void releaseUpdateCheckerAtUnload(UpdateChecker& checker);

// The worker's entry.
void updateCheckThread(UpdateCheckThreadArgs* args);

}  // namespace VandrelKX
