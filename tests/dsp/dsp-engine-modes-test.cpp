// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's stages around the broadband chain: Character before or after it, the Spectral mode
// behind its fade-out/fade-in, and Auto Gain.
#include "dsp/dsp-engine.h"

#include "tests/support/allocation-counter.h"
#include "tests/support/dsp-engine-fixture.h"
#include "dsp/stage-latencies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace VandrelKX {
namespace {

using testing::engineWith;

// The signal is a pure function of the sample index, so a test can recompute the input for any
// sample instead of storing it. The channel number is added as a phase in radians, which makes
// left and right differ.
double tone(long n, int channel = 0) {
    return 0.4 * std::sin(2 * std::numbers::pi * 330 * n / 48000.0 + channel);
}

CompressorSettings neutral() {
    CompressorSettings s;
    s.ratio = 1;  // the broadband chain passes everything unchanged
    return s;
}

// The fade moves by 1/240 per sample at 48 kHz, so the switch takes about 240 samples down and 240
// up. The test follows the mode state sample by sample and checks both lengths, the silent point
// between them and the absence of clicks.
TEST(DspEngineModes, TurningSpectralOnFadesOutReconfiguresInSilenceAndFadesIn) {
    CompressorSettings s = neutral();
    auto e = engineWith(s);
    long n = 0;
    for (; n < 2000; ++n) {
        double l = tone(n), r = tone(n, 1);
        e->processSample(l, r, 0, 0);
    }
    s.spectralOn = true;
    s.spectralQuality = kSpectralFast;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeFadingOut);
    int fadingOut = 0, fadingIn = 0;
    // With neutral settings the last output equals tone(n - 1), so the first step is measured
    // across the moment the setting changed. bottom starts at 1 so that the check for 0 fails if
    // no sample is ever captured.
    double previous = tone(n - 1), largestStep = 0, bottom = 1;
    bool takeNext = false;
    // The bound on n makes a fade that never ends fail the counts below instead of hanging the
    // test.
    while (e->currentModeState() != kModeWetActive && n < 10000) {
        // processSample can advance the state, so it is read beforehand and the sample counts
        // towards the phase in which it began.
        const ModeState before = e->currentModeState();
        double l = tone(n), r = tone(n, 1);
        e->processSample(l, r, 0, 0);
        ++n;
        (before == kModeFadingOut ? fadingOut : fadingIn) += 1;
        if (takeNext) {
            bottom = l;  // the first sample with the fade at exactly 0
            takeNext = false;
        }
        // The state turns round inside the call that reaches the bottom, and the new configuration
        // must already be in place when that call returns. The sample after it is the one that has
        // to come out as exactly 0.
        if (before == kModeFadingOut && e->currentModeState() == kModeFadingIn) {
            takeNext = true;
            EXPECT_TRUE(e->isSpectralActive());
            EXPECT_EQ(e->spectralStage().frameSize(), spectralFftSize(kSpectralFast, 48000));
        }
        largestStep = std::max(largestStep, std::fabs(l - previous));
        previous = l;
    }
    // One sample of tolerance allows for rounding, since 1/240 has no exact binary value and the
    // accumulated fade may reach its end one step early or late.
    EXPECT_NEAR(fadingOut, 240, 1);  // 5 ms at 48 kHz
    EXPECT_NEAR(fadingIn, 240, 1);
    EXPECT_EQ(bottom, 0.0);
    // A 330 Hz tone of 0.4 moves at most 0.4 * 2 pi 330 / 48000 = 0.017 per sample; the fade adds
    // at most 0.4 / 240 to that. The Spectral stage's own delayed start comes in from silence.
    EXPECT_LT(largestStep, 0.017 + 0.4 / 240 + 1e-3);
    EXPECT_TRUE(e->isSpectralActive());
}

