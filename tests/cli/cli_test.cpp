// vidmorph-cli as a user runs it: the built program on fixtures.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>

#include "media_check.h"
#include "media_fixture.h"
#include "process_check.h"
#include "cli_run.h"

namespace vidmorph {
namespace {

using namespace std::chrono_literals;
using fixtures::MediaSpec;
using fixtures::TempDir;
using nlohmann::json;
using ::testing::HasSubstr;
using namespace clitest;

class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        // Presets are kept under the data folder: the tests' own, not the user's.
        setenv("XDG_DATA_HOME", dir->File("data-home").c_str(), 1);
        fixtures::MakeMediaFile(dir->File("clip.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 352, .height = 288,
                                                                 .audioCodec = "pcm_s16le", .seconds = 1.0});
        fixtures::MakeMediaFile(dir->File("song.wav"), MediaSpec{.audioCodec = "pcm_s16le", .seconds = 1.0});
        std::ofstream(dir->File("notes.txt")) << "not a media file\n";
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        out = dir->Path() / ("out-" + std::to_string(counter++));
        std::filesystem::create_directories(out);
    }
    static std::string File(const std::string& name) { return dir->File(name); }
    int FilesIn(const std::filesystem::path& folder) {
        return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    static TempDir* dir;
    static inline int counter = 0;
    std::filesystem::path out;
};
TempDir* Cli::dir = nullptr;

TEST_F(Cli, ListsTheFormats) {
    const Outcome text = RunCli({"--list-formats"}, *dir);
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("psp"));
    EXPECT_THAT(text.out, HasSubstr("PSP Video (*.mp4)"));
    // The catalogue's 23 rows, then today's 10.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 33);
    EXPECT_THAT(text.out, HasSubstr("iphone-hevc       MP4  iPhone and iPad, HEVC (*.mp4)"));

    const Outcome j = RunCli({"--list-formats", "--json"}, *dir);
    const json formats = json::parse(j.out)["formats"];
    ASSERT_EQ(formats.size(), 33u);
    std::set<std::string> names;
    for (const json& f : formats) names.insert(f["name"].get<std::string>());
    EXPECT_EQ(names.size(), 33u);
    EXPECT_EQ(formats[22]["group"], "catalogue");
    EXPECT_EQ(formats[23]["group"], "today");
    EXPECT_EQ(formats[23]["name"], "android");
    EXPECT_EQ(formats[0]["display_name"], "iPod (*.mp4)");
    EXPECT_EQ(formats[0]["extension"], "MP4");
}

// A broken format file is said on the error stream; every other format works.
TEST_F(Cli, ABrokenFormatFileIsSaidAndTheOtherFormatsWork) {
    const std::filesystem::path data = dir->Path() / "data";
    std::filesystem::copy(std::filesystem::path(VIDMORPH_CLI).parent_path() / "../../share/vidmorph", data,
                          std::filesystem::copy_options::recursive);
    std::ofstream(data / "formats/psp.format") << "name = \"PSP Video (*.mp4)\n";
    const RunOptions options{.environment = {"VIDMORPH_DATA_DIR=" + data.string()}};
    const Outcome list = RunCli({"--list-formats"}, *dir, options);
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.err, AllOf(HasSubstr("psp.format, line 1"), HasSubstr("left out")));
    EXPECT_THAT(list.out, AllOf(Not(HasSubstr("PSP Video")), HasSubstr("PS3 Video")));
    EXPECT_EQ(RunCli({"-f", "psp", "-o", out, File("clip.avi")}, *dir, options).status, 2);
    EXPECT_EQ(RunCli({"-f", "mp3", "-o", out, File("clip.avi")}, *dir, options).status, 0);
    std::filesystem::remove_all(data);
}

