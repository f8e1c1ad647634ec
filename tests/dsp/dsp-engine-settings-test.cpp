// SPDX-License-Identifier: GPL-3.0-or-later
// Every field of the settings record reaches the audio: moving it from its default changes the
// engine's output, except where it provably cannot (a setting of a stage that is off).
#include "dsp/dsp-engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace VandrelKX {
namespace {

// A quarter of a second at 48 kHz, long enough for five of the clicks that programme() places at
// every 2400th sample.
constexpr int kSamples = 12000;

// Content in each of the six default bands, different in the two channels, with clicks.
double programme(int n, int channel) {
    const double t = n / 48000.0;
    // The channel index selects other low and high tones and shifts the 16.5 kHz tone by one
    // radian, so left and right never carry the same signal and the stereo link or a side-only
    // band has a difference to act on. The click repeats every 50 ms and gives the attack and
    // release times something to respond to.
    return 0.3 * std::sin(2 * std::numbers::pi * (channel ? 97 : 131) * t) +
           0.15 * std::sin(2 * std::numbers::pi * 1900 * t) +
           0.1 * std::sin(2 * std::numbers::pi * (channel ? 7300 : 5100) * t) +
           0.1 * std::sin(2 * std::numbers::pi * 12000 * t) +
           0.1 * std::sin(2 * std::numbers::pi * 16500 * t + channel) + (n % 2400 == 0 ? 0.4 : 0.0);
}

// Each call builds its own engine, so no filter, envelope or delay state passes from one render to
// the next, and two renders can differ only through their settings.
std::vector<double> render(const CompressorSettings& s) {
    auto e = std::make_unique<DspEngine>();
    e->prepare(48000, 10);
    e->setSettings(s);
    std::vector<double> out;
    out.reserve(2 * kSamples);
    for (int n = 0; n < kSamples; ++n) {
        // processSample() overwrites its first two arguments with the output, so both have to be
        // computed afresh for each sample.
        double l = programme(n, 0), r = programme(n, 1);
        // A key unlike the main input, so that switching to it shows.
        e->processSample(l, r, 0.8 * std::sin(0.002 * n), 0.0);
        // Channels are interleaved, which lets the test compare both of them with a single index.
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

// One experiment: context prepares a record in which the field can matter, change then edits that
// same record, and changesOutput says which of the two checks in the test applies.
struct FieldCase {
    std::string field;
    std::function<void(CompressorSettings&)> context;  // what makes the field matter
    std::function<void(CompressorSettings&)> change;   // the field moved from its default
    // True demands a difference above 1e-6 in at least one sample; false demands exactly none.
    bool changesOutput;
};

// The fixed list covers the global fields, and the loop after it adds ten cases for each band. A
// new settings field needs its own entry here, since nothing derives the list from the record.
std::vector<FieldCase> cases() {
    using S = CompressorSettings;
    const auto none = [](S&) {};
    const auto character = [](S& s) { s.characterOn = true; };
    const auto spectral = [](S& s) { s.spectralOn = true; };
    // Six bands are switched on because the per-band cases below expect an edit to reach the audio
    // whatever the band's index; a band beyond bandCount could not show its settings.
    const auto multiband = [](S& s) {
        s.multibandOn = true;
        s.bandCount = 6;
    };
    // The speed is set explicitly, so that the change to kAutoGainSlow is a real move whatever the
    // record's default is.
    const auto autoGain = [](S& s) {
        s.autoGainOn = true;
        s.autoGainSpeed = kAutoGainFast;
    };
    std::vector<FieldCase> list = {
        {"threshold", none, [](S& s) { s.threshold = -30; }, true},
        {"ratio", none, [](S& s) { s.ratio = 10; }, true},
        {"attack", none, [](S& s) { s.attack = 50; }, true},
        {"release", none, [](S& s) { s.release = 20; }, true},
        {"knee", none, [](S& s) { s.knee = 0; }, true},
        {"range", none, [](S& s) { s.range = 2; }, true},
        {"style", none, [](S& s) { s.style = kStyleOpto; }, true},
        {"lookahead", none, [](S& s) { s.lookahead = 2; }, true},
        {"mix", none, [](S& s) { s.mix = 0.5; }, true},
        {"autoMakeup", none, [](S& s) { s.autoMakeup = true; }, true},
        {"makeupGain", none, [](S& s) { s.makeupGain = 3; }, true},
        {"stereoLink", none, [](S& s) { s.stereoLink = false; }, true},
        {"externalSidechain", none, [](S& s) { s.externalSidechain = true; }, true},
        {"sidechainFilter", none,
         [](S& s) {
             // Two fields move together here: with the corner at 1000 Hz the high-pass takes the
             // strong 97 and 131 Hz tones out of the detector, which makes the change clearly
             // audible.
             s.sidechainFilter = kSidechainHighPass;
             s.sidechainFilterFreq = 1000;
         },
         true},
        {"sidechainFilterFreq", [](S& s) { s.sidechainFilter = kSidechainLowPass; },
         [](S& s) { s.sidechainFilterFreq = 3000; }, true},
        {"sidechainFilterFreq (filter off)", none, [](S& s) { s.sidechainFilterFreq = 3000; }, false},
        {"outputGain", none, [](S& s) { s.outputGain = -2; }, true},
        {"characterOn", none, [](S& s) { s.characterOn = true; }, true},
        {"characterMode", character, [](S& s) { s.characterMode = kCharacterTape; }, true},
        {"characterDrive", character, [](S& s) { s.characterDrive = 18; }, true},
        {"characterMix", character, [](S& s) { s.characterMix = 0.5; }, true},
        {"characterRouting", character, [](S& s) { s.characterRouting = kCharacterPre; }, true},
        {"characterDrive (Character off)", none,
         [](S& s) {
             // Both edits would alter the sound with the stage on, as the cases above require;
             // here characterOn keeps its default, so they must leave every sample equal.
             s.characterDrive = 18;
             s.characterRouting = kCharacterPre;
         },
         false},
        {"spectralOn", none, [](S& s) { s.spectralOn = true; }, true},
        {"spectralThreshold", spectral, [](S& s) { s.spectralThreshold = -50; }, true},
        {"spectralRatio", spectral, [](S& s) { s.spectralRatio = 12; }, true},
        {"spectralAttack", spectral, [](S& s) { s.spectralAttack = 100; }, true},
        {"spectralRelease", spectral, [](S& s) { s.spectralRelease = 20; }, true},
        {"spectralRange", spectral, [](S& s) { s.spectralRange = 3; }, true},
        {"spectralLow", spectral, [](S& s) { s.spectralLow = 3000; }, true},
        {"spectralHigh", spectral, [](S& s) { s.spectralHigh = 1000; }, true},
        {"spectralWidth", spectral, [](S& s) { s.spectralWidth = 2; }, true},
        {"spectralQuality", spectral, [](S& s) { s.spectralQuality = kSpectralFast; }, true},
        {"spectral settings (Spectral off)", none,
         [](S& s) {
             s.spectralThreshold = -50;
             s.spectralQuality = kSpectralMax;
         },
         false},
        {"multibandOn", none, [](S& s) { s.multibandOn = true; }, true},
        {"bandCount", multiband, [](S& s) { s.bandCount = 2; }, true},
        {"multibandPhase", multiband, [](S& s) { s.multibandPhase = kMultibandLinear; }, true},
        {"band settings (Multiband off)", none,
         [](S& s) {
             // A band gain acts on the audio directly, without waiting for a threshold, so it
             // would show at once if the multiband stage ran while switched off.
             s.bands[2].gain = 6;
             s.bandCount = 6;
         },
         false},
        {"autoGainOn", none, [](S& s) { s.autoGainOn = true; }, true},
        {"autoGainSpeed", autoGain, [](S& s) { s.autoGainSpeed = kAutoGainSlow; }, true},
        {"autoGainSpeed (Auto Gain off)", none, [](S& s) { s.autoGainSpeed = kAutoGainSlow; }, false},
    };
    for (int b = 0; b < kMaxBands; ++b) {
        const std::string band = "bands[" + std::to_string(b) + "].";
        // Turns an edit of one band into an edit of the whole record, the form FieldCase stores.
        // Both b and f are captured by value because the resulting function is called from the
        // test long after this iteration has ended.
        const auto edit = [b](std::function<void(BandSettings&)> f) {
            return [b, f](S& s) { f(s.bands[static_cast<std::size_t>(b)]); };
        };
        // The names combine prefix and field, for example "bands[3].active", so a failure message
        // identifies the band as well.
        list.push_back({band + "active", multiband, edit([](BandSettings& x) { x.active = false; }), true});
        // Band 1 always starts at 20 Hz; its crossover field has no effect.
        list.push_back({band + "crossover", multiband,
                        edit([b](BandSettings& x) { x.crossover = b == 0 ? 500 : x.crossover * 1.3; }), b != 0});
        list.push_back({band + "threshold", multiband, edit([](BandSettings& x) { x.threshold = -45; }), true});
        list.push_back({band + "ratio", multiband, edit([](BandSettings& x) { x.ratio = 12; }), true});
        list.push_back({band + "attack", multiband, edit([](BandSettings& x) { x.attack = 0.5; }), true});
        list.push_back({band + "release", multiband, edit([](BandSettings& x) { x.release = 1000; }), true});
        list.push_back({band + "range", multiband, edit([](BandSettings& x) { x.range = 1; }), true});
        list.push_back({band + "gain", multiband, edit([](BandSettings& x) { x.gain = 6; }), true});
        list.push_back({band + "mode", multiband, edit([](BandSettings& x) { x.mode = kBandSide; }), true});
        list.push_back({band + "solo", multiband, edit([](BandSettings& x) { x.solo = true; }), true});
    }
    return list;
}

// Renders every case twice, with and without the change, and judges the largest difference between
// the two outputs. The checks are EXPECTs, so one failing field does not hide the results of those
// after it.
TEST(DspEngineSettings, EveryFieldReachesTheAudioUnlessItsStageIsOff) {
    for (const FieldCase& c : cases()) {
        CompressorSettings base;
        c.context(base);
        // Copied after context has run, so the two records differ in nothing but what change
        // edits.
        CompressorSettings moved = base;
        c.change(moved);
        const std::vector<double> before = render(base);
        const std::vector<double> after = render(moved);
        double largest = 0;
        for (std::size_t i = 0; i < before.size(); ++i) largest = std::max(largest, std::fabs(after[i] - before[i]));
        // The off cases can ask for exactly zero because both renders go through the same
        // arithmetic on the same input; any difference at all means that the field was used.
        if (c.changesOutput)
            EXPECT_GT(largest, 1e-6) << c.field << " does not reach the audio";
        else
            EXPECT_EQ(largest, 0.0) << c.field << " changes the audio although its stage is off";
    }
}

}  // namespace
}  // namespace VandrelKX
