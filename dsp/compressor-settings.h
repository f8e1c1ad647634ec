// SPDX-License-Identifier: GPL-3.0-or-later
// The plain-unit settings record of one instance: everything the DSP engine needs, in the units the
// DSP works in. A plain value type; it validates nothing (each consumer applies its own clamps).
#pragma once

#include <array>
#include <cstddef>

namespace VandrelKX {

// The choice fields are stored as int; these name their values (labels are the parameters' list
// entries).
enum CompressorStyle : int { kStyleClean = 0, kStyleClassic = 1, kStyleOpto = 2, kStylePunch = 3 };
enum SidechainFilterType : int { kSidechainFilterOff = 0, kSidechainHighPass = 1, kSidechainLowPass = 2 };
enum CharacterMode : int { kCharacterTube = 0, kCharacterTape = 1 };
enum CharacterRouting : int { kCharacterPre = 0, kCharacterPost = 1 };
enum SpectralQuality : int { kSpectralFast = 0, kSpectralNormal = 1, kSpectralFine = 2, kSpectralMax = 3 };
enum MultibandPhase : int { kMultibandMinimum = 0, kMultibandLinear = 1 };
enum BandMode : int { kBandStereo = 0, kBandMidSide = 1, kBandMid = 2, kBandSide = 3 };
enum AutoGainSpeed : int { kAutoGainSlow = 0, kAutoGainNormal = 1, kAutoGainFast = 2 };

constexpr int kMaxBands = 6;

// One band of the Multiband mode.
struct BandSettings {
    bool active = true;
    double crossover = 1000.0;  // Hz, lower edge of the band; band 1 stays at 20 Hz
    double threshold = -24.0;   // dB
    double ratio = 2.5;         // n:1
    double attack = 10.0;       // ms
    double release = 150.0;     // ms
    double range = 24.0;        // dB
    double gain = 0.0;          // dB
    int mode = kBandStereo;     // BandMode
    bool solo = false;

    bool operator==(const BandSettings&) const = default;
};

// Crossovers of the six bands inside a default record (a lone BandSettings has 1000 Hz).
constexpr std::array<double, kMaxBands> kDefaultBandCrossoversHz{20.0, 150.0, 2500.0, 6000.0, 10000.0, 14000.0};

inline std::array<BandSettings, kMaxBands> defaultBands() {
    std::array<BandSettings, kMaxBands> bands{};
    for (int b = 0; b < kMaxBands; ++b)
        bands[static_cast<std::size_t>(b)].crossover = kDefaultBandCrossoversHz[static_cast<std::size_t>(b)];
    return bands;
}

struct CompressorSettings {
    double threshold = -18.0;  // dB
    double ratio = 4.0;        // n:1
    double attack = 10.0;      // ms
    double release = 100.0;    // ms
    double knee = 6.0;         // dB, total width
    double range = 40.0;       // dB; 0 means no gain reduction at all
    int style = kStyleClean;   // CompressorStyle
    double lookahead = 0.0;    // ms
    double mix = 1.0;          // fraction, 1 = fully compressed
    bool autoMakeup = false;
    double makeupGain = 0.0;  // dB
    bool stereoLink = true;
    bool externalSidechain = false;
    int sidechainFilter = kSidechainFilterOff;  // SidechainFilterType
    double sidechainFilterFreq = 100.0;         // Hz
    double outputGain = 0.0;                    // dB

    bool characterOn = false;
    int characterMode = kCharacterTube;     // CharacterMode
    double characterDrive = 6.0;            // dB
    double characterMix = 1.0;              // fraction
    int characterRouting = kCharacterPost;  // CharacterRouting

    bool spectralOn = false;
    double spectralThreshold = -30.0;       // dB
    double spectralRatio = 4.0;             // n:1
    double spectralAttack = 10.0;           // ms
    double spectralRelease = 150.0;         // ms
    double spectralRange = 12.0;            // dB
    double spectralLow = 20.0;              // Hz
    double spectralHigh = 20000.0;          // Hz
    double spectralWidth = 1.0 / 3.0;       // octaves
    int spectralQuality = kSpectralNormal;  // SpectralQuality

    bool multibandOn = false;
    int bandCount = 3;                       // bands in use, 2..6
    int multibandPhase = kMultibandMinimum;  // MultibandPhase
    std::array<BandSettings, kMaxBands> bands = defaultBands();

    bool autoGainOn = false;
    int autoGainSpeed = kAutoGainNormal;  // AutoGainSpeed

    bool operator==(const CompressorSettings&) const = default;
};

}  // namespace VandrelKX
