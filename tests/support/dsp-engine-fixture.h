// SPDX-License-Identifier: GPL-3.0-or-later
// An engine prepared for the engine tests.
#pragma once

#include "dsp/dsp-engine.h"

#include <memory>

namespace VandrelKX::testing {

// The engine holds several kilobytes of history; keep it off the test's stack. Prepared for the
// largest lookahead, 10 ms.
inline std::unique_ptr<DspEngine> engineWith(const CompressorSettings& s, double rate = 48000) {
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(rate, 10);
    engine->setSettings(s);
    return engine;
}

}  // namespace VandrelKX::testing
