// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a WAV file through the DSP engine:
//   render input.wav --output out.wav [field=value ...]
//   render --generate signal.wav --output out.wav [field=value ...]
// Fields are the CompressorSettings names in plain units (threshold=-24 ratio=4 attack=5). Prints the
// peak gain reduction and the latency. Any error ends with one line on stderr and a non-zero exit;
// files are written next to their destination under a temporary name and renamed only when
// complete, so an existing output never holds partial data.
#include "dsp/compressor-settings.h"
#include "dsp/dsp-engine.h"
#include "dsp/lookahead-delay.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace VandrelKX {
namespace {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch(const std::string& text) {
    if (text == "1" || text == "on" || text == "true" || text == "yes")
        return true;
    if (text == "0" || text == "off" || text == "false" || text == "no")
        return false;
    return std::nullopt;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A choice takes its index or its label (case does not matter).
std::optional<int> parseChoice(const std::string& text, const std::vector<std::string>& labels) {
    int index = 0;
    for (const std::string& label : labels) {
        if (lower(text) == lower(label))
            return index;
        ++index;
    }
    const std::optional<double> number = parseNumber(text);
    if (number && *number == std::floor(*number) && *number >= 0 && *number < static_cast<double>(labels.size()))
        return static_cast<int>(*number);
    return std::nullopt;
}

using FieldSetter = std::function<bool(CompressorSettings&, const std::string&)>;

FieldSetter number(double CompressorSettings::*field) {
    return [field](CompressorSettings& s, const std::string& text) {
        const auto value = parseNumber(text);
        if (value)
            s.*field = *value;
        return value.has_value();
    };
}

FieldSetter toggle(bool CompressorSettings::*field) {
    return [field](CompressorSettings& s, const std::string& text) {
        const auto value = parseSwitch(text);
        if (value)
            s.*field = *value;
        return value.has_value();
    };
}

FieldSetter choice(int CompressorSettings::*field, std::vector<std::string> labels) {
    return [field, labels](CompressorSettings& s, const std::string& text) {
        const auto value = parseChoice(text, labels);
        if (value)
            s.*field = *value;
        return value.has_value();
    };
}

const std::map<std::string, FieldSetter>& fieldTable() {
    using S = CompressorSettings;
    static const std::map<std::string, FieldSetter> table = {
        {"threshold", number(&S::threshold)},
        {"ratio", number(&S::ratio)},
        {"attack", number(&S::attack)},
        {"release", number(&S::release)},
        {"knee", number(&S::knee)},
        {"range", number(&S::range)},
        {"style", choice(&S::style, {"Clean", "Classic", "Opto", "Punch"})},
        {"lookahead", number(&S::lookahead)},
        {"mix", number(&S::mix)},
        {"autoMakeup", toggle(&S::autoMakeup)},
        {"makeupGain", number(&S::makeupGain)},
        {"stereoLink", toggle(&S::stereoLink)},
        {"externalSidechain", toggle(&S::externalSidechain)},
        {"sidechainFilter", choice(&S::sidechainFilter, {"Off", "High Pass", "Low Pass"})},
        {"sidechainFilterFreq", number(&S::sidechainFilterFreq)},
        {"outputGain", number(&S::outputGain)},
        {"characterOn", toggle(&S::characterOn)},
        {"characterMode", choice(&S::characterMode, {"Tube", "Tape"})},
        {"characterDrive", number(&S::characterDrive)},
        {"characterMix", number(&S::characterMix)},
        {"characterRouting", choice(&S::characterRouting, {"Pre", "Post"})},
        {"spectralOn", toggle(&S::spectralOn)},
        {"spectralThreshold", number(&S::spectralThreshold)},
        {"spectralRatio", number(&S::spectralRatio)},
        {"spectralAttack", number(&S::spectralAttack)},
        {"spectralRelease", number(&S::spectralRelease)},
        {"spectralRange", number(&S::spectralRange)},
        {"spectralLow", number(&S::spectralLow)},
        {"spectralHigh", number(&S::spectralHigh)},
        {"spectralWidth", number(&S::spectralWidth)},
        {"spectralQuality", choice(&S::spectralQuality, {"Fast", "Normal", "Fine", "Max"})},
        {"multibandOn", toggle(&S::multibandOn)},
        {"bandCount", [](S& s, const std::string& text) {
             const auto value = parseNumber(text);
             if (!value || *value != std::floor(*value) || *value < 2 || *value > kMaxBands)
                 return false;
             s.bandCount = static_cast<int>(*value);
             return true;
         }},
        {"multibandPhase", choice(&S::multibandPhase, {"Minimum", "Linear"})},
        {"autoGainOn", toggle(&S::autoGainOn)},
        {"autoGainSpeed", choice(&S::autoGainSpeed, {"Slow", "Normal", "Fast"})},
    };
    return table;
}

void applyField(CompressorSettings& s, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto entry = fieldTable().find(name);
    if (entry == fieldTable().end())
        throw UsageError("unknown setting '" + name + "'");
    if (equals == std::string::npos)
        throw UsageError("setting '" + name + "' needs a value (" + name + "=value)");
    const std::string value = argument.substr(equals + 1);
    if (!entry->second(s, value))
        throw UsageError("cannot use '" + value + "' as the value of " + name);
}

struct Options {
    std::string input;
    std::string generate;
    std::string output;
    CompressorSettings settings;
};

Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--output" || argument == "--generate") {
            if (i + 1 >= argc)
                throw UsageError(argument + " needs a file name");
            (argument == "--output" ? options.output : options.generate) = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            throw UsageError("unknown option '" + argument + "'");
        } else if (argument.find('=') != std::string::npos) {
            applyField(options.settings, argument);
        } else if (options.input.empty()) {
            options.input = argument;
        } else {
            throw UsageError("more than one input file ('" + options.input + "', '" + argument + "')");
        }
    }
    if (options.output.empty())
        throw UsageError("no output file given (--output out.wav)");
    if (options.input.empty() == options.generate.empty())
        throw UsageError("give either an input file or --generate signal.wav");
    return options;
}

