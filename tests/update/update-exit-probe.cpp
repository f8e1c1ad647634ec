// SPDX-License-Identifier: GPL-3.0-or-later
// Runs in its own process for the exit test: starts the update worker with a reply that is held
// back, then leaves main while the worker waits. The static clean-up of the process-wide checker
// runs first; a handler registered before it runs afterwards, lets the reply go and checks that the
// worker's outcome still lands whole in the checker and in the cache file.
// Prints "probe ok" and exits with 0 when everything held.
#include "update/update-checker.h"
#include "update/update-worker-platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace VandrelKX;

std::atomic<bool> requestEntered{false};
std::atomic<bool> replyReleased{false};
const char* cacheFile = nullptr;
constexpr char kBody[] =
    R"({"version":"1.3.0","url":"https://x.example/get","notes":"A reply that arrived during exit."})";

HttpResult heldRequest(const std::string&) {
    requestEntered = true;
    while (!replyReleased) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return HttpResult{true, 200, kBody};
}

std::string noSettingsFile() {
    return {};
}

std::string probeCacheFile() {
    return cacheFile;
}

constexpr UpdateCheckerServices kServices{&currentUnixTime, &heldRequest, &noSettingsFile, &probeCacheFile,
                                          &startDetachedThread};

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const char* what) {
    std::printf("probe failed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(1);
}

void afterCheckerCleanup() {
    const UpdateStatus whileRunning = queryUpdateStatus(updateChecker(), kServices);
    if (whileRunning.checked) fail("the clean-up ended the running check");
    replyReleased = true;
    std::string cache;
    for (int i = 0; i < 500 && cache.find("notes=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cache = readFile(cacheFile);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cache = readFile(cacheFile);
    const std::string tail = "\nstatus=release\nversion=1.3.0\nurl=https://x.example/get\nnotes=A reply that "
                             "arrived during exit.\n";
    if (!cache.starts_with("checked-at=") || !cache.ends_with(tail)) fail("the cache file does not hold the reply");
    const UpdateStatus done = queryUpdateStatus(updateChecker(), kServices);
    if (!done.checked || !done.available || done.version != "1.3.0")
        fail("the outcome was not stored against the configured version");
    std::printf("probe ok\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    cacheFile = argv[1];
    // Registered before the checker's clean-up, so it runs after it.
    std::atexit(afterCheckerCleanup);
    configureUpdateChecker(updateChecker(), kServices, "vandrelkx", "1.2.1.0");
    requestUpdateCheck(updateChecker(), kServices);
    while (!requestEntered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}
