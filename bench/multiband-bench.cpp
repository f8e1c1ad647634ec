// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the Multiband mode at 48 kHz stereo: the compressor with 2 to 6 bands in each phase mode,
// with fixed and with moving crossovers, and the crossover redesigns on their own. "realtime" is
// seconds of audio processed per CPU second.
#include "dsp/multiband-compressor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace VandrelKX {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalSamples = 48000;

// Stereo noise at about -12 dBFS, loud enough that every band compresses.
struct Signal {
    std::vector<double> left, right;
    Signal() : left(kSignalSamples), right(kSignalSamples) {
        std::mt19937 rng(1);
        std::normal_distribution<double> n(0.0, 0.25);
        for (int i = 0; i < kSignalSamples; ++i) {
            left[static_cast<std::size_t>(i)] = n(rng);
            right[static_cast<std::size_t>(i)] = 0.7 * left[static_cast<std::size_t>(i)] + 0.3 * n(rng);
        }
    }
};

const Signal& signal() {
    static const Signal s;
    return s;
}

std::unique_ptr<MultibandCompressor> makeCompressor(int bands, int phase,
                                                    std::array<BandSettings, kMaxBands>& settings) {
    auto mb = std::make_unique<MultibandCompressor>();
    mb->prepare(kRate);
    mb->setBandLayout(bands, phase);
    settings = defaultBands();
    mb->setParameters(bands, phase, settings, kStyleClean, 6.0, true);
    return mb;
}

// In blocks of 512 frames, as a host would call.
void processSignal(MultibandCompressor& mb, int begin, int end) {
    constexpr int kBlock = 512;
    const Signal& s = signal();
    double wl[kBlock], wr[kBlock], dl[kBlock], dr[kBlock], sl[kBlock], sr[kBlock];
    for (int first = begin; first < end; first += kBlock) {
        const int n = std::min(kBlock, end - first);
        for (int i = 0; i < n; ++i) {
            wl[i] = dl[i] = sl[i] = s.left[static_cast<std::size_t>(first + i)];
            wr[i] = dr[i] = sr[i] = s.right[static_cast<std::size_t>(first + i)];
        }
        mb.processBlock(wl, wr, dl, dr, sl, sr, n);
        benchmark::DoNotOptimize(wl);
        benchmark::DoNotOptimize(wr);
        benchmark::ClobberMemory();
    }
}

void setRealtime(benchmark::State& state, double audioSecondsPerIteration) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSecondsPerIteration,
                                                    benchmark::Counter::kIsRate);
}

// args: phase (0 minimum, 1 linear), band count
void BM_MultibandCompressor(benchmark::State& state) {
    const int phase = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    std::array<BandSettings, kMaxBands> settings;
    auto mb = makeCompressor(bands, phase, settings);
    for (auto _ : state) processSignal(*mb, 0, kSignalSamples);
    setRealtime(state, kSignalSamples / kRate);
}
BENCHMARK(BM_MultibandCompressor)
    ->ArgNames({"linear", "bands"})
    ->ArgsProduct({{0, 1}, {2, 4, 6}})
    ->Unit(benchmark::kMillisecond);

// The crossovers move every 100 ms, so the networks glide (a redesign every 32 samples) nearly all
// the time and, in linear phase, the FIR filters are rebuilt and crossfaded after every move.
void BM_MultibandCompressorMovingCrossovers(benchmark::State& state) {
    const int phase = static_cast<int>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    std::array<BandSettings, kMaxBands> settings;
    auto mb = makeCompressor(bands, phase, settings);
    const int step = kSignalSamples / 10;
    bool up = false;
    for (auto _ : state) {
        for (int begin = 0; begin < kSignalSamples; begin += step) {
            up = !up;
            for (int b = 1; b < kMaxBands; ++b)
                settings[static_cast<std::size_t>(b)].crossover =
                    kDefaultBandCrossoversHz[static_cast<std::size_t>(b)] * (up ? 1.3 : 1.0);
            mb->setParameters(bands, phase, settings, kStyleClean, 6.0, true);
            processSignal(*mb, begin, begin + step);
        }
    }
    setRealtime(state, kSignalSamples / kRate);
}
BENCHMARK(BM_MultibandCompressorMovingCrossovers)
    ->ArgNames({"linear", "bands"})
    ->ArgsProduct({{0, 1}, {6}})
    ->Unit(benchmark::kMillisecond);

// One redesign of a six-band network, as each glide step makes it for both networks.
void BM_CrossoverNetworkDesign(benchmark::State& state) {
    CrossoverNetwork network;
    network.prepare(kRate);
    double a[] = {150, 2500, 6000, 10000, 14000};
    double b[] = {160, 2600, 6100, 10100, 14100};
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        network.design(6, flip ? a : b);
        benchmark::DoNotOptimize(network.lowpass[0]);
    }
}
BENCHMARK(BM_CrossoverNetworkDesign);

// One block of the linear-phase splitter (P = 512 samples, six bands): arg 0 plain, arg 1 with a
// filter rebuild and crossfade in every block. The difference is the cost of one rebuild.
void BM_FirCrossoverBlock(benchmark::State& state) {
    const bool rebuild = state.range(0) != 0;
    FirCrossover fir;
    fir.prepare(kRate, 4096, 512);
    double a[] = {150, 2500, 6000, 10000, 14000};
    double b[] = {160, 2600, 6100, 10100, 14100};
    fir.configure(6, a);
    fir.reset();
    const Signal& s = signal();
    double out[kCrossoverMaxBands][2];
    int position = 0;
    bool flip = false;
    for (auto _ : state) {
        if (rebuild) {
            flip = !flip;
            fir.configure(6, flip ? b : a);
        }
        for (int i = 0; i < fir.partitionLength(); ++i) {
            const double in[2]{s.left[static_cast<std::size_t>(position)], s.right[static_cast<std::size_t>(position)]};
            position = (position + 1) % kSignalSamples;
            fir.split(in, out);
            benchmark::DoNotOptimize(out[0][0]);
        }
    }
    setRealtime(state, fir.partitionLength() / kRate);
}
BENCHMARK(BM_FirCrossoverBlock)->ArgName("rebuild")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace VandrelKX
