// The rows for today's phones, tablets, web and files: what each writes from
// a 1080p camera clip, read back (container, codecs, profile, tag, size,
// rates) and checked against its device; sizes kept in shape within their
// boxes; a size target met on files of two lengths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "apply_rules.h"
#include "av_holders.h"
#include "device_settings.h"
#include "job_estimates.h"
#include "job_options.h"
#include "media_check.h"
#include "media_fixture.h"
#include "output_check.h"
#include "profile_conversion_support.h"
#include "profile_test_support.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::WindowLists;

// What a written file's first video and audio streams say.
struct ReadBack {
    std::string demuxer;
    AVCodecID video = AV_CODEC_ID_NONE, audio = AV_CODEC_ID_NONE;
    int profile = FF_PROFILE_UNKNOWN;
    std::string tag;
    std::string pixels;  // the pictures' format
    double fps = 0;
    int width = 0, height = 0, sampleRate = 0, channels = 0;
};

ReadBack Read(const std::string& path) {
    ReadBack r;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return r;
    const InputFormatPtr file(raw);
    if (avformat_find_stream_info(file.get(), nullptr) < 0) return r;
    r.demuxer = file->iformat->name;
    for (unsigned i = 0; i < file->nb_streams; ++i) {
        const AVCodecParameters& p = *file->streams[i]->codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO && r.video == AV_CODEC_ID_NONE) {
            r.video = p.codec_id;
            r.profile = p.profile;
            std::array<char, AV_FOURCC_MAX_STRING_SIZE> tag{};
            r.tag = av_fourcc_make_string(tag.data(), p.codec_tag);
            r.width = p.width;
            r.height = p.height;
            const char* pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format));
            r.pixels = pixels ? pixels : "";
            r.fps = av_q2d(av_guess_frame_rate(file.get(), file->streams[i], nullptr));
        } else if (p.codec_type == AVMEDIA_TYPE_AUDIO && r.audio == AV_CODEC_ID_NONE) {
            r.audio = p.codec_id;
            r.sampleRate = p.sample_rate;
            r.channels = p.ch_layout.nb_channels;
        }
    }
    return r;
}

// Fills the records for a row with its defaults (or one quality) as job
// submission does for a probed source.
TOutputOptions Job(const std::string& key, const std::string& input, const TempDir& out, int width, int height,
                   int64_t durationMs, const std::string& quality = "", int bitDepth = 8) {
    WindowLists w;
    const TheAVCodec* row = FindAVCodecByKey(key);
    EXPECT_NE(row, nullptr) << key;
    if (!row) return {};
    EXPECT_TRUE(w.Choose(row->DisplayName));
    if (!quality.empty()) WindowLists::Pick(w.videoBitrate, quality);
    TOutputOptions o;
    const TJobRequest job{.InputFile = input, .OutputFolder = out.Path().string(), .Overwrite = true,
                          .SourceWidth = width, .SourceHeight = height, .SourceChannels = 2,
                          .SourceBitDepth = bitDepth, .SourceDurationMs = durationMs};
    FillJobOutputOptions(w.lists, job, o);
    return o;
}

class TodayRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources = new TempDir();
        // A phone's clip: 1080p H.264 with B-frames at 29.97 fps, AAC at 48 kHz.
        fixtures::MakeMediaFile(sources->File("camera.mp4"),
                                MediaSpec{.videoCodec = "libx264", .width = 1920, .height = 1080,
                                          .frameRate = {30000, 1001}, .bFrames = 2, .audioCodec = "aac",
                                          .sampleRate = 48000, .seconds = 1.0});
    }
    static void TearDownTestSuite() { delete sources; }
    static TempDir* sources;
};
TempDir* TodayRows::sources = nullptr;

