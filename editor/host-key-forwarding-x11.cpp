// SPDX-License-Identifier: GPL-3.0-or-later
// The key goes to the host window as a synthetic KeyPress or KeyRelease event. The web view's
// window id comes without the host's Xlib connection, so the event is sent over a connection of
// its own to the same display, opened for the call; its failed requests are caught (XErrorTrap),
// never fatal.
#include "editor/host-key-forwarding.h"

#include "webview/x-error-trap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

namespace VandrelKX {

namespace {

// The key symbol of a Windows virtual-key code on a US layout, or NoSymbol.
KeySym keySymbolFor(std::int32_t virtualKey, bool extended) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
    if (virtualKey >= 0x60 && virtualKey <= 0x69) return XK_KP_0 + (virtualKey - 0x60);
    if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
    switch (virtualKey) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return extended ? XK_KP_Enter : XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return extended ? XK_Control_R : XK_Control_L;
    case 0x12: return extended ? XK_Alt_R : XK_Alt_L;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Page_Up;
    case 0x22: return XK_Page_Down;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return NoSymbol;
    }
}

class Connection {
public:
    Connection() : display(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* const display;
};

bool sendKey(Display* display, Window webviewWindow, const HostKey& key) {
    webbridge::XErrorTrap trap(display);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    const Status queried = XQueryTree(display, webviewWindow, &root, &parent, &children, &childCount);
    if (children != nullptr) XFree(children);
    if (queried == 0 || trap.failed() || parent == None || parent == root) return false;

    const KeyCode code = XKeysymToKeycode(display, keySymbolFor(key.virtualKey, key.extended));
    if (code == 0) return false;

    XKeyEvent event{};
    event.type = key.down ? KeyPress : KeyRelease;
    event.display = display;
    event.window = parent;
    event.root = root;
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = code;
    event.state = (key.alt ? Mod1Mask : 0u) | (key.ctrl ? ControlMask : 0u);
    XEvent wrapped{};
    wrapped.xkey = event;
    // Propagated, as the server would: a host that listens for keys on an ancestor hears it too.
    const Status sent = XSendEvent(display, parent, True, key.down ? KeyPressMask : KeyReleaseMask, &wrapped);
    return sent != 0 && !trap.failed();
}

}  // namespace

bool postKeyToHostWindow(void* webviewWindow, const webbridge::json& params) {
    HostKey key;
    if (webviewWindow == nullptr || !readHostKey(params, key)) return false;
    if (keySymbolFor(key.virtualKey, key.extended) == NoSymbol) return false;
    Connection connection;
    if (connection.display == nullptr) return false;
    return sendKey(connection.display, static_cast<Window>(reinterpret_cast<std::uintptr_t>(webviewWindow)), key);
}

}  // namespace VandrelKX
