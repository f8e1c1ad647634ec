// SPDX-License-Identifier: GPL-3.0-or-later
// Polyphase IIR half-band filters for 2x up- and down-sampling. The filter at the higher rate is
// H(z) = (A(z^2) + z^-1 B(z^2)) / 2, A and B chains of all-pass sections (a + z^-2) / (1 + a z^-2).
// Because every section only couples samples two apart, each chain runs here once per sample of the
// lower rate, on the one phase that reaches the output: half the work of running H(z) at the
// higher rate, with the same output. Fixed-size state: nothing allocates; audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"

#include <array>
#include <cstddef>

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

// One all-pass section seen at the lower rate: y = a (x - y1) + x1, where x1 and y1 are the
// section's input and output one low-rate sample (two high-rate samples) back.
struct AllpassSection {
    double a = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double process(double x) noexcept {
        const double y = a * (x - y1) + x1;
        x1 = flushToZero(x);
        y1 = flushToZero(y);
        return y;
    }
    void clear() noexcept { x1 = y1 = 0.0; }
};

// A chain of sections: path A or path B of a design.
class AllpassChain {
public:
    AllpassChain() noexcept = default;
    AllpassChain(const std::array<double, HalfbandDesign::kMaxSectionsPerPath>& coefficients,
                 std::size_t count) noexcept
        : sections(count) {
        for (std::size_t i = 0; i < count; ++i) chain[i].a = coefficients[i];
    }

    double process(double x) noexcept {
        for (std::size_t i = 0; i < sections; ++i) x = chain[i].process(x);
        return x;
    }
    void clear() noexcept {
        for (AllpassSection& s : chain) s.clear();
    }

private:
    std::array<AllpassSection, HalfbandDesign::kMaxSectionsPerPath> chain{};
    std::size_t sections = 0;
};

// One octave of oversampling with a design: the way up (one sample in, two out) and the way down
// (two in, one out), each with its own states.
class HalfbandStage {
public:
    HalfbandStage() noexcept = default;
    explicit HalfbandStage(const HalfbandDesign& design) noexcept
        : upA(design.pathA, design.sectionsA), upB(design.pathB, design.sectionsB),
          downA(design.pathA, design.sectionsA), downB(design.pathB, design.sectionsB) {}

    // Zero stuffing with a gain of 2 through H(z): the even output is A of the input, the odd one
    // B of it (the halves of 2x cancel the 1/2 of H).
    void up(double x, double& even, double& odd) noexcept {
        even = upA.process(x);
        odd = upB.process(x);
    }
    // H(z) and every second output kept: A of the odd input, B of the even one.
    double down(double even, double odd) noexcept { return (downA.process(odd) + downB.process(even)) * 0.5; }

    void clear() noexcept {
        upA.clear();
        upB.clear();
        downA.clear();
        downB.clear();
    }

private:
    AllpassChain upA, upB, downA, downB;
};

}  // namespace VandrelKX
