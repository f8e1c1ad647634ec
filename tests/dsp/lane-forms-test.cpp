// SPDX-License-Identifier: GPL-3.0-or-later
// The block forms of the engine and of the Multiband bands, at every lane width that may run
// here, against the one-lane form frame by frame, on a programme that reaches every phase of every
// style: a full-scale step, a silence long enough for the slowest release (Opto's second envelope
// at six times the release), bursts shorter than the Punch delay and longer than it, a slow ramp
// through the whole knee, a long steady stretch for Opto's one-second build-up, float denormals and
// traces. The forms keep the order of the operations, so the tolerance is zero: every output
// sample and every meter reading must be bit for bit the one-lane one.
#include "dsp/dsp-engine.h"
#include "dsp/lane-widths.h"
#include "dsp/multiband-compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace VandrelKX {
namespace {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// The programme, both channels: the right one is the left one half as loud and a little later,
// so unlinked channels part.
Stereo programme() {
    Stereo s;
    double phase = 0.0;
    const auto tone = [&](double amplitude) {
        phase += 2.0 * std::numbers::pi * 997.0 / kRate;
        return static_cast<float>(amplitude * std::sin(phase));
    };
    const auto hold = [&](int frames, double amplitude) {
        for (int i = 0; i < frames; ++i) s.left.push_back(tone(amplitude));
    };
    hold(4800, 0.0);
    hold(9600, 1.0);    // full scale: the attack of every style, Opto's build-up begins
    hold(72000, 0.0);   // 1.5 s of silence: every release and Opto's slow fall end at exactly 0
    for (int burst = 0; burst < 6; ++burst) {
        hold(burst % 2 == 0 ? 120 : 960, 0.7);  // shorter and longer than the Punch delay
        hold(2400, 0.0);
    }
    hold(48000, 0.0);
    // -48 dB to 0 dB over two seconds: through the knee from below its start to above its end.
    for (int i = 0; i < 96000; ++i) s.left.push_back(tone(std::pow(10.0, (-48.0 + 48.0 * i / 96000.0) / 20.0)));
    hold(72000, std::pow(10.0, -20.0 / 20.0));  // 1.5 s steady: Opto's second envelope settles
    hold(72000, 0.0);
    for (int i = 0; i < 4800; ++i) s.left.push_back(i % 2 == 0 ? 1e-40f : -3e-39f);  // float denormals
    hold(4800, 1e-7);                                                                // below every floor
    hold(4800, 1.0);
    hold(48000, 0.0);
    s.right.assign(s.left.size(), 0.0f);
    for (std::size_t i = 7; i < s.left.size(); ++i) s.right[i] = 0.5f * s.left[i - 7];
    return s;
}

const Stereo& theProgramme() {
    static const Stereo s = programme();
    return s;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Block lengths that vary, so that chunks and stretches end everywhere.
constexpr int kBlockLengths[] = {512, 1, 77, 1024, 300, 64, 2048, 13};

struct EngineCase {
    int style;
    bool linked;
    bool filtered;
    bool lookahead;
};

CompressorSettings settingsFor(const EngineCase& c) {
    CompressorSettings s;
    s.style = c.style;
    s.stereoLink = c.linked;
    s.sidechainFilter = c.filtered ? kSidechainHighPass : kSidechainFilterOff;
    s.sidechainFilterFreq = 150.0;
    s.lookahead = c.lookahead ? 3.0 : 0.0;
    s.threshold = -30.0;
    s.ratio = 6.0;
    s.knee = 18.0;
    s.attack = 2.0;
    s.release = 60.0;
    s.range = 24.0;
    s.mix = 1.0;
    return s;
}

// The whole programme frame by frame through processSample: what each width's block form must give.
struct FrameByFrame {
    std::vector<float> left, right;
    std::vector<PeakHolds> peaks;  // after each block
};

FrameByFrame runFrameByFrame(const CompressorSettings& s) {
    const Stereo& in = theProgramme();
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(kRate, kMaxLookaheadMs);
    engine->setSettings(s);
    FrameByFrame out;
    out.left.resize(in.left.size());
    out.right.resize(in.left.size());
    std::size_t at = 0;
    for (int b = 0; at < in.left.size(); ++b) {
        const std::size_t n = std::min<std::size_t>(kBlockLengths[b % std::size(kBlockLengths)], in.left.size() - at);
        engine->setSettings(s);
        for (std::size_t i = at; i < at + n; ++i) {
            double l = in.left[i], r = in.right[i];
            engine->processSample(l, r, 0.0, 0.0);
            out.left[i] = static_cast<float>(l);
            out.right[i] = static_cast<float>(r);
        }
        out.peaks.push_back(engine->takePeakHolds());
        at += n;
    }
    return out;
}

// The first frame (or block, for the meters) at which the block form differs, as a message; empty
// when none does.
std::string firstBlockDifference(const CompressorSettings& s, const FrameByFrame& expected) {
    const Stereo& in = theProgramme();
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(kRate, kMaxLookaheadMs);
    engine->setSettings(s);
    std::vector<float> left(in.left.size()), right(in.left.size());
    std::size_t at = 0;
    for (int b = 0; at < in.left.size(); ++b) {
        const std::size_t n = std::min<std::size_t>(kBlockLengths[b % std::size(kBlockLengths)], in.left.size() - at);
        engine->setSettings(s);
        engine->processBlock(in.left.data() + at, in.right.data() + at, nullptr, nullptr, left.data() + at,
                             right.data() + at, static_cast<int>(n));
        const PeakHolds peaks = engine->takePeakHolds();
        const PeakHolds& want = expected.peaks[static_cast<std::size_t>(b)];
        for (std::size_t i = at; i < at + n; ++i) {
            if (!sameBits(left[i], expected.left[i]) || !sameBits(right[i], expected.right[i]))
                return "frame " + std::to_string(i) + ": " + std::to_string(left[i]) + ", " +
                       std::to_string(right[i]) + " against " + std::to_string(expected.left[i]) + ", " +
                       std::to_string(expected.right[i]);
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (peaks.gainReductionDb[ch] != want.gainReductionDb[ch] || peaks.levelDb[ch] != want.levelDb[ch])
                return "meters of block " + std::to_string(b) + " (channel " + std::to_string(ch) + ")";
        }
        at += n;
    }
    return {};
}

TEST(LaneForms, TheEngineBlockFormGivesTheFrameByFrameBitsAtEveryWidth) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        for (bool linked : {false, true}) {
            for (bool filtered : {false, true}) {
                for (bool lookahead : {false, true}) {
                    const CompressorSettings s = settingsFor({style, linked, filtered, lookahead});
                    const FrameByFrame expected = runFrameByFrame(s);
                    for (int width : {2, 4}) {
                        if (!lanesMayRun(width)) continue;
                        const LaneWidthLimit limit(width);
                        SCOPED_TRACE(::testing::Message() << "style " << style << (linked ? ", linked" : "")
                                                          << (filtered ? ", filtered" : "")
                                                          << (lookahead ? ", lookahead" : "") << ", width " << width);
                        EXPECT_EQ(firstBlockDifference(s, expected), "");
                    }
                }
            }
        }
    }
}