// After 100 samples the fade stands near 1 - 100/240 = 0.58. Taking the change back there must
// reverse the fade from that value, so the way up also takes about 100 samples and not the full
// 240.
TEST(DspEngineModes, AChangeTakenBackBeforeTheBottomFadesBackWithoutReconfiguring) {
    CompressorSettings s = neutral();
    auto e = engineWith(s);
    s.spectralOn = true;
    e->setSettings(s);
    for (int i = 0; i < 100; ++i) {
        double l = tone(i), r = l;
        e->processSample(l, r, 0, 0);
    }
    const double faded = e->currentModeFade();
    EXPECT_LT(faded, 1.0);
    s.spectralOn = false;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeFadingIn);
    int samples = 0;
    while (e->currentModeState() != kModeBroadband && samples < 1000) {
        double l = tone(samples), r = l;
        e->processSample(l, r, 0, 0);
        ++samples;
        // Spectral must stay off throughout, because the fade never reached 0, where
        // configurations are switched.
        ASSERT_FALSE(e->isSpectralActive());
    }
    EXPECT_NEAR(samples, 100, 1);
}

TEST(DspEngineModes, ChangesThatDoNotChangeTheRunningConfigurationNeedNoFade) {
    CompressorSettings s = neutral();
    auto e = engineWith(s);
    double l = 0.1, r = 0.1;
    e->processSample(l, r, 0, 0);
    // None of these edits touches a stage that is running, so a fade would interrupt the audio for
    // nothing.
    s.spectralQuality = kSpectralMax;     // Spectral is off
    s.multibandPhase = kMultibandLinear;  // Multiband is off
    s.bandCount = 6;
    s.spectralThreshold = -50;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeBroadband);

    s.spectralOn = true;
    // The reset is what allows the jump: the next record is applied without a fade, with the fade
    // value already at 1. The quality is still the Max chosen above, now in use for the first
    // time.
    e->reset();
    e->setSettings(s);  // the first record after a reset switches at once
    EXPECT_EQ(e->currentModeState(), kModeWetActive);
    EXPECT_EQ(e->currentModeFade(), 1.0);
    EXPECT_EQ(e->spectralStage().frameSize(), spectralFftSize(kSpectralMax, 48000));

    s.spectralThreshold = -10;  // a Spectral parameter, not its configuration
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeWetActive);
    // Quality decides the FFT frame size, so changing it while Spectral runs needs the silent
    // point, unlike the threshold change before it.
    s.spectralQuality = kSpectralFine;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeFadingOut);
}

// The sample at which an impulse comes out strongest.
int impulseDelay(const CompressorSettings& s, int length) {
    auto e = engineWith(s);
    int peak = -1;
    double largest = 0;
    for (int n = 0; n < length; ++n) {
        double l = n == 0 ? 0.5 : 0.0, r = l;
        e->processSample(l, r, 0, 0);
        if (std::fabs(l) > largest) {
            largest = std::fabs(l);
            peak = n;
        }
    }
    return peak;
}