TEST_F(TodayRows, EachWritesWhatItsDevicePlays) {
    constexpr AVCodecID H264 = AV_CODEC_ID_H264, HEVC = AV_CODEC_ID_HEVC, NONE = AV_CODEC_ID_NONE;
    const struct {
        const char* key;
        const char* demuxer;
        AVCodecID video;
        int profile;
        const char* tag;
        int width, height;
        AVCodecID audio;
        int sampleRate;
    } cases[] = {
        {"android", "mov,mp4,m4a,3gp,3g2,mj2", H264, FF_PROFILE_H264_HIGH, "avc1", 1920, 1080, AV_CODEC_ID_AAC, 48000},
        {"iphone-hevc", "mov,mp4,m4a,3gp,3g2,mj2", HEVC, FF_PROFILE_HEVC_MAIN, "hvc1", 1920, 1080, AV_CODEC_ID_AAC,
         48000},
        {"iphone-h264", "mov,mp4,m4a,3gp,3g2,mj2", H264, FF_PROFILE_H264_HIGH, "avc1", 1920, 1080, AV_CODEC_ID_AAC,
         48000},
        {"web", "mov,mp4,m4a,3gp,3g2,mj2", H264, FF_PROFILE_H264_HIGH, "avc1", 1280, 720, AV_CODEC_ID_AAC, 48000},
        {"webm", "matroska,webm", AV_CODEC_ID_VP9, FF_PROFILE_VP9_0, "", 1920, 1080, AV_CODEC_ID_OPUS, 48000},
        {"webm-av1", "matroska,webm", AV_CODEC_ID_AV1, FF_PROFILE_AV1_MAIN, "", 1920, 1080, AV_CODEC_ID_OPUS, 48000},
        {"mkv-hevc", "matroska,webm", HEVC, FF_PROFILE_HEVC_MAIN, "", 1920, 1080, AV_CODEC_ID_OPUS, 48000},
        {"flac", "flac", NONE, FF_PROFILE_UNKNOWN, "", 0, 0, AV_CODEC_ID_FLAC, 48000},
        {"opus", "ogg", NONE, FF_PROFILE_UNKNOWN, "", 0, 0, AV_CODEC_ID_OPUS, 48000},
        {"ogg", "ogg", NONE, FF_PROFILE_UNKNOWN, "", 0, 0, AV_CODEC_ID_VORBIS, 44100},
    };
    const std::string source = sources->File("camera.mp4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const TempDir out;
        const TOutputOptions o = Job(c.key, source, out, 1920, 1080, 1000);
        ASSERT_EQ(testing::Convert(source, o), "");
        const ReadBack r = Read(o.FileName);
        EXPECT_EQ(r.demuxer, c.demuxer);
        EXPECT_EQ(r.video, c.video);
        if (c.video != NONE) {
            EXPECT_EQ(r.profile, c.profile);
            if (*c.tag) {
                EXPECT_EQ(r.tag, c.tag);
            }
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
            EXPECT_EQ(r.pixels, "yuv420p");
            EXPECT_NEAR(r.fps, 30000.0 / 1001, 0.01);
        }
        EXPECT_EQ(r.audio, c.audio);
        EXPECT_EQ(r.sampleRate, c.sampleRate);
        EXPECT_EQ(r.channels, 2);
        EXPECT_THAT(CheckOutput(*FindAVCodecByKey(c.key), o.FileName, source), ::testing::IsEmpty());
    }
}

// Sizes are boxes: the picture keeps its shape within them, either way up;
// a box is a most: a smaller source keeps its own size.
TEST(TodaySizes, PicturesKeepTheirShapeWithinTheBox) {
    const struct {
        const char* key;
        const char* size;  // the size list's entry
        int width, height;  // the source's
        const char* written;
    } cases[] = {
        {"android", "Original Video Size", 1920, 1080, ""},  // as it is: left to the source
        {"android", "Original Video Size", 3840, 2160, "1920x1080"},
        {"android", "Original Video Size", 1080, 1920, ""},  // portrait fits the box turned
        {"android", "Original Video Size", 2160, 3840, "1080x1920"},
        {"android", "Original Video Size", 1441, 1081, "1440x1080"},  // 4:3, odd: made even, within
        {"android", "Original Video Size", 853, 480, "852x480"},
        {"android", "1280 x 720", 1920, 1080, "1280x720"},
        {"android", "1280 x 720", 1440, 1080, "960x720"},
        {"android", "1280 x 720", 1080, 1920, "720x1280"},
        {"android", "1280 x 720", 640, 360, ""},  // within the box: as it is
        {"web", "640 x 360", 641, 361, "640x360"},
        {"iphone-hevc", "Original Video Size", 7680, 4320, "3840x2160"},
        {"webm", "854 x 480", 1920, 800, "854x354"},
        {"android", "854 x 480", 0, 0, "854x480"},  // unknown source: the entry as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.size + " from " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        WindowLists w;
        ASSERT_TRUE(w.Choose(FindAVCodecByKey(c.key)->DisplayName));
        WindowLists::Pick(w.videoSize, c.size);
        const TempDir out;
        TOutputOptions o;
        FillJobOutputOptions(w.lists,
                             {.InputFile = "/in/clip.mov", .OutputFolder = out.Path().string(),
                              .SourceWidth = c.width, .SourceHeight = c.height, .SourceDurationMs = 1000},
                             o);
        EXPECT_EQ(o.FrameSize, c.written);
    }
}

