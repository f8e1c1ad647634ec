// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time factor of the DSP engine at 48 kHz stereo, processed as a host would hand it over:
// 512-frame blocks of 32-bit floats, settings taken once per block.
#include "dsp/dsp-engine.h"

#include "bench/programme-material.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace VandrelKX {
namespace {

using namespace bench;

// The block form the processor runs (processBlock), or with `reference` the one-frame-at-a-time
// reference (processSample) it is tested against.
void runBlocks(benchmark::State& state, const CompressorSettings& settings, bool reference = false) {
    // Static, so the signal is generated on the first call and shared by the later benchmarks,
    // outside the timed loop.
    static const Material material;
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(kRate, kMaxLookaheadMs);
    engine->setSettings(settings);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    int block = 0;
    for (auto _ : state) {
        // Repeated inside the timed loop, so the cost of handing over unchanged settings counts in
        // every block.
        engine->setSettings(settings);
        const float* inLeft = &material.left[static_cast<std::size_t>(block * kBlock)];
        const float* inRight = &material.right[static_cast<std::size_t>(block * kBlock)];
        if (reference) {
            for (int i = 0; i < kBlock; ++i) {
                // The per-sample form works in place on doubles, so each frame is widened first
                // and narrowed back to float afterwards; both conversions are part of the
                // reference's time.
                double l = inLeft[i], r = inRight[i];
                engine->processSample(l, r, 0.0, 0.0);
                outLeft[static_cast<std::size_t>(i)] = static_cast<float>(l);
                outRight[static_cast<std::size_t>(i)] = static_cast<float>(r);
            }
        } else {
            engine->processBlock(inLeft, inRight, nullptr, nullptr, outLeft.data(), outRight.data(), kBlock);
        }
        // Nothing reads the output, so these calls and the memory clobber keep the compiler from
        // dropping the stores.
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::DoNotOptimize(outRight.data());
        benchmark::ClobberMemory();
        // Wraps after the last block: block 93 starts at frame 47616 and ends at 48128, exactly
        // the length of the material.
        block = (block + 1) % kSignalBlocks;
    }
    // One iteration handles 512 / 48000 s, about 10.67 ms of audio. The counter multiplies that by
    // the iterations and divides by the time taken, so 10.67 µs per block reads as 1000.
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
    // Read once after the loop, so taking it adds nothing to the measured time.
    state.counters["gain_reduction_dB"] = engine->takePeakHolds().gainReductionDb[0];
}

void BroadbandDefaults(benchmark::State& state) {
    runBlocks(state, CompressorSettings{});
}

// Same settings as BroadbandDefaults, so the two figures differ only by the processing form.
void BroadbandDefaultsReference(benchmark::State& state) {
    runBlocks(state, CompressorSettings{}, true);
}

CompressorSettings busySettings() {
    CompressorSettings s;
    s.style = kStylePunch;
    s.lookahead = 5.0;
    s.sidechainFilter = kSidechainHighPass;
    s.stereoLink = false;
    s.mix = 0.5;
    s.autoMakeup = true;
    return s;
}

// Punch, 5 ms lookahead, sidechain high-pass, link off, 50 % mix, auto make-up.
void BroadbandBusy(benchmark::State& state) {
    runBlocks(state, busySettings());
}

// The other two detector styles at their defaults otherwise (the defaults are Clean, Busy is Punch).
void BroadbandClassic(benchmark::State& state) {
    CompressorSettings s;
    s.style = kStyleClassic;
    runBlocks(state, s);
}

void BroadbandOpto(benchmark::State& state) {
    CompressorSettings s;
    s.style = kStyleOpto;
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

// Fields not set here keep their defaults, as in the other cases.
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
BENCHMARK(BroadbandDefaultsReference);
BENCHMARK(BroadbandBusy);
BENCHMARK(BroadbandClassic);
BENCHMARK(BroadbandOpto);
BENCHMARK(CharacterTube);
BENCHMARK(CharacterTape);
BENCHMARK(AutoGainOn);
BENCHMARK(EverythingOn);

}  // namespace
}  // namespace VandrelKX
