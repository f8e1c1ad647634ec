// SPDX-License-Identifier: GPL-3.0-or-later
// Polyphase IIR half-band filters (two chains of second-order all-pass sections) for 2x up- and
// down-sampling. Fixed-size state: nothing allocates, everything is audio-thread safe.
#pragma once

#include "dsp/dsp-primitives.h"

#include <array>
#include <cstddef>

namespace VandrelKX {

// One all-pass section in z^-2: H(z) = (a + z^-2) / (1 + a z^-2).
struct AllpassSection {
    double a = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process(double x) noexcept {
        const double y = a * (x - y2) + x2;
        // x1 and y1 were stored flushed, so only the new values need the flush.
        x2 = x1;
        x1 = flushToZero(x);
        y2 = y1;
        y1 = flushToZero(y);
        return y;
    }
    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
};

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

// H(z) = (A(z^2) + z^-1 B(z^2)) / 2, run at the higher rate.
class HalfbandFilter {
public:
    HalfbandFilter() noexcept = default;
    explicit HalfbandFilter(const HalfbandDesign& design) noexcept;

    double process(double x) noexcept {
        double a = x;
        for (std::size_t i = 0; i < sectionsA; ++i)
            a = pathA[i].process(a);
        double b = previousInput;
        for (std::size_t i = 0; i < sectionsB; ++i)
            b = pathB[i].process(b);
        previousInput = x;
        return (a + b) * 0.5;
    }
    void clear() noexcept;

private:
    std::array<AllpassSection, HalfbandDesign::kMaxSectionsPerPath> pathA{};
    std::array<AllpassSection, HalfbandDesign::kMaxSectionsPerPath> pathB{};
    std::size_t sectionsA = 0;
    std::size_t sectionsB = 0;
    double previousInput = 0.0;
};

// One octave of oversampling: a filter for the way up and one of the same design for the way down.
struct HalfbandStage {
    HalfbandStage() noexcept = default;
    explicit HalfbandStage(const HalfbandDesign& design) noexcept : up(design), down(design) {}

    void clear() noexcept {
        up.clear();
        down.clear();
    }

    HalfbandFilter up;
    HalfbandFilter down;
};

}  // namespace VandrelKX