// A constant quality keeps the device's rate as its ceiling; a chosen rate
// above it becomes it; a size target needs the file's length.
TEST(TodayQualities, ConstantQualityRatesAndSizeTargets) {
    WindowLists w;
    ASSERT_TRUE(w.Choose(FindAVCodecByKey("android")->DisplayName));
    const TempDir out;
    const TJobRequest job{.InputFile = "/in/clip.mov", .OutputFolder = out.Path().string(), .SourceWidth = 1920,
                          .SourceHeight = 1080, .SourceDurationMs = 60000};
    TOutputOptions o;
    FillJobOutputOptions(w.lists, job, o);  // "Standard"
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_THAT(OptionLines(o.Options), ::testing::AllOf(::testing::HasSubstr("b=0\ncrf=23\n"),
                                                 ::testing::HasSubstr("maxrate=20000000\n"),
                                                 ::testing::HasSubstr("preset=faster\n"),
                                                 ::testing::HasSubstr("profile=high\n")));
    WindowLists::Pick(w.videoBitrate, "4000 Kbps");
    FillJobOutputOptions(w.lists, job, o);
    EXPECT_EQ(o.VideoBitrate, 4000000);
    EXPECT_THAT(OptionLines(o.Options), ::testing::Not(::testing::HasSubstr("crf=")));

    WindowLists web;
    ASSERT_TRUE(web.Choose(FindAVCodecByKey("web")->DisplayName));
    FillJobOutputOptions(web.lists, job, o);  // "fits in 25 MB" over a minute
    EXPECT_EQ(o.VideoBitrate, SizeTargetVideoBitrate(25, 60000, 128000));
    EXPECT_NEAR(o.VideoBitrate, 25e6 * 8 * 0.985 / 60 - 128000, 1);
    EXPECT_EQ(o.Passes, 2);
    TJobRequest shortJob = job;
    shortJob.SourceDurationMs = 2000;  // 25 MB in two seconds: beyond the device's rate
    FillJobOutputOptions(web.lists, shortJob, o);
    EXPECT_EQ(o.VideoBitrate, 20000000);
    TJobRequest unknown = job;
    unknown.SourceDurationMs = 0;
    EXPECT_THROW(FillJobOutputOptions(web.lists, unknown, o), EConvertError);
    TJobRequest sound = unknown;  // no picture: the sound alone, one pass
    sound.SourceWidth = sound.SourceHeight = 0;
    FillJobOutputOptions(web.lists, sound, o);
    EXPECT_EQ(o.Passes, 1);
}

