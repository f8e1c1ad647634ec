// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview/webkit-browser-linux.h"

#include "webview/child-process-linux.h"
#include "webview/open-url.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace webbridge {

namespace {

using Steinberg::kResultOk;
namespace proto = protocol;

constexpr Steinberg::Linux::TimerInterval kTickMs = 50;
// How long a helper that was told to quit may take before it is killed.
constexpr std::chrono::milliseconds kQuitGrace{2000};
// How long a closing browser waits for its helper to take its windows down.
constexpr std::chrono::milliseconds kCloseWait{500};
// How long a helper that was told to quit may take when the module is being left.
constexpr std::chrono::milliseconds kFinishGrace{1000};
// What the module buffers for a helper that stops reading, before it drops further messages.
constexpr std::size_t kMaxPendingOutput = 64u << 20;
// Bytes read per socket event at most, so that a flood cannot hold the UI thread.
constexpr int kReadsPerEvent = 64;

// Collects helpers that were told to quit, or ended on their own, without blocking the UI thread:
// a timer on the host's run loop polls waitpid and kills a helper that outstays the grace period.
// When the module is unloaded first, the helpers left are killed and collected then.
class HelperReaper final : private RunLoopClient {
public:
    // Takes over the duty to collect the child, so the caller must forget the pid. Without a timer
    // nothing would poll for it, so the helper is then killed and waited for at once.
    static void adopt(pid_t pid, Steinberg::Linux::IRunLoop* loop) {
        if (collect(pid)) return;
        auto reaper = std::unique_ptr<HelperReaper>(new HelperReaper(pid, loop));
        if (!reaper->timerRegistered) {
            reaper->killNow();
            return;
        }
        pending().push_back(std::move(reaper));
    }

    // Every helper still ending is given what is left of a short grace, then killed; all are
    // collected before this returns, and no timer of the reapers stays in the run loop.
    static void finishAll() noexcept {
        if (Pending::live() == nullptr) return;
        auto& list = Pending::live()->list;
        std::vector<pid_t> children;
        try {
            children.reserve(list.size());
        } catch (...) {
            for (auto& reaper : list) reaper->killNow();
            list.clear();
            return;
        }
        for (auto& reaper : list) {
            reaper->stopTimer();
            children.push_back(reaper->pid);
        }
        list.clear();
        collectChildrenBy(children.data(), children.size(), std::chrono::steady_clock::now() + kFinishGrace);
    }

private:
    struct Pending {
        std::vector<std::unique_ptr<HelperReaper>> list;
        Pending() { live() = this; }
        // Module unload: whatever is left is killed and collected.
        ~Pending() {
            live() = nullptr;
            for (auto& reaper : list) reaper->killNow();
        }
        // The list while it exists: the module's exit may come after the C++ run time destroyed
        // it (a host that leaves the module from its own exit handlers), and must not touch it then.
        static Pending*& live() {
            static Pending* instance = nullptr;
            return instance;
        }
    };
    static std::vector<std::unique_ptr<HelperReaper>>& pending() {
        static Pending instance;
        return instance.list;
    }

    HelperReaper(pid_t pid, Steinberg::Linux::IRunLoop* loop)
        : pid(pid), loop(loop), handler(Steinberg::owned(new RunLoopHandler(this))),
          started(std::chrono::steady_clock::now()) {
        timerRegistered = loop != nullptr && loop->registerTimer(handler, kTickMs) == kResultOk;
    }

