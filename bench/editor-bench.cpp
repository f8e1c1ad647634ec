// SPDX-License-Identifier: GPL-3.0-or-later
// What the open editor costs, through the built bundle on Linux: the host harness opens the editor
// in its window on an Xvfb display of the benchmark's own, with the page in WebKitGTK in the bundle's
// helper. Reports how long a user waits from the host's attach to the first painted page (the
// helper's start included), and, with audio running and the page polling the meters every frame,
// the host UI thread's CPU time per second for the editor's work (the page's calls and the meter
// transport, outside the audio processing) and the CPU of the browser's processes (the helper and
// WebKit's processes under it). Xvfb draws in software, so the browser's share is higher than with a
// GPU.
#include <benchmark/benchmark.h>

#include "host/host-harness.h"
#include "host/host-window.h"
#include "tests/support/private-x-display.h"
#include "tests/support/temporary-folder.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace VandrelKX;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU seconds of the processes below this one (the browser's helper and what it starts), from /proc.
double childProcessesCpuSeconds() {
    const long ticks = sysconf(_SC_CLK_TCK);
    std::map<int, std::vector<int>> children;
    std::map<int, double> cpu;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0, skip = 0;
        unsigned long user = 0, system = 0;
        fields >> state >> parent;
        for (int i = 0; i < 9; ++i) fields >> skip;
        fields >> user >> system;
        children[static_cast<int>(parent)].push_back(std::stoi(name));
        cpu[std::stoi(name)] = static_cast<double>(user + system) / ticks;
    }
    double total = 0;
    std::vector<int> stack = children[getpid()];
    while (!stack.empty()) {
        const int pid = stack.back();
        stack.pop_back();
        total += cpu[pid];
        for (int child : children[pid]) stack.push_back(child);
    }
    return total;
}

// One open editor: module, instance, window and view, with the page drawn.
struct OpenEditor {
    testing::PrivateXDisplay& display;
    std::unique_ptr<harness::PluginModule> module;
    std::unique_ptr<harness::PluginInstance> instance;
    harness::HostPlugFrame frame;
    std::unique_ptr<harness::HostWindow> window;
    IPlugView* view = nullptr;
    std::string error;

    explicit OpenEditor(testing::PrivateXDisplay& display) : display(display) {
        module = harness::PluginModule::load(VKX_BUNDLE_PATH, error);
        if (!module) return;
        instance = harness::PluginInstance::create(*module, error);
        if (!instance) return;
        harness::ProcessLayout layout;
        layout.maxBlockSize = 256;
        instance->activate(layout);
        frame.setRunLoop(&module->runLoop());
    }
    ~OpenEditor() { close(); }

    // Creates and attaches the view; answers the seconds until the page has drawn (its first knob
    // in the accent colour), or a negative number when it did not within ten seconds.
    double open() {
        const auto start = std::chrono::steady_clock::now();
        view = instance->controller()->createView(Vst::ViewType::kEditor);
        if (view == nullptr) return -1;
        view->setFrame(&frame);
        ViewRect size;
        view->getSize(&size);
        window = harness::HostWindow::create(size.getWidth(), size.getHeight(), error);
        if (!window || view->attached(window->handle(), harness::HostWindow::platformType()) != kResultOk) return -1;
        firstPixelsSeconds = -1;
        const bool drawn = module->runLoop().runUntil(
            [&] {
                const bool done = pageDrawn();
                if (firstPixelsSeconds < 0 && pageBackgroundShows())
                    firstPixelsSeconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                return done;
            },
            10000);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        return drawn ? waited.count() : -1;
    }
    // The page's background colour in the window's top left corner: the browser has painted the
    // document, before the scripts have built the controls.
    bool pageBackgroundShows() const {
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = window->captureRgb(width, height);
        if (width < 4 || height < 4) return false;
        const std::uint8_t* p = &rgb[(static_cast<size_t>(2) * width + 2) * 3];
        return std::abs(p[0] - 0x0f) < 4 && std::abs(p[1] - 0x11) < 4 && std::abs(p[2] - 0x15) < 4;
    }
    double firstPixelsSeconds = -1;
    // The threshold knob's arc (page coordinates at 1280 x 640) in the product's accent colour.
    bool pageDrawn() const {
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = window->captureRgb(width, height);
        int accent = 0;
        for (int y = 116; y < 172 && y < height; ++y)
            for (int x = 337; x < 393 && x < width; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                if (std::abs(p[0] - 0x3f) < 40 && std::abs(p[1] - 0xd6) < 40 && std::abs(p[2] - 0xc4) < 40) ++accent;
            }
        return accent > 40;
    }
    void close() {
        if (view != nullptr) {
            view->removed();
            view->setFrame(nullptr);
            view->release();
            view = nullptr;
        }
        window.reset();
        // Let the helper's end be collected before the next round.
        if (module) module->runLoop().runUntil([] { return false; }, 200);
    }
};

struct BenchEnvironment {
    testing::PrivateXDisplay display;
    testing::TemporaryProfile profile;
};

BenchEnvironment& environment() {
    static BenchEnvironment e;
    return e;
}

void BM_EditorAttachToFirstPaint(benchmark::State& state) {
    OpenEditor editor(environment().display);
    if (!editor.instance) {
        state.SkipWithError(editor.error.c_str());
        return;
    }
    double firstPixels = 0;
    for (auto _ : state) {
        const double seconds = editor.open();
        firstPixels += editor.firstPixelsSeconds;
        editor.close();
        if (seconds < 0) {
            state.SkipWithError("the page did not draw");
            return;
        }
        state.SetIterationTime(seconds);
    }
    // When the browser first painted the document, before the controls were there.
    state.counters["document_painted_ms"] = firstPixels / static_cast<double>(state.iterations()) * 1000;
}
BENCHMARK(BM_EditorAttachToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Ten seconds in real time with the editor open, with a moving signal (argument 1) or with the
// processor given silence (0), so the meters rest and only the polls go on. The UI thread's time
// inside the host's loop (the page's calls, the meter transport) is counted apart from the audio
// processing.
void BM_OpenEditorCostPerSecond(benchmark::State& state) {
    OpenEditor editor(environment().display);
    if (!editor.instance || editor.open() < 0) {
        state.SkipWithError("the editor did not open");
        return;
    }
    constexpr int kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    long phase = 0;
    for (auto _ : state) {
        double loopCpu = 0;
        const double browserBefore = childProcessesCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            for (int i = 0; i < kBlock; ++i, ++phase)
                left[i] = right[i] = state.range(0) == 0
                                         ? 0.0f
                                         : static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * phase / 48000.0) *
                                                              (0.5 + 0.5 * std::sin(2 * M_PI * 2 * phase / 48000.0)));
            editor.instance->process(in, out, nullptr, kBlock);
            next += std::chrono::microseconds(kBlock * 1000000 / 48000);
            const double before = threadCpuSeconds();
            // The host's loop runs until the next block is due, as a host's UI thread would.
            editor.module->runLoop().runUntil([&] { return std::chrono::steady_clock::now() >= next; }, 50);
            loopCpu += threadCpuSeconds() - before;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["ui_thread_ms_per_s"] = loopCpu / wall * 1000;
        state.counters["browser_cpu_percent"] = (childProcessesCpuSeconds() - browserBefore) / wall * 100;
    }
}
BENCHMARK(BM_OpenEditorCostPerSecond)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
