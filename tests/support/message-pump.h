// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the calling thread's Windows message loop for a while, as a host's UI thread would, so that
// timers and other work delivered through that thread's messages get their turn in a test.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <chrono>

namespace VandrelKX::testing {

inline void pumpMessages(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
        Sleep(2);
    }
}

}  // namespace VandrelKX::testing
#endif
