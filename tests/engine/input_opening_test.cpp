// Opening inputs: parameters flowing back into the settings, start position,
// timestamp offsets, codec look-ups and the failure texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine_test_support.h"
#include "gst_media_suite.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::GstMediaSpec;
using fixtures::MediaSpec;
using fixtures::TempDir;

class InputOpening : public ::testing::Test {
protected:
    void SetUp() override { e.Prepare(); }
    testing::TOpenEngine e;
    TempDir dir;
};

// Inputs written by another toolkit (GStreamer).
class OtherToolkitInput : public fixtures::WithGstMedia<InputOpening> {};

// Opening fails with `error` ("<any>": some text) and leaves no input and no
// per-input setting behind.
void ExpectOpenFails(const std::vector<std::pair<const char*, const char*>>& options, const std::string& file,
                     const std::string& error) {
    SCOPED_TRACE(file + " -> " + error);
    testing::TOpenEngine engine;
    engine.Prepare();
    for (const auto& [k, v] : options) engine.ApplyOption(k, v);
    EXPECT_FALSE(engine.OpenInputFile(file)) << file;
    if (error != "<any>") {
        EXPECT_EQ(engine.OpenError(), error);
    }
    EXPECT_FALSE(engine.OpenError().empty());
    EXPECT_EQ(engine.InputFileCount, 0);
    // The per-input settings are cleared on failure too.
    EXPECT_EQ(engine.ForcedInputFormat, nullptr);
    EXPECT_FALSE(engine.VideoCodecName.IsSet());
    EXPECT_FALSE(engine.AudioCodecName.IsSet());
}

TEST_F(OtherToolkitInput, VideoFileSetsTheOutputDefaults) {
    ASSERT_TRUE(e.OpenInputFile(GstFile(fixtures::kGstH264AacMov))) << e.OpenError();
    EXPECT_EQ(e.InputFileCount, 1);
    EXPECT_EQ(e.FrameWidth, 720);
    EXPECT_EQ(e.FrameHeight, 480);
    EXPECT_FLOAT_EQ(e.FrameAspectRatio, 1.5f);
    EXPECT_EQ(e.FramePixelFormat, AV_PIX_FMT_YUV420P);  // as the other toolkit wrote it
    EXPECT_EQ(av_cmp_q(e.FrameRate, AVRational{30, 1}), 0);
    EXPECT_EQ(e.AudioSampleRate, 44100);
    EXPECT_EQ(e.AudioChannels, 2);
    EXPECT_NEAR(e.TotalDuration, 2000, 150);
    ASSERT_EQ(e.InputCodecs[0].size(), e.InputFiles[0]->nb_streams);
}

TEST_F(OtherToolkitInput, FilesOfOtherToolkitsOpen) {
    for (const GstMediaSpec& spec : {fixtures::kGstVp8OpusWebm, fixtures::kGstTheoraVorbisOgg,
                                     fixtures::kGstMjpegPcmAvi, fixtures::kGstH264Ac3MonoMkv}) {
        const std::string file = GstFile(spec);
        testing::TOpenEngine engine;
        engine.Prepare();
        ASSERT_TRUE(engine.OpenInputFile(file)) << file << ": " << engine.OpenError();
        EXPECT_EQ(engine.FrameWidth, spec.width) << file;
        EXPECT_EQ(engine.FrameHeight, spec.height) << file;
        EXPECT_EQ(av_cmp_q(engine.FrameRate, AVRational{spec.frameRate, 1}), 0) << file;
        EXPECT_EQ(engine.AudioSampleRate, spec.sampleRate) << file;
        EXPECT_EQ(engine.AudioChannels, spec.channels) << file;
        EXPECT_GT(engine.TotalDuration, 1500) << file;
    }
}

TEST_F(OtherToolkitInput, AudioOnlyFileLeavesThePictureSettings) {
    e.ApplyOption("r", "25");
    ASSERT_TRUE(e.OpenInputFile(GstFile(fixtures::kGstMp3Cbr))) << e.OpenError();
    EXPECT_EQ(av_cmp_q(e.FrameRate, AVRational{25, 1}), 0);
    EXPECT_EQ(e.FrameWidth, 0);
    EXPECT_EQ(e.AudioSampleRate, 44100);
}