// A preset saved from the command line converts by its name, is listed
// after the catalogue and can be deleted; a broken preset file is said and
// skipped.
TEST_F(Cli, PresetsAreSavedUsedListedAndDeleted) {
    const Outcome saved = RunCli({"--save-preset", "Small Mono", "-f", "android", "--video-size", "854x480",
                                  "--audio-channels", "mono", "--volume", "60"},
                                 *dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_THAT(saved.out, HasSubstr("Saved preset \"Small Mono\""));
    EXPECT_EQ(RunCli({"--save-preset", "small mono", "-f", "mp3"}, *dir).status, 2) << "a taken name";
    EXPECT_EQ(RunCli({"--save-preset", "psp", "-f", "mp3"}, *dir).status, 2) << "a format's name";
    EXPECT_EQ(RunCli({"--save-preset", "X", "-f", "mp3", "-o", out, File("clip.avi")}, *dir).status, 2);

    const Outcome list = RunCli({"--list-formats"}, *dir);
    EXPECT_THAT(list.out, HasSubstr("    Small Mono        MP4  preset of Android Phone and Tablet (*.mp4)\n"));
    const json formats = json::parse(RunCli({"--list-formats", "--json"}, *dir).out)["formats"];
    EXPECT_EQ(formats.back()["group"], "preset");
    EXPECT_EQ(formats.back()["format"], "android");

    const Outcome converted = RunCli({"-f", "small mono", "-o", out, File("clip.avi")}, *dir);
    ASSERT_EQ(converted.status, 0) << converted.err;
    const auto info = fixtures::ProbeMediaFile((out / "clip.mp4").string());
    ASSERT_NE(fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO)->channels, 1);
    EXPECT_EQ(fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_H264);

    const std::filesystem::path presets = dir->Path() / "data-home/vidmorph/presets";
    std::ofstream(presets / "edited.preset") << "name = \"Edited\"\nformat = \"android\"\nvideo-size = \"999 x 1\"\n";
    const Outcome broken = RunCli({"--list-formats"}, *dir);
    EXPECT_EQ(broken.status, 0);
    EXPECT_THAT(broken.err, AllOf(HasSubstr("edited.preset"), HasSubstr("\"999 x 1\""), HasSubstr("skipped")));
    EXPECT_THAT(broken.out, AllOf(HasSubstr("Small Mono"), Not(HasSubstr("Edited"))));

    EXPECT_EQ(RunCli({"--delete-preset", "SMALL MONO"}, *dir).status, 0);
    EXPECT_EQ(RunCli({"--delete-preset", "small mono"}, *dir).status, 1);
    EXPECT_EQ(RunCli({"-f", "small mono", "-o", out, File("clip.avi")}, *dir).status, 2);
    std::filesystem::remove_all(presets);
}

// A preset a newer version wrote converts with what this version knows; the
// keys it ignores are named on the error stream.
TEST_F(Cli, ANewerVersionsPresetConvertsWithANote) {
    const std::filesystem::path presets = dir->Path() / "data-home/vidmorph/presets";
    std::filesystem::create_directories(presets);
    std::ofstream(presets / "newer.preset")
        << "preset-version = 2\nname = \"Newer\"\nformat = \"mp3\"\nloudness = -16\n";
    const Outcome converted = RunCli({"-f", "newer", "-o", out, File("song.wav")}, *dir);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_THAT(converted.err,
                AllOf(HasSubstr("newer.preset"), HasSubstr("ignored"), HasSubstr("preset-version, loudness")));
    EXPECT_TRUE(std::filesystem::exists(out / "song.mp3"));
    std::filesystem::remove_all(presets);
}

TEST_F(Cli, ShowsAFormatsLists) {
    const Outcome text = RunCli({"--show-format", "psp"}, *dir);
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("--video-size: \"160 x 112\", \"320 x 240\", [368 x 208], \"480 x 272\""));
    // What the device plays, from the data the outputs are built and checked with.
    EXPECT_THAT(text.out, HasSubstr("  device: brand MSNV, index first; 4:2:0, up to 29.97 fps; H.264 main level 3.0 "
                                    "480x272 768 kbit/s"));

    const json j = json::parse(RunCli({"--show-format", "MP3 - Mpeg Layer3 Audio (*.mp3)", "--json"}, *dir).out);
    EXPECT_EQ(j["name"], "mp3");
    EXPECT_EQ(j["extension"], "MP3");
    EXPECT_EQ(j["device"], "MP3");
    EXPECT_TRUE(j["lists"]["video-codec"]["entries"].empty());
    EXPECT_FALSE(j["lists"]["audio-quality"]["selected"].is_null());
}

// "--probe --json FILE" took --json as a file name and "--show-format --json
// psp" failed: flags stand anywhere, as in every other command-line tool.
TEST_F(Cli, FlagsInAnyPosition) {
    const std::vector<std::vector<std::string>> probes = {{"--probe", "--json", File("clip.avi"), File("song.wav")},
                                                          {"--json", "--probe", File("clip.avi"), File("song.wav")},
                                                          {"--probe", File("clip.avi"), "--json", File("song.wav")}};
    for (const auto& args : probes) {
        const Outcome o = RunCli(args, *dir);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["files"].size(), 2u);
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--show-format", "--json", "psp"},
                                                                  {"--json", "--show-format", "psp"}}) {
        const Outcome o = RunCli(args, *dir);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["name"], "psp");
    }
    EXPECT_EQ(RunCli({"--show-format", "--json"}, *dir).status, 2);  // no format named
    EXPECT_EQ(RunCli({"--show-format", "psp", "mp3"}, *dir).status, 2);
    EXPECT_EQ(RunCli({"--probe", "--json"}, *dir).status, 2);
}

