// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a WAV file through the built VST3 module, loaded by the host harness as a host loads it.
// The command line is described by kUsage below. Any error ends with one line on stderr and a
// non-zero exit; files are written next to their destination under a temporary name and renamed only
// when complete, so an existing output never holds partial data.
#include "core/file-system.h"
#include "host/host-harness.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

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
#include <system_error>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace VandrelKX {
namespace {

constexpr const char* kUsage =
    "usage: render input.wav --output out.wav [parameter=value ...] [--raw] [--bundle VandrelKX.vst3]\n"
    "       render --generate signal.wav --output out.wav [parameter=value ...] [--raw]\n"
    "       render --list\n"
    "       render --help\n"
    "\n"
    "Runs input.wav (mono or stereo) through the module and writes out.wav with the input's rate and\n"
    "format. --generate first writes a test signal of its own to signal.wav and renders that.\n"
    "A parameter is named by its id with a normalized value (107=0.5), or by its title without spaces,\n"
    "case ignored, with a value in its unit (threshold=-24 ratio=4). A switch or a list takes one of\n"
    "its entries as --list prints them, case ignored (stereolink=off autogain=On style=punch\n"
    "multibandbands=3); a list of words also takes its position counted from 0 (style=3 is Punch).\n"
    "--list prints every parameter with its unit and default.\n"
    "\n"
    "The output is aligned with the input and as long as it: the module's reported latency is made up\n"
    "by feeding that many frames of silence after the input and dropping as many frames from the start\n"
    "of the output. --raw keeps the module's output as it comes instead (late by the latency, its tail\n"
    "cut off). Prints the latency the module reports and the peak gain reduction its meters report:\n"
    "that of the broadband compressor, and of each of Spectral and Multiband that is on, the\n"
    "reduction of its most reduced band.\n";

// A system message without the line end that Windows' messages carry, so that an error stays on its
// one line.
std::string oneLine(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

std::string soundFileError(SNDFILE* file) {
    return oneLine(sf_strerror(file));
}

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A parameter as given on the command line, resolved against the module's controller later.
struct ParameterArgument {
    std::string name;
    std::string value;
};

struct Options {
    std::string input;
    std::string generate;
    std::string output;
    std::string bundle = VKX_BUNDLE_PATH;
    bool list = false;
    bool help = false;
    bool raw = false;  // keep the output as the module delivers it, late by its latency
    std::vector<ParameterArgument> parameters;
};

Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--output" || argument == "--generate" || argument == "--bundle") {
            if (i + 1 >= argc) throw UsageError(argument + " needs a file name");
            (argument == "--output"     ? options.output
             : argument == "--generate" ? options.generate
                                        : options.bundle) = argv[++i];
        } else if (argument == "--list") {
            options.list = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
            return options;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument.rfind("--", 0) == 0) {
            throw UsageError("unknown option '" + argument + "'");
        } else if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            if (equals == 0 || equals + 1 == argument.size())
                throw UsageError("'" + argument + "' is not parameter=value");
            options.parameters.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
        } else if (options.input.empty()) {
            options.input = argument;
        } else {
            throw UsageError("more than one input file ('" + options.input + "', '" + argument + "')");
        }
    }
    if (options.list) return options;
    if (options.output.empty()) throw UsageError("no output file given (--output out.wav)");
    if (options.input.empty() == options.generate.empty())
        throw UsageError("give either an input file or --generate signal.wav");
    return options;
}

