// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the render program as a user does and checks what it does with good and bad command lines.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

class RenderProgram : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vkx-render-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::string& arguments) {
        const std::string command = std::string(VKX_RENDER_PROGRAM) + " " + arguments + " >" +
                                    (folder / "stdout").string() + " 2>" + (folder / "stderr").string();
        const int status = std::system(command.c_str());
#ifdef _WIN32
        const int exitCode = status;  // the program's own exit code
#else
        const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        return {exitCode, readFile(folder / "stdout"), readFile(folder / "stderr")};
    }

    std::string path(const char* name) const {
        return (folder / name).string();
    }

    fs::path folder;
};

TEST_F(RenderProgram, GeneratedSignalRendersThroughTheModuleAndReportsGainReductionAndLatency) {
    const ProgramRun r = run("--generate " + path("signal.wav") + " --output " + path("out.wav") +
                             " threshold=-24 ratio=4 attack=5 lookahead=5 style=Punch stereolink=off");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("peak gain reduction: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("peak gain reduction: 0.00 dB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("latency: 240 samples"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(path("out.wav")), 300000u);
    EXPECT_EQ(fs::file_size(path("out.wav")), fs::file_size(path("signal.wav")));

    // The generated file is an input like any other; ids take normalized values (107 is the
    // lookahead, 1.0 its 10 ms).
    const ProgramRun again =
        run(path("signal.wav") + " --output " + path("again.wav") + " 107=1.0 Output_Gain=-3 ratio=1");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("peak gain reduction: 0.00 dB"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("latency: 480 samples"), std::string::npos) << again.out;
}

TEST_F(RenderProgram, ListsEveryParameterWithItsDefault) {
    const ProgramRun r = run("--list");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 95) << r.out;
    EXPECT_NE(r.out.find("100\tThreshold\tdB\t"), std::string::npos) << r.out;
}

TEST_F(RenderProgram, BadArgumentsGiveOneLineAndLeaveAnExistingOutputAlone) {
    ASSERT_EQ(run("--generate " + path("signal.wav") + " --output " + path("first.wav")).exitCode, 0);
    { std::ofstream(path("out.wav"), std::ios::binary) << "earlier output"; }
    { std::ofstream(path("text.wav"), std::ios::binary) << "this is not a sound file"; }
    const std::string signal = path("signal.wav");
    const std::string out = " --output " + path("out.wav");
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
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.what;
        EXPECT_EQ(readFile(path("out.wav")), "earlier output") << c.what;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(RenderProgram, UnwritableOutputIsAnErrorNotASuccess) {
    const ProgramRun r = run("--generate " + path("signal.wav") + " --output " + path("missing-folder/out.wav"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.rfind("render: cannot write", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(path("missing-folder")));
}

}  // namespace
