// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux browser end to end: the real helper program with WebKitGTK in a test parent window,
// driven through the harness's run loop as a host drives it.
#include "webview/webkit-browser-linux.h"

#include "webview/browser-protocol.h"

#include "tests/support/browser-fixture.h"
#include "tests/support/scoped-environment.h"
#include "tests/support/temporary-folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

// Runs the real Linux browser, a helper program in a process of its own that talks to the module
// over a socket, inside a window of the test's X display. Most tests open a browser through the
// fixture, load a page written to disk and read its state back with evaluate. Drawing, loading and
// process exit are asynchronous, so results are awaited with waitFor, which also lets the run loop
// work. Two tests replace one end of the socket, once with a shell script as helper and once with
// the test itself as module, to check how each side treats malformed lines.
extern char** environ;

using VandrelKX::testing::BrowserFixture;
using VandrelKX::testing::ScopedEnvironment;
using VandrelKX::testing::TemporaryFolder;
using webbridge::json;
using webbridge::WebKitBrowser;

namespace {

// A reference cast throws if the browser is of another class, so a wrong type fails the test
// instead of giving a bad pointer.
WebKitBrowser& asWebKit(webbridge::Webview& browser) {
    return dynamic_cast<WebKitBrowser&>(browser);
}

bool collected(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is required
    // because kill also fails when permission is missing.
    return kill(pid, 0) != 0 && errno == ESRCH;  // a zombie still answers kill
}

void writeScript(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of this statement. That matters because Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), 0755);
}

// One pixel of an X image as 0xRRGGBB.
unsigned long rgbAt(XImage* image, int x, int y) {
    const unsigned long pixel = XGetPixel(image, x, y);
    // Moves the mask down to bit 0 and scales the channel to 0 to 255. With mask 0xF800 the shift
    // is 11 and the mask becomes 31, so a full channel gives 31 * 255 / 31 = 255. An empty mask
    // gives 0, and the divisor 1 avoids dividing by zero.
    auto channel = [pixel](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return ((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1);
    };
    return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
}

// A web server on the loopback interface that answers every request with one small page.
class LoopbackPage {
public:
    // Leaves the port at 0 and starts no thread if any step of the setup fails.
    LoopbackPage() {
        // Close-on-exec keeps the listener out of helpers started while the server runs.
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port was left at 0, so the system picks a free one; getsockname then reads back
        // which.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        // Started last, when listener and port have their final values.
        server = std::thread([this] {
            while (!stopping) {
                pollfd waiting{listener, POLLIN, 0};
                // Waits at most 50 ms at a time, so that the stop flag is noticed even when no
                // client comes.
                if (poll(&waiting, 1, 50) <= 0) continue;
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                char request[4096];
                // The request is read and thrown away, since the reply does not depend on it.
                [[maybe_unused]] const ssize_t received = recv(client, request, sizeof(request), 0);
                // There is no length header; closing the connection marks the end of the page.
                const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                                          "<!doctype html><p>served</p>";
                // Without MSG_NOSIGNAL a client that has already gone would raise SIGPIPE and end
                // the test program.
                [[maybe_unused]] const ssize_t sent = send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                close(client);
            }
        });
    }
    // The thread must have ended before the listener is closed, because it polls that descriptor.
    // Joining takes about 50 ms at most when the server is idle.
    ~LoopbackPage() {
        stopping = true;
        if (server.joinable()) server.join();
        close(listener);
    }
    // Without the path "/", which the engine adds.
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread server;
};

// Writes a binary pixmap: a text header, then three bytes per pixel, row by row from the top.
void savePortablePixmap(XImage* image, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << image->width << " " << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long rgb = rgbAt(image, x, y);
            // Each cast keeps the lowest eight bits: 0xFF8000 is written as FF, 80, 00.
            out.put(static_cast<char>(rgb >> 16)).put(static_cast<char>(rgb >> 8)).put(static_cast<char>(rgb));
        }
}

// Sends what this process writes to its standard error into a file while it lives; children
// started meanwhile keep writing there until they end.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::filesystem::path& file) {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (target >= 0) {
            dup2(target, STDERR_FILENO);
            close(target);
        }
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }

private:
    int saved = -1;
};

}  // namespace

using LinuxBrowser = BrowserFixture;

