// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux browser: WebKitGTK, run in the helper program vandrelkx-webview (beside the module in
// the bundle), which places its view in the window of WebviewX11. The two talk over a socket pair,
// one JSON message a line (webview/browser-protocol.h); the module's end is driven by the host's
// run loop and never blocks the UI thread (but for a bounded wait while it closes). States:
// constructed, starting (Embed answered true), ready (the helper said so; shim installed, ready
// callback called), gone (the helper ended: the area stays empty and every browser operation does
// nothing). A helper that dies without having been told to go (killed, crashed) is replaced, at
// most kMaxHelperRestarts times: the browser starts again and calls the ready callback again when
// the new helper is ready, so that the page functions are bound and the page loaded anew; the
// window shows its own background meanwhile. UI thread only.
#pragma once

#include "webview/host-window-x11.h"
#include "webview/browser-protocol.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace webbridge {

class WebKitBrowser final : public WebviewX11 {
public:
    static constexpr int kMaxHelperRestarts = 3;

    // helperProgram: the helper's file; empty means the one beside the module.
    WebKitBrowser(void* parentWindow, bool debug, ReadyCallback ready, Steinberg::Linux::IRunLoop* runLoop,
                  std::string helperProgram = {});
    ~WebKitBrowser() override;

    void Navigate(const std::string& url) override;
    void EvalJS(const std::string& script, std::function<void(const json&)> completion) override;
    void Init(const std::string& script) override;
    void SetVisible(bool visible) override;
    void SetContentScale(double scale) override;
    void Dispatch(std::function<void()> work) override;

    // Starts the helper: false without a run loop, a window, a helper file, or when the spawn
    // fails.
    bool Embed() override;
    void Resize() override;
    // The window goes: the helper is told to quit first, and its windows are gone before this one.
    void Terminate() override;

    bool isReady() const { return state == State::ready; }
    // The helper's process id while it runs (0 before Embed and once it ended).
    pid_t helperProcess() const { return child; }
    double contentScale() const { return scale; }

    // The helper program beside the module file.
    static std::string helperBesideModule();

private:
    enum class State { constructed, starting, ready, gone };

    // The socket and the timer, seen from the run loop.
    class Channel final : public ::webbridge::RunLoopClient {
    public:
        explicit Channel(WebKitBrowser& browser) : browser(browser) {}
        void onDescriptorReady(int) override { browser.readSocket(); }
        void onTimerTick() override { browser.onTick(); }

    private:
        WebKitBrowser& browser;
    };

    void readSocket();
    void onTick();
    void handleLine(const std::string& line);
    bool send(const json& message);
    void flush();
    // The helper ended or its socket broke: stop listening and leave its reaping to the reaper.
    void helperGone();
    // As helperGone, and a helper that died on its own is replaced while replacements are left.
    void helperEnded();
    // Tells the helper to quit and waits, a bounded time, for its last word: it takes its windows
    // down before it answers. Then as helperGone.
    void closeHelper();

    std::string helperProgram;
    State state = State::constructed;
    int socket = -1;
    pid_t child = 0;
    double scale = 1.0;
    int64_t nextEvalId = 1;
    std::map<int64_t, std::function<void(const json&)>> completions;
    protocol::LineReader reader;
    std::string pendingOutput;
    Channel channel{*this};
    Steinberg::IPtr<RunLoopHandler> handler;
    bool socketRegistered = false;
    bool timerRegistered = false;
    // The helper announced that it ends (told to quit, or its window went with the host's).
    bool helperSaidExit = false;
    // The browser is closing: a helper that ends now is not replaced.
    bool closing = false;
    int restartsLeft = kMaxHelperRestarts;
    // Shared with the socket handler while it runs: a callback it makes may destroy this browser.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace webbridge
