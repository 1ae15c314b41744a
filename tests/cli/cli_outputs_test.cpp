// What a batch writes from files as people have them: a size target on
// short clips whose sound outlasts the picture, a lossless row's depth, and
// the names files take.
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
namespace fs = std::filesystem;

using CliOutputs = CliFolderTest;

// The web row's default ("fits in 25 MB", two passes) converts whatever a
// one-pass quality converts: short clips whose sound runs past the last
// picture (the first pass coded fewer pictures than the second, and x264
// refused its statistics), and a short part of a longer file.
TEST_F(CliOutputs, ASizeTargetConvertsShortClipsWhoseSoundOutlastsThePicture) {
    // A camera's clip: 3 s of pictures at 30 fps, the sound 0.13 s longer.
    fixtures::MakeMediaFile(File("camera.mp4"),
                            MediaSpec{.videoCodec = "libx264", .width = 640, .height = 360, .frameRate = {30, 1},
                                      .audioCodec = "aac", .sampleRate = 48000, .seconds = 3.0, .audioSeconds = 3.13});
    // An old camera's AVI: 2 s of Motion JPEG, the sound 0.1 s longer.
    fixtures::MakeMediaFile(File("old.avi"), MediaSpec{.videoCodec = "mjpeg", .width = 352, .height = 288,
                                                       .pixelFormat = "yuvj420p", .audioCodec = "pcm_s16le",
                                                       .seconds = 2.0, .audioSeconds = 2.1});
    fixtures::MakeMediaFile(File("thirty.mp4"), MediaSpec{.videoCodec = "libx264", .width = 640, .height = 360,
                                                          .audioCodec = "aac", .seconds = 8.0});
    fixtures::MakeMediaFile(File("second.mp4"), MediaSpec{.videoCodec = "libx264", .width = 640, .height = 360,
                                                          .frameRate = {30, 1}, .audioCodec = "aac", .seconds = 1.0});
    const struct {
        const char* source;
        std::vector<std::string> args;
        double seconds;
    } cases[] = {
        {"camera.mp4", {"--verify"}, 3.13},
        {"old.avi", {"--verify"}, 2.1},
        {"second.mp4", {"--verify"}, 1.0},
        {"thirty.mp4", {"--end", "1"}, 1.0},
        {"thirty.mp4", {"--start", "4", "--end", "5"}, 1.0},
        {"thirty.mp4", {"--end", "2", "--in-process"}, 2.0},
        {"thirty.mp4", {"--start", "4", "--end", "7"}, 3.0},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", "web", "-o", out.string(), File(c.source)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        SCOPED_TRACE(std::string(c.source) + " " + ::testing::PrintToString(c.args) + "\n" + o.out + o.err);
        ASSERT_EQ(o.status, 0);
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("verify:")));
        const fixtures::FileInfo info = fixtures::ProbeMediaFile((out / fs::path(c.source).replace_extension(".mp4")).string());
        const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_NEAR(info.seconds, c.seconds, 0.1);
    }
}

// The lossless row keeps every bit of the source: 24-bit/96 kHz sound comes
// out 24-bit and equal to it, 16-bit stays 16-bit; the volume still applies
// to deep sound; a lossy row takes deep sound as before.
TEST_F(CliOutputs, TheLosslessRowKeepsTheSourcesDepth) {
    fixtures::MakeMediaFile(File("studio.wav"), MediaSpec{.audioCodec = "pcm_s24le", .sampleRate = 96000});
    fixtures::MakeMediaFile(File("cd.wav"), MediaSpec{.audioCodec = "pcm_s16le", .sampleRate = 44100});
    fixtures::MakeMediaFile(File("studio.flac"), MediaSpec{.audioCodec = "flac", .sampleRate = 96000, .sampleFormat = "s32"});
    fixtures::MakeMediaFile(File("surround.wav"), MediaSpec{.audioCodec = "pcm_s24le", .sampleRate = 48000, .channels = 8});
    fixtures::MakeMediaFile(File("voice.wav"), MediaSpec{.audioCodec = "pcm_s16le", .channels = 1});
    const struct {
        const char* source;
        const char* format;
        std::vector<std::string> args;
        const char* output;
        int bits;  // 0: not compared
        bool equal;  // decoded, the same samples as the source's
        int channels = 2;
    } cases[] = {
        {"studio.wav", "flac", {"--verify"}, "studio.flac", 24, true},
        {"cd.wav", "flac", {"--verify"}, "cd.flac", 16, true},
        // A 24-bit FLAC (its depth in the stream, not a WAV's header) stays 24-bit.
        {"studio.flac", "flac", {"--verify"}, "studio.flac", 24, true},
        {"studio.wav", "flac", {"--volume", "60", "--in-process"}, "studio.flac", 24, false},
        {"studio.wav", "mp3", {"--verify"}, "studio.mp3", 0, false},
        // The lossless row keeps 7.1 (and mono) unless a channel count is chosen.
        {"surround.wav", "flac", {"--verify"}, "surround.flac", 24, true, 8},
        {"voice.wav", "flac", {"--verify"}, "voice.flac", 16, true, 1},
        {"surround.wav", "flac", {"--audio-channels", "Stereo"}, "surround.flac", 24, false, 2},
    };
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", c.format, "-o", out.string(), File(c.source)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        SCOPED_TRACE(std::string(c.source) + " " + ::testing::PrintToString(c.args) + "\n" + o.out + o.err);
        ASSERT_EQ(o.status, 0);
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("verify:")));
        const std::string output = (out / c.output).string();
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        const auto* audio = fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_TRUE(audio->audible);
        EXPECT_NEAR(audio->samples / double(audio->sampleRate), 1.0, 0.05);
        if (c.bits) {
            EXPECT_EQ(audio->sampleBits, c.bits);
        }
        EXPECT_EQ(audio->channels, c.channels);
        if (c.equal) {
            EXPECT_EQ(fixtures::DecodedSamples(output), fixtures::DecodedSamples(File(c.source)));
        }
    }
}