// With --json every finished file is one JSON object on a line of its own,
// and no summary line follows.
TEST_F(Cli, JsonLinesForConversions) {
    const Outcome o = RunCli({"-f", "mp3", "-o", out, "--json", "-j", "2", File("clip.avi"), File("missing.avi"),
                              File("song.wav")},
                             *dir);
    EXPECT_EQ(o.status, 1);
    std::vector<json> lines;
    std::istringstream text(o.out);
    for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 3u) << o.out;
    std::map<std::string, json> byInput;
    for (const json& line : lines) byInput[line["input"].get<std::string>()] = line;
    const json& clip = byInput[File("clip.avi")];
    EXPECT_EQ(clip["result"], "Done");
    EXPECT_EQ(clip["reason"], "done");
    EXPECT_EQ(clip["output"], (out / "clip.mp3").string());
    EXPECT_EQ(clip["message"], "");
    EXPECT_NEAR(clip["duration"].get<double>(), 1.0, 0.1);
    EXPECT_GE(clip["seconds"].get<double>(), 0.0);
    const json& missing = byInput[File("missing.avi")];
    EXPECT_EQ(missing["result"], "Fail");
    EXPECT_EQ(missing["reason"], "input-missing");
    EXPECT_TRUE(missing["output"].is_null());
    EXPECT_THAT(missing["message"].get<std::string>(), HasSubstr("missing.avi"));
    EXPECT_EQ(byInput[File("song.wav")]["result"], "Done");
}

TEST_F(Cli, ProbesFiles) {
    const Outcome text = RunCli({"--probe", File("clip.avi"), File("notes.txt")}, *dir);
    EXPECT_EQ(text.status, 1);  // one file could not be read
    EXPECT_THAT(text.out, HasSubstr("Video Size: 352x288   Frame Rate: 25   Duration: 00:00:01"));
    EXPECT_THAT(text.out, HasSubstr("Error: " + File("notes.txt") + ": Unknown format"));

    const json j = json::parse(RunCli({"--probe", File("clip.avi"), File("song.wav"), "--json"}, *dir).out);
    ASSERT_EQ(j["files"].size(), 2u);
    const json& clip = j["files"][0];
    EXPECT_EQ(clip["video_size"], "352x288");
    EXPECT_EQ(clip["container"], "avi");
    EXPECT_NEAR(clip["duration_us"].get<double>(), 1e6, 1e5);
    EXPECT_EQ(clip["streams"][0]["codec"], "mpeg4");
    EXPECT_EQ(clip["streams"][0]["frame_rate"], "25/1");
    EXPECT_EQ(clip["streams"][1]["sample_rate"], 44100);
    EXPECT_EQ(j["files"][1]["video_size"], " ");
}

// A phone's variable rate shows as its average, a 1 fps clip in a
// millisecond container as 1.
TEST_F(Cli, ProbeShowsTheRateAPlayerShows) {
    const TempDir files;
    fixtures::MakeMediaFile(files.File("phone.mp4"),
                            MediaSpec{.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
                                      .frameDurations = {2999, 2999, 2999, 4500, 1498}, .seconds = 2});
    fixtures::MakeMediaFile(files.File("slides.flv"), MediaSpec{.videoCodec = "flv", .frameRate = {1, 1}, .seconds = 3});
    const Outcome text = RunCli({"--probe", files.File("phone.mp4"), files.File("slides.flv")}, *dir);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Frame Rate: 30.01 "));
    EXPECT_THAT(text.out, HasSubstr("Frame Rate: 1 "));
    const json j =
        json::parse(RunCli({"--probe", files.File("phone.mp4"), files.File("slides.flv"), "--json"}, *dir).out);
    EXPECT_EQ(j["files"][0]["streams"][0]["frame_rate"], "90000/2999");
    EXPECT_EQ(j["files"][1]["streams"][0]["frame_rate"], "1/1");
}

