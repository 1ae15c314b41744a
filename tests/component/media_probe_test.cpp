// The media probe: counts, sizes, frame rates, durations and metadata of
// what the file list shows, and its failures.
#include "media_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine.h"
#include "gst_media_suite.h"
#include "library_binding.h"
#include "media_fixture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;

// Lines the probe writes to the library log.
std::vector<std::string>* gLines = nullptr;
// The library's levels grow with verbosity, so a larger number than AV_LOG_INFO means a chattier
// line, and it is dropped. A line longer than the buffer is cut to 255 characters. The line end
// stays in the text, which is why the expected strings below end in "\n".
void Capture(void*, int level, const char* format, va_list args) {
    if (!gLines || level > AV_LOG_INFO) return;
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    gLines->push_back(line);
}

// The sample files are encoded once and shared through the static folder, while each test gets its
// own probe and an empty list of log lines. Tests add files to the same folder, so a new test must
// not overwrite a name that another one reads.
class MediaProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        // A spec that names no frame rate or length relies on the defaults of MediaSpec: the
        // catalogue test expects 25/1 for pal.avi and zune.wmv, and one second for every file
        // here.
        const std::pair<const char*, MediaSpec> files[] = {
            {"ntsc.mp4", {.videoCodec = "mpeg4", .width = 320, .height = 240, .frameRate = {30000, 1001}, .audioCodec = "aac"}},
            {"pal.avi", {.videoCodec = "mpeg4", .width = 352, .height = 288, .audioCodec = "libmp3lame"}},
            {"phone.3gp", {.videoCodec = "h263", .width = 176, .height = 144, .frameRate = {15, 1}, .audioCodec = "libopencore_amrnb", .sampleRate = 8000, .channels = 1}},
            {"tv.mov", {.videoCodec = "mpeg4", .width = 640, .height = 480, .frameRate = {24000, 1001}, .audioCodec = "aac"}},
            {"zune.wmv", {.container = "asf", .videoCodec = "wmv2", .width = 320, .height = 240, .audioCodec = "wmav2"}},
            {"tone.wav", {.audioCodec = "pcm_s16le"}},
            {"song.m4a", {.container = "ipod", .audioCodec = "aac"}},
            {"song.wma", {.container = "asf", .audioCodec = "wmav2"}},
        };
        for (const auto& [name, spec] : files) fixtures::MakeMediaFile(dir->File(name), spec);
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        // The log callback is one setting for the whole process and takes no user pointer here, so
        // the current test's list is reached through a global. It is set before the callback goes
        // in.
        gLines = &lines;
        av_log_set_callback(Capture);
    }
    void TearDown() override {
        // This must happen before the fixture is destroyed: the list is a member, and a line
        // logged later would otherwise be pushed into a dead vector.
        av_log_set_callback(av_log_default_callback);
        gLines = nullptr;
    }

    static TempDir* dir;
    TAVProbe probe;
    std::vector<std::string> lines;
};
TempDir* MediaProbe::dir = nullptr;

// What the file list shows of a file.
struct Probed {
    std::string file;
    // The first two are stream counts, where 0 means none. The other four are -1 when the file has
    // no video.
    int video, audio, width, height, rateNum, rateDen;
    double seconds;
};

// A failed ASSERT in here leaves only this helper, so the calling loop still goes on to its next
// file. That is why every message carries the file name.
void ExpectProbed(TAVProbe& probe, const Probed& c) {
    ASSERT_TRUE(probe.OpenFile(c.file, "")) << c.file << ": " << probe.LastError;
    EXPECT_EQ(probe.VideoStreamCount, c.video) << c.file;
    EXPECT_EQ(probe.AudioStreamCount, c.audio) << c.file;
    EXPECT_EQ(probe.StreamCount, c.video + c.audio) << c.file;
    // This holds for files whose video comes first. SubtitleBeforeVideo covers a video stream at
    // another index.
    EXPECT_EQ(probe.FirstVideoStream, c.video ? 0 : -1) << c.file;
    TProbeVideoInfo video;
    probe.ReadDefaultVideoInfo(video);
    EXPECT_EQ(video.Width, c.width) << c.file;
    EXPECT_EQ(video.Height, c.height) << c.file;
    EXPECT_EQ(video.FrameRateNum, c.rateNum) << c.file;
    EXPECT_EQ(video.FrameRateDen, c.rateDen) << c.file;
    TProbeFileInfo info;
    probe.ReadFileInfo(info);
    // Duration is in microseconds: 1000000 / 1e6 is 1.0 s. The tolerance accepts 0.85 to 1.15 s
    // for a one-second file, since containers and audio frames rarely end exactly on the second.
    EXPECT_NEAR(info.Duration / 1e6, c.seconds, 0.15) << c.file;
}