// A 10-bit source gives HEVC Main 10 where the row keeps 10 bits; H.264
// rows stay 8-bit High.
TEST_F(TodayRows, ATenBitSourceGivesMainTenWhereHevcIsWritten) {
    const std::string source = sources->File("deep.mkv");
    fixtures::MakeMediaFile(source, MediaSpec{.videoCodec = "libx265", .width = 320, .height = 240,
                                              .pixelFormat = "yuv420p10le", .audioCodec = "libopus",
                                              .sampleRate = 48000, .seconds = 0.5});
    const struct {
        const char* key;
        int profile;
        const char* pixels;
    } cases[] = {{"iphone-hevc", FF_PROFILE_HEVC_MAIN_10, "yuv420p10le"},
                 {"mkv-hevc", FF_PROFILE_HEVC_MAIN_10, "yuv420p10le"},
                 {"android", FF_PROFILE_H264_HIGH, "yuv420p"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const TempDir out;
        const TOutputOptions o = Job(c.key, source, out, 320, 240, 500, "", 10);
        ASSERT_EQ(testing::Convert(source, o), "");
        const ReadBack r = Read(o.FileName);
        EXPECT_EQ(r.profile, c.profile);
        EXPECT_EQ(r.pixels, c.pixels);
        EXPECT_THAT(CheckOutput(*FindAVCodecByKey(c.key), o.FileName, source), ::testing::IsEmpty());
    }
}

// The level an H.264 row writes allows the buffer rate it keeps to (x264
// warned "VBV bitrate (20000) > level limit (17500)" for 854x480 at level
// 3.1, and the check said it plays); the check finds a file whose buffer
// rate is beyond its level.
TEST_F(TodayRows, TheLevelAllowsTheBufferRate) {
    const std::string source = sources->File("sd.mp4");
    fixtures::MakeMediaFile(source, MediaSpec{.videoCodec = "libx264", .width = 854, .height = 480,
                                              .frameRate = {30, 1}, .audioCodec = "aac", .seconds = 0.5});
    const struct {
        const char* key;
        const char* quality;  // empty: the row's default
        const char* userLine;  // an option line of the user's, after the row's
        bool finding;
    } cases[] = {
        {"android", "", "", false},
        {"android", "4000 Kbps", "", false},
        {"iphone-h264", "", "", false},
        {"android", "", "level=31", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.quality + " " + c.userLine);
        const TempDir out;
        TOutputOptions o = Job(c.key, source, out, 854, 480, 500, c.quality);
        if (*c.userLine) o.Options.push_back(OptionOfLine(c.userLine, TOptionOrigin::User));
        std::string log;
        ASSERT_EQ(testing::Convert(source, o, &log), "");
        const auto findings = CheckOutput(*FindAVCodecByKey(c.key), o.FileName, source);
        if (c.finding) {
            EXPECT_THAT(findings, ::testing::ElementsAre("H.264 buffer rate 20000 kbit/s above level 3.1's 17500 kbit/s"));
        } else {
            EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("WARNING")));  // b=0 is no rate, not a kbit/s slip
            EXPECT_THAT(findings, ::testing::IsEmpty());
        }
    }
}

// A constant quality's size estimate (the window's "Output about") is near
// what the row writes from camera-like footage: within half and twice (it
// said 159 KB for a file of 10.2 MB, from the sound alone).
TEST_F(TodayRows, ConstantQualityEstimatesAreNearWhatIsWritten) {
    const std::string source = sources->File("scene.mkv");
    fixtures::MakeMediaFile(source, MediaSpec{.videoCodec = "ffv1", .width = 640, .height = 360, .frameRate = {30, 1},
                                              .seconds = 2.0, .scene = true});
    const struct {
        const char* key;
        const char* quality;
    } cases[] = {{"android", "Standard"}, {"android", "High"}, {"webm", "Standard"},
                 {"iphone-hevc", "Standard"}, {"webm-av1", "Small"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.quality);
        const TempDir out;
        TOutputOptions o = Job(c.key, source, out, 640, 360, 2000, c.quality);
        const auto rate = ConstantQualityRate(*FindAVCodecByKey(c.key), c.quality, o, 640, 360, 30);
        ASSERT_TRUE(rate.has_value());
        ASSERT_EQ(testing::Convert(source, o), "");
        const double written = static_cast<double>(std::filesystem::file_size(o.FileName));
        const double estimated = static_cast<double>(EstimateOutputBytes(o, 2.0, true)) +
                                 static_cast<double>(rate->Likely) / 8 * 2.0;
        EXPECT_GT(written / estimated, 0.5) << written << " bytes written, " << estimated << " estimated";
        EXPECT_LT(written / estimated, 2.0) << written << " bytes written, " << estimated << " estimated";
    }
}

// "fits in 8 MB" on a busy clip of two lengths: the file is at most the
// target and within 3 % of it.
TEST_F(TodayRows, ASizeTargetIsMetOnFilesOfTwoLengths) {
    for (const double seconds : {6.0, 12.0}) {
        SCOPED_TRACE(seconds);
        const std::string source = sources->File("busy-" + std::to_string(int(seconds)) + ".mp4");
        fixtures::MakeMediaFile(source, MediaSpec{.videoCodec = "libx264", .width = 640, .height = 360,
                                                  .audioCodec = "aac", .sampleRate = 48000, .seconds = seconds,
                                                  .noise = true});
        const TempDir out;
        TOutputOptions o = Job("web", source, out, 640, 360, static_cast<int64_t>(seconds * 1000), "fits in 8 MB");
        o.FrameSize = "640x360";  // the test's time: the rate, not the size, is under test
        ASSERT_EQ(testing::Convert(source, o), "");
        const double bytes = static_cast<double>(std::filesystem::file_size(o.FileName));
        EXPECT_LE(bytes, 8e6);
        EXPECT_GE(bytes, 8e6 * 0.97);
    }
}

}  // namespace
}  // namespace vidmorph