// Hosts show what the helper prints in their message panes: a close, with or without the removal
// from the host's window first, takes the helper's windows down before the browser's own, so the
// toolkit has nothing to complain of (windows destroyed under it, drawing into windows that are
// gone).
TEST_F(LinuxBrowser, ClosingTheBrowserLeavesTheToolkitNothingToReport) {
    for (const bool removedFirst : {true, false}) {
        SCOPED_TRACE(removedFirst);
        TemporaryFolder folder;
        const std::filesystem::path log = folder.path() / "helper-stderr.txt";
        {
            StandardErrorToFile capture(log);
            auto browser = openBrowser(parent);
            ASSERT_NE(browser, nullptr);
            ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>closing</p>")));
            const pid_t pid = asWebKit(*browser).helperProcess();
            ASSERT_GT(pid, 0);
            if (removedFirst) browser->Terminate();
            browser.reset();
            ASSERT_TRUE(waitFor([&] { return collected(pid); }));
        }
        std::ifstream in(log);
        const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed.find("Gdk-"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Gtk-"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("unexpectedly destroyed"), std::string::npos) << printed;
    }
}

TEST_F(LinuxBrowser, PageCallsABoundFunctionAndReceivesItsOwnMessageBack) {
    int readyCalls = 0;
    auto browser = openBrowser(parent, [&](webbridge::Webview* webview) {
        ++readyCalls;
        webview->BindFunction("addOne", [](webbridge::Webview*, int32_t, const std::string&, const json& args) -> json {
            return args.at(0).get<int>() + 1;
        });
    });
    ASSERT_NE(browser, nullptr);
    // openBrowser returns only after the ready callback has run, so the count is already 1.
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(browser->ContentRootPath(), contentRoot);

    const std::string page = writePage("index.html", R"(<!doctype html><script>
        window.addEventListener('message', e => { window.echoed = e.data; });
        addOne(41).then(v => { window.answer = v; });
    </script>)");
    ASSERT_TRUE(load(*browser, page));
    EXPECT_TRUE(waitForValue(*browser, "window.answer", 42));
    // The listener receives the message as text, so the test waits until it holds a string and
    // then parses that.
    ASSERT_TRUE(waitFor([&] {
        const auto echoed = evaluate(*browser, "window.echoed || null");
        return echoed && echoed->is_string();
    }));
    const json echoed = json::parse(evaluate(*browser, "window.echoed")->get<std::string>());
    EXPECT_EQ(echoed, json({{"id", 1}, {"method", "addOne"}, {"params", {41}}}));
    // Loading a page must not run the ready callback again.
    EXPECT_EQ(readyCalls, 1);
}

TEST_F(LinuxBrowser, NothingReachesTheBrowserBeforeItIsReady) {
    bool ready = false;
    // Made directly rather than through openBrowser, which would wait until the browser is ready
    // and leave no early phase to test.
    auto browser = webbridge::makeWebview(reinterpret_cast<void*>(parent), false,
                                          [&](webbridge::Webview*) { ready = true; }, {&loop});
    ASSERT_NE(browser, nullptr);
    int early = 0;
    browser->EvalJS("1", [&](const json&) { ++early; });
    browser->Init("window.early = true");
    // The content scale is the one thing kept until the browser is ready, and applied then.
    browser->SetContentScale(2.0);
    ASSERT_TRUE(waitFor([&] { return ready; }));
    ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>late</p>")));
    EXPECT_EQ(evaluate(*browser, "typeof window.early"), json("undefined"));
    EXPECT_EQ(early, 0);
    // The 640 by 480 area at scale 2 is 320 by 240 in CSS pixels, which shows that the early scale
    // was applied.
    EXPECT_TRUE(waitForValue(*browser, "[innerWidth, innerHeight]", {320, 240}));
}

TEST_F(LinuxBrowser, SetVisibleHidesAndShowsThePage) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>seen</p>")));
    EXPECT_TRUE(waitForValue(*browser, "document.visibilityState", "visible"));
    browser->SetVisible(false);
    EXPECT_TRUE(waitForValue(*browser, "document.visibilityState", "hidden"));
    browser->SetVisible(true);
    EXPECT_TRUE(waitForValue(*browser, "document.visibilityState", "visible"));
}

