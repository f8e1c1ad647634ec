// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows browser host's window: a window of the class "webview", made a child of the host's
// plug-in window, into which a concrete browser places itself. Everything here runs on the thread
// that created the window, the host's UI thread; nothing is locked.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "webview/make-webview.h"
#include "webview/webview.h"

namespace webbridge {

class WebviewWin32 : public Webview {
public:
    // Creates and shows the window (640 by 480); with a parent it becomes a plain child at 0,0.
    // The browser is not started here: the creator calls Embed afterwards.
    WebviewWin32(HWND parent, bool debug, ReadyCallback ready);
    // Destroys the window if it still exists, after cutting it off from this object.
    ~WebviewWin32() override;

    void SetTitle(const std::string& title) override;
    void SetViewSize(int width, int height, int hint) override;
    std::string ContentRootPath() override;
    void* GetWindow() override;
    void Terminate() override;

    // Starts creating the browser inside the window; true when the start was begun.
    virtual bool Embed() = 0;
    // Fits the browser to the window's client area.
    virtual void Resize();

protected:
    bool debug() const { return debugging; }
    const ReadyCallback& readyCallback() const { return readyHandler; }
    HWND window() const { return hostWindow; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void fillMinMaxInfo(MINMAXINFO& info) const;

    HWND hostWindow = nullptr;
    bool debugging = false;
    ReadyCallback readyHandler;
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    // Set at WM_DESTROY, so that Terminate never destroys a window twice.
    bool destroying = false;
};

// The module that holds this code (the plug-in, or a test program that links it), found from an
// address inside it without taking a reference; the executable's handle when that fails.
HMODULE thisModule();

// The module's file name, or empty when it cannot be read whole into `capacity` characters
// (terminator included): a name that fills the buffer has been cut short, and a shorter path would
// name some other file.
std::wstring moduleFileName(HMODULE module, DWORD capacity = MAX_PATH);

// The "Resources" folder beside the folder that holds the module file, absolute, ending in a
// backslash, as UTF-8; empty when any step fails or a text does not fit its 260-character buffer.
std::string contentRootForModule(std::wstring_view modulePath);

// UTF-16 to UTF-8 through WideCharToMultiByte. Strict: a text holding an unpaired surrogate gives
// the empty string; otherwise such a unit becomes U+FFFD. An empty text gives the empty string.
std::string wideToUtf8(std::wstring_view text, bool strict);

}  // namespace webbridge