TEST_F(Cli, ConvertsWithChoices) {
    const Outcome psp = RunCli({"-f", "psp", "-o", out, "--video-codec", "xvid", "--video-size", "320x240",
                             "--audio-quality", "128", File("clip.avi")},
                            *dir);
    ASSERT_EQ(psp.status, 0) << psp.out << psp.err;
    EXPECT_THAT(psp.out, HasSubstr(File("clip.avi") + " -> " + (out / "clip.mp4").string() + ": Done"));
    EXPECT_THAT(psp.out, HasSubstr("1 done, 0 failed, 0 aborted"));
    EXPECT_EQ(psp.out.find('\x1b'), std::string::npos);  // no control characters off a terminal
    const fixtures::FileInfo video = fixtures::ProbeMediaFile((out / "clip.mp4").string());
    EXPECT_EQ(fixtures::FindStream(video, AVMEDIA_TYPE_VIDEO)->width, 320);
    EXPECT_EQ(fixtures::FindStream(video, AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_MPEG4);

    const Outcome mp3 = RunCli({"-f", "mp3", "-o", out, "--audio-channels", "mono", "--sampling-rate", "22050",
                             "--volume", "60", "--option", "title=From the CLI", File("song.wav")},
                            *dir);
    ASSERT_EQ(mp3.status, 0) << mp3.out << mp3.err;
    const fixtures::FileInfo song = fixtures::ProbeMediaFile((out / "song.mp3").string());
    const fixtures::StreamInfo* audio = fixtures::FindStream(song, AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->sampleRate, 22050);
}

// --verify: each converted file is read back against its device under its
// result line; a user's choice beyond the device's limit is kept and
// reported, and the exit status stays the conversion's. Without -o the files
// named are checked as they are.
TEST_F(Cli, VerifiesOutputsAgainstTheDevice) {
    const Outcome fine = RunCli({"-f", "ipod", "-o", out, "--verify", File("clip.avi")}, *dir);
    ASSERT_EQ(fine.status, 0) << fine.out << fine.err;
    EXPECT_THAT(fine.out, HasSubstr(": Done\n1 done"));  // no finding under the result line

    const Outcome loud =
        RunCli({"-f", "ipod", "-o", out, "--verify", "--audio-quality", "320", "--json", File("clip.avi")}, *dir);
    ASSERT_EQ(loud.status, 0) << loud.out << loud.err;
    const json line = json::parse(loud.out.substr(0, loud.out.find('\n')));
    EXPECT_EQ(line["result"], "Done");
    ASSERT_EQ(line["findings"].size(), 1u) << loud.out;
    EXPECT_THAT(line["findings"][0].get<std::string>(), HasSubstr("audio bit rate "));

    const Outcome text =
        RunCli({"-f", "ipod", "-o", out, "--verify", "--audio-quality", "320", File("clip.avi")}, *dir);
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr(": Done\n  verify: audio bit rate "));

    const std::string converted = (out / "clip.mp4").string();
    const Outcome existing = RunCli({"--verify", "-f", "ipod", converted, File("song.wav")}, *dir);
    EXPECT_EQ(existing.status, 1);  // the WAV is no iPod video
    EXPECT_THAT(existing.out, HasSubstr(converted + ": ok\n"));
    EXPECT_THAT(existing.out, HasSubstr(File("song.wav") + ": "));
    EXPECT_THAT(existing.out, HasSubstr("\n  verify: "));
    EXPECT_EQ(RunCli({"--verify", "-f", "ipod", converted}, *dir).status, 0);
    EXPECT_EQ(RunCli({"--verify", "-f", "ipod"}, *dir).status, 2);  // nothing to check
}

TEST_F(Cli, DeinterlacesAndRunsHookLibraries) {
    const std::string box = VIDMORPH_BOX_HOOK;
    const Outcome hooked = RunCli({"-f", "psp", "-o", out, "--overwrite", "--deinterlace", "--hook", box + "|0|0|4000|40",
                                   "--hook", box + " 40 40 8 8 16", File("clip.avi")},
                                  *dir);
    ASSERT_EQ(hooked.status, 0) << hooked.out << hooked.err;
    EXPECT_THAT(hooked.out, HasSubstr("1 done, 0 failed, 0 aborted"));
    // The first box spans the top rows: they are white in the output.
    EXPECT_GT(fixtures::MeanOfRows((out / "clip.mp4").string(), 2, 20), 200);

    const Outcome missing = RunCli({"-f", "psp", "-o", out, "--overwrite", "--hook", "/nowhere/hook.so|1", File("clip.avi")}, *dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr("Fail: Failed to add video hook function: /nowhere/hook.so|1 (/nowhere/hook.so: "
                                       "cannot open shared object file: No such file or directory)"));
    // A library without "Process": its reason reached no task and was lost.
    const std::string noProcess = VIDMORPH_NO_PROCESS_HOOK;
    const Outcome entry = RunCli({"-f", "psp", "-o", out, "--hook", noProcess, File("clip.avi")}, *dir);
    EXPECT_THAT(entry.out, HasSubstr("Fail: Failed to add video hook function: " + noProcess +
                                     " (Failed to find Process entrypoint in " + noProcess + ")"));
}

TEST_F(Cli, UsageErrorsNameTheValidChoicesAndConvertNothing) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-f", "nope", "-o", out, File("clip.avi")}, "unknown format \"nope\""},
        {{"-f", "2", "-o", out, File("clip.avi")}, "unknown format \"2\""},
        {{"-f", "psp", "-o", out, "--video-size", "999", File("clip.avi")},
         "--video-size \"999\" is not offered; choose one of \"160 x 112\""},
        {{"-f", "psp", "-o", (out / "missing").string(), File("clip.avi")}, "does not exist"},
        {{"-f", "psp", "-o", out, "--volume", "50", File("clip.avi")}, "--volume 50 is not offered"},
        {{"-f", "psp", "-o", out, "--aspect", "2:1", File("clip.avi")}, "--aspect \"2:1\" is not offered"},
        {{"-f", "psp", "-o", out, "--option", "novalue", File("clip.avi")}, "is not KEY=VALUE"},
        {{"-o", out, File("clip.avi")}, "no output format"},
        // Errors of the command line itself (they exited 105, 109, 114).
        {{"-f", "psp", "-o", out, "-j", "0", File("clip.avi")}, "--jobs"},
        {{"-f", "psp", "-o", out, "--no-such-option", File("clip.avi")}, "--no-such-option"},
        {{"-f", "psp", "-o", out, File("clip.avi"), "-j"}, "-j"},
    };
    for (const auto& c : cases) {
        const Outcome o = RunCli(c.args, *dir);
        EXPECT_EQ(o.status, 2) << c.message;
        EXPECT_THAT(o.err, HasSubstr(c.message));
    }
    EXPECT_EQ(FilesIn(out), 0);
}

