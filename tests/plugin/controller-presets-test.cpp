// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/controller-presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "tests/support/controller-fixtures.h"
#include "parameters/parameter-catalogue.h"
#include "presets/preset-format.h"
#include "tests/support/temporary-folder.h"
#include "tests/support/comma-locale.h"

namespace VandrelKX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

// Exercises how a controller saves its values to a preset text file, loads them back and remembers
// which preset was loaded. The fixture gives each test a controller, a handler that records the
// host's edit calls and a folder inside a temporary profile. A test puts a file there with
// savePresetFile or plant, loads it, then compares the controller's values and the recorded calls
// with what the text should cause. Tests that look at resets or untouched values call
// moveAllOffDefaults just before the load, which also empties the recorded calls.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a text file written on Windows
        lines.push_back(line);
    }
    return lines;
}

class ControllerPresetsTest : public testing::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        folder = profile.documents();
        fs::create_directories(folder);
    }

    std::string file(const std::string& name) const { return (folder / name).string(); }
    // The text reaches the file through writeBytes with its own line ends, so a case can mix "\n"
    // with "\r\n" or leave out the last one. Tests plant the same name repeatedly and rely on each
    // call replacing the earlier content.
    std::string plant(const std::string& name, const std::string& text) const {
        testing::writeBytes(folder / name, text);
        return file(name);
    }
    double value(ParamID id) const { return controller->getParamNormalized(id); }
    static double defaultOf(ParamID id) { return findParameter(id)->defaultNormalized(); }
    // Moves every parameter off its default, so that resets and untouched values can be told apart.
    void moveAllOffDefaults() {
        // The far end of the range is chosen, so each value moves by at least half of it: a
        // default of 0.75 goes to 0, one of 0.5 goes to 1.
        for (ParameterId id : canonicalParameterIds)
            controller->setParamNormalized(id, defaultOf(id) > 0.5 ? 0.0 : 1.0);
        // Tests index into the calls from 0 or expect none, so entries from the setup must not
        // remain.
        handler.calls.clear();
    }

    testing::TemporaryProfile profile;
    fs::path folder;
};

TEST_F(ControllerPresetsTest, SavedFilesHoldTheHeaderAndAllValuesInStoredOrder) {
    // These two values pin both shapes of the number text: 1/3 is cut to nine digits, and 0.00001
    // takes the exponent form.
    controller->setParamNormalized(ids::threshold, 1.0 / 3.0);
    controller->setParamNormalized(ids::ratio, 0.00001);
    ASSERT_TRUE(savePresetFile(*controller, file("saved.vandrelkxpreset")));
    const auto lines = linesOf(testing::readBytes(folder / "saved.vandrelkxpreset"));
    // The header plus 95 values; the line end after the last value adds no empty entry, since
    // getline then finds nothing more.
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines[0], "# VandrelKX preset");
    EXPECT_EQ(lines[1], "100=0.333333333");
    EXPECT_EQ(lines[2], "101=1e-05");
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i) {
        const ParameterId id = canonicalParameterIds[i];
        EXPECT_EQ(lines[i + 1], std::to_string(id) + "=" + formatPresetValue(value(id)));
    }
    // The loop takes its ids from canonicalParameterIds, so the literal 100 above and 504 here fix
    // the two ends of the order independently.
    EXPECT_EQ(lines.back().substr(0, 4), "504=");
}

TEST_F(ControllerPresetsTest, WritesThatFailAreReportedEvenWhenOnlyTheCloseFails) {
    EXPECT_FALSE(savePresetFile(*controller, file("absent/x.vandrelkxpreset")));
    fs::create_directories(folder / "a folder");
    EXPECT_FALSE(savePresetFile(*controller, file("a folder")));
#if !defined(_WIN32)
    // The whole file fits the stream's buffer, so the full device fails only when it is flushed
    // at close.
    ASSERT_TRUE(fs::exists("/dev/full"));
    EXPECT_FALSE(savePresetFile(*controller, "/dev/full"));
#endif
}