// Parameter titles and units are ASCII; anything else shows as '?'.
std::string utf8(const Steinberg::Vst::TChar* text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

std::string titleKey(const std::string& title) {
    std::string key;
    for (unsigned char c : title)
        if (std::isalnum(c)) key += static_cast<char>(std::tolower(c));
    return key;
}

// A parameter change the module takes with the first block.
struct ParameterValue {
    Steinberg::Vst::ParamID id;
    double normalized;
};

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The entries of a list or a switch as the controller shows them (and --list prints them), with
// their normalized values.
std::vector<std::pair<std::string, double>> entriesOf(Steinberg::Vst::IEditController& controller,
                                                      const Steinberg::Vst::ParameterInfo& info) {
    std::vector<std::pair<std::string, double>> entries;
    for (Steinberg::int32 step = 0; step <= info.stepCount; ++step) {
        const double normalized = static_cast<double>(step) / info.stepCount;
        Steinberg::Vst::String128 text{};
        if (controller.getParamStringByValue(info.id, normalized, text) == Steinberg::kResultOk)
            entries.emplace_back(utf8(text), normalized);
    }
    return entries;
}

std::vector<ParameterValue> resolveParameters(Steinberg::Vst::IEditController& controller,
                                              const std::vector<ParameterArgument>& arguments) {
    std::vector<ParameterValue> values;
    for (const ParameterArgument& argument : arguments) {
        const bool byId =
            std::all_of(argument.name.begin(), argument.name.end(), [](unsigned char c) { return std::isdigit(c); });
        Steinberg::Vst::ParameterInfo info{};
        bool found = false;
        for (Steinberg::int32 i = 0; i < controller.getParameterCount() && !found; ++i) {
            if (controller.getParameterInfo(i, info) != Steinberg::kResultOk) continue;
            found =
                byId ? std::to_string(info.id) == argument.name : titleKey(utf8(info.title)) == titleKey(argument.name);
        }
        if (!found) throw UsageError("the module has no parameter '" + argument.name + "'");
        const std::string refusal = "cannot use '" + argument.value + "' as the value of " + utf8(info.title);
        double normalized = 0.0;
        const std::optional<double> number = parseNumber(argument.value);
        const bool isList = (info.flags & Steinberg::Vst::ParameterInfo::kIsList) != 0;
        if (byId) {
            if (!number || *number < 0.0 || *number > 1.0)
                throw UsageError("'" + argument.value + "' is no normalized value (0..1) for parameter " +
                                 argument.name);
            normalized = *number;
        } else if (isList || info.stepCount == 1) {
            // A list or a switch takes one of its entries, case ignored; an entry that is a number
            // also matches the same number written otherwise (3.0 for 3). Only a list of words
            // takes a number that is none of its entries, as its position counted from 0 (in a list
            // of numbers a position would read as some other entry of it).
            const auto entries = entriesOf(controller, info);
            bool matched = false, numericEntries = !entries.empty();
            for (const auto& [text, entryValue] : entries) {
                const std::optional<double> entryNumber = parseNumber(text);
                numericEntries = numericEntries && entryNumber.has_value();
                if (!matched && (sameTextIgnoringCase(text, argument.value) ||
                                 (number && entryNumber && *number == *entryNumber))) {
                    normalized = entryValue;
                    matched = true;
                }
            }
            if (!matched) {
                if (!isList || !number || numericEntries) throw UsageError(refusal);
                normalized = controller.plainParamToNormalized(info.id, *number);
            }
        } else if (number) {
            // A plain value in the parameter's unit.
            normalized = controller.plainParamToNormalized(info.id, *number);
        } else {
            // A range takes numbers alone.
            throw UsageError(refusal);
        }
        if (!(normalized >= 0.0 && normalized <= 1.0)) throw UsageError(refusal);
        values.push_back({info.id, normalized});
    }
    return values;
}

void listParameters(Steinberg::Vst::IEditController& controller) {
    for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        if (controller.getParameterInfo(i, info) != Steinberg::kResultOk) continue;
        Steinberg::Vst::String128 text{};
        std::string defaultText = "?";
        if (controller.getParamStringByValue(info.id, info.defaultNormalizedValue, text) == Steinberg::kResultOk)
            defaultText = utf8(text);
        std::printf("%u\t%s\t%s\t%s\n", static_cast<unsigned>(info.id), utf8(info.title).c_str(),
                    utf8(info.units).c_str(), defaultText.c_str());
    }
}

// Moves the file at from to the path to, replacing a file there in one step; answers why not, or
// nothing. std::rename replaces on POSIX systems only, so Windows gets MoveFileExW, with the narrow
// names (as libsndfile took them) converted the way every file name of the tree is.
std::string replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExW(files::nativePath(from).c_str(), files::nativePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return oneLine(std::system_category().message(static_cast<int>(GetLastError())));
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::strerror(errno);
#endif
}

