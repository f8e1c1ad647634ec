// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/processor-features.h"

namespace VandrelKX {

#if defined(__x86_64__) || defined(__i386__)
// Queries the CPU for AVX and AVX2 support; targets other than x86 report neither.
const bool kProcessorHasAvx = [] {
    // Comes first because it fills in the feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
const bool kProcessorHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool kProcessorHasAvx = false;
const bool kProcessorHasAvx2 = false;
#endif

}  // namespace VandrelKX
