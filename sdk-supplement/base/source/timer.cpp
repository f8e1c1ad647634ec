// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/source/timer.h"

#include "pluginterfaces/base/smartpointer.h"

#if SMTG_OS_LINUX
#include "pluginterfaces/gui/iplugview.h"
#include "sdk-supplement/host-run-loop.h"

#include <atomic>
#elif SMTG_OS_WINDOWS
#include <windows.h>

#include <map>
#include <mutex>
#endif

namespace Steinberg {

#if SMTG_OS_LINUX
namespace {

class RunLoopTimer;

// The object registered with the run loop. It is separate from the timer so that a run loop that
// keeps references to its handlers can never tick a timer that is gone: the timer cuts the link
// when it stops.
class TickForwarder : public Linux::ITimerHandler
{
public:
	explicit TickForwarder (RunLoopTimer* timer) : timer (timer) {}
	virtual ~TickForwarder () {}

	void detach () { timer = nullptr; }
	void PLUGIN_API onTimer () override;

	tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
	{
		if (FUnknownPrivate::iidEqual (iid, Linux::ITimerHandler::iid) ||
		    FUnknownPrivate::iidEqual (iid, FUnknown::iid))
		{
			addRef ();
			*obj = static_cast<Linux::ITimerHandler*> (this);
			return kResultOk;
		}
		*obj = nullptr;
		return kNoInterface;
	}
	uint32 PLUGIN_API addRef () override { return ++references; }
	uint32 PLUGIN_API release () override
	{
		const uint32 left = --references;
		if (left == 0)
			delete this;
		return left;
	}

private:
	RunLoopTimer* timer;
	std::atomic<uint32> references {1};
};

class RunLoopTimer : public Timer
{
public:
	RunLoopTimer (ITimerCallback* callback, Linux::IRunLoop* runLoop)
	: callback (callback), runLoop (runLoop), forwarder (owned (new TickForwarder (this)))
	{
	}
	~RunLoopTimer () override { stop (); }

	bool start (uint32 intervalMilliseconds)
	{
		registered = runLoop->registerTimer (forwarder, intervalMilliseconds) == kResultOk;
		return registered;
	}

	void stop () override
	{
		forwarder->detach ();
		if (registered)
		{
			registered = false;
			runLoop->unregisterTimer (forwarder);
		}
	}

	void tick ()
	{
		// The callback may stop and release this timer; it lives until the callback returns.
		IPtr<Timer> keepAlive (this);
		callback->onTimer (this);
	}

private:
	ITimerCallback* callback;
	IPtr<Linux::IRunLoop> runLoop;
	IPtr<TickForwarder> forwarder;
	bool registered = false;
};

void PLUGIN_API TickForwarder::onTimer ()
{
	if (timer)
		timer->tick ();
}

} // namespace

Timer* Timer::create (ITimerCallback* callback, uint32 intervalMilliseconds)
{
	if (callback == nullptr)
		return nullptr;
	Linux::IRunLoop* runLoop = VandrelKX::hostRunLoop ();
	if (runLoop == nullptr)
		return nullptr;
	// Owned until it runs: starting it may throw (memory running out) as well as fail.
	IPtr<RunLoopTimer> timer = owned (new RunLoopTimer (callback, runLoop));
	if (!timer->start (intervalMilliseconds))
		return nullptr;
	return timer.take ();
}

#elif SMTG_OS_WINDOWS
namespace {

class MessageLoopTimer;

// Thread timers carry only their id to the procedure, so the running timers are found by id.
std::mutex& timersMutex ()
{
	static std::mutex mutex;
	return mutex;
}

std::map<UINT_PTR, MessageLoopTimer*>& runningTimers ()
{
	static std::map<UINT_PTR, MessageLoopTimer*> timers;
	return timers;
}

class MessageLoopTimer : public Timer
{
public:
	explicit MessageLoopTimer (ITimerCallback* callback) : callback (callback) {}
	~MessageLoopTimer () override { stop (); }

	bool start (uint32 intervalMilliseconds)
	{
		id = SetTimer (nullptr, 0, intervalMilliseconds, &MessageLoopTimer::timerProc);
		if (id == 0)
			return false;
		std::lock_guard lock (timersMutex ());
		try
		{
			runningTimers ()[id] = this;
		}
		catch (...)
		{
			KillTimer (nullptr, id);
			id = 0;
			return false;
		}
		return true;
	}

	void stop () override
	{
		if (id == 0)
			return;
		KillTimer (nullptr, id);
		std::lock_guard lock (timersMutex ());
		runningTimers ().erase (id);
		id = 0;
	}

private:
	static void CALLBACK timerProc (HWND, UINT, UINT_PTR timerId, DWORD)
	{
		MessageLoopTimer* timer = nullptr;
		{
			std::lock_guard lock (timersMutex ());
			auto found = runningTimers ().find (timerId);
			if (found != runningTimers ().end ())
				timer = found->second;
		}
		if (timer == nullptr)
			return;
		// The callback may stop and release this timer; it lives until the callback returns.
		IPtr<Timer> keepAlive (timer);
		timer->callback->onTimer (timer);
	}

	ITimerCallback* callback;
	UINT_PTR id = 0;
};

} // namespace

Timer* Timer::create (ITimerCallback* callback, uint32 intervalMilliseconds)
{
	if (callback == nullptr)
		return nullptr;
	// Owned until it runs: starting it may throw (memory running out) as well as fail.
	IPtr<MessageLoopTimer> timer = owned (new MessageLoopTimer (callback));
	if (!timer->start (intervalMilliseconds))
		return nullptr;
	return timer.take ();
}

#else
Timer* Timer::create (ITimerCallback*, uint32)
{
	return nullptr;
}
#endif

} // namespace Steinberg
