// SPDX-License-Identifier: GPL-3.0-or-later
// Ties the editor page to the host: "forwardKeyToHost" hands a keystroke of the page to the host
// window that contains the editor, so the host's own shortcuts work while the page has the focus,
// and queryTrackRecordArm tells the meter poll whether REAPER's track is armed for recording.
// Host UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webview/webview.h"

namespace VandrelKX {

class VandrelKXController;

// The keystroke of the arguments [down, vk, extended, repeat, alt, ctrl] (further elements
// ignored), each read by jsonArgToInt and taken as true when non-zero.
struct HostKey {
    bool down = false;
    std::int32_t virtualKey = 0;  // a Windows virtual-key code, 1..254
    bool extended = false;
    bool repeat = false;
    bool alt = false;
    bool ctrl = false;
};

// False (and key untouched) when params is not an array of at least six elements or the key code
// lies outside 1..254.
bool readHostKey(const webbridge::json& params, HostKey& key);

// Element index of an array the caller has checked is long enough: a boolean is 0 or 1, an integer
// keeps its low 32 bits, a floating-point number is truncated toward zero (outside the int32 range,
// and NaN, give -2147483648), anything else is 0.
std::int32_t jsonArgToInt(const webbridge::json& params, std::size_t index);

// Posts the key to the window that contains the web view's window: on Windows its parent (not the
// desktop) as WM_KEYDOWN/WM_KEYUP or WM_SYSKEYDOWN/WM_SYSKEYUP; on X11 the parent (not the root
// window) as a KeyPress/KeyRelease event. webviewWindow is what Webview::GetWindow answers: an HWND
// on Windows, an X11 window id on Linux. True when the message was queued.
bool postKeyToHostWindow(void* webviewWindow, const webbridge::json& params);

// Registers "forwardKeyToHost": the window of the web view it is called on and the arguments go to
// postKeyToHostWindow; the answer is a JSON boolean.
void bindHostKeyForwarding(webbridge::Webview* webview);

// REAPER's record-arm state of the track that holds the plug-in: 1 armed, 0 not armed, -1 when the
// host is not REAPER, offers no track or no "GetMediaTrackInfo_Value". Asked afresh on every call.
std::int32_t queryTrackRecordArm(const VandrelKXController& controller);

}  // namespace VandrelKX
