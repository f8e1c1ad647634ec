// SPDX-License-Identifier: GPL-3.0-or-later
// Smooths the gain reduction of one channel over time with the ballistics of a compressor style
// ("Clean", "Classic", "Opto", "Punch"). prepare clears a 4096-sample history; everything else is
// audio-thread safe and allocates nothing.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/vector-lanes.h"

#include <array>

namespace VandrelKX {

class StyleEnvelope;

// The ballistics over a lane type of vector-lanes.h, one envelope per lane (all in one style):
// StyleEnvelope runs them on one lane, the engine's block form on both channels, the Multiband
// bands on several bands at once. The coefficients, the states and the histories are kept apart,
// so that a block form holds the states in registers.
template <class V>
struct EnvelopeCoefficients {
    V attack{};
    V release{};  // "Clean" and "Opto"
    V classicFastRelease{};
    V classicSlowRelease{};
    V classicBlend{};
    V classicRest{};  // 1 - classicBlend
    V optoRise{};
    V optoFall{};
    V punchRelease{};
};

template <class V>
struct EnvelopeState {
    V env1{};
    V env2{};
    V output{};
};

// The rings of the last inputs, one per lane, at one shared position.
template <class V>
struct EnvelopeHistory {
    static constexpr int kSize = 4096;
    static constexpr int kMask = kSize - 1;

    double* rings[kLaneCount<V>]{};
    int writeIndex = 0;
    int punchDelay = 0;

    // The input into the rings, and what "Punch" reads back from them: written before it is read,
    // so a delay of zero gives the input. kDelayed false reads nothing and gives the input.
    template <bool kDelayed>
    [[gnu::always_inline]] V remember(V x) noexcept {
        V delayed = x;
        if constexpr (kOneLane<V>) {
            rings[0][writeIndex] = x;
            if constexpr (kDelayed) delayed = rings[0][(writeIndex - punchDelay) & kMask];
        } else {
            for (int i = 0; i < kLaneCount<V>; ++i) rings[i][writeIndex] = x[i];
            if constexpr (kDelayed) {
                const int at = (writeIndex - punchDelay) & kMask;
                for (int i = 0; i < kLaneCount<V>; ++i) delayed[i] = rings[i][at];
            }
        }
        writeIndex = (writeIndex + 1) & kMask;
        return delayed;
    }
};

// A gain reduction as the envelopes take it: negative and NaN values count as none.
template <class V>
[[gnu::always_inline]] inline V envelopeInput(V gainReductionDb) noexcept {
    return lanesKeep<V>(gainReductionDb > 0.0, gainReductionDb);
}

// One step of a style from the input x (and the delayed input "Punch" follows); gives the smoothed
// gain reduction, which the state also keeps as its output. Any style outside the list runs as
// "Clean".
template <int kStyle, class V>
[[gnu::always_inline]] inline V styleStep(const EnvelopeCoefficients<V>& c, EnvelopeState<V>& s, V x,
                                          V delayed) noexcept {
    if constexpr (kStyle == kStyleClassic) {
        // A fast and a slow release share one attack, about half and half.
        s.env1 = lanesFlushNonNegative(lanesEnvelopeStep(s.env1, x, c.attack, c.classicFastRelease));
        s.env2 = lanesFlushNonNegative(lanesEnvelopeStep(s.env2, x, c.attack, c.classicSlowRelease));
        s.output = c.classicBlend * s.env1 + c.classicRest * s.env2;
    } else if constexpr (kStyle == kStyleOpto) {
        // The second envelope builds up over a second towards half the first and lets go with six
        // times the release: long compression holds part of the reduction back.
        s.env1 = lanesFlushNonNegative(lanesEnvelopeStep(s.env1, x, c.attack, c.release));
        const V half = 0.5 * s.env1;
        const V toward = lanesSelect<V>(s.env2 < half, c.optoRise, c.optoFall);
        s.env2 = lanesFlushNonNegative(half + (s.env2 - half) * toward);
        s.output = lanesSelect<V>(s.env1 > s.env2, s.env1, s.env2);
    } else if constexpr (kStyle == kStylePunch) {
        // The reduction follows the input 5 ms late with half the release: transients pass.
        s.env1 = lanesFlushNonNegative(lanesEnvelopeStep(s.env1, delayed, c.attack, c.punchRelease));
        s.output = s.env1;
    } else {
        s.env1 = lanesFlushNonNegative(lanesEnvelopeStep(s.env1, x, c.attack, c.release));
        s.output = s.env1;
    }
    return s.output;
}

template <class V>
[[gnu::always_inline]] inline V styleStep(int style, const EnvelopeCoefficients<V>& c, EnvelopeState<V>& s, V x,
                                          V delayed) noexcept {
    switch (style) {
    case kStyleClassic: return styleStep<kStyleClassic>(c, s, x, delayed);
    case kStyleOpto: return styleStep<kStyleOpto>(c, s, x, delayed);
    case kStylePunch: return styleStep<kStylePunch>(c, s, x, delayed);
    default: return styleStep<kStyleClean>(c, s, x, delayed);
    }
}

// One step of the envelopes from a gain reduction: the input rule, the history, the style's step.
template <int kStyle, class V>
[[gnu::always_inline]] inline V envelopeStep(const EnvelopeCoefficients<V>& c, EnvelopeState<V>& s, EnvelopeHistory<V>& h,
                                             V gainReductionDb) noexcept {
    const V x = envelopeInput(gainReductionDb);
    const V delayed = h.template remember<kStyle == kStylePunch>(x);
    return styleStep<kStyle>(c, s, x, delayed);
}

template <class V>
[[gnu::always_inline]] inline V envelopeStep(int style, const EnvelopeCoefficients<V>& c, EnvelopeState<V>& s,
                                             EnvelopeHistory<V>& h, V gainReductionDb) noexcept {
    switch (style) {
    case kStyleClassic: return envelopeStep<kStyleClassic>(c, s, h, gainReductionDb);
    case kStyleOpto: return envelopeStep<kStyleOpto>(c, s, h, gainReductionDb);
    case kStylePunch: return envelopeStep<kStylePunch>(c, s, h, gainReductionDb);
    default: return envelopeStep<kStyleClean>(c, s, h, gainReductionDb);
    }
}

// The envelopes' coefficients, states and histories side by side, lane i from envelopes[i] (which
// share one history position, as envelopes that always run together do), and the states and the
// position back into them.
template <class V>
struct EnvelopeLanes {
    EnvelopeCoefficients<V> coefficients;
    EnvelopeState<V> state;
    EnvelopeHistory<V> history;

