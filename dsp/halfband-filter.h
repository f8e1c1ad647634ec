// SPDX-License-Identifier: GPL-3.0-or-later
// Polyphase IIR half-band filters for 2x up- and down-sampling. The filter at the higher rate is
// H(z) = (A(z^2) + z^-1 B(z^2)) / 2, A and B chains of all-pass sections (a + z^-2) / (1 + a z^-2).
// Because every section only couples samples two apart, each chain runs here once per sample of the
// lower rate, on the one phase that reaches the output: half the work of running H(z) at the
// higher rate, with the same output. Fixed-size state: nothing allocates; audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"
#include "dsp/stereo-sample.h"

#include <array>
#include <cstddef>
#include <type_traits>

namespace VandrelKX {

// Coefficients of a half-band design; path A takes the odd-numbered ones, path B the even ones.
struct HalfbandDesign {
    static constexpr std::size_t kMaxSectionsPerPath = 8;
    int order = 0;
    std::array<double, kMaxSectionsPerPath> pathA{};
    std::array<double, kMaxSectionsPerPath> pathB{};
    std::size_t sectionsA = 0;
    std::size_t sectionsB = 0;
};

// transition: width of the transition band as a fraction of the (higher) sample rate, centred on a
// quarter of it; attenuationDb: the stopband level (negative).
HalfbandDesign designHalfband(double transition, double attenuationDb) noexcept;

// A chain of all-pass sections: path A or path B of a design. Each section, seen at the lower rate,
// is y = a (x - y1) + x1, where x1 and y1 are its input and output one low-rate sample (two
// high-rate samples) back. Sample is double for one channel or StereoSample for two, lane by lane
// the same arithmetic.
template <typename Sample>
class HalfbandStageOf;

// The block forms of the stereo stage with the A and B chains of each way side by side in four AVX
// lanes, where four lanes may run (dsp/lane-widths.h) and the design has a form of it here; false
// where they do nothing. Lane by lane the arithmetic of HalfbandStageOf::up and down.
bool upBlockWide(HalfbandStageOf<StereoSample>& stage, const StereoSample* in, StereoSample* out, int n) noexcept;
bool downBlockWide(HalfbandStageOf<StereoSample>& stage, const StereoSample* in, StereoSample* out, int n) noexcept;

template <typename Sample>
class AllpassChain {
public:
    AllpassChain() noexcept = default;
    AllpassChain(const std::array<double, HalfbandDesign::kMaxSectionsPerPath>& coefficients,
                 std::size_t count) noexcept
        : sections(count) {
        for (std::size_t i = 0; i < count; ++i) chain[i].a = coefficients[i];
    }

    // A section's stored input is the stored output of the one before it (both flushed from the
    // same value), so each value is flushed once. The chain is unrolled for its length.
    Sample process(Sample x) noexcept {
        switch (sections) {
        case 0: return x;
        case 1: return run<1>(x);
        case 2: return run<2>(x);
        case 3: return run<3>(x);
        case 4: return run<4>(x);
        case 5: return run<5>(x);
        case 6: return run<6>(x);
        case 7: return run<7>(x);
        default: return run<8>(x);
        }
    }
    void clear() noexcept {
        for (Section& s : chain) s.x1 = s.y1 = Sample{};
    }

    struct Section {
        double a = 0.0;
        Sample x1{};
        Sample y1{};
    };
    std::size_t size() const noexcept { return sections; }
    Section* sectionData() noexcept { return chain.data(); }

private:
    template <std::size_t kSections>
    Sample run(Sample x) noexcept {
        Sample flushedIn = flushToZero(x);
        for (std::size_t i = 0; i < kSections; ++i) {
            Section& s = chain[i];
            const Sample y = s.a * (x - s.y1) + s.x1;
            const Sample flushedOut = flushToZero(y);
            s.x1 = flushedIn;
            s.y1 = flushedOut;
            x = y;
            flushedIn = flushedOut;
        }
        return x;
    }
    std::array<Section, HalfbandDesign::kMaxSectionsPerPath> chain{};
    std::size_t sections = 0;
};

// One octave of oversampling with a design: the way up (one sample in, two out) and the way down
// (two in, one out), each with its own states.
template <typename Sample>
class HalfbandStageOf {
public:
    HalfbandStageOf() noexcept = default;
    explicit HalfbandStageOf(const HalfbandDesign& design) noexcept
        : upA(design.pathA, design.sectionsA), upB(design.pathB, design.sectionsB),
          downA(design.pathA, design.sectionsA), downB(design.pathB, design.sectionsB) {}

    // Zero stuffing with a gain of 2 through H(z): the even output is A of the input, the odd one
    // B of it (the halves of 2x cancel the 1/2 of H).
    void up(Sample x, Sample& even, Sample& odd) noexcept {
        even = upA.process(x);
        odd = upB.process(x);
    }
    // H(z) and every second output kept: A of the odd input, B of the even one.
    Sample down(Sample even, Sample odd) noexcept { return (downA.process(odd) + downB.process(even)) * 0.5; }

    // n samples up (2n out, even and odd in turn) and 2n down (n out): bit for bit n calls of up or
    // down. The stereo stage takes upBlockWide and downBlockWide where they run.
    void upBlock(const Sample* in, Sample* out, int n) noexcept {
        if constexpr (std::is_same_v<Sample, StereoSample>)
            if (upBlockWide(*this, in, out, n)) return;
        for (int k = 0; k < n; ++k) up(in[k], out[2 * k], out[2 * k + 1]);
    }
    void downBlock(const Sample* in, Sample* out, int n) noexcept {
        if constexpr (std::is_same_v<Sample, StereoSample>)
            if (downBlockWide(*this, in, out, n)) return;
        for (int k = 0; k < n; ++k) out[k] = down(in[2 * k], in[2 * k + 1]);
    }

    void clear() noexcept {
        upA.clear();
        upB.clear();
        downA.clear();
        downB.clear();
    }

private:
    friend bool upBlockWide(HalfbandStageOf<StereoSample>&, const StereoSample*, StereoSample*, int) noexcept;
    friend bool downBlockWide(HalfbandStageOf<StereoSample>&, const StereoSample*, StereoSample*, int) noexcept;
    AllpassChain<Sample> upA, upB, downA, downB;
};

// One channel; and both channels of a stereo signal at once, one per lane, each lane bit for bit
// the one-channel stage.
using HalfbandStage = HalfbandStageOf<double>;
using StereoHalfbandStage = HalfbandStageOf<StereoSample>;

}  // namespace VandrelKX
