// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the render program as a user does and checks what it does with good and bad command lines.
#include <gtest/gtest.h>
#include <sndfile.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here. Binary mode keeps the bytes as they were written, line ends included.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Interleaved frames of a stereo float WAV file at 48 kHz.
void writeStereoWav(const fs::path& path, const std::vector<float>& frames) {
    SF_INFO info{};
    // When writing, libsndfile takes rate, channels and format from the caller, so all three must
    // be set before sf_open.
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    // ASSERT_NE leaves only this helper, and it needs a void function. That is why readStereoWav,
    // which returns a value, reports with ADD_FAILURE instead.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // sf_writef_float counts frames, not floats: 4000 interleaved floats are 2000 stereo frames.
    EXPECT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2)),
              static_cast<sf_count_t>(frames.size() / 2));
    // Closing completes the file, so it has to happen before the render program is started on it.
    sf_close(file);
}

// Gives the samples interleaved, left before right. A file that cannot be read or is not stereo
// gives an empty vector; the failure is recorded at once, so two unreadable files that compare
// equal still fail the test.
std::vector<float> readStereoWav(const fs::path& path) {
    // libsndfile wants the format field zero when it opens a file for reading; it fills in the
    // rest itself.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        ADD_FAILURE() << "cannot read " << path << " as a stereo file";
        if (file != nullptr) sf_close(file);
        return {};
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    return frames;
}

// One finished run. The exit code is -1 where POSIX reports that the command did not exit
// normally, and both streams are held as whole texts.
struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Gives each test a folder of its own and runs the program through the shell with its streams sent
// to files there. The tests see only what a user would: exit code, printed text and the files left
// behind.
class RenderProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test processes that run side by side apart, and the test name
        // does so for tests within one process.
        folder = fs::temp_directory_path() / ("vkx-render-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same number may have left; remove_all accepts a
        // folder that does not exist.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // GoogleTest calls this after a failed assertion in the test body too, so a failing test also
    // clears its folder.
    void TearDown() override { fs::remove_all(folder); }

    // The shell splits the string at blanks, which lets one string carry several arguments. Each
    // call overwrites the captured streams of the call before, so a test that needs both results
    // keeps both ProgramRun values.
    ProgramRun run(const std::string& arguments) {
        const std::string command = std::string(VKX_RENDER_PROGRAM) + " " + arguments + " >" +
                                    (folder / "stdout").string() + " 2>" + (folder / "stderr").string();
        // std::system returns only when the command has ended, so both stream files are complete
        // when they are read below.
        const int status = std::system(command.c_str());
#ifdef _WIN32
        const int exitCode = status;  // the program's own exit code
#else
        // On POSIX the status packs the exit code together with how the process ended, so it must
        // be unpacked first. The -1 keeps an abnormal end from being taken for success.
        const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        return {exitCode, readFile(folder / "stdout"), readFile(folder / "stderr")};
    }

    // Only builds the name and creates nothing, so it also serves for files that must be absent. A
    // string is returned because most callers paste it into a command line.
    std::string path(const char* name) const {
        return (folder / name).string();
    }

    // Set in SetUp; run and path both depend on it.
    fs::path folder;
};