// Text files fail as "Unknown format", also one whose name (".dat") makes
// a demuxer guess it is raw data of its own.
TEST_F(Cli, AFailingInputAmongGoodOnes) {
    std::ofstream(File("notes.dat")) << "this is a text file, not media\n";
    const Outcome o =
        RunCli({"-f", "ipod", "-o", out, File("clip.avi"), File("notes.txt"), File("notes.dat"), File("song.wav")}, *dir);
    EXPECT_EQ(o.status, 1);
    for (const char* notes : {"notes.txt", "notes.dat"})
        EXPECT_THAT(o.out, HasSubstr(File(notes) + ": Fail: " + File(notes) + ": Unknown format"));
    EXPECT_THAT(o.out, HasSubstr("clip.mp4: Done"));
    EXPECT_THAT(o.out, HasSubstr("song.mp4: Done"));
    EXPECT_THAT(o.out, HasSubstr("2 done, 2 failed, 0 aborted"));
}

TEST_F(Cli, ExistingNamesAreKeptUnlessOverwriting) {
    ASSERT_EQ(RunCli({"-f", "wav", "-o", out, File("song.wav")}, *dir).status, 0);
    const Outcome second = RunCli({"-f", "wav", "-o", out, File("song.wav")}, *dir);
    EXPECT_THAT(second.out, HasSubstr((out / "song-1.wav").string() + ": Done"));
    const Outcome third = RunCli({"-f", "wav", "-o", out, "--overwrite", File("song.wav")}, *dir);
    EXPECT_THAT(third.out, HasSubstr((out / "song.wav").string() + ": Done"));
    EXPECT_EQ(FilesIn(out), 2);
}

// "--overwrite d1/a.mov d2/a.webm" reported both "Done" and kept one file;
// with -j 2 both wrote into the same file.
TEST_F(Cli, OverwriteKeepsEveryOutputOfTheBatch) {
    std::filesystem::create_directories(dir->Path() / "d1");
    std::filesystem::create_directories(dir->Path() / "d2");
    std::filesystem::copy_file(File("song.wav"), File("d1/song.wav"));
    std::filesystem::copy_file(File("song.wav"), File("d2/song.wav"));
    for (const char* jobs : {"1", "2"}) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const Outcome o =
            RunCli({"-f", "mp3", "-o", out, "--overwrite", "-j", jobs, File("d1/song.wav"), File("d2/song.wav")}, *dir);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr((out / "song.mp3").string() + ": Done"));
        EXPECT_THAT(o.out, HasSubstr((out / "song-1.mp3").string() + ": Done"));
        EXPECT_EQ(FilesIn(out), 2) << "-j " << jobs;
    }
}

// "--overwrite -o DIR DIR/clip.mov DIR/clip.mp4" replaced the source
// clip.mp4 with the other file's output (either order, one or two at once).
TEST_F(Cli, OverwriteNeverWritesOverAnInputOfTheBatch) {
    fixtures::MakeMediaFile(out / "long.mp4", MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac", .seconds = 3.0});
    std::filesystem::copy_file(File("clip.avi"), out / "long.mov");
    const std::string source = ReadAll(out / "long.mp4");
    for (const bool movFirst : {true, false})
        for (const char* jobs : {"1", "2"}) {
            const std::string mov = (out / "long.mov").string(), mp4 = (out / "long.mp4").string();
            const Outcome o = RunCli({"-f", "ipod", "--overwrite", "-j", jobs, "-o", out, movFirst ? mov : mp4,
                                      movFirst ? mp4 : mov},
                                     *dir);
            EXPECT_EQ(o.status, 0) << o.out << o.err;
            EXPECT_EQ(ReadAll(out / "long.mp4"), source) << o.out;
            EXPECT_THAT(o.out, ::testing::Not(HasSubstr("-> " + mp4 + ":")));
        }
}

// Two calls without --overwrite writing one name at once: both reported
// Done and one output was lost. Each output is created exclusively; the
// one that loses the race takes the next free name.
TEST_F(Cli, TwoCallsOnOneFolderKeepBothOutputs) {
    for (int trial = 0; trial < 4; ++trial) {
        const std::filesystem::path folder = out / std::to_string(trial);
        std::filesystem::create_directories(folder);
        CliRun first({"-f", "mp3", "-o", folder, File("song.wav")}, *dir, {.outputs = "first"});
        CliRun second({"-f", "mp3", "-o", folder, File("song.wav")}, *dir, {.outputs = "second"});
        const Outcome a = first.Wait(), b = second.Wait();
        EXPECT_EQ(a.status, 0) << a.out << a.err;
        EXPECT_EQ(b.status, 0) << b.out << b.err;
        EXPECT_EQ(FilesIn(folder), 2) << a.out << b.out;
        for (const char* name : {"song.mp3", "song-1.mp3"})
            EXPECT_GT(fixtures::ProbeMediaFile((folder / name).string()).streams.size(), 0u) << name;
    }
}

// Names are files whatever they hold: "pipe:clip.avi" in the working folder
// was read from standard input (the call blocked), "file:colon.avi" was
// "no such file or directory", and an output folder "pipe:x" sent the file
// to standard output and reported Done.
TEST_F(Cli, NamesThatLookLikeProtocolsAreFiles) {
    const std::filesystem::path work = out / "work";
    std::filesystem::create_directories(work / "pipe:x");
    std::filesystem::copy_file(File("clip.avi"), work / "pipe:clip.avi");
    std::filesystem::copy_file(File("song.wav"), work / "file:colon.wav");
    const Outcome o = RunCli({"-f", "mp3", "-o", "pipe:x", "pipe:clip.avi", "file:colon.wav"}, *dir,
                             {.workingDir = work.string()});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("pipe:clip.avi -> pipe:x/pipe:clip.mp3: Done"));
    EXPECT_THAT(o.out, HasSubstr("file:colon.wav -> pipe:x/file:colon.mp3: Done"));
    EXPECT_EQ(FilesIn(work / "pipe:x"), 2);
    const Outcome probe = RunCli({"--probe", "pipe:clip.avi"}, *dir, {.workingDir = work.string()});
    EXPECT_THAT(probe.out, HasSubstr("Video Size: 352x288"));
}