    // True once the child is gone: collected here, or by someone else (a host ignoring SIGCHLD).
    static bool collect(pid_t pid) {
        // With WNOHANG the result is 0 while the child still runs, which counts as not gone.
        // ECHILD has to count as gone, or the timer would poll for ever for a child that can no
        // longer be collected.
        const pid_t result = waitpid(pid, nullptr, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    }

    void stopTimer() {
        // Detached first, so that a late call from the host finds no client even after this reaper
        // is deleted.
        handler->detach();
        if (timerRegistered) loop->unregisterTimer(handler);
        timerRegistered = false;
    }

    // Collecting comes before the signal because the pid of a collected child may already belong
    // to another process. The wait after SIGKILL blocks, and is repeated when a signal interrupts
    // it.
    void killNow() {
        stopTimer();
        if (collect(pid)) return;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

    void onDescriptorReady(int) override {}
    void onTimerTick() override {
        if (!collect(pid)) {
            // With a tick of 50 ms the kill comes after about forty ticks. It is sent once; the
            // timer keeps running, and a later tick collects the killed child.
            if (!killed && std::chrono::steady_clock::now() - started > kQuitGrace) {
                kill(pid, SIGKILL);
                killed = true;
            }
            return;
        }
        // The timer must be stopped while this object still exists, since the erase below destroys
        // it. The handler that is making this call survives, because it holds a reference to
        // itself during onTimer.
        stopTimer();
        auto& list = pending();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == this) {
                list.erase(it);  // deletes this; nothing of it is touched afterwards
                return;
            }
        }
    }

    pid_t pid;
    // Holds its own reference, because the reaper usually outlives the browser that handed over
    // the loop and still needs it to unregister the timer.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
    Steinberg::IPtr<RunLoopHandler> handler;
    std::chrono::steady_clock::time_point started;
    bool timerRegistered = false;
    bool killed = false;
};

}  // namespace

void finishHelperChildren() noexcept {
    HelperReaper::finishAll();
}