// A file written under a temporary name beside its destination; only commit() makes it visible.
class PendingFile {
public:
    PendingFile(const std::string& destination, SF_INFO& info) : destination(destination) {
        temporary = destination + ".partial-" + std::to_string(::getpid());
        file = sf_open(temporary.c_str(), SFM_WRITE, &info);
        if (file == nullptr)
            throw std::runtime_error("cannot write '" + destination + "': " + sf_strerror(nullptr));
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~PendingFile() {
        if (file != nullptr)
            sf_close(file);
        if (!committed)
            std::remove(temporary.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(const double* frames, sf_count_t count) {
        if (sf_writef_double(file, frames, count) != count)
            throw std::runtime_error("cannot write '" + destination + "': " + sf_strerror(file));
    }
    void commit() {
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0 || std::rename(temporary.c_str(), destination.c_str()) != 0)
            throw std::runtime_error("cannot write '" + destination + "': " + std::strerror(errno));
        committed = true;
    }

private:
    std::string destination;
    std::string temporary;
    SNDFILE* file = nullptr;
    bool committed = false;
};

// Two seconds of a 220 Hz tone that steps between -30 dBFS and -6 dBFS every quarter second, with a
// little click at each loud onset: enough for compression, its attack and its release to show.
void generateTestSignal(const std::string& path) {
    const int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    PendingFile file(path, info);
    std::vector<double> frames(2 * 2 * rate);
    for (int n = 0; n < 2 * rate; ++n) {
        const bool loud = (n / (rate / 4)) % 2 == 1;
        const double amplitude = loud ? 0.5 : 0.0316;
        const double tone = amplitude * std::sin(2 * std::numbers::pi * 220.0 * n / rate);
        const double click = loud && n % (rate / 4) < 48 ? 0.3 : 0.0;
        frames[2 * n] = tone + click;
        frames[2 * n + 1] = 0.8 * tone + click;
    }
    file.write(frames.data(), 2 * rate);
    file.commit();
}

struct RenderResult {
    double peakGainReductionDb = 0.0;
    int latencySamples = 0;
};

RenderResult render(const std::string& inputPath, const std::string& outputPath, const CompressorSettings& settings) {
    SF_INFO info{};
    SNDFILE* input = sf_open(inputPath.c_str(), SFM_READ, &info);
    if (input == nullptr)
        throw std::runtime_error("cannot read '" + inputPath + "': " + sf_strerror(nullptr));
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closeInput(input, sf_close);
    if (info.channels < 1 || info.channels > 2)
        throw std::runtime_error("'" + inputPath + "' has " + std::to_string(info.channels) +
                                 " channels; only mono and stereo files can be rendered");
    if (info.samplerate <= 0)
        throw std::runtime_error("'" + inputPath + "' has no valid sample rate");

    auto engine = std::make_unique<DspEngine>();
    engine->prepare(info.samplerate, kMaxLookaheadMs);
    engine->setSettings(settings);

    SF_INFO outInfo = info;
    outInfo.frames = 0;
    PendingFile output(outputPath, outInfo);
    const int channels = info.channels;
    constexpr sf_count_t kBlock = 512;
    std::vector<double> frames(static_cast<std::size_t>(kBlock * channels));
    RenderResult result;
    for (;;) {
        const sf_count_t got = sf_readf_double(input, frames.data(), kBlock);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            double* frame = &frames[static_cast<std::size_t>(i * channels)];
            double left = frame[0];
            double right = channels == 2 ? frame[1] : frame[0];
            engine->processSample(left, right, 0.0, 0.0);
            frame[0] = left;
            if (channels == 2)
                frame[1] = right;
        }
        output.write(frames.data(), got);
        const PeakHolds holds = engine->takePeakHolds();
        result.peakGainReductionDb = std::max({result.peakGainReductionDb, holds.gainReductionDb[0],
                                               channels == 2 ? holds.gainReductionDb[1] : 0.0});
    }
    if (sf_error(input) != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot read '" + inputPath + "': " + sf_strerror(input));
    output.commit();
    result.latencySamples = lookaheadSamples(info.samplerate, std::clamp(settings.lookahead, 0.0, kMaxLookaheadMs), kMaxLookaheadMs);
    return result;
}

}  // namespace
}  // namespace VandrelKX

int main(int argc, char** argv) {
    using namespace VandrelKX;
    try {
        const Options options = parseArguments(argc, argv);
        std::string input = options.input;
        if (!options.generate.empty()) {
            generateTestSignal(options.generate);
            input = options.generate;
        }
        const RenderResult result = render(input, options.output, options.settings);
        std::printf("wrote %s\npeak gain reduction: %.2f dB\nlatency: %d samples\n", options.output.c_str(),
                    result.peakGainReductionDb, result.latencySamples);
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "render: %s (usage: render input.wav --output out.wav [field=value ...])\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render: %s\n", error.what());
        return 1;
    }
}
