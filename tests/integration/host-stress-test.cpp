// SPDX-License-Identifier: GPL-3.0-or-later
// A host at its most demanding, through the bundle, from fixed seeds: blocks of every size from 0 to
// 8192, changes of all 95 parameters in every block at random offsets, set-up and activation cycles
// from 8 to 384 kHz, states saved and loaded between blocks, silence, full scale, denormal and
// non-finite bursts, with and without the sidechain. The output is finite once a non-finite burst
// has passed through, the reported latency is the delay an impulse measures after every session,
// and process neither allocates nor locks.
#include "tests/support/bundle-fixture.h"

#include "tests/support/allocation-counter.h"
#if SMTG_OS_LINUX
#include "tests/support/lock-counter.h"
#endif

#include <cmath>
#include <limits>
#include <random>

#ifndef VKX_STRESS_SEEDS
#define VKX_STRESS_SEEDS 8
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VandrelKX;
using namespace VandrelKX::testing;

namespace {

constexpr int32 kMaxBlock = 8192;
// Fixed seeds: a failure names its seed and repeats.
constexpr unsigned kSeeds = VKX_STRESS_SEEDS;
const double kRates[] = {8000, 11025, 22050, 44100, 48000, 51200, 88200, 96000, 192000, 384000};
// The parameters that move the latency: their values stay when the latency is measured.
const ParamID kLatencyIds[] = {ids::lookahead,       ids::character, ids::spectral,
                               ids::spectralQuality, ids::multiband, ids::multibandPhase};

// Their places in the stored order of the processor state.
constexpr int kLookaheadSlot = 7, kCharacterSlot = 16, kSpectralSlot = 21, kQualitySlot = 30, kMultibandSlot = 31,
              kPhaseSlot = 33;

bool movesLatency(ParamID id) {
    return std::find(std::begin(kLatencyIds), std::end(kLatencyIds), id) != std::end(kLatencyIds);
}

enum class Signal { silence, fullScale, denormal, noise, nan, infinity };

struct Stress {
    std::mt19937 random;
    std::unique_ptr<harness::PluginInstance> instance;
    std::vector<ParamID> parameterIds;
    std::vector<double> defaults;
    std::vector<float> inLeft = std::vector<float>(kMaxBlock), inRight = inLeft, scLeft = inLeft, scRight = inLeft;
    std::vector<float> outLeft = inLeft, outRight = inLeft;
    bool sidechain = false;
    double rate = 48000;
    // Samples processed since the last non-finite input sample; large when there was none.
    int64 sinceNonFinite = std::numeric_limits<int32>::max();
    int64 latencySinceNonFinite = 0;
    size_t allocations = 0;
    size_t locks = 0;

    explicit Stress(unsigned seed) : random(seed), instance(newInstance()) {
        IEditController* controller = instance->controller();
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            parameterIds.push_back(info.id);
            defaults.push_back(info.defaultNormalizedValue);
        }
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

    int32 blockSize() {
        switch (uniform(0, 5)) {
        case 0: return uniform(0, 1);
        case 1: return 1 << uniform(4, 13);
        case 2: return uniform(2, 64) * 2 + 1;
        default: return uniform(1, kMaxBlock);
        }
    }

    void startSession() {
        instance->deactivate();
        rate = kRates[uniform(0, static_cast<int>(std::size(kRates)) - 1)];
        sidechain = uniform(0, 1) == 1;
        harness::ProcessLayout layout;
        layout.sampleRate = rate;
        layout.maxBlockSize = kMaxBlock;
        layout.sidechain = sidechain;
        ASSERT_EQ(instance->activate(layout), kResultOk) << rate;
    }