TEST_F(InputOpening, SquareSampleAspectGivesWidthOverHeight) {
    const std::string file = dir.File("vga.mp4");
    fixtures::MakeMediaFile(file, MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480, .seconds = 0.4});
    ASSERT_TRUE(e.OpenInputFile(file)) << e.OpenError();
    EXPECT_FLOAT_EQ(e.FrameAspectRatio, 640.0f / 480.0f);
}

TEST_F(OtherToolkitInput, StartTimeSeeksAndOffsetsTheTimestamps) {
    const std::string file = GstFile(fixtures::kGstH264AacMov);
    e.ApplyOption("ss", "1");
    e.ApplyOption("itsoffset", "0.5");
    ASSERT_TRUE(e.OpenInputFile(file));
    const int64_t start = e.InputFiles[0]->start_time == AV_NOPTS_VALUE ? 0 : e.InputFiles[0]->start_time;
    EXPECT_EQ(e.StartTime, 0);  // consumed by the seek
    EXPECT_EQ(e.InputFileTsOffsets[0], 500000 - (1000000 + start));

    testing::TOpenEngine copying;
    copying.Prepare();
    copying.ApplyOption("ss", "1");
    copying.ApplyOption("itsoffset", "0.5");
    copying.ApplyOption("copyts", "");
    ASSERT_TRUE(copying.OpenInputFile(file));
    EXPECT_EQ(copying.InputFileTsOffsets[0], 500000);
}

// A file no demuxer recognises reported "Error while parsing header", the
// text of a recognised file with a damaged header; it is "Unknown format".
// So is a text file only a low-confidence guess found a reader for (".dat"
// names raw data of one demuxer), unless that reader was asked for.
TEST_F(InputOpening, FailuresLeaveTheirReasonAndAddNothing) {
    std::ofstream(dir.File("notes.avi")) << "these are not the frames you are looking for\n";
    std::ofstream(dir.File("notes.txt")) << "these are not the frames you are looking for\n";
    std::ofstream(dir.File("notes.dat")) << "this is a text file, not media\n";
    std::ofstream(dir.File("noise"), std::ios::binary) << std::string("\x13\x7f\xe2\x01\x99\x42\x00\x5a\xc3", 9);
    const struct {
        std::string file, error;
    } cases[] = {
        {dir.File("missing.avi"), dir.File("missing.avi") + ": no such file or directory"},
        {dir.File("notes.avi"), dir.File("notes.avi") + ": Error while parsing header"},
        {dir.File("notes.txt"), dir.File("notes.txt") + ": Unknown format"},
        {dir.File("noise"), dir.File("noise") + ": Unknown format"},
        {dir.File("notes.dat"), dir.File("notes.dat") + ": Unknown format"},
    };
    for (const auto& c : cases) ExpectOpenFails({}, c.file, c.error);
    ExpectOpenFails({{"f", "luodat"}}, dir.File("notes.dat"), dir.File("notes.dat") + ": could not find codec parameters");
}