TEST_F(ControllerPresetsTest, LoadingAppliesLinesWithGesturesAndResetsUnmentionedGroups) {
    // A group is reset only if no accepted line names one of its ids. With "300=1" the Character
    // group is left alone, so 301 keeps its earlier value, while Spectral and Multiband go to
    // defaults; the main parameters are never reset. Values outside 0 to 1 are clamped, and "nan",
    // an empty value or "abc" become 0. A space before the id is accepted, one before "=" is not,
    // so 105 gets 0.5 and not 1. A repeated id keeps the place of its first line but takes the
    // value of its last.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::pair<ParamID, double>> applied;
        bool resetsCharacter, resetsSpectral, resetsMultiband;
    } cases[] = {
        {"a lone main value", "100=0.25\n", {{100, 0.25}}, true, true, true},
        {"a lone character value", "300=1\n", {{300, 1.0}}, false, true, true},
        {"spectral and a band", "# c\n\n409=0\r\n2024=1\r\n", {{409, 0.0}, {2024, 1.0}}, true, false, false},
        {"clamped values",
         "100=1.7\n101=-3\n102=nan\n103=\n104=abc",
         {{100, 1.0}, {101, 0.0}, {102, 0.0}, {103, 0.0}, {104, 0.0}},
         true,
         true,
         true},
        {"ids not accepted are skipped", "2001=0.5\n9999=1\n116=1\n 105=0.5\n105 =1\n", {{105, 0.5}}, true, true, true},
        {"a repeated id applies once, with its last value",
         "100=0.1\n101=0.5\n100=0.2\n",
         {{100, 0.2}, {101, 0.5}},
         true,
         true,
         true},
    };
    for (const auto& c : cases) {
        moveAllOffDefaults();
        const std::vector<double> before = [&] {
            std::vector<double> v;
            for (ParameterId id : canonicalParameterIds) v.push_back(value(id));
            return v;
        }();
        ASSERT_TRUE(loadPresetFile(*controller, plant("p.vandrelkxpreset", c.text))) << c.what;
        // One gesture per applied value, in file order, before any reset.
        ASSERT_GE(handler.calls.size(), 3 * c.applied.size()) << c.what;
        // Gesture i fills entries 3i to 3i + 2 as begin, perform, end, so the second applied value
        // is at 3, 4 and 5.
        for (std::size_t i = 0; i < c.applied.size(); ++i) {
            EXPECT_EQ(handler.calls[3 * i].kind, 'b') << c.what;
            EXPECT_EQ(handler.calls[3 * i + 1].kind, 'p') << c.what;
            EXPECT_EQ(handler.calls[3 * i + 1].id, c.applied[i].first) << c.what;
            EXPECT_EQ(handler.calls[3 * i + 1].value, c.applied[i].second) << c.what;
            EXPECT_EQ(handler.calls[3 * i + 2].kind, 'e') << c.what;
        }
        for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i) {
            const ParameterId id = canonicalParameterIds[i];
            double expected = before[i];
            const bool reset = (isCharacterGroupId(id) && c.resetsCharacter) ||
                               (isSpectralGroupId(id) && c.resetsSpectral) ||
                               (isMultibandGroupId(id) && c.resetsMultiband);
            if (reset) expected = defaultOf(id);
            // Checked last so that a value from the file wins over both the earlier value and a
            // reset.
            for (const auto& [appliedId, appliedValue] : c.applied)
                if (appliedId == id) expected = appliedValue;
            EXPECT_DOUBLE_EQ(value(id), expected) << c.what << ": id " << id;
        }
    }
}

TEST_F(ControllerPresetsTest, FilesWithoutAcceptedLinesChangeNothing) {
    moveAllOffDefaults();
    const double threshold = value(ids::threshold);
    // None of these yields an accepted id: 2001 is unknown, "=0.5" has an empty id and "100.0" is
    // not a plain whole number.
    for (const char* text : {"", "# only a comment\n\n# another\n", "2001=0.5\n=0.5\n100.0=1\n", "junk"})
        EXPECT_FALSE(loadPresetFile(*controller, plant("empty.vandrelkxpreset", text))) << text;
    EXPECT_FALSE(loadPresetFile(*controller, file("missing.vandrelkxpreset")));
    fs::create_directories(folder / "folder.vandrelkxpreset");
    EXPECT_FALSE(loadPresetFile(*controller, file("folder.vandrelkxpreset")));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_DOUBLE_EQ(value(ids::threshold), threshold);
    // Had the load reset the groups before finding that nothing was accepted, this would be back
    // at its default.
    EXPECT_DOUBLE_EQ(value(ids::character), defaultOf(ids::character) > 0.5 ? 0.0 : 1.0);
}

TEST_F(ControllerPresetsTest, EachParameterCostsTheHostOneEditHoweverOftenTheFileRepeatsIt) {
    ASSERT_TRUE(savePresetFile(*controller, file("saved.vandrelkxpreset")));
    const std::string whole = testing::readBytes(folder / "saved.vandrelkxpreset");
    std::string repeated;
    // The 20 copies must stay within kMaxPresetFileBytes, or the load below would be refused.
    for (int copy = 0; copy < 20; ++copy) repeated += whole;
    moveAllOffDefaults();
    ASSERT_TRUE(loadPresetFile(*controller, plant("repeated.vandrelkxpreset", repeated)));
    std::map<ParamID, int> edits;
    for (const auto& call : handler.calls)
        if (call.kind == 'p') ++edits[call.id];
    // Together with the count of 1 below, this shows that no parameter is missed and none is sent
    // twice.
    EXPECT_EQ(edits.size(), canonicalParameterIds.size());
    for (const auto& [id, count] : edits) EXPECT_EQ(count, 1) << "id " << id;
}