TEST(DspEngineModes, EachModeDelaysTheAudioByItsStatedLatency) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each case can carry
        // its own edit in the table.
        void (*edit)(CompressorSettings&);
        // A negative value marks a case with no exact latency; it is checked against an upper
        // limit instead.
        int latency;
    };
    const Case cases[] = {
        {"lookahead 3 ms", [](CompressorSettings& s) { s.lookahead = 3; }, lookaheadSamples(48000, 3, 10)},
        {"Character",
         [](CompressorSettings& s) {
             s.characterOn = true;
             // At a mix of 0 the impulse stays unshaped, but it must still be delayed by the full
             // latency of the stage.
             s.characterMix = 0;
         },
         kCharacterLatencySamples},
        {"Spectral Fast",
         [](CompressorSettings& s) {
             s.spectralOn = true;
             s.spectralQuality = kSpectralFast;
         },
         spectralFftSize(kSpectralFast, 48000)},
        {"Spectral Normal",
         [](CompressorSettings& s) {
             s.spectralOn = true;
             s.spectralQuality = kSpectralNormal;
         },
         spectralFftSize(kSpectralNormal, 48000)},
        {"Spectral Fine",
         [](CompressorSettings& s) {
             s.spectralOn = true;
             s.spectralQuality = kSpectralFine;
         },
         spectralFftSize(kSpectralFine, 48000)},
        {"Spectral Max",
         [](CompressorSettings& s) {
             s.spectralOn = true;
             s.spectralQuality = kSpectralMax;
         },
         spectralFftSize(kSpectralMax, 48000)},
        {"Multiband linear",
         [](CompressorSettings& s) {
             s.multibandOn = true;
             s.multibandPhase = kMultibandLinear;
         },
         linearPhaseLatency(48000)},
        {"Multiband minimum",
         [](CompressorSettings& s) {
             s.multibandOn = true;
             s.multibandPhase = kMultibandMinimum;
         },
         -1},
        {"everything",
         [](CompressorSettings& s) {
             s.lookahead = 2;
             s.characterOn = true;
             s.characterMix = 0;
             // The quality is left at its default, which the expected sum counts as Normal. The
             // latencies of the stages must simply add up, since they run one after another.
             s.spectralOn = true;
             s.multibandOn = true;
             s.multibandPhase = kMultibandLinear;
         },
         lookaheadSamples(48000, 2, 10) + kCharacterLatencySamples + spectralFftSize(kSpectralNormal, 48000) +
             linearPhaseLatency(48000)},
    };
    for (const Case& c : cases) {
        CompressorSettings s = neutral();
        // With every ratio at 1 no stage reduces the impulse, so its strongest sample marks the
        // delay and not the effect of a gain change.
        s.spectralRatio = 1;
        for (BandSettings& band : s.bands) band.ratio = 1;
        c.edit(s);
        const int measured = impulseDelay(s, 20000);
        if (c.latency >= 0)
            EXPECT_EQ(measured, c.latency) << c.what;
        else
            EXPECT_LT(measured, 64) << c.what;  // minimum phase: no latency to report, a short smear only
    }
}

TEST(DspEngineModes, TurningMultibandOnAppliesItsLayoutAtTheBottomOfTheFade) {
    CompressorSettings s = neutral();
    auto e = engineWith(s);
    double l = 0.2, r = 0.2;
    e->processSample(l, r, 0, 0);
    s.multibandOn = true;
    s.bandCount = 5;
    s.multibandPhase = kMultibandLinear;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeFadingOut);
    int samples = 0;
    // The stage becomes active only at the bottom of the fade, so this loop measures the fade-out
    // alone: about 240 samples.
    while (!e->isMultibandActive() && samples < 1000) {
        l = r = 0.2;
        e->processSample(l, r, 0, 0);
        ++samples;
    }
    EXPECT_NEAR(samples, 240, 1);
    EXPECT_EQ(e->multibandStage().activeBandCount(), 5);
    EXPECT_EQ(e->multibandStage().activePhase(), kMultibandLinear);
    // A layout change while on fades again; band settings alone do not.
    while (e->currentModeState() != kModeWetActive) {
        l = r = 0.2;
        e->processSample(l, r, 0, 0);
    }
    s.bands[2].threshold = -40;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeWetActive);
    // The request of 9 is limited to 6, which still differs from the 5 bands now running, so a
    // fade starts.
    s.bandCount = 9;
    e->setSettings(s);
    EXPECT_EQ(e->currentModeState(), kModeFadingOut);
    EXPECT_EQ(e->requestedConfig().bandCount, 6);
}

// The limit already applies to the requested configuration right after setSettings, with Multiband
// off and no sample processed.
TEST(DspEngineModes, BandCountIsLimitedToTwoToSix) {
    CompressorSettings s = neutral();
    auto e = engineWith(s);
    s.bandCount = 9;
    e->setSettings(s);
    EXPECT_EQ(e->requestedConfig().bandCount, 6);
    s.bandCount = 1;
    e->setSettings(s);
    EXPECT_EQ(e->requestedConfig().bandCount, 2);
}

