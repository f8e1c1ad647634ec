// SPDX-License-Identifier: GPL-3.0-or-later
// A host run loop for tests of code that runs on the host's Linux run loop: it keeps references to
// the registered timer handlers, as a host may, and fires them either all at once (tickAll) or by
// their intervals on the real clock (runFor). Single-threaded, like a host's UI loop.
#pragma once

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#if SMTG_OS_LINUX
namespace VandrelKX::testing {

class TestRunLoop : public Steinberg::Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*,
                                                       Steinberg::Linux::FileDescriptor) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler*) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override {
        if (refuseTimers || handler == nullptr) return Steinberg::kResultFalse;
        const auto interval = std::chrono::milliseconds(milliseconds);
        timers.push_back(
            {Steinberg::IPtr<Steinberg::Linux::ITimerHandler>(handler), interval, Clock::now() + interval});
        ++registrations;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        const auto before = timers.size();
        timers.erase(
            std::remove_if(timers.begin(), timers.end(), [&](const Entry& e) { return e.handler.get() == handler; }),
            timers.end());
        return timers.size() < before ? Steinberg::kResultOk : Steinberg::kInvalidArgument;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Steinberg::Linux::IRunLoop*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    // Fires every registered timer once, whatever its interval.
    void tickAll() {
        for (const auto& handler : registeredHandlers())
            if (isRegistered(handler.get())) handler->onTimer();
    }

    // Fires timers as their intervals pass on the real clock, for the given time or until the
    // condition holds.
    void runFor(Clock::duration duration, const std::function<bool()>& until = {}) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            if (until && until()) return;
            const auto now = Clock::now();
            std::vector<Steinberg::IPtr<Steinberg::Linux::ITimerHandler>> due;
            for (Entry& e : timers) {
                if (e.next <= now) {
                    due.push_back(e.handler);
                    e.next = now + e.interval;
                }
            }
            for (const auto& handler : due)
                if (isRegistered(handler.get())) handler->onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::size_t registeredTimers() const { return timers.size(); }

    bool refuseTimers = false;
    int registrations = 0;
    Steinberg::uint32 references = 1;

private:
    struct Entry {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point next;
    };

    std::vector<Steinberg::IPtr<Steinberg::Linux::ITimerHandler>> registeredHandlers() const {
        std::vector<Steinberg::IPtr<Steinberg::Linux::ITimerHandler>> handlers;
        for (const Entry& e : timers) handlers.push_back(e.handler);
        return handlers;
    }
    bool isRegistered(Steinberg::Linux::ITimerHandler* handler) const {
        return std::any_of(timers.begin(), timers.end(), [&](const Entry& e) { return e.handler.get() == handler; });
    }

    std::vector<Entry> timers;
};

}  // namespace VandrelKX::testing
#endif
