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
class Smoother {
public:
    constexpr Smoother() noexcept = default;
    constexpr Smoother(double coefficient, double current, double target) noexcept
        : glide(coefficient), currentValue(current), targetValue(target) {}

    void setCoefficient(double value) noexcept { glide = value; }
    void setTarget(double value) noexcept { targetValue = value; }
    // Lands on the target at once, with no glide.
    void jumpToTarget() noexcept { currentValue = targetValue; }
    // Carries on from a value reached elsewhere (a block of lanes that ran this smoother's step).
    void resumeAt(double value) noexcept { currentValue = value; }

    double coefficient() const noexcept { return glide; }
    double value() const noexcept { return currentValue; }
    double target() const noexcept { return targetValue; }
    // On its target: next() gives the same value without arithmetic.
    bool isSettled() const noexcept { return currentValue == targetValue; }

    double next() noexcept {
        currentValue = smootherStep(currentValue, targetValue, glide);
        return currentValue;
    }

private:
    double glide = 1.0;
    double currentValue = 1.0;
    double targetValue = 1.0;
};

}  // namespace VandrelKX
