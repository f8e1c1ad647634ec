// SPDX-License-Identifier: GPL-3.0-or-later
// Smooths the gain reduction of one channel over time with the ballistics of a compressor style
// ("Clean", "Classic", "Opto", "Punch"). prepare clears a 4096-sample history; everything else is
// audio-thread safe and allocates nothing.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"

#include <array>

namespace VandrelKX {

class StyleEnvelope {
public:
    static constexpr int kHistorySize = 4096;
    static constexpr int kHistoryMask = kHistorySize - 1;

    StyleEnvelope() noexcept { updateCoefficients(); }

    void prepare(double rate) noexcept;
    void updateCoefficients() noexcept;
    void updateReleaseCoefficients() noexcept;
    void setAttack(double ms) noexcept;
    void setRelease(double ms) noexcept;
    void setStyle(int newStyle) noexcept;
    void reset() noexcept;

    // Gain reduction in dB in, smoothed gain reduction out.
    double process(double gainReductionDb) noexcept {
        const double x = gainReductionDb > 0.0 ? gainReductionDb : 0.0;
        // Written before it is read, so a delay of zero returns the input.
        history[static_cast<std::size_t>(writeIndex)] = x;
        const double delayed = history[static_cast<std::size_t>((writeIndex - punchDelay) & kHistoryMask)];
        writeIndex = (writeIndex + 1) & kHistoryMask;

        switch (style) {
        case kStyleClassic:
            env1 = flushNonNegative(envelopeStep(env1, x, attackCoefficient, classicFastRelease));
            env2 = flushNonNegative(envelopeStep(env2, x, attackCoefficient, classicSlowRelease));
            output = classicBlend * env1 + (1.0 - classicBlend) * env2;
            break;
        case kStyleOpto: {
            env1 = flushNonNegative(envelopeStep(env1, x, attackCoefficient, releaseCoefficient));
            const double half = 0.5 * env1;
            const double c = env2 < half ? optoRiseCoefficient : optoFallCoefficient;
            env2 = flushNonNegative(half + (env2 - half) * c);
            output = env1 > env2 ? env1 : env2;
            break;
        }
        case kStylePunch:
            env1 = flushNonNegative(envelopeStep(env1, delayed, attackCoefficient, punchRelease));
            output = env1;
            break;
        default:
            env1 = flushNonNegative(envelopeStep(env1, x, attackCoefficient, releaseCoefficient));
            output = env1;
            break;
        }
        return output;
    }

    double sampleRate = 48000.0;
    int style = kStyleClean;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double classicFastRelease = 0.0;
    double classicSlowRelease = 0.0;
    double classicBlend = 0.5120777299164172;
    double optoRiseCoefficient = 0.0;
    double optoFallCoefficient = 0.0;
    double punchRelease = 0.0;
    int punchDelay = 0;
    double env1 = 0.0;
    double env2 = 0.0;
    double output = 0.0;
    std::array<double, kHistorySize> history{};
    int writeIndex = 0;
};

}  // namespace VandrelKX