    void fill(Signal signal, int32 count) {
        const float special = signal == Signal::nan        ? std::numeric_limits<float>::quiet_NaN()
                              : signal == Signal::infinity ? std::numeric_limits<float>::infinity()
                                                           : 0.0f;
        for (int32 i = 0; i < count; ++i) {
            float value = 0.0f;
            switch (signal) {
            case Signal::silence: break;
            case Signal::fullScale: value = (i / 7) % 2 == 0 ? 1.0f : -1.0f; break;
            case Signal::denormal: value = (i % 2 == 0 ? 1.0f : -1.0f) * 1e-41f; break;
            case Signal::noise: value = static_cast<float>(unit() * 2.0 - 1.0); break;
            case Signal::nan:
            case Signal::infinity: value = i % 5 == 0 ? special : static_cast<float>(unit() - 0.5); break;
            }
            inLeft[static_cast<size_t>(i)] = value;
            inRight[static_cast<size_t>(i)] = i % 3 == 0 ? -value : value;
            scLeft[static_cast<size_t>(i)] = static_cast<float>(unit() * 2.0 - 1.0);
            scRight[static_cast<size_t>(i)] = signal == Signal::infinity ? special : scLeft[static_cast<size_t>(i)];
        }
    }

    // Processes one block, counting allocations and locks, and checks its output.
    void processBlock(int32 count) {
        const float* input[2] = {inLeft.data(), inRight.data()};
        const float* key[2] = {scLeft.data(), scRight.data()};
        float* output[2] = {outLeft.data(), outRight.data()};
        const int64 latencyBefore = instance->processor()->getLatencySamples();
        {
            AllocationCounter counter;
#if SMTG_OS_LINUX
            LockCounter lockCounter;
#endif
            instance->process(input, output, sidechain ? key : nullptr, count);
            allocations += counter.allocations();
#if SMTG_OS_LINUX
            locks += lockCounter.locks();
#endif
        }
        // What entered with the last non-finite sample has left once the longest lookahead, the
        // other stages' latency and one more of it (a transform or a filter's window) have passed,
        // the largest latency since that sample counting.
        const int64 latency = std::max<int64>(latencyBefore, instance->processor()->getLatencySamples());
        latencySinceNonFinite = std::max(latencySinceNonFinite, latency);
        for (int32 i = 0; i < count; ++i) {
            const bool inputFinite =
                std::isfinite(inLeft[static_cast<size_t>(i)]) && std::isfinite(inRight[static_cast<size_t>(i)]) &&
                (!sidechain ||
                 (std::isfinite(scLeft[static_cast<size_t>(i)]) && std::isfinite(scRight[static_cast<size_t>(i)])));
            if (inputFinite) {
                ++sinceNonFinite;
            } else {
                sinceNonFinite = 0;
                latencySinceNonFinite = latency;
            }
            const int64 passedAfter = static_cast<int64>(std::ceil(rate * 0.01)) + 2 * latencySinceNonFinite + 64;
            if (sinceNonFinite > passedAfter) {
                ASSERT_TRUE(std::isfinite(outLeft[static_cast<size_t>(i)]) &&
                            std::isfinite(outRight[static_cast<size_t>(i)]))
                    << "sample " << i << " of a block of " << count << " at " << rate << " Hz, " << sinceNonFinite
                    << " samples after the last non-finite input, latency since then up to " << latencySinceNonFinite
                    << "; " << describe();
            }
        }
    }

    void changeParameters(int32 count) {
        auto& changes = instance->pendingChanges();
        const int changed = uniform(1, 12);
        for (int c = 0; c < changed; ++c) {
            const ParamID id = parameterIds[static_cast<size_t>(uniform(0, static_cast<int>(parameterIds.size()) - 1))];
            const int points = uniform(1, 3);
            for (int p = 0; p < points; ++p) {
                const double value = uniform(0, 4) == 0 ? uniform(0, 1) : unit();
                changes.add(id, count > 0 ? uniform(0, count - 1) : 0, value);
            }
        }
    }

