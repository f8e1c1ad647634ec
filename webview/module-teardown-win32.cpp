// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/module-teardown.h"

namespace webbridge {

// The Windows browser runs inside the host's process and the link opener is a shell call: there
// is no child process or run-loop timer of ours to finish.
void finishBackgroundWork() noexcept {}

}  // namespace webbridge