TEST_F(LinuxBrowser, EvalJSCompletesWithTheParsedResultOnlyWhenThereIsOne) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>eval</p>")));

    struct Case {
        const char* script;
        json expected;
    };
    const Case answered[] = {
        {"6 * 7", 42},
        {"({a: [1, 'x'], b: null, c: true})", {{"a", {1, "x"}}, {"b", nullptr}, {"c", true}}},
        {"'caf\\u00e9'", "caf\u00e9"},
        {"undefined", nullptr},  // as WebView2 answers
    };
    for (const Case& c : answered) {
        SCOPED_TRACE(c.script);
        const std::optional<json> value = evaluate(*browser, c.script);
        // Separates an answer of JSON null, as for undefined, from no answer at all.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected);
    }

    // Counts completions of scripts that yield no value: one throws, one returns an object that
    // contains itself and so has no JSON form, and one does not parse.
    int calls = 0;
    for (const char* script :
         {"throw new Error('no')", "(() => { const o = {}; o.self = o; return o; })()", "this is not a script"})
        browser->EvalJS(script, [&](const json&) { ++calls; });
    // Results come back in order: once a later script has answered, the earlier ones never will.
    EXPECT_EQ(evaluate(*browser, "'after'"), json("after"));
    EXPECT_EQ(calls, 0);
}

TEST_F(LinuxBrowser, InitScriptsRunInCallOrderInEveryLaterDocument) {
    // Registered in the ready callback, so both scripts are in place before the first page loads.
    auto browser = openBrowser(parent, [](webbridge::Webview* webview) {
        webview->Init("window.order = (window.order || []).concat('a')");
        webview->Init("window.order = window.order.concat('b')");
    });
    ASSERT_NE(browser, nullptr);
    // The copy is taken while the page's own script runs, which proves that the init scripts ran
    // before it.
    const std::string page = "<!doctype html><script>window.seen = window.order.slice();"
                             "window.shim = typeof window.external.invoke;</script>";
    ASSERT_TRUE(load(*browser, writePage("first.html", page)));
    EXPECT_EQ(evaluate(*browser, "window.seen"), json({"a", "b"}));
    EXPECT_EQ(evaluate(*browser, "window.shim"), json("function"));

    browser->Init("window.order = window.order.concat('c')");
    EXPECT_EQ(evaluate(*browser, "window.order"), json({"a", "b"}));  // not in the document that exists
    ASSERT_TRUE(load(*browser, writePage("second.html", page)));
    EXPECT_EQ(evaluate(*browser, "window.seen"), json({"a", "b", "c"}));
}

TEST_F(LinuxBrowser, ViewSizeOutsideResizeAndContentScaleReachThePage) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>size</p>")));
    const std::string size = "[innerWidth, innerHeight]";
    EXPECT_TRUE(waitForValue(*browser, size, {640, 480}));

    browser->SetViewSize(700, 500, 3);
    EXPECT_TRUE(waitForValue(*browser, size, {700, 500}));

    // Resized by someone else, as a host may do with its child: the window's event fits the page.
    XResizeWindow(display, reinterpret_cast<uintptr_t>(browser->GetWindow()), 600, 400);
    // Sends the request and waits until the server has handled it.
    XSync(display, False);
    EXPECT_TRUE(waitForValue(*browser, size, {600, 400}));

    // The content scale is the page's zoom: twice the scale, half the CSS pixels.
    browser->SetContentScale(2.0);
    EXPECT_TRUE(waitForValue(*browser, size, {300, 200}));
    for (double ignored : {0.0, -1.0, std::nan("")}) browser->SetContentScale(ignored);
    // The getter still reports 2.0 after zero, a negative value and NaN.
    EXPECT_EQ(asWebKit(*browser).contentScale(), 2.0);
    EXPECT_EQ(evaluate(*browser, size), json({300, 200}));
}

