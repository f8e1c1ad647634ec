// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the Spectral mode: the real-time factor at each quality at 48 kHz stereo, and the cost of
// one frame at the largest size (Max quality at 192 kHz) against the time a 64-sample host block
// lasts at that rate. The frame is where the work bursts: the samples between frames only move
// data, so the frame decides whether a host with small buffers misses its deadline.
#include "dsp/spectral-compressor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using VandrelKX::SpectralCompressor;
using VandrelKX::SpectralParameters;

std::vector<double> noise(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);  // well above the threshold
    std::vector<double> x(count);
    for (auto& v : x) v = dist(rng);
    return x;
}

std::unique_ptr<SpectralCompressor> compressorFor(double rate, int quality) {
    auto c = std::make_unique<SpectralCompressor>();
    c->prepare(rate);
    c->setParameters(SpectralParameters{});
    c->setQuality(quality);
    return c;
}

void realTimeFactorAt48kHz(benchmark::State& state) {
    const double rate = 48000.0;
    auto c = compressorFor(rate, static_cast<int>(state.range(0)));
    const std::size_t block = 48000;  // one second of stereo audio per iteration
    const auto left = noise(block, 1), right = noise(block, 2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            double wl = left[i], wr = right[i], dl = left[i], dr = right[i];
            c->processSample(wl, wr, dl, dr, left[i], right[i]);
            benchmark::DoNotOptimize(wl);
            benchmark::DoNotOptimize(wr);
        }
    }
    state.SetLabel(c->frameSize() == 512    ? "Fast"
                   : c->frameSize() == 1024 ? "Normal"
                   : c->frameSize() == 2048 ? "Fine"
                                            : "Max");
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(realTimeFactorAt48kHz)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One frame per iteration. Argument 0 set makes the per-bin tables stale before every frame, as after
// a change of Low, High or Width; argument 1 set unlinks the channels, which doubles the per-bin
// detection. Both set is the most a frame can cost.
void maxQualityFrameAt192kHz(benchmark::State& state) {
    const double rate = 192000.0;
    const double blockSeconds = 64.0 / rate;
    const bool staleTables = state.range(0) != 0;
    SpectralParameters p;
    p.linked = state.range(1) == 0;
    auto c = std::make_unique<SpectralCompressor>();
    c->prepare(rate);
    c->setParameters(p);
    c->setQuality(3);
    const auto left = noise(static_cast<std::size_t>(c->frameSize()), 3);
    const auto right = noise(static_cast<std::size_t>(c->frameSize()), 4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        double wl = left[i], wr = right[i], dl = 0, dr = 0;
        c->processSample(wl, wr, dl, dr, left[i], right[i]);
    }
    double worst = 0.0;
    for (auto _ : state) {
        if (staleTables) {
            p.width = p.width == 1.0 ? 0.5 : 1.0;
            c->setParameters(p);
        }
        const auto start = std::chrono::steady_clock::now();
        c->processFrame();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worst = std::max(worst, took.count());
        benchmark::DoNotOptimize(c.get());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(staleTables ? "tables rebuilt, " : "steady, ") + (p.linked ? "linked" : "unlinked"));
    // The mean is taken from CPU time, which preemption on a busy machine does not inflate; the
    // worst is wall-clock time of one frame, and does include it.
    state.counters["cpu_frame_per_64_sample_block"] =
        benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["worst_wall_frame_per_64_sample_block"] = worst / blockSeconds;
}
BENCHMARK(maxQualityFrameAt192kHz)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"stale", "unlinked"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