namespace {

std::string folderOf(const std::string& file) {
    // The slash is kept, so a name can be appended directly: "/a/b.so" gives "/a/". A name without
    // a slash gives an empty string.
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

}  // namespace

WebKitBrowser::WebKitBrowser(void* parentWindow, bool debug, ReadyCallback ready, Steinberg::Linux::IRunLoop* runLoop,
                             std::string helperProgram)
    : WebviewX11(parentWindow, debug, std::move(ready), runLoop), helperProgram(std::move(helperProgram)) {}

WebKitBrowser::~WebKitBrowser() {
    *alive = false;
    closeHelper();
}

void WebKitBrowser::Terminate() {
    closeHelper();
    WebviewX11::Terminate();
}

void WebKitBrowser::closeHelper() {
    closing = true;
    if (socket >= 0) {
        // What is still queued goes first, then the quit; closing the socket tells the helper as
        // well if this cannot go out.
        flush();
        const std::string quit = proto::encodeLine({{proto::kType, proto::kQuit}});
        const bool told = socket >= 0 && pendingOutput.empty() &&
                          ::send(socket, quit.data(), quit.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                              static_cast<ssize_t>(quit.size());
        const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
        bool answered = !told;
        while (!answered) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{socket, POLLIN, 0};
            const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char chunk[4096];
            const ssize_t received = ::recv(socket, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (received <= 0) break;
            reader.append(chunk, static_cast<std::size_t>(received));
            // Everything else the helper still says is of no use to a browser that is closing.
            while (std::optional<std::string> line = reader.next()) {
                const std::optional<json> message = proto::parseLine(*line);
                if (message && proto::typeOf(*message) == proto::kExit) answered = true;
            }
        }
    }
    helperGone();
}

std::string WebKitBrowser::helperBesideModule() {
    const std::string folder = folderOf(moduleFilePath());
    return folder.empty() ? std::string() : folder + proto::kHelperProgramName;
}

bool WebKitBrowser::Embed() {
    if (state != State::constructed || runLoop() == nullptr || windowId() == 0) return false;
    const std::string program = helperProgram.empty() ? helperBesideModule() : helperProgram;
    if (program.empty() || access(program.c_str(), X_OK) != 0) return false;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);

    // The helper's socket is its descriptor 3; stdin and stdout are /dev/null, stderr stays for
    // its diagnostics, and nothing else of the host's reaches it.
    constexpr int kChildSocket = 3;
    std::vector<std::string> arguments = {
        program,
        proto::kSocketOption,
        std::to_string(kChildSocket),
        proto::kParentOption,
        std::to_string(windowId()),
        proto::kContentRootOption,
        ContentRootPath(),
        proto::kDataFolderOption,
        proto::websiteDataFolder(moduleFilePath(), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"))};
    if (debugFlag()) arguments.emplace_back(proto::kDebugOption);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kChildSocket);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = startChildProcess(pid, program.c_str(), false, actions, kChildSocket + 1, argv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }

    socket = ends[0];
    child = pid;
    // Nothing of an earlier helper's stream is left over.
    reader = proto::LineReader();
    helperSaidExit = false;
    handler = Steinberg::owned(new RunLoopHandler(&channel));
    socketRegistered = runLoop()->registerEventHandler(handler, socket) == kResultOk;
    if (!socketRegistered) {
        helperGone();
        return false;
    }
    timerRegistered = runLoop()->registerTimer(handler, kTickMs) == kResultOk;
    state = State::starting;
    return true;
}

// Ends the connection after a failed registration, a closed or broken socket, or in the
// destructor. It may run more than once, since each step resets what it has released. The handler
// is unregistered before the socket is closed, so the host's loop never watches a closed or reused
// descriptor.
void WebKitBrowser::helperGone() {
    if (handler) {
        handler->detach();
        if (socketRegistered) runLoop()->unregisterEventHandler(handler);
        if (timerRegistered) runLoop()->unregisterTimer(handler);
        socketRegistered = timerRegistered = false;
    }
    if (socket >= 0) ::close(socket);
    socket = -1;
    if (child > 0) HelperReaper::adopt(child, runLoop());
    child = 0;
    // An Embed that failed leaves the state at constructed; a browser that had started becomes
    // gone, and its page calls do nothing from then on.
    if (state != State::constructed) state = State::gone;
    pendingOutput.clear();
    // Completions of scripts that will never answer are dropped uncalled.
    completions.clear();
}

void WebKitBrowser::helperEnded() {
    // A helper that said its last word went because it was told to or its window went with the
    // host's; one that did not was killed or crashed, and a new one brings the page back.
    const bool replace = !closing && !helperSaidExit && (state == State::starting || state == State::ready) &&
                         restartsLeft > 0;
    helperGone();
    if (!replace) return;
    --restartsLeft;
    state = State::constructed;
    if (!Embed()) state = State::gone;
}

void WebKitBrowser::readSocket() {
    const std::shared_ptr<bool> token = alive;
    char chunk[65536];
    for (int read = 0; read < kReadsPerEvent && socket >= 0; ++read) {
        const ssize_t received = ::recv(socket, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (received <= 0) {
            helperEnded();
            return;
        }
        reader.append(chunk, static_cast<std::size_t>(received));
        while (std::optional<std::string> line = reader.next()) {
            try {
                handleLine(*line);
            } catch (...) {
                // A callback that throws ends its own work, never the host's loop.
            }
            if (!*token || socket < 0) return;
        }
    }
}

void WebKitBrowser::handleLine(const std::string& line) {
    const std::optional<json> message = proto::parseLine(line);
    if (!message) return;
    const std::string type = proto::typeOf(*message);
    if (type == proto::kExit) {
        helperSaidExit = true;
        return;
    }
    if (type == proto::kReady) {
        if (state != State::starting) return;
        state = State::ready;
        Init(proto::kPageShim);
        send({{proto::kType, proto::kScale}, {proto::kScaleField, scale}});
        Resize();
        // Copied: the callback may destroy this browser.
        const ReadyCallback callback = readyCallback();
        if (callback) callback(this);
        return;
    }
    if (state != State::ready) return;
    if (type == proto::kMessage) {
        const std::optional<std::string> text = proto::stringField(*message, proto::kText);
        if (!text) return;
        const std::shared_ptr<bool> token = alive;
        OnMessage(*text);
        // Echoed whatever the call did, as a WebView2 page gets its own messages back.
        if (*token) send({{proto::kType, proto::kPost}, {proto::kText, *text}});
    } else if (type == proto::kResult) {
        const std::optional<int64_t> id = proto::integerField(*message, proto::kId);
        const std::optional<bool> ok = proto::boolField(*message, proto::kOk);
        if (!id || !ok) return;
        auto entry = completions.find(*id);
        if (entry == completions.end()) return;
        const std::function<void(const json&)> completion = std::move(entry->second);
        completions.erase(entry);
        const auto value = message->find(proto::kValue);
        if (!*ok || value == message->end() || !completion) return;
        completion(*value);
    } else if (type == proto::kOpenExternal) {
        if (const std::optional<std::string> url = proto::stringField(*message, proto::kUrl)) openUrlInBrowser(*url);
    }
}

bool WebKitBrowser::send(const json& message) {
    if (socket < 0) return false;
    const std::string line = proto::encodeLine(message);
    // A message that does not fit is dropped whole, so the stream never carries part of a line
    // followed by another message.
    if (pendingOutput.size() + line.size() > kMaxPendingOutput) return false;
    pendingOutput += line;
    flush();
    // The flush may have found the helper gone and closed the socket. True means that the message
    // was queued, not that the helper has received it.
    return socket >= 0;
}

void WebKitBrowser::flush() {
    std::size_t written = 0;
    while (socket >= 0 && written < pendingOutput.size()) {
        const ssize_t sent =
            ::send(socket, pendingOutput.data() + written, pendingOutput.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;  // the timer tries again
        } else {
            helperEnded();
            return;
        }
    }
    pendingOutput.erase(0, written);
}

void WebKitBrowser::onTick() {
    flush();
}

void WebKitBrowser::Navigate(const std::string& url) {
    if (state != State::ready) return;
    // A leading slash marks a file path, such as the content root's index.html, and is turned into
    // a file URL; other text is sent unchanged.
    const std::string target = !url.empty() && url.front() == '/' ? proto::fileUrlFromPath(url) : url;
    if (!target.empty()) send({{proto::kType, proto::kNavigate}, {proto::kUrl, target}});
}

void WebKitBrowser::EvalJS(const std::string& script, std::function<void(const json&)> completion) {
    if (state != State::ready) return;
    const int64_t id = nextEvalId++;
    // The completion can be stored after the send because answers are only handled in readSocket,
    // on a later event. If the send failed it is dropped uncalled.
    if (send({{proto::kType, proto::kEval}, {proto::kId, id}, {proto::kScript, script}}) && state == State::ready)
        completions.emplace(id, std::move(completion));
}

void WebKitBrowser::Init(const std::string& script) {
    if (state == State::ready) send({{proto::kType, proto::kInit}, {proto::kScript, script}});
}

void WebKitBrowser::SetVisible(bool visible) {
    if (state != State::ready) return;
    send({{proto::kType, proto::kVisible}, {proto::kVisibleField, visible}});
    if (visible) Resize();
}

void WebKitBrowser::SetContentScale(double newScale) {
    // NaN fails the comparison and infinity the second test; the earlier scale then stays. A scale
    // set before the helper is ready is kept and sent by handleLine.
    if (!(newScale > 0.0) || !std::isfinite(newScale)) return;
    scale = newScale;
    if (state == State::ready) send({{proto::kType, proto::kScale}, {proto::kScaleField, scale}});
}

void WebKitBrowser::Dispatch(std::function<void()> work) {
    // Runs the work on the calling thread before returning; nothing is queued.
    if (work) work();
}

// A call before the ready line loses nothing, as handleLine calls this again once the state is
// ready.
void WebKitBrowser::Resize() {
    if (state == State::ready)
        send({{proto::kType, proto::kResize}, {proto::kWidth, width()}, {proto::kHeight, height()}});
}

// Returns null without a run loop, when Embed fails or when something throws. Otherwise the caller
// already holds the browser when the ready callback runs, since that waits for an event from the
// loop.
std::unique_ptr<Webview> makeWebview(void* parentWindow, bool debug, ReadyCallback ready, const BrowserHost& host) {
    if (host.runLoop == nullptr) return nullptr;
    try {
        auto browser = std::make_unique<WebKitBrowser>(parentWindow, debug, std::move(ready), host.runLoop);
        if (!browser->Embed()) return nullptr;
        return browser;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace webbridge
