// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/lane-widths.h"

namespace VandrelKX {
namespace {

// Asks the processor once, at load, how many lanes it can run, and caps every later limit at that
// answer.
int processorLaneWidth() noexcept {
#ifdef VKX_FOUR_LANES
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return 4;
#endif
    return 2;
}

const int kProcessorLaneWidth = processorLaneWidth();

}  // namespace

namespace detail {
// Defined after kProcessorLaneWidth because initialisation follows definition order.
int laneWidthLimit = kProcessorLaneWidth;
}  // namespace detail

void limitLaneWidth(int width) noexcept {
    // Rounds down: 3 becomes 2, 0 becomes 1.
    const int asked = width >= 4 ? 4 : width >= 2 ? 2 : 1;
    detail::laneWidthLimit = asked < kProcessorLaneWidth ? asked : kProcessorLaneWidth;
}

}  // namespace VandrelKX