// An unusable rate counts as 48000 Hz, so 5 ms is 240 samples and the increment 1/240. A whole
// switch, down and up, then takes about 480 samples, with one sample of tolerance for each half.
TEST(DspEngineModes, ModeFadeRunsFiveMillisecondsEvenAfterAnInvalidRate) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        CompressorSettings s = neutral();
        auto e = engineWith(s, bad);
        EXPECT_DOUBLE_EQ(e->modeFadeIncrement(), 1.0 / 240) << bad;
        double l = 0.2, r = 0.2;
        e->processSample(l, r, 0, 0);
        s.spectralOn = true;
        e->setSettings(s);
        int samples = 0;
        while (e->currentModeState() != kModeWetActive && samples < 2000) {
            l = r = 0.2;
            e->processSample(l, r, 0, 0);
            ASSERT_TRUE(std::isfinite(l)) << bad;
            ++samples;
        }
        EXPECT_NEAR(samples, 480, 2) << bad;
    }
}

// At ratio 1 the compressor leaves the audio alone, so either routing must match a lone
// CharacterStage with the same parameters, down to the last bit.
TEST(DspEngineModes, CharacterRunsBeforeOrAfterTheCompressorAsAStandaloneStageWould) {
    for (int routing : {kCharacterPre, kCharacterPost}) {
        CompressorSettings s = neutral();
        s.characterOn = true;
        s.characterRouting = routing;
        s.characterMode = kCharacterTape;
        s.characterDrive = 15;
        s.characterMix = 0.7;
        auto e = engineWith(s);
        auto reference = std::make_unique<CharacterStage>();
        reference->prepare(48000);
        reference->setParameters(true, kCharacterTape, 15, 0.7);
        EXPECT_EQ(e->characterBefore().isActive(), routing == kCharacterPre);
        EXPECT_EQ(e->characterAfter().isActive(), routing == kCharacterPost);
        for (long n = 0; n < 3000; ++n) {
            // Both processors work in place, so the reference needs its own copies of the input.
            double l = tone(n), r = tone(n, 1), lr = l, rr = r;
            e->processSample(l, r, 0, 0);
            reference->process(lr, rr);
            ASSERT_EQ(l, lr) << "routing " << routing << " sample " << n;
            ASSERT_EQ(r, rr);
        }
    }
    CompressorSettings odd = neutral();
    odd.characterOn = true;
    // A routing value that names neither position leaves both Character stages inactive, even
    // though Character is switched on.
    odd.characterRouting = 5;
    auto e = engineWith(odd);
    EXPECT_FALSE(e->characterBefore().isActive());
    EXPECT_FALSE(e->characterAfter().isActive());
}

// The sample at which the gain reduction first appears after a click at sample 100.
int reductionOnset(bool characterPre, bool external) {
    CompressorSettings s;
    s.threshold = -30;
    s.attack = 0;
    s.externalSidechain = external;
    s.characterOn = characterPre;
    s.characterRouting = kCharacterPre;
    auto e = engineWith(s);
    for (int n = 0; n < 400; ++n) {
        const double click = n == 100 ? 0.9 : 0.0;
        // With the external key the main input stays silent, so only the key can cause a
        // reduction.
        double l = external ? 0.0 : click, r = l;
        e->processSample(l, r, external ? click : 0.0, external ? click : 0.0);
        if (e->takePeakHolds().gainReductionDb[0] > 0.0) return n;
    }
    return -1;
}

TEST(DspEngineModes, ExternalKeyFollowsACharacterStageInFrontOfTheDetectorFourSamplesLate) {
    EXPECT_EQ(reductionOnset(false, true), 100);
    // The key is delayed by the latency of the Character stage so that it stays aligned with the
    // main audio, which reaches the compressor that much later.
    EXPECT_EQ(reductionOnset(true, true), 100 + kCharacterLatencySamples);
    // Without the external key the detector hears the main signal after the Character stage.
    const int throughCharacter = reductionOnset(true, false);
    EXPECT_EQ(reductionOnset(false, false), 100);
    // The click comes out of the Character stage spread over several samples, so its onset is
    // checked as a window rather than one exact position.
    EXPECT_GE(throughCharacter, 100 + 2);
    EXPECT_LE(throughCharacter, 100 + kCharacterLatencySamples + 1);
}