// --option lines were dropped without a word: a key nobody knows, a value an
// option does not take, a negative start (it lengthened the output); and a
// line the format's own choice came after (s=, ar=) had no effect. Now the
// first are usage errors that convert nothing, and the user's line wins.
TEST_F(Cli, OptionLinesTakeEffectOrAreRefused) {
    const struct {
        const char* option;
        const char* message;
    } refused[] = {
        {"foo=1", "--option foo=1: no such option, or a value it does not take"},
        {"b=fast", "--option b=fast: not a bit rate"},
        {"ss=-5", "--option ss=-5: Invalid start time for ss: -5 (it cannot be negative)"},
    };
    for (const auto& c : refused) {
        const Outcome o = RunCli({"-f", "ipod", "-o", out, "--option", c.option, File("clip.avi")}, *dir);
        EXPECT_EQ(o.status, 2) << c.option;
        EXPECT_THAT(o.err, HasSubstr(c.message));
    }
    EXPECT_EQ(FilesIn(out), 0);
    const Outcome o =
        RunCli({"-f", "ipod", "-o", out, "--option", "s=160x128", "--option", "ar=22050", File("clip.avi")}, *dir);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const fixtures::FileInfo info = fixtures::ProbeMediaFile((out / "clip.mp4").string());
    ASSERT_NE(fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO)->width, 160);
    ASSERT_NE(fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO)->sampleRate, 22050);
}

// A FIFO named as input blocked forever (the probe read it, then opening it
// again waited for a writer that was gone). Pipes, devices and folders are
// refused before anything reads them.
TEST_F(Cli, InputsThatAreNotRegularFilesAreRefusedUnread) {
    ASSERT_EQ(mkfifo(File("fifo.avi").c_str(), 0600), 0);
    const Outcome convert = RunCli({"-f", "mp3", "-o", out, File("fifo.avi"), dir->Path().string(), File("song.wav")}, *dir);
    EXPECT_EQ(convert.status, 1);
    EXPECT_THAT(convert.out, HasSubstr(File("fifo.avi") + ": Fail: not a regular file"));
    EXPECT_THAT(convert.out, HasSubstr(dir->Path().string() + ": Fail: a folder"));
    EXPECT_THAT(convert.out, HasSubstr("1 done, 2 failed, 0 aborted"));
    EXPECT_EQ(FilesIn(out), 1);
    const Outcome probe = RunCli({"--probe", File("fifo.avi")}, *dir);
    EXPECT_EQ(probe.status, 1);
    EXPECT_THAT(probe.out, HasSubstr("not a regular file"));
}

