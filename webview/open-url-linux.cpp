// SPDX-License-Identifier: GPL-3.0-or-later
// xdg-open hands the address to the desktop's default browser. It is started with an argument
// vector, so no shell ever reads the address, and it inherits none of the host's open files. The
// opener is a child of the host process and must be reaped; waiting for it would block the UI
// thread, and a reaper thread could outlive the module. So the children are reaped without blocking
// from a timer on the host's run loop, which is registered only while a child is pending, and on
// every later call and at unload as well, which covers a host that offered no run loop.
#include "webview/open-url.h"

#include "webview/child-process-linux.h"

#include "pluginterfaces/base/smartpointer.h"
#include "sdk-supplement/host-run-loop.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace webbridge {

namespace {

constexpr Steinberg::Linux::TimerInterval kReapIntervalMs = 250;
constexpr std::chrono::milliseconds kFinishGrace{1000};

class OpenerReaper;

// The reaper while it exists: the module's exit may come after the C++ run time destroyed it (a
// host that leaves the module from its own exit handlers), and must not touch it then.
OpenerReaper* liveReaper = nullptr;

class OpenerReaper : public Steinberg::Linux::ITimerHandler {
public:
    OpenerReaper() { liveReaper = this; }
    ~OpenerReaper() {
        liveReaper = nullptr;
        stopTimer();
        reapFinished();
    }

    // Called with a started child; takes care of it from here on.
    void adopt(pid_t child) {
        reapFinished();
        {
            std::lock_guard lock(mutex);
            pending.push_back(child);
        }
        startTimer();
    }

    // The module is being left: the timer goes, and every opener still running is given a moment,
    // then killed; all are collected before this returns.
    void finish() noexcept {
        stopTimer();
        std::vector<pid_t> children;
        {
            std::lock_guard lock(mutex);
            children.swap(pending);
        }
        collectChildrenBy(children.data(), children.size(), std::chrono::steady_clock::now() + kFinishGrace);
    }

    void PLUGIN_API onTimer() override {
        if (reapFinished() == 0) stopTimer();
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::ITimerHandler::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = static_cast<Steinberg::Linux::ITimerHandler*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // One static instance for the module's lifetime: references do not own it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // Collects every child that has ended (or that someone else, such as a host that ignores
    // SIGCHLD, has already collected) and answers how many are still running.
    std::size_t reapFinished() {
        std::lock_guard lock(mutex);
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [](pid_t child) {
                                         const pid_t result = waitpid(child, nullptr, WNOHANG);
                                         return result == child || (result < 0 && errno == ECHILD);
                                     }),
                      pending.end());
        return pending.size();
    }

    // The run loop is called outside the lock, in case it fires the timer from within.
    void startTimer() {
        Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
        {
            std::lock_guard lock(mutex);
            if (timerLoop || pending.empty()) return;
            loop = VandrelKX::hostRunLoop();
            if (!loop) return;
            timerLoop = loop;
        }
        if (loop->registerTimer(this, kReapIntervalMs) != Steinberg::kResultOk) {
            std::lock_guard lock(mutex);
            timerLoop = nullptr;
        }
    }

    void stopTimer() {
        Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
        {
            std::lock_guard lock(mutex);
            loop = timerLoop;
            timerLoop = nullptr;
        }
        if (loop) loop->unregisterTimer(this);
    }

    std::mutex mutex;
    std::vector<pid_t> pending;
    // The loop the timer is registered with, kept so that it can be unregistered there even after
    // the host has offered another one.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> timerLoop;
};

OpenerReaper& reaper() {
    static OpenerReaper instance;
    return instance;
}

}  // namespace

void finishOpenerChildren() noexcept {
    if (liveReaper != nullptr) liveReaper->finish();
}

bool openUrlInBrowser(const std::string& url) noexcept {
    try {
        if (!isOpenableAddress(url)) return false;
        char program[] = "xdg-open";
        std::vector<char> address(url.begin(), url.end());
        address.push_back('\0');
        char* arguments[] = {program, address.data(), nullptr};
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        pid_t child = 0;
        const int spawned = startChildProcess(child, program, true, actions, 3, arguments);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return false;
        reaper().adopt(child);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace webbridge