// The programme's compression must reach what the cases are for, or the comparison above proves
// little: a deep reduction while the tone sits above the threshold, next to none at the end of the
// first long silence.
TEST(LaneForms, TheProgrammeReachesEveryPhase) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        SCOPED_TRACE(::testing::Message() << "style " << style);
        const CompressorSettings s = settingsFor({style, true, false, false});
        const Stereo& in = theProgramme();
        auto engine = std::make_unique<DspEngine>();
        engine->prepare(kRate, kMaxLookaheadMs);
        engine->setSettings(s);
        double largest = 0.0;
        double afterSilence = -1.0;
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            double l = in.left[i], r = in.right[i];
            engine->processSample(l, r, 0.0, 0.0);
            if (i % 480 == 479) {
                const PeakHolds p = engine->takePeakHolds();
                largest = std::max(largest, p.gainReductionDb[0]);
                // The end of the first long silence.
                if (i + 1 == 4800 + 9600 + 72000) afterSilence = p.gainReductionDb[0];
            }
        }
        EXPECT_GT(largest, 20.0);
        EXPECT_GE(afterSilence, 0.0);
        EXPECT_LT(afterSilence, 0.2);
    }
}

struct BandCase {
    int bands;
    int phase;
    int style;
    bool linked;
    int mode;
};

std::array<BandSettings, kMaxBands> bandSettings(int mode) {
    std::array<BandSettings, kMaxBands> bands = defaultBands();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        bands[b].threshold = -36.0 + 3.0 * static_cast<double>(b);
        bands[b].ratio = 3.0 + static_cast<double>(b);
        bands[b].attack = 1.0 + static_cast<double>(b);
        bands[b].release = 40.0 + 20.0 * static_cast<double>(b);
        bands[b].range = 30.0;
        bands[b].mode = b % 2 == 1 ? mode : kBandStereo;
    }
    return bands;
}

