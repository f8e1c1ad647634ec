// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time factor of the DSP engine at 48 kHz stereo, processed as a host would hand it over:
// 512-frame blocks of 32-bit floats, settings taken once per block.
#include "dsp/dsp-engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSignalBlocks = 94;  // about a second of material, looped

// Programme-like material that crosses the default threshold: two tones with a slow swell and noise.
struct Material {
    std::vector<float> left, right;
    Material() : left(kBlock * kSignalBlocks), right(kBlock * kSignalBlocks) {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t n = 0; n < left.size(); ++n) {
            const double t = static_cast<double>(n) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * 3.141592653589793 * 2 * t);
            left[n] = static_cast<float>(swell * 0.6 * std::sin(2 * 3.141592653589793 * 110 * t)) + noise(random);
            right[n] = static_cast<float>(swell * 0.5 * std::sin(2 * 3.141592653589793 * 165 * t)) + noise(random);
        }
    }
};

void runBlocks(benchmark::State& state, const CompressorSettings& settings) {
    static const Material material;
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(kRate, kMaxLookaheadMs);
    engine->setSettings(settings);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    int block = 0;
    for (auto _ : state) {
        engine->setSettings(settings);
        const float* inLeft = &material.left[static_cast<std::size_t>(block * kBlock)];
        const float* inRight = &material.right[static_cast<std::size_t>(block * kBlock)];
        for (int i = 0; i < kBlock; ++i) {
            double l = inLeft[i], r = inRight[i];
            engine->processSample(l, r, 0.0, 0.0);
            outLeft[static_cast<std::size_t>(i)] = static_cast<float>(l);
            outRight[static_cast<std::size_t>(i)] = static_cast<float>(r);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    state.counters["realtime_factor"] = benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["gain_reduction_dB"] = engine->takePeakHolds().gainReductionDb[0];
}

void BroadbandDefaults(benchmark::State& state) { runBlocks(state, CompressorSettings{}); }

void BroadbandBusy(benchmark::State& state) {
    CompressorSettings s;
    s.style = kStylePunch;
    s.lookahead = 5.0;
    s.sidechainFilter = kSidechainHighPass;
    s.stereoLink = false;
    s.mix = 0.5;
    s.autoMakeup = true;
    runBlocks(state, s);
}

void CharacterTube(benchmark::State& state) {
    CompressorSettings s;
    s.characterOn = true;
    s.characterMode = kCharacterTube;
    runBlocks(state, s);
}

void CharacterTape(benchmark::State& state) {
    CompressorSettings s;
    s.characterOn = true;
    s.characterMode = kCharacterTape;
    runBlocks(state, s);
}

void AutoGainOn(benchmark::State& state) {
    CompressorSettings s;
    s.autoGainOn = true;
    runBlocks(state, s);
}

void EverythingOn(benchmark::State& state) {
    CompressorSettings s;
    s.characterOn = true;
    s.multibandOn = true;
    s.multibandPhase = kMultibandLinear;
    s.bandCount = 6;
    s.autoGainOn = true;
    runBlocks(state, s);
}

BENCHMARK(BroadbandDefaults);
BENCHMARK(BroadbandBusy);
BENCHMARK(CharacterTube);
BENCHMARK(CharacterTape);
BENCHMARK(AutoGainOn);
BENCHMARK(EverythingOn);

}  // namespace
}  // namespace VandrelKX