TEST_F(LinuxBrowser, ThePageIsDrawnIntoTheParentWindow) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(load(*browser, writePage("index.html", R"html(<!doctype html>
        <body style="margin:0;background:rgb(0,0,255)">
        <div style="position:absolute;left:100px;top:50px;width:200px;height:100px;background:rgb(255,0,0)"></div>
        </body>)html")));
    // Drawing is asynchronous: look until the page's colours are where the page puts them.
    XImage* image = nullptr;
    // Each attempt frees the image of the one before. The last one is kept, because it is saved
    // and examined below even if the colours never came.
    const bool drawn = waitFor([&] {
        if (image != nullptr) XDestroyImage(image);
        image = XGetImage(display, parent, 0, 0, 800, 600, AllPlanes, ZPixmap);
        // The red box covers 100 to 299 across and 50 to 149 down, so (150, 100) lies inside it
        // and (20, 300) on the blue background.
        return image != nullptr && rgbAt(image, 150, 100) == 0xFF0000 && rgbAt(image, 20, 300) == 0x0000FF;
    });
    ASSERT_NE(image, nullptr);
    // Beside the test program in the build tree, for a look at what was seen.
    savePortablePixmap(image, (std::filesystem::path(webbridge::moduleFilePath()).parent_path() /
                               (VandrelKX::testing::testName() + ".ppm"))
                                  .string());
    EXPECT_TRUE(drawn) << "red at 150,100: " << std::hex << rgbAt(image, 150, 100)
                       << ", blue at 20,300: " << rgbAt(image, 20, 300);
    // Outside the browser's 640 by 480 the parent's own white shows.
    EXPECT_EQ(rgbAt(image, 700, 550), 0xFFFFFFu);
    XDestroyImage(image);
}

// A helper that is killed or crashes while the page is shown is replaced: the browser becomes
// ready again, so its user binds and loads the page anew, as the editor view does in its ready
// callback. After the last replacement has died too, the area stays empty for good, and nothing
// reaches a helper that is gone. Every helper is collected.
TEST_F(LinuxBrowser, AHelperThatDiesIsReplacedAFewTimesThenTheAreaStaysEmpty) {
    const std::string page = writePage("index.html", "<!doctype html><p>crash</p>");
    int readies = 0;
    auto browser = openBrowser(parent, [&](webbridge::Webview* ready) {
        ++readies;
        ready->Navigate(page);
    });
    ASSERT_NE(browser, nullptr);
    WebKitBrowser& webkit = asWebKit(*browser);
    const std::string loaded = "document.readyState === 'complete' && location.pathname";
    for (int kill = 1; kill <= WebKitBrowser::kMaxHelperRestarts + 1; ++kill) {
        SCOPED_TRACE(kill);
        ASSERT_TRUE(waitForValue(*browser, loaded, json(page)));
        const pid_t pid = webkit.helperProcess();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return webkit.helperProcess() != pid; }));
        EXPECT_TRUE(waitFor([&] { return collected(pid); })) << "the helper was left a zombie";
        if (kill <= WebKitBrowser::kMaxHelperRestarts) {
            ASSERT_TRUE(waitFor([&] { return readies == kill + 1; })) << "no new helper";
            EXPECT_TRUE(webkit.isReady());
        }
    }
    EXPECT_EQ(webkit.helperProcess(), 0);
    EXPECT_EQ(readies, WebKitBrowser::kMaxHelperRestarts + 1);

    // The window stays, showing the page's background; the browser goes on answering and nothing
    // reaches a helper that is gone.
    EXPECT_NE(browser->GetWindow(), nullptr);
    unsigned long shown = 0;
    EXPECT_TRUE(waitFor([&] {
        XImage* image = XGetImage(display, parent, 0, 0, 640, 480, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        shown = rgbAt(image, 320, 240);
        XDestroyImage(image);
        return shown == webbridge::protocol::kPageBackgroundRgb;
    })) << std::hex << shown;
    int calls = 0;
    browser->EvalJS("1", [&](const json&) { ++calls; });
    browser->Navigate(page);
    browser->Init("window.x = 1");
    browser->SetViewSize(300, 300, 0);
    browser->SetContentScale(1.5);
    browser->SetVisible(false);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(webkit.isReady());
    EXPECT_EQ(readies, WebKitBrowser::kMaxHelperRestarts + 1);
}

TEST_F(LinuxBrowser, CompletionsThatArriveAfterTheBrowserIsGoneDoNothing) {
    // Destroyed with a script pending: the helper is told to go, and collected.
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(load(*browser, writePage("index.html", "<!doctype html><p>gone</p>")));
    int late = 0;
    browser->EvalJS("1", [&](const json&) { ++late; });
    // Read before the reset, since the browser can no longer be asked afterwards.
    const pid_t pid = asWebKit(*browser).helperProcess();
    browser.reset();
    EXPECT_TRUE(waitFor([&] { return collected(pid); }));
    EXPECT_EQ(late, 0);

    // Destroyed by the first of two completions: the second is never called.
    auto second = openBrowser(parent);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(load(*second, writePage("second.html", "<!doctype html><p>gone</p>")));
    int calls = 0;
    // The callback destroys the very browser that is calling it, so the code that runs completions
    // must not touch the browser after this returns.
    second->EvalJS("1", [&](const json&) {
        ++calls;
        second.reset();
    });
    second->EvalJS("2", [&](const json&) { ++calls; });
    EXPECT_TRUE(waitFor([&] { return second == nullptr; }));
    // The temporary browser lives until the end of this statement. Its round trip also gives a
    // stray second completion time to arrive before the count is checked.
    EXPECT_EQ(evaluate(*openBrowser(parent), "1"), json(1));  // the loop went on working
    EXPECT_EQ(calls, 1);
}

