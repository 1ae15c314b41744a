// --start and --end: the part of every file converted, as a user trims a
// 60 s recording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_run.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using ::testing::HasSubstr;
using namespace clitest;

class CliTrim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        // x264 puts a key picture every 10 s here, so a start between two
        // shows whether the pictures before it are left out.
        fixtures::MakeMediaFile(dir->File("long.mp4"),
                                MediaSpec{.videoCodec = "libx264", .audioCodec = "aac", .seconds = 60.0});
        // A film's 24 pictures a second, for an output of 30.
        fixtures::MakeMediaFile(dir->File("film.mp4"), MediaSpec{.videoCodec = "libx264", .frameRate = {24, 1},
                                                                 .audioCodec = "aac", .seconds = 20.0});
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        out = dir->Path() / ("out-" + std::to_string(counter++));
        std::filesystem::create_directories(out);
    }
    static std::string Source() { return dir->File("long.mp4"); }
    int FilesIn() const { return static_cast<int>(std::distance(std::filesystem::directory_iterator(out), {})); }

    static TempDir* dir;
    static inline int counter = 0;
    std::filesystem::path out;
};
TempDir* CliTrim::dir = nullptr;

TEST_F(CliTrim, BothStreamsLastFromTheStartToTheEnd) {
    struct Case {
        std::vector<std::string> args;
        double start, seconds;
        const char* source = "long.mp4";
    };
    const Case cases[] = {
        // Checked against the device too: a part is not said to be too short.
        {{"--start", "10", "--end", "15", "--verify"}, 10.0, 5.0},
        // Between two key pictures, in clock notation.
        {{"--start", "0:10.5", "--end", "00:00:15.500"}, 10.5, 5.0},
        // An end past the file's end is its end.
        {{"--start", "55", "--end", "90"}, 55.0, 5.0},
        {{"--end", "4", "--in-process"}, 0.0, 4.0},
        // The picture on screen at the start began 40 ms before it: at 30
        // pictures a second it is still the first.
        {{"--start", "10.04", "--end", "12", "--frame-rate", "30.0 fps"}, 10.04, 1.96, "film.mp4"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string source = dir->File(c.source);
        std::vector<std::string> args{"-f", "ipod", "-o", out.string(), source};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        SCOPED_TRACE(::testing::PrintToString(c.args) + "\n" + o.out + o.err);
        ASSERT_EQ(o.status, 0);
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("lasts")));
        const std::string output = (out / c.source).string();
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        const auto* audio = fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio);
        EXPECT_NEAR(video->seconds, c.seconds, 0.1);
        EXPECT_NEAR(audio->seconds, c.seconds, 0.1);
        EXPECT_NEAR(static_cast<double>(audio->samples) / audio->sampleRate, c.seconds, 0.1);
        // The first picture is the source's at the start (the moving picture
        // differs from frame to frame), not the key picture before it.
        const fixtures::Plane first = fixtures::FirstPlane(output);
        const double frame = std::string(c.source) == "film.mp4" ? 1 / 24.0 : 1 / 25.0;
        const double atStart = fixtures::PlaneDifference(first, fixtures::FirstPlane(source, c.start));
        const double frameBefore = fixtures::PlaneDifference(first, fixtures::FirstPlane(source, c.start - frame));
        const double frameAfter = fixtures::PlaneDifference(first, fixtures::FirstPlane(source, c.start + frame));
        if (c.start > 0) {
            EXPECT_LT(atStart, frameBefore);
        }
        EXPECT_LT(atStart, frameAfter);
    }
}

TEST_F(CliTrim, AStartAtOrPastTheEndFailsTheFileWithNothingWritten) {
    for (const char* start : {"60", "61", "2:00"}) {
        const Outcome o = RunCli({"-f", "ipod", "-o", out.string(), "--start", start, Source()}, *dir);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr(": Fail: The start ("));
        EXPECT_THAT(o.out, HasSubstr("is at or past the end of the file (1:00)"));
        EXPECT_EQ(FilesIn(), 0) << start;
    }
}

TEST_F(CliTrim, TimesThatDoNotReadAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--start", "ten"}, "--start \"ten\" is not a time"},
        {{"--end", "1:75"}, "--end \"1:75\" is not a time"},
        {{"--start", "-5"}, "--start \"-5\" is not a time"},
        {{"--start", "20", "--end", "0:15"}, "The end (0:15) is not after the start (0:20)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-f", "ipod", "-o", out.string(), Source()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.message));
        EXPECT_EQ(FilesIn(), 0);
    }
}

}  // namespace
}  // namespace vidmorph
