// SPDX-License-Identifier: GPL-3.0-or-later
// What the browsers and the link opener leave running after they are done with it: on Linux, the
// helper and opener processes that are still ending, and the run-loop timers that collect them.
// Called when the module is left (its exit) and when its last controller terminates, so that the
// host can unload the module with nothing of it still registered or running. Host UI thread.
#pragma once

namespace webbridge {

// Unregisters those timers from the host's run loop and collects those children: each is given
// a moment to end as it was asked to, then killed. Returns once all are gone; nothing to do on
// Windows, where the module starts no processes of its own.
void finishBackgroundWork() noexcept;

}  // namespace webbridge