    // envelopeStep on the lanes, for a style known where the block is compiled.
    template <int kStyle>
    [[gnu::always_inline]] V step(V gainReductionDb) noexcept {
        return envelopeStep<kStyle>(coefficients, state, history, gainReductionDb);
    }

    [[gnu::always_inline]] static EnvelopeLanes gather(StyleEnvelope* const* envelopes) noexcept;
    [[gnu::always_inline]] static void scatter(const EnvelopeState<V>& state, const EnvelopeHistory<V>& history,
                                               StyleEnvelope* const* envelopes) noexcept;
};

class StyleEnvelope {
public:
    static constexpr int kHistorySize = EnvelopeHistory<double>::kSize;
    static constexpr int kHistoryMask = EnvelopeHistory<double>::kMask;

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
        ring.rings[0] = history.data();
        return envelopeStep(envelopeStyle, coefficients, state, ring, gainReductionDb);
    }

    double sampleRate() const noexcept { return rate; }
    int style() const noexcept { return envelopeStyle; }
    double attackCoefficient() const noexcept { return coefficients.attack; }
    int punchDelay() const noexcept { return ring.punchDelay; }
    double firstEnvelope() const noexcept { return state.env1; }
    double secondEnvelope() const noexcept { return state.env2; }
    double output() const noexcept { return state.output; }
    int historyPosition() const noexcept { return ring.writeIndex; }
    // The ring of the last inputs, for lanes that write it a stretch at a time.
    double* historyData() noexcept { return history.data(); }

private:
    template <class V>
    friend struct EnvelopeLanes;

    double rate = 48000.0;
    int envelopeStyle = kStyleClean;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    EnvelopeCoefficients<double> coefficients{};
    EnvelopeState<double> state{};
    EnvelopeHistory<double> ring{};
    std::array<double, kHistorySize> history{};
};

template <class V>
inline EnvelopeLanes<V> EnvelopeLanes<V>::gather(StyleEnvelope* const* envelopes) noexcept {
    EnvelopeLanes lanes;
    if constexpr (kOneLane<V>) {
        lanes.coefficients = envelopes[0]->coefficients;
        lanes.state = envelopes[0]->state;
    } else {
        for (int i = 0; i < kLaneCount<V>; ++i) {
            const EnvelopeCoefficients<double>& c = envelopes[i]->coefficients;
            EnvelopeCoefficients<V>& to = lanes.coefficients;
            to.attack[i] = c.attack;
            to.release[i] = c.release;
            to.classicFastRelease[i] = c.classicFastRelease;
            to.classicSlowRelease[i] = c.classicSlowRelease;
            to.classicBlend[i] = c.classicBlend;
            to.classicRest[i] = c.classicRest;
            to.optoRise[i] = c.optoRise;
            to.optoFall[i] = c.optoFall;
            to.punchRelease[i] = c.punchRelease;
            const EnvelopeState<double>& s = envelopes[i]->state;
            lanes.state.env1[i] = s.env1;
            lanes.state.env2[i] = s.env2;
            lanes.state.output[i] = s.output;
        }
    }
    for (int i = 0; i < kLaneCount<V>; ++i) lanes.history.rings[i] = envelopes[i]->history.data();
    lanes.history.writeIndex = envelopes[0]->ring.writeIndex;
    lanes.history.punchDelay = envelopes[0]->ring.punchDelay;
    return lanes;
}

template <class V>
inline void EnvelopeLanes<V>::scatter(const EnvelopeState<V>& state, const EnvelopeHistory<V>& history,
                                      StyleEnvelope* const* envelopes) noexcept {
    for (int i = 0; i < kLaneCount<V>; ++i) {
        EnvelopeState<double>& to = envelopes[i]->state;
        if constexpr (kOneLane<V>) {
            to = state;
        } else {
            to.env1 = state.env1[i];
            to.env2 = state.env2[i];
            to.output = state.output[i];
        }
        envelopes[i]->ring.writeIndex = history.writeIndex;
    }
}

}  // namespace VandrelKX
