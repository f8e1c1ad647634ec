// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter smoother: a one-pole glide towards a target that lands on it exactly once within
// 1e-9, and does no arithmetic while it sits there. Its step is written once over the lane types
// of vector-lanes.h: Smoother runs it on one value, the Multiband lanes on a smoother per band.
// Pure, inline, audio-thread safe.
#pragma once

#include "dsp/vector-lanes.h"

namespace VandrelKX {

// The next value of each lane's smoother (always inlined into the function that runs a width).
template <DoubleLanes V>
[[gnu::always_inline]] inline V smootherStep(V current, V target, V coefficient) noexcept {
    const LaneMask<V> moving = target != current;
    if (!lanesAny<V>(moving)) return current;
    V stepped = current + (target - current) * coefficient;
    stepped = lanesSelect<V>(lanesAbsolute(target - stepped) < 1e-9, target, stepped);
    return lanesSelect<V>(moving, stepped, current);
}

// Glides towards its target by a fixed fraction per step; a coefficient of 1 jumps.
struct Smoother {
    double coefficient = 1.0;
    double current = 1.0;
    double target = 1.0;

    void setTarget(double value) noexcept { target = value; }

    double next() noexcept {
        current = smootherStep(current, target, coefficient);
        return current;
    }
};

}  // namespace VandrelKX