TEST_F(ControllerPresetsTest, FilesBeyondTheSizeCapAreRefusedUnread) {
    // A valid value line followed by comments up to the given size.
    auto paddedTo = [](std::size_t size) {
        // The first line takes 9 bytes and each comment 2, so an odd remainder is filled by a lone
        // "#": for 12 bytes the loop stops at 11 and one more is added.
        std::string text = "100=0.25\n";
        while (text.size() + 2 <= size) text += "#\n";
        if (text.size() < size) text += "#";
        return text;
    };
    moveAllOffDefaults();
    const double threshold = value(ids::threshold);
    // One byte over the cap is refused although the first line is valid; the file of exactly the
    // cap further down loads, so the limit is inclusive.
    EXPECT_FALSE(loadPresetFile(*controller, plant("huge.vandrelkxpreset", paddedTo(kMaxPresetFileBytes + 1))));
    EXPECT_FALSE(loadPresetFile(*controller, plant("huge.vandrelkxpreset", paddedTo(10 * 1024 * 1024))));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_DOUBLE_EQ(value(ids::threshold), threshold);
    ASSERT_TRUE(loadPresetFile(*controller, plant("full.vandrelkxpreset", paddedTo(kMaxPresetFileBytes))));
    EXPECT_DOUBLE_EQ(value(ids::threshold), 0.25);
}

TEST_F(ControllerPresetsTest, SaveThenLoadRestoresEveryValueAlsoUnderACommaLocale) {
    VandrelKX::testing::CommaLocale comma;
    // Without this check the test would still pass on a system that lacks the locale, having shown
    // nothing about decimal commas.
    ASSERT_TRUE(comma.active());
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        controller->setParamNormalized(canonicalParameterIds[i], static_cast<double>(i % 7) / 7.0);
    std::vector<double> saved;
    for (ParameterId id : canonicalParameterIds) saved.push_back(value(id));
    ASSERT_TRUE(savePresetFile(*controller, file("round.vandrelkxpreset")));
    // 1/7 must be written with a point; the line end in the search proves that no digits follow
    // the ninth.
    EXPECT_NE(testing::readBytes(folder / "round.vandrelkxpreset").find("=0.142857143" + testing::kTextLineEnd),
              std::string::npos);
    moveAllOffDefaults();
    ASSERT_TRUE(loadPresetFile(*controller, file("round.vandrelkxpreset")));
    // Nine significant digits round a value below 1 by at most 5e-10, which the tolerance covers.
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        EXPECT_NEAR(value(canonicalParameterIds[i]), saved[i], 1e-9) << canonicalParameterIds[i];
}

TEST_F(ControllerPresetsTest, WithoutAHandlerValuesReachOnlyTheController) {
    controller->setComponentHandler(nullptr);
    ASSERT_TRUE(loadPresetFile(*controller, plant("p.vandrelkxpreset", "100=0.75\n")));
    EXPECT_DOUBLE_EQ(value(ids::threshold), 0.75);
    // The fixture still owns the handler after it is detached, so its empty list shows that the
    // load did not reach it.
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(ControllerPresetsTest, TheRecordKeepsTheValuesOfItsMomentAndForgetsOnlyItsOwnName) {
    EXPECT_EQ(copyLoadedPreset(*controller), LoadedPresetState{});
    controller->setParamNormalized(ids::threshold, 0.3);
    rememberLoadedPreset(*controller, "Vocals/Warm Vocal");
    controller->setParamNormalized(ids::threshold, 0.9);
    const LoadedPresetState record = copyLoadedPreset(*controller);
    EXPECT_EQ(record.name, "Vocals/Warm Vocal");
    ASSERT_EQ(record.values.size(), canonicalParameterIds.size());
    for (std::size_t i = 0; i < canonicalParameterIds.size(); ++i)
        EXPECT_EQ(record.values[i].first, canonicalParameterIds[i]);
    // Entry 0 is the threshold, and it holds 0.3 although the parameter has since moved to 0.9.
    // Exact equality is right here because the value never passes through preset text.
    EXPECT_EQ(record.values[0].second, 0.3);

    // Names are compared exactly: a difference in case or a trailing space leaves the record in
    // place.
    forgetLoadedPreset(*controller, "vocals/warm vocal");
    forgetLoadedPreset(*controller, "Vocals/Warm Vocal ");
    EXPECT_EQ(copyLoadedPreset(*controller).name, "Vocals/Warm Vocal");
    forgetLoadedPreset(*controller, "Vocals/Warm Vocal");
    EXPECT_EQ(copyLoadedPreset(*controller), LoadedPresetState{});
}

}  // namespace
}  // namespace VandrelKX