TEST_F(LinuxBrowser, TwoBrowsersRunSideBySide) {
    // Each browser needs a parent of its own, because both fill theirs from the same corner.
    const ::Window otherParent = makeParent(700, 500);
    auto first = openBrowser(parent);
    auto second = openBrowser(otherParent);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Different process ids show that helpers are not shared between browsers.
    EXPECT_NE(asWebKit(*first).helperProcess(), asWebKit(*second).helperProcess());
    ASSERT_TRUE(load(*first, writePage("first.html", "<!doctype html><script>window.which = 1</script>")));
    ASSERT_TRUE(load(*second, writePage("second.html", "<!doctype html><script>window.which = 2</script>")));
    EXPECT_EQ(evaluate(*first, "window.which"), json(1));
    EXPECT_EQ(evaluate(*second, "window.which"), json(2));
}

TEST_F(LinuxBrowser, RefusesToStartWithoutARunLoopAWindowOrItsHelper) {
    // The empty last argument carries no run loop, and without one the browser could not be
    // served.
    EXPECT_EQ(webbridge::makeWebview(reinterpret_cast<void*>(parent), false, {}, {}), nullptr);

    // Constructed directly because this form takes the helper's path, which makeWebview does not.
    WebKitBrowser missingHelper(reinterpret_cast<void*>(parent), false, {}, &loop, (pages / "no-such-helper").string());
    EXPECT_FALSE(missingHelper.Embed());
    // A helper file that cannot be started: the spawn fails and says so.
    const std::filesystem::path broken = pages / "broken-helper";
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of "ELF" is one. The file is executable and starts like a program, but the system
    // cannot load it.
    writeScript(broken, std::string("\x7f"
                                    "ELF but not a program"));
    WebKitBrowser brokenHelper(reinterpret_cast<void*>(parent), false, {}, &loop, broken.string());
    EXPECT_FALSE(brokenHelper.Embed());
    EXPECT_EQ(brokenHelper.helperProcess(), 0);

    // A window id that no longer exists: no window, no helper, and the host's process goes on.
    const ::Window gone = makeParent(10, 10);
    XDestroyWindow(display, gone);
    // The window must really be gone on the server before its id is used.
    XSync(display, False);
    EXPECT_EQ(webbridge::makeWebview(reinterpret_cast<void*>(gone), false, {}, {&loop}), nullptr);
}

TEST_F(LinuxBrowser, BadLinesFromTheHelperAreDroppedAndLaterGoodOnesStillWork) {
    // A stand-in helper: ready, then a flood of what a broken helper might send, then one good call.
    const std::string call = R"({\"id\":1,\"method\":\"probe\",\"params\":[]})";
    const std::filesystem::path helper = pages / "flooding-helper";
    // Descriptor 3 is the helper's end of the socket. The nine million bytes carry no newline and
    // form one overlong line, ended by the newline that opens the next printf. The last command
    // keeps reading the socket, so the helper stays alive until the module closes its end.
    writeScript(helper,
                "#!/bin/sh\n"
                "printf '{\"type\":\"ready\"}\\n' >&3\n"
                "head -c 9000000 /dev/zero | tr '\\000' x >&3\n"
                "printf '\\nnot json\\n[]\\n42\\n{\"type\":7}\\n{\"id\":1}\\n' >&3\n"
                "printf '{\"type\":\"message\",\"text\":5}\\n{\"type\":\"result\",\"id\":\"1\",\"ok\":1}\\n' >&3\n"
                "printf '{\"type\":\"message\",\"text\":\"" +
                    call +
                    "\"}\\n' >&3\n"
                    "exec cat <&3 >/dev/null\n");
    int probes = 0;
    WebKitBrowser browser(
        reinterpret_cast<void*>(parent), false,
        [&](webbridge::Webview* webview) {
            webview->BindFunction("probe", [&](webbridge::Webview*, int32_t, const std::string&, const json&) -> json {
                ++probes;
                return true;
            });
        },
        &loop, helper.string());
    ASSERT_TRUE(browser.Embed());
    // The good call is the last thing sent, so its arrival shows that reading recovered after
    // every bad line before it.
    EXPECT_TRUE(waitFor([&] { return probes == 1; }));
    EXPECT_TRUE(browser.isReady());
}