TEST_F(MediaProbe, FilesOfTheCatalogue) {
    const Probed cases[] = {
        {dir->File("ntsc.mp4"), 1, 1, 320, 240, 30000, 1001, 1.0},
        {dir->File("pal.avi"), 1, 1, 352, 288, 25, 1, 1.0},
        {dir->File("phone.3gp"), 1, 1, 176, 144, 15, 1, 1.0},
        {dir->File("tv.mov"), 1, 1, 640, 480, 24000, 1001, 1.0},
        {dir->File("zune.wmv"), 1, 1, 320, 240, 25, 1, 1.0},
        {dir->File("tone.wav"), 0, 1, -1, -1, -1, -1, 1.0},
        {dir->File("song.m4a"), 0, 1, -1, -1, -1, -1, 1.0},
        {dir->File("song.wma"), 0, 1, -1, -1, -1, -1, 1.0},
    };
    // One probe opens all the files in turn, so nothing may linger from the one before: after
    // zune.wmv's 320x240, tone.wav has to read as -1x-1.
    for (const auto& c : cases) ExpectProbed(probe, c);
    // The audio files have no video: the defaults, and a log line.
    EXPECT_THAT(lines, ::testing::Contains("no video stream.\n"));
}

// Files written by another toolkit (GStreamer); the suite writes none of its own.
class MediaProbeOtherToolkit : public fixtures::WithGstMedia<MediaProbe> {};

TEST_F(MediaProbeOtherToolkit, FilesOfAnotherToolkit) {
    const Probed cases[] = {
        {GstFile(fixtures::kGstMp3Cbr), 0, 1, -1, -1, -1, -1, 2.0},
        {GstFile(fixtures::kGstH264AacMov), 1, 1, 720, 480, 30, 1, 2.0},
    };
    for (const auto& c : cases) ExpectProbed(probe, c);
    EXPECT_THAT(lines, ::testing::Contains("no video stream.\n"));
}

TEST_F(MediaProbeOtherToolkit, VideoInfoDetails) {
    ASSERT_TRUE(probe.OpenFile(GstFile(fixtures::kGstH264Ac3MonoMkv), ""));
    TProbeVideoInfo v;
    // Index -1 names no particular stream and still has to yield the details of the file's video.
    probe.ReadVideoInfo(-1, v);
    EXPECT_STREQ(v.CodecName.data(), "h264");
    EXPECT_STREQ(v.Language.data(), "eng");
    EXPECT_FLOAT_EQ(v.DisplayAspect, 1280.0f / 720.0f);
    EXPECT_NE(v.PixelFormat, -1);
    EXPECT_EQ(v.StartTimeUs, 0);

    // The record still holds the h264 values at this point. A width of -1 shows that a bad index
    // resets it instead of leaving the old stream's data behind.
    probe.ReadVideoInfo(5, v);
    EXPECT_EQ(v.Width, -1);
    probe.ReadVideoInfo(1, v);  // the audio stream
    EXPECT_EQ(v.Width, -1);
    // Other lines may be logged as well, and the order is not checked.
    EXPECT_THAT(lines, ::testing::IsSupersetOf({"stream index #5 is invalid.\n", "stream #1 is not video stream.\n"}));
}

TEST_F(MediaProbe, SubtitleBeforeVideo) {
    // Made with the engine: the subtitle stream first, the video added after it.
    fixtures::MakeMediaFile(dir->File("cues.mp4"), MediaSpec{.videoCodec = "mpeg4", .subtitle = true});
    TCustomFFmpeg e;
    e.Prepare();
    ASSERT_TRUE(e.OpenInputFile(dir->File("cues.mp4")));
    // With the video switched off, the output opens with the subtitle as its only stream, at index
    // 0. The later "newvideo" then appends the video at index 1, so the first video stream is not
    // stream 0.
    e.ApplyOption("vn", "");
    e.ApplyOption("scodec", "subrip");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("first.mkv")));
    e.ApplyOption("vcodec", "mpeg4");
    e.ApplyOption("newvideo", "");
    e.Start(false, tpNormal);
    // The outcome is read and the file probed straight after Start, so the test depends on the
    // conversion being complete when Start returns.
    ASSERT_TRUE(e.Outcome().Finished) << e.Outcome().FailureMessage;

    ASSERT_TRUE(probe.OpenFile(dir->File("first.mkv"), ""));
    EXPECT_EQ(probe.FirstSubtitleStream, 0);
    EXPECT_EQ(probe.FirstVideoStream, 1);
    TProbeVideoInfo v;
    probe.ReadDefaultVideoInfo(v);
    EXPECT_EQ(v.Width, 320);
}