    // A slot of the processor's state (the values in stored order after the magic and version).
    float slotValue(int index) {
        std::vector<char> state;
        if (!instance->saveState(state) || state.size() < 8 + 4 * static_cast<size_t>(index + 1)) return -1.0f;
        float value = 0.0f;
        std::memcpy(&value, state.data() + 8 + 4 * index, sizeof value);
        return value;
    }
    std::string describe() {
        ::testing::Message text;
        text << rate << " Hz, lookahead " << slotValue(kLookaheadSlot) << ", character " << slotValue(kCharacterSlot)
             << ", spectral " << slotValue(kSpectralSlot) << " quality " << slotValue(kQualitySlot) << ", multiband "
             << slotValue(kMultibandSlot) << " phase " << slotValue(kPhaseSlot);
        return text.GetString();
    }

    // Everything but the latency's parameters back to their defaults, then an impulse below every
    // threshold: its peak comes out after the latency the processor reports.
    void measureLatency() {
        auto& changes = instance->pendingChanges();
        for (size_t i = 0; i < parameterIds.size(); ++i)
            if (!movesLatency(parameterIds[i])) changes.add(parameterIds[i], 0, defaults[i]);
        fill(Signal::silence, kMaxBlock);
        const int64 latency = instance->processor()->getLatencySamples();
        // Fades, glides and the lookahead's crossfade settle within a fifth of a second.
        for (int64 done = 0; done < static_cast<int64>(rate * 0.2) + 2 * latency;) {
            ASSERT_NO_FATAL_FAILURE(processBlock(1024));
            done += 1024;
        }
        // The impulse, then silence, in blocks, until well past the latency.
        int64 peakAt = -1;
        float peak = 0.0f;
        for (int64 done = 0; done < latency + 2048; done += 1024) {
            fill(Signal::silence, 1024);
            if (done == 0) inLeft[0] = inRight[0] = 0.001f;  // -60 dBFS
            ASSERT_NO_FATAL_FAILURE(processBlock(1024));
            for (int32 i = 0; i < 1024; ++i)
                if (std::fabs(outLeft[static_cast<size_t>(i)]) > peak) {
                    peak = std::fabs(outLeft[static_cast<size_t>(i)]);
                    peakAt = done + i;
                }
        }
        // Minimum-phase crossovers add no latency by design: their allpass sum peaks a few samples
        // after it. Every other configuration is a pure delay of an impulse this small.
        const bool minimumPhaseBands = slotValue(kMultibandSlot) >= 0.5f && slotValue(kPhaseSlot) < 0.5f;
        if (minimumPhaseBands) {
            EXPECT_GE(peakAt, latency) << describe();
            EXPECT_LE(peakAt, latency + 6) << describe();
        } else {
            EXPECT_EQ(peakAt, latency) << describe();
        }
    }
};

}  // namespace

TEST(HostStress, RandomHostsKeepTheOutputFiniteTheLatencyTrueAndProcessRealtime) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Stress stress(seed);
        ASSERT_TRUE(stress.instance);
        for (int session = 0; session < 5; ++session) {
            ASSERT_NO_FATAL_FAILURE(stress.startSession());
            std::vector<char> saved;
            for (int block = 0; block < 40; ++block) {
                const int32 count = stress.blockSize();
                stress.changeParameters(count);
                const int kind = stress.uniform(0, 19);
                const Signal signal = kind < 8    ? Signal::noise
                                      : kind < 11 ? Signal::silence
                                      : kind < 13 ? Signal::fullScale
                                      : kind < 15 ? Signal::denormal
                                      : kind < 17 ? Signal::nan
                                      : kind < 18 ? Signal::infinity
                                                  : Signal::noise;
                stress.fill(signal, count);
                ASSERT_NO_FATAL_FAILURE(stress.processBlock(count));
                // States between blocks, as a host saving a project or undoing does.
                if (stress.uniform(0, 9) == 0) {
                    if (saved.empty() || stress.uniform(0, 1) == 0)
                        ASSERT_TRUE(stress.instance->saveState(saved));
                    else
                        stress.instance->loadState(saved);
                }
            }
            ASSERT_NO_FATAL_FAILURE(stress.measureLatency());
        }
        EXPECT_EQ(stress.allocations, 0u);
        EXPECT_EQ(stress.locks, 0u);
    }
}