TEST(DspEngineModes, AutoGainBringsTheCompressedOutputBackToTheInputLoudness) {
    CompressorSettings s;
    s.threshold = -30;
    s.ratio = 4;
    s.autoGainOn = true;
    s.autoGainSpeed = kAutoGainFast;
    auto e = engineWith(s);
    double in = 0, out = 0;
    for (long n = 0; n < 48000 * 6; ++n) {
        double l = tone(n), r = tone(n, 1);
        e->processSample(l, r, 0, 0);
        // Five seconds are left for the gain to settle. The last second holds exactly 330 periods
        // of the tone, so the sums compare energy without depending on phase.
        if (n >= 48000 * 5) {
            in += tone(n) * tone(n);
            out += l * l;
        }
    }
    // The compressor takes about 12 dB; Auto Gain gives it back.
    EXPECT_GT(e->autoGainDb(), 10.0);
    EXPECT_NEAR(10 * std::log10(out / in), 0.0, 0.1);

    s.autoGainOn = false;
    e->setSettings(s);
    long n = 0;
    // Switching Auto Gain off does not stop it at once: it keeps running while the gain glides
    // back, and must finish at exactly 1, not merely close to it.
    while (e->isAutoGainRunning() && n < 48000) {
        double l = tone(n), r = tone(n, 1);
        e->processSample(l, r, 0, 0);
        ++n;
    }
    EXPECT_FALSE(e->isAutoGainRunning());
    EXPECT_EQ(e->autoGainStage().gain, 1.0);
    EXPECT_EQ(e->autoGainDb(), 0.0);
    EXPECT_GT(n, 2400);  // a 50 ms glide, not a jump
}

// Equality is exact and compares the same sample index, so a stage that is off may add neither
// rounding nor delay.
TEST(DspEngineModes, StagesThatChangeNothingLeaveTheAudioBitForBit) {
    CompressorSettings s = neutral();
    s.autoGainOn = true;               // processed equals dry, so its gain stays exactly 1
    s.characterMode = kCharacterTape;  // Character off: its settings must not matter
    s.characterDrive = 24;
    s.spectralThreshold = -60;  // Spectral off
    s.bands[1].gain = 12;       // Multiband off
    auto e = engineWith(s);
    for (long n = 0; n < 20000; ++n) {
        double l = tone(n), r = tone(n, 1);
        // The key input carries a constant 0.5 to show that it does not leak into the output.
        e->processSample(l, r, 0.5, 0.5);
        ASSERT_EQ(l, tone(n)) << n;
        ASSERT_EQ(r, tone(n, 1)) << n;
    }
}

TEST(DspEngineModes, NothingAllocatesAcrossModeSwitchesQualityChangesAndStageToggles) {
    auto e = std::make_unique<DspEngine>();
    e->prepare(48000, 10);
    CompressorSettings s;
    // Counting starts only after construction and prepare, which may allocate. From here on,
    // everything the audio path does must manage with the memory it has.
    testing::AllocationCounter counter;
    for (int block = 0; block < 200; ++block) {
        // The settings change with different periods, so their combinations keep shifting. A block
        // of 256 samples covers the 240-sample fade-out but not the fade-in, so new settings can
        // also arrive while a fade is still running.
        s.spectralOn = block % 40 >= 10 && block % 40 < 30;
        s.spectralQuality = (block / 7) % 4;
        s.multibandOn = block % 30 >= 5 && block % 30 < 25;
        // Steps through 2 to 6 bands, moving on every 9 blocks: block 0 asks for 2, block 9 for 3,
        // block 36 for 6.
        s.bandCount = 2 + (block / 9) % 5;
        s.multibandPhase = (block / 11) % 2;
        s.characterOn = block % 13 < 6;
        s.characterRouting = (block / 13) % 2;
        s.characterMode = block % 2;
        s.characterDrive = block % 25;
        s.autoGainOn = block % 17 < 9;
        s.autoGainSpeed = block % 3;
        s.stereoLink = block % 5 != 0;
        s.externalSidechain = block % 11 == 0;
        e->setSettings(s);
        for (int i = 0; i < 256; ++i) {
            double l = tone(block * 256 + i), r = tone(block * 256 + i, 1);
            e->processSample(l, r, l, -r);
        }
        e->takePeakHolds();
        e->autoGainDb();
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace VandrelKX