TEST_F(RenderProgram, GeneratedSignalRendersThroughTheModuleAndReportsGainReductionAndLatency) {
    const ProgramRun r = run("--generate " + path("signal.wav") + " --output " + path("out.wav") +
                             " threshold=-24 ratio=4 attack=5 lookahead=5 style=Punch stereolink=off");
    // Fatal, because everything below needs the files this run writes.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The line must be there and must not read zero. Without this first check, a missing line
    // would satisfy the second one.
    EXPECT_NE(r.out.find("peak gain reduction: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("peak gain reduction: 0.00 dB"), std::string::npos) << r.out;
    // 5 ms at 48 kHz is 0.005 * 48000 = 240 samples.
    EXPECT_NE(r.out.find("latency: 240 samples"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(path("out.wav")), 300000u);
    // Compression changes the samples, so only the sizes can be compared: the output is neither
    // longer by the latency nor shorter by it.
    EXPECT_EQ(fs::file_size(path("out.wav")), fs::file_size(path("signal.wav")));

    // The generated file is an input like any other; ids take normalized values (107 is the
    // lookahead, 1.0 its 10 ms).
    const ProgramRun again =
        run(path("signal.wav") + " --output " + path("again.wav") + " 107=1.0 Output_Gain=-3 ratio=1");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // A ratio of 1 leaves nothing to reduce, and the output gain of -3 must not be counted as gain
    // reduction.
    EXPECT_NE(again.out.find("peak gain reduction: 0.00 dB"), std::string::npos) << again.out;
    // Twice the lookahead of the first run: 0.010 * 48000 = 480 samples.
    EXPECT_NE(again.out.find("latency: 480 samples"), std::string::npos) << again.out;
}

// Each run by name must render exactly what the run with the entry's id and normalized value
// renders (a list of n entries puts entry k at k / (n - 1)).
TEST_F(RenderProgram, SwitchesAndListsTakeTheirEntriesAsListedInAnyCase) {
    // Makes the input that all the cases below share.
    ASSERT_EQ(run("--generate " + path("signal.wav") + " --output " + path("first.wav")).exitCode, 0);
    // Worked through: 0.333333333333 is entry 1 of four styles, 1 / 3, and style=3 is the last
    // entry, 3 / 3 = 1. The band counts run from 2 to 6, five entries, so 3 bands is entry 1 at 1
    // / 4 = 0.25 and 6 bands is entry 4 at 4 / 4 = 1. The multiband cases switch 500 on in both
    // columns, so the two runs differ only in how the settings are spelled.
    const struct {
        const char* byName;
        const char* byId;
    } cases[] = {
        {"automakeup=On", "109=1"},
        {"AutoMakeup=ON", "109=1"},
        {"stereolink=Off", "111=0"},
        {"style=punch", "106=1"},
        {"style=CLASSIC", "106=0.333333333333"},
        {"style=3", "106=1"},  // a list of words also takes its position
        {"multiband=on multibandbands=3", "500=1 501=0.25"},
        {"multiband=on multibandbands=6", "500=1 501=1"},
        {"multiband=on multibandbands=2.0", "500=1 501=0"},
        {"multiband=on multibandphase=LINEAR", "500=1 502=1"},
    };
    for (const auto& c : cases) {
        const ProgramRun byName = run(path("signal.wav") + " --output " + path("name.wav") + " " + c.byName);
        // Both runs must succeed before their files are compared: name.wav and id.wav are used
        // again for every case, and a failed run could leave the files of the case before in
        // place.
        ASSERT_EQ(byName.exitCode, 0) << c.byName << ": " << byName.err;
        const ProgramRun byId = run(path("signal.wav") + " --output " + path("id.wav") + " " + c.byId);
        ASSERT_EQ(byId.exitCode, 0) << c.byId << ": " << byId.err;
        // The samples, not the files: libsndfile stamps each file with the time it was written.
        EXPECT_TRUE(readStereoWav(path("name.wav")) == readStereoWav(path("id.wav")))
            << c.byName << " against " << c.byId;
    }
    // Three bands are not five: the entry's own text came first, not the position 3.
    ASSERT_EQ(run(path("signal.wav") + " --output " + path("five.wav") + " 500=1 501=0.75").exitCode, 0);
    ASSERT_EQ(run(path("signal.wav") + " --output " + path("three.wav") + " multiband=on multibandbands=3").exitCode,
              0);
    // The five bands are entry 3, at 3 / 4 = 0.75, which is what the text 3 would select if it
    // were taken as a position. The difference also shows that the band count can be heard in this
    // signal, so the equal results above are not equal by default.
    EXPECT_FALSE(readStereoWav(path("three.wav")) == readStereoWav(path("five.wav")));
}

// The first run has both modes off and must not mention them; the second switches both on and
// silences the broadband stage, so each figure can be checked by itself.
TEST_F(RenderProgram, EachModeThatIsOnReportsItsOwnGainReduction) {
    const ProgramRun plain = run("--generate " + path("signal.wav") + " --output " + path("out.wav"));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("peak gain reduction: "), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("Spectral"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("Multiband"), std::string::npos) << plain.out;

    // With a ratio of 1 the broadband compressor reduces nothing, while both modes do.
    const ProgramRun modes =
        run(path("signal.wav") + " --output " + path("modes.wav") + " ratio=1 spectral=on multiband=on");
    ASSERT_EQ(modes.exitCode, 0) << modes.err;
    // Picks one figure out of the report by the name that follows it. In text such as ": 3.20 dB
    // (Spectral" it finds " dB (Spectral", goes back to the nearest ": " and converts the "3.20"
    // in between. A missing name gives -1.0, which fails each of the three checks below.
    auto reduction = [&](const std::string& what) -> double {
        const std::string tail = " dB (" + what;
        const std::size_t at = modes.out.find(tail);
        if (at == std::string::npos) return -1.0;
        const std::size_t start = modes.out.rfind(": ", at) + 2;
        return std::stod(modes.out.substr(start, at - start));
    };
    // An exact comparison is right here, since the value is parsed from printed decimals and a
    // printed zero converts to exactly 0.0.
    EXPECT_EQ(reduction("broadband compressor"), 0.0) << modes.out;
    EXPECT_GT(reduction("Spectral"), 1.0) << modes.out;
    EXPECT_GT(reduction("Multiband"), 1.0) << modes.out;
}

// Two clicks, one near the start on the left and one in the last frames on the right: with 5 ms of
// lookahead (240 samples at 48 kHz) and a ratio of 1 the module is a pure delay, so the output
// must equal the input once the latency is made up, and the late click must survive.
TEST_F(RenderProgram, OutputIsAlignedWithTheInputAndKeepsItsTail) {
    // The late click lies closer to the end than the latency: 1990 + 240 = 2230 is past the 2000
    // frames, while 100 + 240 = 340 is well inside. Changing one of these numbers must keep both
    // relations, or the raw run below no longer loses just one click.
    constexpr std::size_t kFrames = 2000, kEarly = 100, kLate = 1990, kLatency = 240;
    std::vector<float> clicks(2 * kFrames, 0.0f);
    // Frame f has its left sample at 2f and its right one at 2f + 1, so the clicks land at 200 and
    // 3981. Different sides, signs and sizes make swapped channels or a changed level show up.
    clicks[2 * kEarly] = 0.5f;
    clicks[2 * kLate + 1] = -0.25f;
    writeStereoWav(path("clicks.wav"), clicks);
    const std::string settings = " lookahead=5 ratio=1";

    const ProgramRun aligned = run(path("clicks.wav") + " --output " + path("aligned.wav") + settings);
    ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
    EXPECT_NE(aligned.out.find("latency: 240 samples"), std::string::npos) << aligned.out;
    const std::vector<float> out = readStereoWav(path("aligned.wav"));
    // The loop below indexes both vectors with one counter, so the sizes must match first.
    ASSERT_EQ(out.size(), clicks.size());
    // Fatal inside the loop, so that a shifted output gives one message instead of one for each
    // wrong sample.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], clicks[i], 1e-6) << "sample " << i;

    // --raw keeps what the module delivers: everything late by the latency, the late click lost.
    const ProgramRun raw = run(path("clicks.wav") + " --output " + path("raw.wav") + settings + " --raw");
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    const std::vector<float> late = readStereoWav(path("raw.wav"));
    ASSERT_EQ(late.size(), clicks.size());
    // The left click is expected at frame 340 and nowhere else. The right channel must stay silent
    // throughout, as its click would only come out at frame 2230.
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        const float expectedLeft = frame == kEarly + kLatency ? 0.5f : 0.0f;
        ASSERT_NEAR(late[2 * frame], expectedLeft, 1e-6) << "frame " << frame;
        ASSERT_NEAR(late[2 * frame + 1], 0.0f, 1e-6) << "frame " << frame;
    }
}

TEST_F(RenderProgram, ReplacesAnExistingOutputFile) {
    { std::ofstream(path("out.wav"), std::ios::binary) << "earlier output"; }
    const ProgramRun r = run("--generate " + path("signal.wav") + " --output " + path("out.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The earlier text is only a few bytes long, so equal sizes show that it was replaced and that
    // nothing was added to it.
    EXPECT_EQ(fs::file_size(path("out.wav")), fs::file_size(path("signal.wav")));
    EXPECT_EQ(readStereoWav(path("out.wav")).size(), readStereoWav(path("signal.wav")).size());
    // No file with .partial in its name may remain beside the finished output.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// An input is given but no output, which is an error without the help option; help must win over
// that check.
TEST_F(RenderProgram, HelpPrintsTheUsageAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun r = run(std::string("input.wav ") + option);
        EXPECT_EQ(r.exitCode, 0) << option << ": " << r.err;
        // rfind with position 0 can only match at the very start, so this asks whether the text
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind("usage: render ", 0), 0u) << option << ": " << r.out;
        EXPECT_NE(r.out.find("--raw"), std::string::npos) << option << ": " << r.out;
        EXPECT_NE(r.out.find("latency"), std::string::npos) << option << ": " << r.out;
        EXPECT_TRUE(r.err.empty()) << option << ": " << r.err;
    }
}

TEST_F(RenderProgram, ListsEveryParameterWithItsDefault) {
    const ProgramRun r = run("--list");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Counts line ends, so a change in the number of listed lines has to be made here as well.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 95) << r.out;
    // The fields are separated by tabs, with the id, name and unit first; the last tab shows that
    // more fields follow.
    EXPECT_NE(r.out.find("100\tThreshold\tdB\t"), std::string::npos) << r.out;
}

// All cases share one input and one existing output file, which holds a known text. Each bad
// command line must fail, explain itself in a single line and leave that text as it was.
TEST_F(RenderProgram, BadArgumentsGiveOneLineAndLeaveAnExistingOutputAlone) {
    ASSERT_EQ(run("--generate " + path("signal.wav") + " --output " + path("first.wav")).exitCode, 0);
    { std::ofstream(path("out.wav"), std::ios::binary) << "earlier output"; }
    { std::ofstream(path("text.wav"), std::ios::binary) << "this is not a sound file"; }
    const std::string signal = path("signal.wav");
    const std::string out = " --output " + path("out.wav");
    // Each case breaks one thing, and the misspelt name is meant. multibandbands=1 is refused
    // because a list of numbers takes only its own entries, whereas a list of words such as style
    // also takes a position.
    const struct {
        const char* what;
        std::string arguments;
    } cases[] = {
        {"unknown parameter", signal + out + " thresold=-20"},
        {"unknown parameter id", signal + out + " 116=0.5"},
        {"normalized value out of range", signal + out + " 107=1.5"},
        {"unparsable number", signal + out + " ratio=four"},
        {"number with trailing text", signal + out + " attack=5ms"},
        {"non-finite number", signal + out + " threshold=nan"},
        {"bad switch", signal + out + " stereoLink=maybe"},
        {"bad choice", signal + out + " style=Loud"},
        {"a number that is no entry of a list of numbers", signal + out + " multibandbands=1"},
        {"a word for a range", signal + out + " threshold=On"},
        {"missing module", signal + out + " --bundle " + path("absent.vst3")},
        {"field without value", signal + out + " ratio"},
        {"missing input file", path("absent.wav") + out},
        {"unreadable input file", path("text.wav") + out},
        {"no output", signal},
        {"output without name", signal + " --output"},
        {"unknown option", signal + out + " --fast"},
        {"no input at all", out.substr(1)},
        {"two inputs", signal + " " + signal + out},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.arguments);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_EQ(r.err.rfind("render: ", 0), 0u) << c.what << ": " << r.err;
        // The first line end must be the last character, which makes the text exactly one line.
        // For an empty text both sides would wrap to the same npos, so it is the prefix check
        // above that catches a silent failure.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.what;
        // Compared after each case, so the message names the command line that touched the file,
        // including the cases that name no output.
        EXPECT_EQ(readFile(path("out.wav")), "earlier output") << c.what;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// The program must neither create the folder nor end with success when its output has nowhere to
// go.
TEST_F(RenderProgram, UnwritableOutputIsAnErrorNotASuccess) {
    const ProgramRun r = run("--generate " + path("signal.wav") + " --output " + path("missing-folder/out.wav"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.rfind("render: cannot write", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(path("missing-folder")));
}

}  // namespace