// The bands over the programme frame by frame at one width, as blocks of the engine's stretches:
// the wet pair, the dry pair and the meters after each block.
std::vector<double> runBands(const BandCase& c, bool blocks) {
    const Stereo& in = theProgramme();
    auto mb = std::make_unique<MultibandCompressor>();
    mb->prepare(kRate);
    mb->setParameters(c.bands, c.phase, bandSettings(c.mode), c.style, 9.0, c.linked);
    mb->setBandLayout(c.bands, c.phase);
    std::vector<double> out;
    out.reserve(4 * in.left.size() + 400);
    std::vector<double> wl, wr, dl, dr, sl, sr;
    std::size_t at = 0;
    for (int b = 0; at < in.left.size(); ++b) {
        const std::size_t n = std::min<std::size_t>(kBlockLengths[b % std::size(kBlockLengths)], in.left.size() - at);
        wl.assign(in.left.begin() + static_cast<std::ptrdiff_t>(at),
                  in.left.begin() + static_cast<std::ptrdiff_t>(at + n));
        wr.assign(in.right.begin() + static_cast<std::ptrdiff_t>(at),
                  in.right.begin() + static_cast<std::ptrdiff_t>(at + n));
        dl = wl;
        dr = wr;
        sl = wl;
        sr = wr;
        // Now and then the bands' gains move and one band leaves and comes back, so the smoothers glide.
        if (b % 150 == 100) {
            std::array<BandSettings, kMaxBands> moved = bandSettings(c.mode);
            for (std::size_t band = 0; band < moved.size(); ++band) moved[band].gain = b % 300 == 100 ? 4.0 : -2.0;
            moved[1].active = b % 300 != 100;
            mb->setParameters(c.bands, c.phase, moved, c.style, 9.0, c.linked);
        }
        if (blocks) {
            mb->processBlock(wl.data(), wr.data(), dl.data(), dr.data(), sl.data(), sr.data(), static_cast<int>(n));
        } else {
            for (std::size_t i = 0; i < n; ++i) mb->processSample(wl[i], wr[i], dl[i], dr[i], sl[i], sr[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(wl[i]);
            out.push_back(wr[i]);
            out.push_back(dl[i]);
            out.push_back(dr[i]);
        }
        for (int band = 0; band < c.bands; ++band) {
            out.push_back(mb->gainReductionMeters()[static_cast<std::size_t>(band)]);
            out.push_back(mb->levelMeters()[static_cast<std::size_t>(band)]);
        }
        mb->resetMeters();
        at += n;
    }
    return out;
}

TEST(LaneForms, TheMultibandLanesGiveTheOneLaneBitsAtEveryWidthAndInBothForms) {
    for (int style : {kStyleClean, kStyleClassic, kStyleOpto, kStylePunch}) {
        for (bool linked : {false, true}) {
            {
                // Band counts, phases and band modes take turns, so that the cases meet each of them:
                // three and five bands leave a pair of lanes after the groups of four.
                const int bands = 3 + (2 * style + (linked ? 1 : 0)) % 4;
                const int phase = (bands + style) % 2 == 0 ? kMultibandMinimum : kMultibandLinear;
                const int mode = (bands + (linked ? 1 : 0)) % 3 == 0 ? kBandMid : style % 2 == 0 ? kBandMidSide
                                                                                                  : kBandSide;
                const BandCase c{bands, phase, style, linked, mode};
                std::vector<double> expected;
                {
                    const LaneWidthLimit oneLane(1);
                    expected = runBands(c, false);
                }
                for (int width : {2, 4}) {
                    if (!lanesMayRun(width)) continue;
                    const LaneWidthLimit limit(width);
                    for (bool blocks : {false, true}) {
                        if (width == 2 && !blocks) continue;
                        SCOPED_TRACE(::testing::Message()
                                     << bands << " bands, phase " << phase << ", style " << style
                                     << (linked ? ", linked" : "") << ", mode " << mode << ", width " << width
                                     << (blocks ? ", blocks" : ", frame by frame"));
                        const std::vector<double> got = runBands(c, blocks);
                        ASSERT_EQ(got.size(), expected.size());
                        std::size_t differ = got.size();
                        for (std::size_t i = 0; i < got.size() && differ == got.size(); ++i)
                            if (std::memcmp(&got[i], &expected[i], sizeof got[i]) != 0) differ = i;
                        EXPECT_EQ(differ, got.size()) << got[differ] << " against " << expected[differ];
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace VandrelKX
