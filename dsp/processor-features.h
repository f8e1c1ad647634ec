// SPDX-License-Identifier: GPL-3.0-or-later
// What the processor the module runs on offers beyond SSE2, the x86-64 baseline every build assumes.
// The wider forms of the DSP are chosen by these; they are asked once when the module loads (a
// plain constant after that), so the audio thread never meets a guarded initialisation. Code that
// runs before main or a module's load has finished must not read them.
#pragma once

namespace VandrelKX {

extern const bool kProcessorHasAvx;
extern const bool kProcessorHasAvx2;

}  // namespace VandrelKX