TEST_F(MediaProbe, Metadata) {
    TCustomFFmpeg e;
    e.Prepare();
    ASSERT_TRUE(e.OpenInputFile(dir->File("tone.wav")));
    e.ApplyOption("title", "A Title");
    e.ApplyOption("author", "An Author");
    e.ApplyOption("album", "An Album");
    e.ApplyOption("genre", "Ambient");
    e.ApplyOption("comment", "A comment");
    // Year and track are numbers set directly on the engine, whereas the texts above go in as
    // options. Both ways have to reach the file's tags.
    e.Year = 2026;
    e.Track = 4;
    ASSERT_TRUE(e.OpenOutputFile(dir->File("tagged.mp3")));
    e.Start(false, tpNormal);
    ASSERT_TRUE(probe.OpenFile(dir->File("tagged.mp3"), ""));
    TProbeFileInfo info;
    probe.ReadFileInfo(info);
    EXPECT_STREQ(info.Title.data(), "A Title");
    EXPECT_STREQ(info.Author.data(), "An Author");
    EXPECT_STREQ(info.Album.data(), "An Album");
    EXPECT_STREQ(info.Genre.data(), "Ambient");
    EXPECT_STREQ(info.Comment.data(), "A comment");
    EXPECT_EQ(info.Year, 2026);
    EXPECT_EQ(info.Track, 4);
}

TEST_F(MediaProbe, FileWithoutDuration) {
    // A raw stream carries no duration of its own until it is read through.
    std::ofstream(dir->File("raw.h264"), std::ios::binary);  // empty placeholder replaced below
    TCustomFFmpeg e;
    e.Prepare();
    ASSERT_TRUE(e.OpenInputFile(dir->File("pal.avi")));
    e.ApplyOption("vcodec", "libx264");
    e.ApplyOption("an", "");
    e.ApplyOption("f", "h264");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("raw.h264")));
    e.Start(false, tpNormal);
    // Naming the format picks the reader directly instead of having it guessed from the file.
    ASSERT_TRUE(probe.OpenFile(dir->File("raw.h264"), "h264")) << probe.LastError;
    EXPECT_EQ(probe.FormatName, "h264");
    TProbeFileInfo info;
    probe.ReadFileInfo(info);
    // An open file of unknown length gives AV_NOPTS_VALUE. That differs from the -1 given when no
    // file is loaded, which Failures checks, so a caller must handle both before using the number
    // as a time.
    EXPECT_EQ(info.Duration, AV_NOPTS_VALUE);
}

TEST_F(MediaProbe, Failures) {
    std::ofstream(dir->File("notes.txt")) << "not a media file at all\n";
    std::ofstream(dir->File("notes.avi")) << "not a media file at all\n";  // an AVI by name, with no header
    std::ofstream(dir->File("notes.dat")) << "this is a text file, not media\n";  // a guess finds a reader
    // Errors about a file begin with its path. An unknown format name is reported without one,
    // even though pal.avi itself exists and can be read.
    const struct {
        std::string file, format, error;
    } cases[] = {
        {dir->File("missing.avi"), "", dir->File("missing.avi") + ": no such file or directory"},
        {dir->File("notes.txt"), "", dir->File("notes.txt") + ": Unknown format"},
        {dir->File("notes.dat"), "", dir->File("notes.dat") + ": Unknown format"},
        {dir->File("notes.avi"), "", dir->File("notes.avi") + ": Error while parsing header"},
        {dir->File("pal.avi"), "nosuchformat", "Unknown input format: nosuchformat"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(probe.OpenFile(dir->File("pal.avi"), ""));  // a failed open also closes what was open
        EXPECT_FALSE(probe.OpenFile(c.file, c.format)) << c.file;
        EXPECT_EQ(probe.LastError, c.error);
        // With nothing open the counts are -1, not 0: 0 is what an open file without such streams
        // reports, as tone.wav does for video.
        EXPECT_EQ(probe.StreamCount, -1);
        EXPECT_EQ(probe.VideoStreamCount, -1);
        EXPECT_EQ(probe.FirstAudioStream, -1);
        EXPECT_EQ(probe.FormatContext(), nullptr);
    }
    TProbeFileInfo info;
    // The last case failed to open, so the probe is empty here and reading from it must give
    // defaults and a log line.
    probe.ReadFileInfo(info);
    EXPECT_EQ(info.Duration, -1);
    EXPECT_THAT(lines, ::testing::Contains("file not loaded.\n"));
}

TEST_F(MediaProbe, CheckLibrariesNamesTheFirstMissing) {
    // The binding is shared by the whole process, not owned by the probe. With the libraries gone
    // OpenFile has to throw, where an unreadable file only makes it return false.
    UnbindCodecLibraries();
    try {
        probe.OpenFile(dir->File("pal.avi"), "");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
    }
    // The tests that run after this one in the same process need the libraries bound again.
    ASSERT_TRUE(BindCodecLibraries("", true));
    EXPECT_NO_THROW(TAVProbe::CheckLibraries());
}

}  // namespace
}  // namespace vidmorph