TEST_F(LinuxBrowser, TheHelperDropsBadLinesAndGoesOnAnswering) {
    // The test plays the module's part on the helper's socket.
    int ends[2];
    // Both ends are close-on-exec; the helper gets its end only through the copy made for it
    // below.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string program = WebKitBrowser::helperBesideModule();
    const std::string parentId = std::to_string(parent);
    std::vector<std::string> arguments = {program,     "--socket",      "3", "--parent", parentId, "--content-root",
                                          contentRoot, "--data-folder", ""};
    std::vector<char*> argv;
    // The pointers refer into the strings of the vector above, which must stay unchanged until the
    // spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the copy at descriptor 3 loses the close-on-exec flag and survives the start.
    // The number matches the "--socket" argument.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the test kept this copy open, a dead helper would not show as the end of the stream on
    // the other socket.
    close(ends[1]);
    const int socket = ends[0];

    webbridge::protocol::LineReader reader;
    // Hands out lines already buffered before reading more, since one chunk may hold several.
    // Yields nothing on a timeout, an error or a closed socket.
    auto nextMessage = [&]() -> std::optional<json> {
        for (;;) {
            if (auto line = reader.next()) return webbridge::protocol::parseLine(*line);
            pollfd descriptor{socket, POLLIN, 0};
            if (poll(&descriptor, 1, VandrelKX::testing::kBrowserWaitMs) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t received = recv(socket, chunk, sizeof(chunk), 0);
            if (received <= 0) return std::nullopt;
            reader.append(chunk, static_cast<std::size_t>(received));
        }
    };
    // Blocks until the helper has taken enough of the text, so the long line below also shows that
    // it keeps reading. A failed ASSERT leaves only this lambda, not the test.
    auto sendText = [&](const std::string& text) {
        ASSERT_EQ(send(socket, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    };
    const std::optional<json> ready = nextMessage();
    ASSERT_TRUE(ready);
    EXPECT_EQ(webbridge::protocol::typeOf(*ready), "ready");

    // One line of nine million characters, to be dropped as a whole.
    sendText(std::string(9'000'000, 'x') + "\n");
    sendText("not json\n[]\n\"eval\"\n{\"type\":1}\n{}\n");
    // The first request has its id as text, the second has no script; neither may produce a
    // result.
    sendText(R"({"type":"eval","id":"7","script":"1"})"
             "\n"
             R"({"type":"eval","id":8})"
             "\n");
    // Well-formed JSON with unusable values: a negative width, a huge height and a scale that is
    // text.
    sendText(R"({"type":"resize","width":-5,"height":1e9})"
             "\n"
             R"({"type":"scale","scale":"big"})"
             "\n");
    sendText(R"({"type":"navigate","url":7})"
             "\n"
             R"({"type":"init","script":null})"
             "\n");
    sendText(R"({"type":"eval","id":9,"script":"6 * 7"})"
             "\n");
    std::optional<json> answer;
    // Other message types are skipped. The first result to arrive must be the one for id 9, so an
    // answer to either bad request would fail the comparison.
    while ((answer = nextMessage()) && webbridge::protocol::typeOf(*answer) != "result") {}
    ASSERT_TRUE(answer) << "the helper stopped answering";
    EXPECT_EQ(*answer, json({{"type", "result"}, {"id", 9}, {"ok", true}, {"value", 42}}));

    // A module that goes away, even without a word, ends the helper: it quits when its socket closes.
    close(socket);
    // The start value -1 does not read as a normal exit, so a helper that never ends fails the
    // check below.
    int status = -1;
    // 200 tries with pauses of 50 ms allow the helper about ten seconds.
    for (int tries = 0; tries < 200 && waitpid(pid, &status, WNOHANG) == 0; ++tries) usleep(50'000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Ends a helper that is still running, so that it does not outlive the test.
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST_F(LinuxBrowser, TheBrowserStaysOnTheProductPage) {
    // A stand-in for xdg-open records the addresses handed to the user's browser.
    TemporaryFolder outside;
    const std::filesystem::path handed = outside.path() / "handed.txt";
    writeScript(outside.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + handed.string() + "'\n");
    // The folder goes in front of the old PATH, so this xdg-open is found first while the script
    // can still find other programs. It is set before the browser opens, because a helper receives
    // its environment when it starts.
    ScopedEnvironment path("PATH", (outside.string() + ":" + std::getenv("PATH")).c_str());
    auto handedText = [&] { return VandrelKX::testing::readBytes(handed); };

    int probes = 0;
    auto browser = openBrowser(parent, [&](webbridge::Webview* webview) {
        webview->BindFunction(
            "probe", [&](webbridge::Webview*, int32_t, const std::string&, const json&) -> json { return ++probes; });
    });
    ASSERT_NE(browser, nullptr);
    const std::string index = writePage("index.html", "<!doctype html><p>product</p>");
    const std::string other = writePage("other.html", "<!doctype html><p>also product</p>");
    ASSERT_TRUE(load(*browser, index));

    // Another file under the content root is the product's too.
    evaluate(*browser, "location.href = '" + webbridge::protocol::fileUrlFromPath(other) + "'");
    EXPECT_TRUE(waitForValue(*browser, "location.pathname", json(other)));
    ASSERT_TRUE(load(*browser, index));

    // A file elsewhere and a data page are refused and go nowhere; web addresses, as a link or a
    // new window, are refused and handed to the user's browser.
    evaluate(*browser, "location.href = 'file:///etc/hostname'");
    evaluate(*browser, "location.href = 'data:text/html,<p>elsewhere</p>'");
    evaluate(*browser, "location.href = 'https://example.invalid/page'");
    // The log must hold exactly this line, which also shows that the file and data addresses
    // before it were not handed on.
    EXPECT_TRUE(waitFor([&] { return handedText() == "https://example.invalid/page\n"; })) << handedText();
    evaluate(*browser, "window.open('http://example.invalid/window')");
    EXPECT_TRUE(waitFor([&] {
        return handedText() == "https://example.invalid/page\nhttp://example.invalid/window\n";
    })) << handedText();
    EXPECT_EQ(evaluate(*browser, "location.pathname"), json(index));

    // An address the module navigates to is the product's page as the engine spells it (here with
    // the path "/" that the address leaves out): it is shown, not refused and handed on.
    LoopbackPage served;
    browser->Navigate(served.address());
    // The expression is false until the page has finished loading and only then becomes the
    // address.
    EXPECT_TRUE(waitForValue(*browser, "document.readyState === 'complete' && location.href", served.address() + "/"));
    ASSERT_TRUE(load(*browser, index));
    // This refused address serves as a marker: once it is in the log, an earlier hand-over of the
    // loopback address would have been there too.
    evaluate(*browser, "location.href = 'https://example.invalid/after'");
    EXPECT_TRUE(waitFor([&] { return handedText().ends_with("https://example.invalid/after\n"); })) << handedText();
    EXPECT_EQ(handedText().find("127.0.0.1"), std::string::npos) << handedText();

    // Messages count only from the product's page: the page the module navigated to, here at an
    // address outside the content root, stops being it when it changes its own address.
    const std::string outsidePage = (outside.path() / "page.html").string();
    std::ofstream(outsidePage) << "<!doctype html><p>given address</p>";
    // The query is part of the address that was navigated to, so changing the query alone makes it
    // a different address.
    const std::string given = webbridge::protocol::fileUrlFromPath(outsidePage) + "?product";
    browser->Navigate(given);
    ASSERT_TRUE(waitForValue(*browser, "document.readyState === 'complete' && location.search", "?product"));
    // The closing 0 gives evaluate a plain value instead of the promise that probe returns.
    EXPECT_EQ(evaluate(*browser, "probe(); 0"), json(0));
    ASSERT_TRUE(waitFor([&] { return probes == 1; }));
    // replaceState changes the address without loading anything, so the document and its call
    // numbers go on. This call has number 2 and is ignored.
    evaluate(*browser, "history.replaceState(null, '', '?elsewhere'); probe(); 0");
    // With the old address restored, call number 3 counts again and brings the total to 2.
    evaluate(*browser, "history.replaceState(null, '', '?product'); probe(); 0");
    ASSERT_TRUE(waitFor([&] { return probes == 2; }));
    EXPECT_EQ(evaluate(*browser, "Object.keys(window._rpc).filter(k => k !== 'nextSeq')"), json({"2"}))
        << "the call made from the other address stays pending";
}

TEST_F(LinuxBrowser, TheHelperInheritsNoneOfTheHostsDescriptors) {
    // A descriptor of the host's that would leak into a child started without closing it.
    TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "host-file";
    std::ofstream(file) << "host";
    const int hostDescriptor = open(file.c_str(), O_RDONLY);  // no O_CLOEXEC, on purpose
    ASSERT_GE(hostDescriptor, 0);

    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    const pid_t pid = asWebKit(*browser).helperProcess();
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // With an error code, a descriptor that closes between listing and reading gives an empty
        // path instead of an exception.
        std::error_code error;
        open.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    close(hostDescriptor);
    // Guards against passing on an empty list, in which the host's file could not be found either.
    EXPECT_FALSE(open.empty());
    EXPECT_EQ(std::count(open.begin(), open.end(), file.string()), 0);
}

TEST_F(LinuxBrowser, WebsiteDataGoesIntoTheFolderOfThisModuleCopy) {
    TemporaryFolder cache;
    // Must be set before the browser opens, so that the helper starts with it.
    ScopedEnvironment xdg("XDG_CACHE_HOME", cache.string().c_str());
    // The expected folder comes from the product's own function, given the same module path and
    // cache folder.
    const std::filesystem::path expected = webbridge::protocol::websiteDataFolder(
        webbridge::moduleFilePath(), cache.string().c_str(), std::getenv("HOME"));
    ASSERT_EQ(expected.parent_path(), cache.path() / "webbridge");

    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(
        load(*browser, writePage("index.html", "<!doctype html><script>localStorage.setItem('k', 'v')</script>")));
    // Storage is written some time after the page has loaded, so the folder is awaited.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(expected); })) << expected;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(cache.path() / "webbridge")) folders.push_back(entry);
    // Exactly one entry: nothing else may appear beside this module copy's folder.
    EXPECT_EQ(folders, std::vector<std::filesystem::path>{expected});
}

TEST_F(LinuxBrowser, TheHelperQuitsWhenItsWindowIsDestroyed) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    WebKitBrowser& webkit = asWebKit(*browser);
    // Kept now, because helperProcess answers 0 once the helper has gone.
    const pid_t pid = webkit.helperProcess();
    // The host destroys its window, and with it the browser's window and the helper's plug.
    XDestroyWindow(display, parent);
    XSync(display, False);
    EXPECT_TRUE(waitFor([&] { return webkit.helperProcess() == 0; })) << "the helper stayed";
    // Here the window is gone as well and must not be handed out; after a mere helper crash it
    // stays.
    EXPECT_EQ(browser->GetWindow(), nullptr);
    EXPECT_TRUE(waitFor([&] { return collected(pid); }));
}

// The helper grants the clipboard, and nothing else, to the product's page alone; every other
// request gets WebKit's own answer, which is no.
TEST_F(LinuxBrowser, OnlyTheProductPageGetsTheClipboardAndNothingElseIsGranted) {
    auto browser = openBrowser(parent);
    ASSERT_NE(browser, nullptr);
    // The page the module navigated to, at an address outside the content root, is the product's
    // until it changes its own address.
    TemporaryFolder outside;
    const std::string page = (outside.path() / "page.html").string();
    std::ofstream(page) << "<!doctype html><p>product</p>";
    browser->Navigate(webbridge::protocol::fileUrlFromPath(page) + "?product");
    ASSERT_TRUE(waitForValue(*browser, "document.readyState === 'complete' && location.search", "?product"));

    auto ask = [&](const std::string& request) {
        const std::string script = "window.answer = null; " + request +
                                   ".then((v) => { window.answer = 'granted ' + v; },"
                                   " (e) => { window.answer = 'refused ' + (e.name || e); }); 0";
        evaluate(*browser, script);
        json answer;
        waitFor([&] {
            answer = evaluate(*browser, "window.answer").value_or(json());
            return answer.is_string();
        });
        return answer;
    };
    const std::string notification =
        "Notification.requestPermission().then((v) => v === 'granted' ? v : Promise.reject(v))";
    const std::string location =
        "new Promise((ok, no) => navigator.geolocation.getCurrentPosition(() => ok(''), (e) => no('code ' + e.code)))";
    const std::string clipboard = "navigator.clipboard.readText()";

    EXPECT_EQ(ask(notification), json("refused denied"));
    EXPECT_EQ(ask(location), json("refused code 1"));  // PERMISSION_DENIED
    EXPECT_TRUE(ask(clipboard).get<std::string>().starts_with("granted "));

    evaluate(*browser, "history.replaceState(null, '', '?elsewhere'); 0");
    EXPECT_EQ(ask(clipboard), json("refused NotAllowedError"));
    EXPECT_EQ(ask(notification), json("refused denied"));
}
