// SPDX-License-Identifier: GPL-3.0-or-later
// The editor page as the product shows it on Linux: the bundle's browser helper, started the way the
// module starts it (its socket, a plain X11 parent window), shows the bundle's page with the stand-in
// module and is told a scale and a window size in device pixels, as the module tells it. On an Xvfb
// display of its own, with the desktop's font DPI (Xft.dpi) at 96 and at 192, and at every scale the
// size menu offers between 0.75 and 2, it checks that the page is drawn at the scale once (its
// unit of length, 1rem, is a 128th of the logical width times the scale in device pixels, whatever
// the DPI), and runs the page's geometry checks
// (page-inspection.js: every control inside its panel, none over another, no text cut short, no
// scrolling), and has the preset bar say its messages, short to the longest, each of which keeps to
// one line in its place and lies over nothing. Writes a screenshot of each case, and one with the
// longest message.
//   bundle-page-geometry-check HELPER PAGE STAND_IN INSPECTION OUT_FOLDER
#include <nlohmann/json.hpp>

#include "host/x11-pixels.h"
#include "tests/support/png-file.h"
#include "tests/support/private-x-display.h"
#include "webview/browser-protocol.h"

#include <X11/Xutil.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace proto = webbridge::protocol;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kLogicalWidth = 1280;
constexpr int kLogicalHeight = 640;
constexpr int kParameterCount = 95;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the helper: started on a parent window, spoken to over its socket.
class HelperRun {
public:
    HelperRun(const std::string& program, unsigned long parent, const std::string& contentRoot) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        std::vector<std::string> arguments = {program, proto::kSocketOption, "3", proto::kParentOption,
                                              std::to_string(parent), proto::kContentRootOption, contentRoot};
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        socket = ends[0];
    }
    ~HelperRun() {
        if (socket >= 0) {
            send({{proto::kType, proto::kQuit}});
            close(socket);
        }
        if (pid > 0) {
            // A helper that does not end within five seconds is stopped.
            for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    HelperRun(const HelperRun&) = delete;
    HelperRun& operator=(const HelperRun&) = delete;

    bool started() const { return pid > 0 && socket >= 0; }

    void send(const json& message) {
        const std::string line = proto::encodeLine(message);
        [[maybe_unused]] const ssize_t sent = ::send(socket, line.data(), line.size(), MSG_NOSIGNAL);
    }

    // The next message that satisfies the test, or nullopt when none comes in time.
    template <typename Test>
    std::optional<json> waitFor(Test test, int milliseconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            while (std::optional<std::string> line = reader.next())
                if (std::optional<json> message = proto::parseLine(*line); message && test(*message)) return message;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd waiting{socket, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[65536];
            const ssize_t received = ::recv(socket, chunk, sizeof(chunk), 0);
            if (received <= 0) return std::nullopt;
            reader.append(chunk, static_cast<std::size_t>(received));
        }
    }

    // The script's value in the page, or nullopt when it failed or did not answer.
    std::optional<json> evaluate(const std::string& script) {
        const int64_t id = nextId++;
        send({{proto::kType, proto::kEval}, {proto::kId, id}, {proto::kScript, script}});
        const auto reply = waitFor(
            [&](const json& m) { return proto::typeOf(m) == proto::kResult && proto::integerField(m, proto::kId) == id; },
            10000);
        if (!reply || proto::boolField(*reply, proto::kOk) != true || !reply->contains(proto::kValue)) return std::nullopt;
        return reply->at(proto::kValue);
    }

    // Evaluates the script until it answers true.
    bool waitUntil(const std::string& script, int milliseconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < deadline) {
            const auto value = evaluate(script);
            if (value && value->is_boolean() && value->get<bool>()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t pid = -1;
    int socket = -1;
    proto::LineReader reader;
    int64_t nextId = 1;
};

std::vector<std::uint8_t> captureRgb(Display* display, Window window, int width, int height) {
    int x = 0, y = 0;
    Window child = 0;
    XSync(display, False);
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return VandrelKX::harness::rootRgb(display, x, y, width, height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HELPER PAGE STAND_IN INSPECTION OUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string helper = argv[1];
    const std::filesystem::path page = std::filesystem::canonical(argv[2]);
    const std::string outFolder = argv[5];
    std::filesystem::create_directories(outFolder);
    const std::string table = readFile((page.parent_path() / "js" / "contract.js").string());
    const std::string standIn = readFile(argv[3]);
    const std::string inspection = readFile(argv[4]);
    if (table.empty() || standIn.empty() || inspection.empty()) {
        std::printf("not ok: cannot read the contract, the stand-in or the inspection\n");
        return 1;
    }
    const std::string standInScript =
        table + "\n" + standIn +
        "\nwindow.__standIn = VKXStandIn.install(window, VKXStandIn.createModule(VKX.contract.parameters, "
        "{meterTime: 0.02}));\n";
    const std::string inspect = "(function () {\n" + inspection + "\nreturn inspectPage(); })()";
    const std::string inspectMessages =
        "(function () {\n" + inspection + "\nreturn inspectPresetMessages(presetMessages); })()";

    // Room for the largest window, 2560 x 1280 at scale 2.
    VandrelKX::testing::PrivateXDisplay display("2600x1400x24");
    if (display.display == nullptr) {
        std::printf("not ok: Xvfb did not start\n");
        return 1;
    }
    // The pointer away from the windows, where it would raise the page's hover hints.
    display.movePointer(2599, 1399);
    int failed = 0, passed = 0;
    auto report = [&](bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok" : "not ok", what.c_str());
        ok ? ++passed : ++failed;
        return ok;
    };

    for (const int dpi : {96, 192}) {
        // The desktop's font DPI, as a desktop sets it with xrdb; the helper's toolkit reads it when it starts.
        display.setResources("Xft.dpi:\t" + std::to_string(dpi) + "\n");
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display.display, DefaultScreen(display.display));
        const Window parent =
            XCreateWindow(display.display, display.root(), 0, 0, kLogicalWidth, kLogicalHeight, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XMapWindow(display.display, parent);
        XSync(display.display, False);
        {
            HelperRun run(helper, parent, page.parent_path().string() + "/");
            const std::string at = " (Xft.dpi " + std::to_string(dpi) + ")";
            if (!report(run.started() && run.waitFor([](const json& m) { return proto::typeOf(m) == proto::kReady; },
                                                     20000),
                        "the helper starts" + at)) {
                XDestroyWindow(display.display, parent);
                continue;
            }
            run.send({{proto::kType, proto::kInit}, {proto::kScript, standInScript}});
            run.send({{proto::kType, proto::kResize}, {proto::kWidth, kLogicalWidth}, {proto::kHeight, kLogicalHeight}});
            run.send({{proto::kType, proto::kNavigate}, {proto::kUrl, proto::fileUrlFromPath(page.string())}});
            // While the page starts it is looked at again and again: whenever its contents show, it is
            // complete (its values, presets and size read), never a page still filling in.
            const char* kStarting =
                "(() => { const app = document.getElementById('app'); const root = document.documentElement;"
                " const button = document.querySelector('.size-button');"
                " return {shows: !!app && getComputedStyle(app).visibility === 'visible',"
                " complete: root.dataset.ready === 'true' && !!button && button.textContent !== 'Size',"
                " shown: root.dataset.shown === 'true'}; })()";
            int looks = 0, unfinished = 0;
            bool shown = false;
            for (const auto until = Clock::now() + std::chrono::seconds(20); !shown && Clock::now() < until;) {
                const std::optional<json> look = run.evaluate(kStarting);
                if (!look || !look->is_object()) continue;
                ++looks;
                if (look->value("shows", false) && !look->value("complete", false)) ++unfinished;
                shown = look->value("shown", false) && look->value("shows", false);
            }
            if (!report(shown, "the page starts" + at)) {
                XDestroyWindow(display.display, parent);
                continue;
            }
            report(unfinished == 0, "the page shows only once complete (" + std::to_string(unfinished) + " of " +
                                        std::to_string(looks) + " looks while it started showed it unfinished)" + at);
            for (const double scale : {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}) {
                char name[64];
                std::snprintf(name, sizeof name, "scale %.2f, Xft.dpi %d", scale, dpi);
                const int width = static_cast<int>(std::lround(kLogicalWidth * scale));
                const int height = static_cast<int>(std::lround(kLogicalHeight * scale));
                XResizeWindow(display.display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
                XSync(display.display, False);
                run.send({{proto::kType, proto::kScale}, {proto::kScaleField, scale}});
                run.send({{proto::kType, proto::kResize}, {proto::kWidth, width}, {proto::kHeight, height}});
                // The page has its new size once 1rem, a 128th of the page's width, is a 128th of the
                // logical width in device pixels: 10 device pixels times the scale. (Below scale 1 the
                // view lays the page out in device pixels, above it in logical pixels.)
                char fits[256];
                std::snprintf(fits, sizeof fits,
                              "(() => { const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);"
                              " return Math.abs(innerWidth / rem - 128) < 0.5 && Math.abs(%d / innerWidth * rem - %g) < 0.05; })()",
                              width, 10 * scale);
                const bool sized = run.waitUntil(fits, 5000);
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                const std::optional<json> facts = run.evaluate(inspect);
                std::vector<std::string> problems;
                if (!facts || !facts->is_object()) {
                    problems.push_back("the page could not be inspected");
                } else {
                    const json& view = (*facts)["viewport"];
                    // Drawn once at the scale, whatever the desktop's DPI.
                    if (!sized)
                        problems.push_back("1rem is " + view["rem"].dump() + " page pixels in a page of " +
                                           view["width"].dump() + " x " + view["height"].dump() +
                                           " page pixels, not a 128th of 1280 x 640 at the scale");
                    std::vector<int> ids = (*facts)["ids"].get<std::vector<int>>();
                    std::sort(ids.begin(), ids.end());
                    if (ids.size() != kParameterCount || std::adjacent_find(ids.begin(), ids.end()) != ids.end())
                        problems.push_back(std::to_string(ids.size()) + " controls, not one for each of the 95 parameters");
                    const json& scroll = (*facts)["scroll"];
                    if (scroll["width"] > scroll["clientWidth"] || scroll["height"] > scroll["clientHeight"])
                        problems.push_back("the page scrolls: " + scroll.dump());
                    for (const auto& p : (*facts)["problems"]) problems.push_back(p.get<std::string>());
                }
                std::string what = name;
                for (const auto& p : problems) what += "\n  " + p;
                report(problems.empty(), what);
                char file[96];
                std::snprintf(file, sizeof file, "/editor-bundle-webkitgtk-%03d-dpi%d.png",
                              static_cast<int>(std::lround(scale * 100)), dpi);
                VandrelKX::testing::writePng(outFolder + file, captureRgb(display.display, parent, width, height),
                                             width, height);

                // The preset bar's messages; the longest stays shown for the picture.
                std::vector<std::string> messageProblems;
                const std::optional<json> said = run.evaluate(inspectMessages);
                if (!said || !said->is_array())
                    messageProblems.push_back("the messages could not be inspected");
                else
                    for (const auto& p : *said) messageProblems.push_back(p.get<std::string>());
                std::string messages = std::string("preset messages at ") + name;
                for (const auto& p : messageProblems) messages += "\n  " + p;
                report(messageProblems.empty(), messages);
                // The browser draws the message before it is captured.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                std::snprintf(file, sizeof file, "/editor-bundle-webkitgtk-%03d-dpi%d-message.png",
                              static_cast<int>(std::lround(scale * 100)), dpi);
                VandrelKX::testing::writePng(outFolder + file, captureRgb(display.display, parent, width, height),
                                             width, height);
            }
        }
        XDestroyWindow(display.display, parent);
        XSync(display.display, False);
    }
    std::printf("screenshots in %s\n%d passed, %d failed\n", outFolder.c_str(), passed, failed);
    return failed ? 1 : 0;
}