// With several files at once (the default: one per core) a short file ends
// before a long one started earlier; the result lines still come in the
// order the files were given.
TEST_F(Cli, ResultLinesInInputOrder) {
    fixtures::MakeMediaFile(File("slow.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                        .audioCodec = "pcm_s16le", .seconds = 6.0});
    const Outcome o = RunCli({"-f", "ipod-extra", "--video-codec", "H264", "-o", out, "-j", "2", File("slow.avi"),
                              File("clip.avi"), File("missing.avi"), File("song.wav")},
                             *dir);
    EXPECT_EQ(o.status, 1);
    std::vector<std::string> lines;
    std::istringstream text(o.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << o.out;
    EXPECT_THAT(lines[0], ::testing::StartsWith(File("slow.avi") + " -> "));
    EXPECT_THAT(lines[1], ::testing::StartsWith(File("clip.avi") + " -> "));
    EXPECT_THAT(lines[2], ::testing::StartsWith(File("missing.avi") + ": Fail: "));
    EXPECT_THAT(lines[3], ::testing::StartsWith(File("song.wav") + " -> "));
    EXPECT_EQ(lines[4], "3 done, 1 failed, 0 aborted");
}

TEST_F(Cli, SeveralFilesAtOnce) {
    const Outcome o = RunCli({"-f", "mp3", "-o", out, "-j", "2", File("clip.avi"), File("song.wav"), File("clip.avi")},
                          *dir);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("3 done, 0 failed, 0 aborted"));
    EXPECT_EQ(FilesIn(out), 3);  // clip.mp3, song.mp3, clip-1.mp3
}

// A conversion that cannot start (no thread to be had) ended the whole
// call with a bare system message; each file now fails with the reason,
// the batch goes on, and nothing is left in the output folder.
TEST_F(Cli, AConversionThatCannotStartFailsItsFile) {
    TempDir open;  // a folder the program's own user can read and write
    std::filesystem::permissions(open.Path(), std::filesystem::perms::all);
    std::filesystem::copy_file(File("clip.avi"), open.File("clip.avi"));
    std::filesystem::copy_file(File("song.wav"), open.File("song.wav"));
    const std::filesystem::path folder = open.Path() / "out";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const Outcome o =
        RunCli({"-f", "mp3", "-o", folder, open.File("clip.avi"), open.File("song.wav")}, open, {.withoutThreads = true});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    for (const char* input : {"clip.avi", "song.wav"})
        EXPECT_THAT(o.out, HasSubstr(open.File(input) + ": Fail: The conversion could not be started: "));
    EXPECT_THAT(o.out, HasSubstr("0 done, 2 failed, 0 aborted"));
    EXPECT_EQ(FilesIn(folder), 0);
}

// Ctrl-C, and the stops of schedulers (SIGTERM, `timeout`) and closed
// terminals (SIGHUP): the running file ends "Abort" keeping a playable part,
// the waiting ones "Abort" naming no output (none was written), nothing
// further starts, the exit status is 128 + the signal. SIGTERM used to
// kill the call: an unplayable file, a temporary beside the one being
// replaced, no result lines.
// Each file converts in a worker process of its own: a hook library that
// crashes, hangs or runs away with memory on one file's pictures fails that
// file only, with the reason, and leaves nothing of it; the files before
// and after it are written; the exit status is 1.
TEST_F(Cli, AFaultFailsItsFileOnly) {
    // Faults end the worker as they would without the sanitizers.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":handle_segv=0:handle_abort=0").c_str(), 1);
    fixtures::MakeMediaFile(File("small.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 160, .height = 120,
                                                         .audioCodec = "pcm_s16le", .seconds = 2.0});
    const struct {
        const char* mode;
        std::vector<std::string> limits;
        const char* reason;
    } cases[] = {
        {"segv", {}, "The conversion stopped unexpectedly (segmentation fault)"},
        {"hang", {"--no-progress-limit", "2"}, "No progress for 2 s"},
        {"memory", {"--worker-memory", "1000"}, "Not enough memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> args{"-f",     "ipod", "-o", out, "-j", "2", "--hook",
                                      std::string(VIDMORPH_FAULT_HOOK) + "|" + c.mode + "|160"};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        for (const char* file : {"clip.avi", "small.avi", "song.wav"}) args.push_back(File(file));
        const Outcome o = RunCli(args, *dir);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr(File("clip.avi") + " -> " + (out / "clip.mp4").string() + ": Done\n" +
                                     File("small.avi") + ": Fail: " + c.reason + "\n" + File("song.wav") + " -> " +
                                     (out / "song.mp4").string() + ": Done\n"));
        EXPECT_THAT(o.out, HasSubstr("2 done, 1 failed, 0 aborted"));
        EXPECT_EQ(FilesIn(out), 2);
    }
    // In process, as programs that embed the component convert.
    const Outcome o = RunCli({"-f", "ipod", "-o", out, "--in-process", File("small.avi")}, *dir);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr(File("small.avi") + " -> " + (out / "small.mp4").string() + ": Done\n"));
}

