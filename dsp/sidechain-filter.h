// SPDX-License-Identifier: GPL-3.0-or-later
// The optional high-pass or low-pass filter in the detector path of the broadband compressor: it
// shapes only what the detectors hear. Audio-thread safe, never allocates.
#pragma once

#include "dsp/compressor-settings.h"
#include "dsp/dsp-primitives.h"
#include "dsp/stereo-sample.h"

#include <cmath>

namespace VandrelKX {

class SidechainFilter {
public:
    SidechainFilter() noexcept = default;

    void design() noexcept;
    void setType(int value) noexcept;
    void setFrequency(double hz) noexcept;
    void prepare(double newRate) noexcept;
    void reset() noexcept;

    // Off passes the detector's signal through untouched.
    bool isOff() const noexcept { return filterType == kSidechainFilterOff; }
    int type() const noexcept { return filterType; }
    double sampleRate() const noexcept { return rate; }
    const BiquadCoefficients& coefficients() const noexcept { return section; }
    const BiquadState& state(int channel) const noexcept { return states[channel]; }

    double process(int channel, double sample) noexcept {
        if (filterType == kSidechainFilterOff) return sample;
        BiquadState& s = states[channel];
        const BiquadCoefficients& c = section;
        const double y = c.b0 * sample + s.z1;
        const double z1 = c.b1 * sample - c.a1 * y + s.z2;
        const double z2 = c.b2 * sample - c.a2 * y;
        // NaN as well as infinity: either would otherwise stay in the states for good and the
        // detector would never hear anything again.
        if (!std::isfinite(y) || !std::isfinite(z1) || !std::isfinite(z2)) {
            s = BiquadState{};
            return 0.0;
        }
        if (std::fabs(z1) < kDenormalFloor && std::fabs(z2) < kDenormalFloor) {
            s = BiquadState{};
        } else {
            s.z1 = z1;
            s.z2 = z2;
        }
        return y;
    }

    // Both channels' states as lanes: a caller that runs processStereo over a stretch of frames
    // loads them before it and stores them after it, and holds them in registers meanwhile.
    struct StereoState {
        StereoSample z1;
        StereoSample z2;
    };
    StereoBiquadCoefficients stereoCoefficients() const noexcept { return StereoBiquadCoefficients(section); }
    StereoState loadStereo() const noexcept {
        return StereoState{StereoSample{states[0].z1, states[1].z1}, StereoSample{states[0].z2, states[1].z2}};
    }
    void storeStereo(const StereoState& lanes) noexcept {
        states[0] = BiquadState{lanes.z1[0], lanes.z2[0]};
        states[1] = BiquadState{lanes.z1[1], lanes.z2[1]};
    }

    // process of both channels at once for a filter that is on, with the same arithmetic and the
    // same answers per channel: the coefficients (from stereoCoefficients) and the two channels'
    // states (z1, z2, in and out, from loadStereo) are the caller's, to keep them in registers.
    static StereoSample processStereo(const StereoBiquadCoefficients& c, StereoSample sample, StereoSample& z1,
                                      StereoSample& z2) noexcept {
        const StereoSample y = c.b0 * sample + z1;
        const StereoSample nextZ1 = c.b1 * sample - c.a1 * y + z2;
        const StereoSample nextZ2 = c.b2 * sample - c.a2 * y;
        // The states take the new values unless a channel is not finite or has decayed to nothing:
        // a test off the states' own chain of dependencies, like the one-channel branch.
        const StereoMask finite = finiteMask(y) & finiteMask(nextZ1) & finiteMask(nextZ2);
        const StereoMask keep = finite & ~((absolute(nextZ1) < kDenormalFloor) & (absolute(nextZ2) < kDenormalFloor));
        z1 = nextZ1;
        z2 = nextZ2;
        if (_mm_movemask_pd((__m128d)keep) != 3) [[unlikely]] {
            z1 = (StereoSample)((StereoMask)z1 & keep);
            z2 = (StereoSample)((StereoMask)z2 & keep);
            return (StereoSample)((StereoMask)y & finite);
        }
        return y;
    }

private:
    double rate = 48000.0;
    int filterType = kSidechainFilterOff;
    double frequency = 100.0;
    BiquadCoefficients section{};
    BiquadState states[2]{};
};

}  // namespace VandrelKX