// A lossy encoder gets a deep source's samples, not 16 bits of them: a
// 24-bit tone a third of a 16-bit step high (-101 dBFS) comes out at its
// level through AAC, Opus and Vorbis, where a 16-bit path left only the
// step's noise (-96 dBFS) of it.
TEST_F(CliOutputs, LossyEncodersTakeDeepSoundWhole) {
    fixtures::MakeMediaFile(File("quiet.wav"),
                            MediaSpec{.audioCodec = "pcm_s24le", .sampleRate = 96000, .toneLevel = 0.4 / 32768});
    const double source = fixtures::SoundLevel(File("quiet.wav"));
    EXPECT_NEAR(source, -101.3, 0.5);
    for (const auto& [format, output] : {std::pair{"m4a", "quiet.m4a"}, {"opus", "quiet.opus"}, {"ogg", "quiet.ogg"}}) {
        fs::remove_all(out);
        fs::create_directories(out);
        const Outcome o = RunCli({"-f", format, "-o", out.string(), File("quiet.wav")}, *dir);
        SCOPED_TRACE(std::string(format) + "\n" + o.out + o.err);
        ASSERT_EQ(o.status, 0);
        EXPECT_NEAR(fixtures::SoundLevel((out / output).string()), source, 1.0);
    }
}

// A row's default job on a common size logs no warning of the encoder's or
// the engine's: x264 said "VBV bitrate (20000) > level limit (17500)" for
// 854x480 on the android row, and the engine took its constant quality's
// "b=0" for a rate given in kbit/s.
TEST_F(CliOutputs, DefaultJobsLogNoWarnings) {
    fixtures::MakeMediaFile(File("sd.mp4"), MediaSpec{.videoCodec = "libx264", .width = 854, .height = 480,
                                                      .frameRate = {30, 1}, .audioCodec = "aac", .seconds = 0.5});
    for (const char* format : {"android", "iphone-h264", "web"}) {
        const Outcome o = RunCli({"-f", format, "-o", out.string(), "--overwrite", "-v", "--verify", File("sd.mp4")}, *dir);
        SCOPED_TRACE(std::string(format) + "\n" + o.out);
        EXPECT_EQ(o.status, 0);
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("verify:")));
        EXPECT_THAT(o.err, HasSubstr("[libx264 @"));  // the encoder's lines are there to see
        EXPECT_THAT(o.err, ::testing::Not(HasSubstr("VBV bitrate")));
        EXPECT_THAT(o.err, ::testing::Not(HasSubstr("WARNING")));
    }
}

// A name is taken by a file that writes: one that fails before (it cannot
// be read) leaves it to the next file of the same name.
TEST_F(CliOutputs, AFileThatFailsTakesNoName) {
    fs::create_directories(dir->Path() / "present");
    fixtures::MakeMediaFile(File("present/clip.mov"),
                            MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac", .seconds = 0.5});
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "in a worker");
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", "ipod", "-o", out.string(), "-j", "1", File("missing/clip.mov"),
                                      File("present/clip.mov")};
        if (inProcess) args.push_back("--in-process");
        const Outcome o = RunCli(args, *dir);
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_THAT(o.out, HasSubstr("missing/clip.mov: Fail"));
        EXPECT_THAT(o.out, HasSubstr("present/clip.mov -> " + (out / "clip.mp4").string() + ": Done"));
        EXPECT_EQ(Names(), std::vector<std::string>{"clip.mp4"});
    }
}

}  // namespace
}  // namespace vidmorph