// A file written under a temporary name beside its destination; only commit() makes it visible.
class PendingFile {
public:
    PendingFile(const std::string& destination, SF_INFO& info) : destination(destination) {
        temporary = destination + ".partial-" + std::to_string(::getpid());
        file = sf_open(temporary.c_str(), SFM_WRITE, &info);
        if (file == nullptr) throw std::runtime_error("cannot write '" + destination + "': " + soundFileError(nullptr));
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~PendingFile() {
        if (file != nullptr) sf_close(file);
        if (!committed) std::remove(temporary.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(const double* frames, sf_count_t count) {
        if (sf_writef_double(file, frames, count) != count)
            throw std::runtime_error("cannot write '" + destination + "': " + soundFileError(file));
    }
    // Closes the file and puts it in the destination's place, replacing an earlier file there.
    void commit() {
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0) throw std::runtime_error("cannot write '" + destination + "': " + soundFileError(nullptr));
        if (const std::string failure = replaceFile(temporary, destination); !failure.empty())
            throw std::runtime_error("cannot write '" + destination + "': " + failure);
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

// The module, loaded and set up for one file.
struct LoadedPlugin {
    std::unique_ptr<harness::PluginModule> module;
    std::unique_ptr<harness::PluginInstance> instance;
};

LoadedPlugin loadPlugin(const std::string& bundle) {
    LoadedPlugin plugin;
    std::string error;
    plugin.module = harness::PluginModule::load(bundle, error);
    if (!plugin.module) throw std::runtime_error("cannot load '" + bundle + "': " + error);
    // The module's meter packets come through a host queue of the harness's own.
    harness::HostOffers offers;
    offers.dataExchange = true;
    plugin.instance = harness::PluginInstance::create(*plugin.module, error, offers);
    if (!plugin.instance) throw std::runtime_error("cannot create the plug-in of '" + bundle + "': " + error);
    return plugin;
}

// The largest gain reduction, in dB, of the broadband compressor (either channel) and of the most
// reduced band of each of Spectral and Multiband, over the meter packets received; a mode counts as
// on when its switch was on in any packet.
struct GainReductionPeaks {
    double broadband = 0.0;
    double spectral = 0.0;
    double multiband = 0.0;
    bool spectralOn = false;
    bool multibandOn = false;
};

struct RenderResult {
    GainReductionPeaks gainReduction;
    Steinberg::uint32 latencySamples = 0;
};

// A meter packet is 512 bytes of 4-byte fields: the int32 version 4 at offset 0, the broadband
// compressor's two gain-reduction peaks (float32) at 8, the Spectral switch (int32) at 52 and its 48
// band reductions at 64, the Multiband switch at 448 and its 6 band reductions at 456.
void collectGainReduction(const std::vector<std::vector<unsigned char>>& packets, GainReductionPeaks& peaks) {
    auto int32At = [](const std::vector<unsigned char>& packet, std::size_t offset) {
        std::int32_t value = 0;
        std::memcpy(&value, packet.data() + offset, 4);
        return value;
    };
    auto largest = [](const std::vector<unsigned char>& packet, std::size_t offset, std::size_t count, double peak) {
        for (std::size_t i = 0; i < count; ++i) {
            float value = 0.0f;
            std::memcpy(&value, packet.data() + offset + 4 * i, 4);
            if (std::isfinite(value)) peak = std::max(peak, static_cast<double>(value));
        }
        return peak;
    };
    for (const auto& packet : packets) {
        if (packet.size() < 512 || int32At(packet, 0) != 4) continue;
        peaks.broadband = largest(packet, 8, 2, peaks.broadband);
        if (int32At(packet, 52) != 0) {
            peaks.spectralOn = true;
            peaks.spectral = largest(packet, 64, 48, peaks.spectral);
        }
        if (int32At(packet, 448) != 0) {
            peaks.multibandOn = true;
            peaks.multiband = largest(packet, 456, 6, peaks.multiband);
        }
    }
}

// Renders the file in 512-frame blocks; answers the peak gain reduction and the latency the module
// reports with the settings. Unless raw, the latency is made up: the parameters reach the module in
// a block of no frames first, so its reported latency is the one the audio will have; the first
// latency frames of output are dropped and as many frames of silence follow the input, so the output
// lines up with the input and keeps its tail.
RenderResult render(harness::PluginInstance& plugin, const std::string& inputPath, const std::string& outputPath,
                    const std::vector<ParameterValue>& parameters, bool raw) {
    SF_INFO info{};
    SNDFILE* input = sf_open(inputPath.c_str(), SFM_READ, &info);
    if (input == nullptr) throw std::runtime_error("cannot read '" + inputPath + "': " + soundFileError(nullptr));
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closeInput(input, sf_close);
    if (info.channels < 1 || info.channels > 2)
        throw std::runtime_error("'" + inputPath + "' has " + std::to_string(info.channels) +
                                 " channels; only mono and stereo files can be rendered");
    if (info.samplerate <= 0) throw std::runtime_error("'" + inputPath + "' has no valid sample rate");

    constexpr Steinberg::int32 kBlock = 512;
    if (plugin.activate(harness::ProcessLayout{static_cast<double>(info.samplerate), kBlock, false}) !=
        Steinberg::kResultOk)
        throw std::runtime_error("the module refused a set-up at " + std::to_string(info.samplerate) + " Hz");
    // Meter packets flow only while the editor is open; tell the processor as the controller would.
    if (Steinberg::Vst::IConnectionPoint* processor = plugin.processorConnection()) {
        Steinberg::Vst::HostMessage message;
        message.setMessageID("VandrelKX.EditorOpen");
        message.getAttributes()->setInt("open", 1);
        processor->notify(&message);
    }
    std::vector<float> left(kBlock), right(kBlock);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    for (const ParameterValue& parameter : parameters)
        plugin.pendingChanges().add(parameter.id, 0, parameter.normalized);
    plugin.process(in, out, nullptr, 0);
    RenderResult result;
    result.latencySamples = plugin.processor()->getLatencySamples();

    SF_INFO outInfo = info;
    outInfo.frames = 0;
    PendingFile output(outputPath, outInfo);
    const int channels = info.channels;
    std::vector<double> frames(static_cast<std::size_t>(kBlock * channels));
    sf_count_t framesToDrop = raw ? 0 : result.latencySamples;
    sf_count_t tailFrames = raw ? 0 : result.latencySamples;
    bool inputEnded = false;
    for (;;) {
        sf_count_t got = 0;
        if (!inputEnded) {
            got = sf_readf_double(input, frames.data(), kBlock);
            if (got <= 0) {
                got = 0;
                inputEnded = true;
            }
        }
        if (inputEnded) {
            // The tail: silence until the latency's frames have come out.
            got = std::min<sf_count_t>(tailFrames, kBlock);
            if (got == 0) break;
            tailFrames -= got;
            std::fill(frames.begin(), frames.end(), 0.0);
        }
        // A mono file feeds both inputs; its output is the left channel.
        for (sf_count_t i = 0; i < got; ++i) {
            const double* frame = &frames[static_cast<std::size_t>(i * channels)];
            left[static_cast<std::size_t>(i)] = static_cast<float>(frame[0]);
            right[static_cast<std::size_t>(i)] = static_cast<float>(channels == 2 ? frame[1] : frame[0]);
        }
        plugin.process(in, out, nullptr, static_cast<Steinberg::int32>(got));
        plugin.deliverBlocks();
        collectGainReduction(plugin.receivedBlocks(), result.gainReduction);
        plugin.receivedBlocks().clear();
        const sf_count_t dropped = std::min(framesToDrop, got);
        framesToDrop -= dropped;
        for (sf_count_t i = dropped; i < got; ++i) {
            double* frame = &frames[static_cast<std::size_t>((i - dropped) * channels)];
            frame[0] = left[static_cast<std::size_t>(i)];
            if (channels == 2) frame[1] = right[static_cast<std::size_t>(i)];
        }
        if (got > dropped) output.write(frames.data(), got - dropped);
    }
    if (sf_error(input) != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot read '" + inputPath + "': " + soundFileError(input));
    output.commit();
    return result;
}

}  // namespace
}  // namespace VandrelKX

int main(int argc, char** argv) {
    using namespace VandrelKX;
    try {
        const Options options = parseArguments(argc, argv);
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        LoadedPlugin plugin = loadPlugin(options.bundle);
        if (options.list) {
            listParameters(*plugin.instance->controller());
            return 0;
        }
        // Every argument is checked before anything is written.
        const std::vector<ParameterValue> parameters =
            resolveParameters(*plugin.instance->controller(), options.parameters);
        std::string input = options.input;
        if (!options.generate.empty()) {
            generateTestSignal(options.generate);
            input = options.generate;
        }
        const RenderResult result = render(*plugin.instance, input, options.output, parameters, options.raw);
        const GainReductionPeaks& peaks = result.gainReduction;
        std::printf("wrote %s\npeak gain reduction: %.2f dB (broadband compressor)\n", options.output.c_str(),
                    peaks.broadband);
        if (peaks.spectralOn)
            std::printf("peak gain reduction: %.2f dB (Spectral, its most reduced band)\n", peaks.spectral);
        if (peaks.multibandOn)
            std::printf("peak gain reduction: %.2f dB (Multiband, its most reduced band)\n", peaks.multiband);
        std::printf("latency: %u samples\n", static_cast<unsigned>(result.latencySamples));
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr,
                     "render: %s (usage: render input.wav --output out.wav [parameter=value ...]; render --help)\n",
                     error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "render: %s\n", error.what());
        return 1;
    }
}