// A small file of many tracks (999 copies of one 1080p H.264 track took
// 6.6 GB and 37 s to probe and as much to convert): only the first streams
// of each kind are read, the rest are left out and the log says so; the
// file converts. Beyond the 1000 streams a file may have, the message says
// so instead of "memory allocation error occurred".
TEST_F(InputOpening, ManyStreamsAreBounded) {
    const std::string one = dir.File("one.mp4"), forty = dir.File("forty.mp4"), many = dir.File("many.mp4");
    fixtures::MakeMediaFile(one, MediaSpec{.videoCodec = "libx264", .width = 64, .height = 48, .seconds = 0.2});
    fixtures::CopyFirstStream(one, forty, 40);
    testing::LogRecorder log;
    log.Attach(e);
    ASSERT_TRUE(e.OpenInputFile(forty)) << e.OpenError();
    bool said = false;
    for (const auto& line : log.Lines())
        said = said || line.text == forty + ": 32 streams left out: only the first 8 of each kind are read";
    EXPECT_TRUE(said);
    const AVFormatContext& file = *e.InputFiles[0];
    ASSERT_EQ(file.nb_streams, 40u);
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        EXPECT_EQ(file.streams[i]->discard == AVDISCARD_ALL, i >= 8) << i;
        EXPECT_EQ(file.streams[i]->codecpar->codec_id, AV_CODEC_ID_H264) << i;  // as the file says
    }
    const auto converted = testing::ConvertFile(forty, {{"vcodec", "mpeg4"}}, dir.File("forty.avi"));
    EXPECT_TRUE(converted->Outcome().Finished) << converted->Outcome().FailureMessage;

    fixtures::CopyFirstStream(one, many, 1001);
    ExpectOpenFails({}, many, many + ": more than 1000 streams, or not enough memory to open it");
}

TEST_F(OtherToolkitInput, CodecAndFormatOptionsThatDoNotFitFailAndAddNothing) {
    const std::string mp3 = GstFile(fixtures::kGstMp3Cbr);
    const struct {
        std::vector<std::pair<const char*, const char*>> options;
        std::string error;
    } cases[] = {
        {{{"vcodec", "nosuch"}}, "Unknown decoder 'nosuch'"},
        {{{"acodec", "h264"}}, "Invalid decoder type 'h264'"},
        {{{"f", "wav"}}, "<any>"},
    };
    for (const auto& c : cases) ExpectOpenFails(c.options, mp3, c.error);
}

TEST_F(OtherToolkitInput, PerInputSettingsAreClearedAfterOpening) {
    e.ApplyOption("f", "avi");
    e.ApplyOption("vcodec", "mjpeg");
    e.ApplyOption("acodec", "pcm_s16le");
    e.ApplyOption("re", "");
    e.ApplyOption("vc", "3");
    ASSERT_TRUE(e.OpenInputFile(GstFile(fixtures::kGstMjpegPcmAvi))) << e.OpenError();
    EXPECT_EQ(e.ForcedInputFormat, nullptr);
    EXPECT_EQ(e.ForcedOutputFormat, nullptr);
    EXPECT_FALSE(e.VideoCodecName.IsSet());
    EXPECT_FALSE(e.AudioCodecName.IsSet());
    EXPECT_EQ(e.RateEmulation, 0);
    EXPECT_EQ(e.VideoChannel, 0);
    EXPECT_TRUE(e.InputCodecs[0][0].RateEmulation);  // the video stream reads at its own rate
    EXPECT_EQ(e.InputFiles[0]->video_codec_id, AV_CODEC_ID_MJPEG);
}

TEST_F(OtherToolkitInput, DurationOnlyRaisesTheTotal) {
    e.ApplyOption("t", "60");
    ASSERT_TRUE(e.OpenInputFile(GstFile(fixtures::kGstMp3Cbr)));
    EXPECT_EQ(e.TotalDuration, 60000);
}

TEST_F(InputOpening, CodecLookUpResolvesHistoricalEncoderNames) {
    const struct {
        const char* name;
        AVMediaType kind;
        AVCodecID id;
    } found[] = {
        {"libfaac", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC},
        {"mpeg4aac", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC},
        {"libamr_nb", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AMR_NB},
        {"libx264", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264},
        {"", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE},
    };
    for (const auto& c : found) {
        AVCodecID id;
        EXPECT_TRUE(e.FindCodecId(c.name, c.kind, true, id)) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    AVCodecID id;
    EXPECT_FALSE(e.FindCodecId("libfaac", AVMEDIA_TYPE_VIDEO, true, id));
    EXPECT_EQ(e.OpenError(), "Invalid encoder type 'libfaac'");
    EXPECT_FALSE(e.FindCodecId("libnosuch", AVMEDIA_TYPE_AUDIO, true, id));
    EXPECT_EQ(e.OpenError(), "Unknown encoder 'libnosuch'");
}

}  // namespace
}  // namespace vidmorph