// A call killed outright (no handler runs) leaves no worker behind: the
// host ends with it and the running file's worker with the host.
TEST_F(Cli, AKilledCallLeavesNoWorkerBehind) {
    fixtures::MakeMediaFile(File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                        .audioCodec = "pcm_s16le", .seconds = 8.0});
    std::vector<pid_t> left;
    const Outcome o = RunCli({"-f", "ipod-extra", "-o", out, "-j", "1", File("long.avi"), File("long.avi")}, *dir,
                             {.whileRunning = [&](pid_t pid) {
                                 const auto deadline = std::chrono::steady_clock::now() + 60s;
                                 while (left.size() < 2 && std::chrono::steady_clock::now() < deadline) {
                                     std::this_thread::sleep_for(20ms);
                                     left = fixtures::DescendantProcesses(pid);
                                 }
                                 std::this_thread::sleep_for(300ms);  // converting by now
                                 kill(pid, SIGKILL);
                             }});
    EXPECT_EQ(o.status, 128 + SIGKILL);
    ASSERT_EQ(left.size(), 2u);  // the host and the running file's worker
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto anyRunning = [&] { return std::any_of(left.begin(), left.end(), fixtures::ProcessRunning); };
    while (anyRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(anyRunning());
}

TEST_F(Cli, SignalsAbortTheBatch) {
    // Long enough that the first file is still converting once it has written a little.
    fixtures::MakeMediaFile(File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                        .audioCodec = "pcm_s16le", .seconds = 20.0});
    const struct {
        int signal;
        bool overwrite;  // an older long.mp4 is there, and is to be replaced
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal) + std::string(c.overwrite ? ", overwriting" : ""));
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> args{"-f", "ipod-extra", "-o", out, "-j", "1"};
        if (c.overwrite) {
            args.push_back("--overwrite");
            std::ofstream(out / "long.mp4") << "the older file";
        }
        for (int i = 0; i < 3; ++i) args.push_back(File("long.avi"));
        std::vector<pid_t> workers, hosts;
        const Outcome o = RunCli(args, *dir, {.whileRunning = [&](pid_t pid) {
                                     const auto deadline = std::chrono::steady_clock::now() + 60s;
                                     while (workers.empty() && std::chrono::steady_clock::now() < deadline) {
                                         workers = fixtures::DescendantProcesses(pid, "vidmorph-worker");
                                         std::this_thread::sleep_for(5ms);
                                     }
                                     hosts = fixtures::DescendantProcesses(pid, "vidmorph-host");
                                     // The worker held still, once its output is being written (overwriting:
                                     // the temporary beside the older file): the signal then comes while
                                     // the file converts, however fast it goes. The stop wakes it.
                                     while (!workers.empty() && std::chrono::steady_clock::now() < deadline) {
                                         kill(workers[0], SIGSTOP);
                                         while (fixtures::ProcessRunning(workers[0]) &&
                                                fixtures::ProcessState(workers[0]) != 'T')
                                             std::this_thread::sleep_for(1ms);
                                         bool writing = false;
                                         // A free-space probe may come and go beside the output.
                                         std::error_code ec;
                                         for (const auto& entry : std::filesystem::directory_iterator(out, ec))
                                             if (entry.file_size(ec) > 20000 && !ec) writing = true;
                                         if (writing) break;
                                         kill(workers[0], SIGCONT);
                                         std::this_thread::sleep_for(10ms);
                                     }
                                     kill(pid, c.signal);
                                 }});
        // The running file's worker and the host it was forked from ended with the program.
        EXPECT_EQ(workers.size(), 1u);
        EXPECT_EQ(hosts.size(), 1u);
        for (const pid_t worker : workers) EXPECT_FALSE(fixtures::ProcessRunning(worker));
        for (const pid_t host : hosts) EXPECT_FALSE(fixtures::ProcessRunning(host));
        EXPECT_EQ(o.status, 128 + c.signal) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr((out / "long.mp4").string() + ": Abort"));
        EXPECT_THAT(o.out, HasSubstr("\n" + File("long.avi") + ": Abort\n"));  // a waiting file
        EXPECT_THAT(o.out, HasSubstr("0 done, 0 failed, 3 aborted"));
        EXPECT_EQ(FilesIn(out), 1);  // nothing further started, no temporary left
        if (c.overwrite) {
            EXPECT_EQ(ReadAll(out / "long.mp4"), "the older file");
        } else {
            const fixtures::FileInfo part = fixtures::ProbeMediaFile((out / "long.mp4").string());
            const fixtures::StreamInfo* video = fixtures::FindStream(part, AVMEDIA_TYPE_VIDEO);
            ASSERT_NE(video, nullptr);
            EXPECT_GT(video->frames, 0);
        }
    }
}

// "vidmorph-cli ... | head -1": the closed output killed the call after its
// first line (SIGPIPE), leaving a header-only file. The batch goes on.
TEST_F(Cli, AClosedOutputDoesNotEndTheBatch) {
    const Outcome o = RunCli({"-f", "mp3", "-o", out, File("song.wav"), File("clip.avi"), File("song.wav")}, *dir,
                             {.closedStdout = true});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(FilesIn(out), 3);
}

TEST_F(Cli, Version) {
    const Outcome o = RunCli({"--version"}, *dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.out, ::testing::StartsWith("vidmorph-cli "));
}

}  // namespace
}  // namespace vidmorph
