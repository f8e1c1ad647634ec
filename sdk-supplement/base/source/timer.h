// SPDX-License-Identifier: GPL-3.0-or-later
// A periodic timer that calls back on the UI thread: on Windows through the creating thread's
// message loop, on Linux through the host's run loop (the one the factory received). For the
// SDK subsets that come without it.
#pragma once

#include "base/source/fobject.h"

namespace Steinberg {

class Timer;

// Receives the ticks of a timer.
class ITimerCallback
{
public:
	virtual ~ITimerCallback () {}
	virtual void onTimer (Timer* timer) = 0;
};

class Timer : public FObject
{
public:
	// A running timer that calls back every intervalMilliseconds until it is stopped, or null when
	// no timer can be made (no callback, no run loop, or the platform refused). The caller owns the
	// one reference it gets; stop before the callback goes away.
	static Timer* create (ITimerCallback* callback, uint32 intervalMilliseconds);

	// No tick follows once this returns; stopping twice is harmless.
	virtual void stop () = 0;

	OBJ_METHODS (Timer, FObject)

protected:
	Timer () {}
};

} // namespace Steinberg
