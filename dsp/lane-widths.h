// SPDX-License-Identifier: GPL-3.0-or-later
// Which widths of the DSP's vector forms may run: the one check every unit with a wider form asks.
//
// Width 1 is the scalar form of each rule (the reference the others are held to), width 2 the
// SSE2 form every x86-64 processor runs, width 4 the forms on 256-bit vectors (AVX and AVX2, and
// the meters' fused eight-lane floats), compiled into functions with that target only.
// VKX_FOUR_LANES says whether the build holds the four-lane forms at all; lanesMayRun(4) whether
// they run here, which the processor decides when the module loads (a plain variable after that,
// so the audio thread never meets a guarded initialisation; code that runs before a module's load
// has finished must not ask). Tests and benchmarks may narrow the widths to hold the forms
// against each other.
#pragma once

// clang refuses the helpers' 256-bit vector arguments outside functions built for AVX, so its
// builds (the fuzzing ones) keep to the two-lane forms.
#if defined(__x86_64__) && !defined(__clang__)
#define VKX_FOUR_LANES 1
#endif

namespace VandrelKX {

namespace detail {
// The widest width that may run: 4 with the four-lane forms built and a processor with AVX, AVX2
// and FMA, else 2.
extern int laneWidthLimit;
}  // namespace detail

inline bool lanesMayRun(int width) noexcept {
    return width <= detail::laneWidthLimit;
}

// The widest width that may run.
inline int widestLanes() noexcept {
    return detail::laneWidthLimit;
}

// From now on, forms no wider than `width` (1, 2 or 4) run, as far as the processor allows; 1
// sends every unit with a scalar form to it. For tests and benchmarks, between blocks.
void limitLaneWidth(int width) noexcept;

// limitLaneWidth for a scope; the widths before it come back after it.
class LaneWidthLimit {
public:
    explicit LaneWidthLimit(int width) noexcept : previous(widestLanes()) { limitLaneWidth(width); }
    ~LaneWidthLimit() { limitLaneWidth(previous); }
    LaneWidthLimit(const LaneWidthLimit&) = delete;
    LaneWidthLimit& operator=(const LaneWidthLimit&) = delete;

private:
    int previous;
};

}  // namespace VandrelKX
