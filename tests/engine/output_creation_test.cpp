// Creating outputs and their streams from the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/dict.h>
}

#include "engine_test_support.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::MessageOf;

// Real outputs are opened here in a temporary folder, and the muxer and encoder contexts that
// result are read back. Options are applied first, OpenOutputFile then turns them into streams,
// and many of them are consumed by that, so they must be given before each output. The folder and
// its two input files are made once and shared by the suite, while each test has its own engine.
// Tests that walk a table build a new engine for every row, so no row sees the outputs or settings
// of another. Where no input is opened, the streams come from the output format and the options
// alone.
class OutputCreation : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Tests must leave av.mp4 and tone.wav as they
    // are and write under other names, because later tests open the same files.
    static void SetUpTestSuite() {
        dir = new TempDir();
        fixtures::MakeMediaFile(dir->File("av.mp4"), MediaSpec{.videoCodec = "mpeg4",
                                                               .width = 352,
                                                               .height = 288,
                                                               .audioCodec = "aac",
                                                               .seconds = 0.5});
        fixtures::MakeMediaFile(dir->File("tone.wav"), MediaSpec{.audioCodec = "pcm_s16le", .seconds = 0.5});
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override { e.Prepare(); }

    // The ASSERT leaves only this helper, not the test that called it, so after a failure the test
    // carries on with no input open.
    void Open(const std::string& input) { ASSERT_TRUE(e.OpenInputFile(dir->File(input))) << e.OpenError(); }
    // Usable only after OpenOutputFile has succeeded, since it dereferences the entry without a
    // check.
    AVFormatContext& Output(int i = 0) { return *e.OutputFiles[i]; }
    // The stream comes first and the file second, the reverse of the order in OutputCodecs, so
    // that the usual single output needs one argument.
    AVCodecContext& Codec(int stream, int file = 0) { return *e.OutputCodecs[file][stream].Codec; }

    static TempDir* dir;
    testing::TOpenEngine e;
};
// A static member declared in the class still needs this one definition. It stays null until
// SetUpTestSuite runs.
TempDir* OutputCreation::dir = nullptr;

TEST_F(OutputCreation, VideoAndAudioStreamsFromTheSettings) {
    Open("av.mp4");
    e.ApplyOption("vcodec", "mpeg4");
    e.ApplyOption("acodec", "aac");
    e.ApplyOption("s", "320x240");
    e.ApplyOption("r", "15");
    e.ApplyOption("ar", "22050");
    e.ApplyOption("ac", "1");
    e.ApplyOption("alang", "english");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("out.mp4"))) << e.OpenError();
    ASSERT_EQ(e.OutputFileCount, 1);
    // ASSERT, because both streams are indexed below. Video is expected as stream 0 and audio as
    // stream 1.
    ASSERT_EQ(Output().nb_streams, 2u);
    EXPECT_EQ(Codec(0).codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(Codec(0).codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(Codec(0).width, 320);
    EXPECT_EQ(Codec(0).height, 240);
    // The encoder's time base is the inverse of the frame rate: 15 frames per second give 1/15.
    // av_cmp_q returns 0 for equal values, whatever terms they are written in.
    EXPECT_EQ(av_cmp_q(Codec(0).time_base, AVRational{1, 15}), 0);
    EXPECT_TRUE(Codec(0).flags & AV_CODEC_FLAG_GLOBAL_HEADER);  // mp4 wants global headers
    EXPECT_EQ(Codec(1).codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(Codec(1).sample_rate, 22050);
    EXPECT_EQ(Codec(1).ch_layout.nb_channels, 1);
    // The language is written as a three letter code, so english becomes eng.
    EXPECT_STREQ(av_dict_get(Output().streams[1]->metadata, "language", nullptr, 0)->value, "eng");
    // Consumed settings are reset for the next output.
    EXPECT_FALSE(e.VideoCodecName.IsSet());
    EXPECT_FALSE(e.AudioCodecName.IsSet());
    EXPECT_EQ(e.AudioLanguage, "");
    EXPECT_EQ(e.ForcedOutputFormat, nullptr);
}

TEST_F(OutputCreation, StreamKindsFollowTheInputs) {
    Open("tone.wav");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("audio.avi"))) << e.OpenError();
    // An avi file can hold video as well, but the input has none, so only an audio stream is made.
    ASSERT_EQ(Output().nb_streams, 1u);
    EXPECT_EQ(Codec(0).codec_type, AVMEDIA_TYPE_AUDIO);

    // A second engine is needed because the first already has tone.wav as its input.
    testing::TOpenEngine noVideo;
    noVideo.Prepare();
    ASSERT_TRUE(noVideo.OpenInputFile(dir->File("av.mp4")));
    noVideo.ApplyOption("vn", "");
    ASSERT_TRUE(noVideo.OpenOutputFile(dir->File("novideo.avi")));
    EXPECT_EQ(noVideo.OutputFiles[0]->nb_streams, 1u);
    EXPECT_EQ(noVideo.VideoDisable, 1);  // only a created video stream resets it
}

TEST_F(OutputCreation, StreamCopyTakesNothingFromTheSettings) {
    Open("av.mp4");
    e.ApplyOption("vcodec", "copy");
    // Given only to show that it has no effect on a copied stream, whose width stays 0 below.
    e.ApplyOption("s", "160x120");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("copy.mp4")));
    EXPECT_TRUE(e.OutputCodecs[0][0].StreamCopy);
    // Nothing is encoded for a copied stream, so its codec context is left without a codec.
    EXPECT_EQ(Codec(0).codec_id, AV_CODEC_ID_NONE);
    EXPECT_EQ(Codec(0).width, 0);
    // The copy mark counts for one stream only and is consumed like the codec names.
    EXPECT_EQ(e.VideoStreamCopy, 0);
}

// MPEG-1 lists 15, 12, 10 and 5 fps too, but writes them only with
// unofficial extensions and refuses to open at them: the nearest standard rate.
TEST_F(OutputCreation, FrameRateIsTheNearestTheEncoderLists) {
    // Nearest is meant by distance: 27 is 2 away from 25 but almost 3 from 29.97, so it becomes
    // 25. Likewise 14 and 15 both go up to 24000/1001, about 23.976, the lowest standard rate.
    const std::pair<const char*, AVRational> cases[] = {
        {"25", {25, 1}}, {"29.97", {30000, 1001}}, {"31", {30, 1}}, {"27", {25, 1}}, {"14", {24000, 1001}},
        {"15", {24000, 1001}},
    };
    for (const auto& [rate, expected] : cases) {
        testing::TOpenEngine engine;
        engine.Prepare();
        engine.ApplyOption("vcodec", "mpeg1video");
        // No input is open to supply a size, so it is given here.
        engine.ApplyOption("s", "352x288");
        engine.ApplyOption("r", rate);
        ASSERT_TRUE(engine.OpenOutputFile(dir->File("rate.mpg"))) << engine.OpenError();
        EXPECT_EQ(av_cmp_q(engine.OutputCodecs[0][0].Codec->time_base, av_inv_q(expected)), 0) << rate;
    }
}

// MPEG-4 Visual takes time bases of 16-bit terms: a source's 1000000/66667
// becomes 15, said once in the log; a rate it takes stays, unsaid.
TEST_F(OutputCreation, FrameRateMpeg4CannotWriteBecomesTheNearestItCanAndIsLogged) {
    // A 16-bit term ends at 65535. In 1000000/66667, about 14.9999, both terms are too large and
    // the rate becomes 15. In 90000/2999, about 30.01, only the first is, and it becomes 30. Both
    // terms of 30000/1001 fit.
    const struct {
        const char* rate;
        AVRational expected;
        bool logged;
    } cases[] = {
        {"1000000/66667", {15, 1}, true}, {"90000/2999", {30, 1}, true}, {"30000/1001", {30000, 1001}, false},
    };
    for (const auto& c : cases) {
        testing::TOpenEngine engine;
        engine.Prepare();
        testing::LogRecorder log;
        log.Attach(engine);
        engine.ApplyOption("vcodec", "mpeg4");
        engine.ApplyOption("s", "352x288");
        engine.ApplyOption("r", c.rate);
        ASSERT_TRUE(engine.OpenOutputFile(dir->File("rate.mp4"))) << engine.OpenError();
        EXPECT_EQ(av_cmp_q(engine.OutputCodecs[0][0].Codec->time_base, av_inv_q(c.expected)), 0) << c.rate;
        const auto lines = log.Lines();
        // Counts only the lines about the frame rate, so other messages from opening the output do
        // not disturb the test.
        const auto said = std::count_if(lines.begin(), lines.end(), [](const testing::LogLine& l) {
            return l.text.find("Frame rate") != std::string::npos;
        });
        // Exactly one line is expected for a changed rate, so a repeated message would fail as
        // well.
        EXPECT_EQ(said, c.logged ? 1 : 0) << c.rate;
    }
}

TEST_F(OutputCreation, SampleRateIsTheNearestTheEncoderLists) {
    // MP3 goes no higher than 48000, so 96000 and 54000 both end there, while 22050 and 8000 are
    // listed and stay.
    const std::pair<const char*, int> cases[] = {{"96000", 48000}, {"54000", 48000}, {"22050", 22050}, {"8000", 8000}};
    for (const auto& [rate, expected] : cases) {
        testing::TOpenEngine engine;
        engine.Prepare();
        // Keeps video out, so that stream 0 is the audio stream read below.
        engine.ApplyOption("vn", "");
        engine.ApplyOption("acodec", "libmp3lame");
        engine.ApplyOption("ar", rate);
        ASSERT_TRUE(engine.OpenOutputFile(dir->File("rate.mp3"))) << engine.OpenError();
        EXPECT_EQ(engine.OutputCodecs[0][0].Codec->sample_rate, expected) << rate;
        // Audio time is counted in samples, so the time base has to follow the adjusted rate and
        // not the requested one.
        EXPECT_EQ(engine.OutputCodecs[0][0].Codec->time_base.den, expected) << rate;
    }
}

TEST_F(OutputCreation, SampleAspectPixelFormatAndFlags) {
    e.ApplyOption("vcodec", "mpeg4");
    e.ApplyOption("s", "352x288");
    e.ApplyOption("aspect", "4:3");
    e.ApplyOption("pix_fmt", "rgb24");  // mpeg4 takes yuv420p only
    e.ApplyOption("qscale", "4");
    e.ApplyOption("psnr", "");
    e.ApplyOption("pass", "1");
    e.ApplyOption("intra", "");
    // Entries are separated by a slash and hold a first frame, a last frame and a number. A
    // positive number is a quantiser. A negative one is a quality in percent, so -50 gives a
    // factor of 0.5 and a quantiser of 0.
    e.ApplyOption("rc_override", "0,100,2/101,200,-50");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("aspect.avi"))) << e.OpenError();
    const AVCodecContext& c = Codec(0);
    // The option gives the shape of the whole picture, while the encoder wants that of one pixel:
    // 4/3 * 288/352 = 1152/1056, reduced to 12/11.
    EXPECT_EQ(c.sample_aspect_ratio.num, 12);
    EXPECT_EQ(c.sample_aspect_ratio.den, 11);
    EXPECT_EQ(c.pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_TRUE(c.flags & AV_CODEC_FLAG_QSCALE);
    // The library keeps quality in lambda units, so the quantiser of 4 is multiplied by
    // FF_QP2LAMBDA. The stream holds the same value as a float in Quality.
    EXPECT_EQ(c.global_quality, 4 * FF_QP2LAMBDA);
    EXPECT_FLOAT_EQ(e.OutputCodecs[0][0].Quality, 4.0f * FF_QP2LAMBDA);
    EXPECT_TRUE(c.flags & AV_CODEC_FLAG_PSNR);
    EXPECT_TRUE(c.flags & AV_CODEC_FLAG_PASS1);
    // A group size of 0 makes every frame an intra frame.
    EXPECT_EQ(c.gop_size, 0);
    ASSERT_EQ(c.rc_override_count, 2);
    EXPECT_EQ(c.rc_override[0].start_frame, 0);
    EXPECT_EQ(c.rc_override[0].end_frame, 100);
    EXPECT_EQ(c.rc_override[0].qscale, 2);
    EXPECT_FLOAT_EQ(c.rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(c.rc_override[1].start_frame, 101);
    EXPECT_EQ(c.rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(c.rc_override[1].quality_factor, 0.5f);
}

TEST_F(OutputCreation, MetadataReachesTheMuxer) {
    Open("tone.wav");
    e.ApplyOption("title", "Tone");
    e.ApplyOption("author", "Vidmorph");
    e.ApplyOption("album", "Fixtures");
    e.ApplyOption("genre", "Test");
    // Year and track are set straight on the engine as numbers and must arrive in the file's tags
    // as text.
    e.Year = 2026;
    e.Track = 3;
    ASSERT_TRUE(e.OpenOutputFile(dir->File("tagged.mp3")));
    const auto value = [&](const char* key) {
        const AVDictionaryEntry* entry = av_dict_get(Output().metadata, key, nullptr, 0);
        return entry ? std::string(entry->value) : std::string("<none>");
    };
    EXPECT_EQ(value("title"), "Tone");
    // The author setting is written under the key artist.
    EXPECT_EQ(value("artist"), "Vidmorph");
    EXPECT_EQ(value("album"), "Fixtures");
    EXPECT_EQ(value("genre"), "Test");
    EXPECT_EQ(value("date"), "2026");
    EXPECT_EQ(value("track"), "3");
}

TEST_F(OutputCreation, FailureTexts) {
    // Each row gives the options, the file to open and the exact error text. They cover an unknown
    // extension, encoders that do not exist or are of the wrong kind, a malformed override, and
    // paths the system refuses.
    const struct {
        std::vector<std::pair<const char*, const char*>> options;
        std::string file;
        std::string error;
    } cases[] = {
        {{}, dir->File("out.xyz"), "Unable to find a suitable output format for '" + dir->File("out.xyz") + "'"},
        {{{"vcodec", "nosuch"}}, dir->File("a.avi"), "new_video_stream fail: Unknown encoder 'nosuch'"},
        {{{"vcodec", "aac"}}, dir->File("a.avi"), "new_video_stream fail: Invalid encoder type 'aac'"},
        {{{"acodec", "libnosuch"}}, dir->File("a.avi"), "new_audio_stream fail: Unknown encoder 'libnosuch'"},
        {{{"rc_override", "10"}}, dir->File("a.avi"), "new_video_stream fail: error parsing rc_override"},
        {{{"scodec", "mpeg4"}}, dir->File("a.mkv"), "new_subtitle_stream fail: Invalid encoder type 'mpeg4'"},
        // The system's reason follows: a read-only or full folder said only "Could not open".
        {{}, "/nonexistent-folder/out.avi", "Could not open '/nonexistent-folder/out.avi': No such file or directory"},
        {{}, "/sys/out.avi", "Could not open '/sys/out.avi': Permission denied"},
        {{{"f", "webm_chunk"}}, dir->File("chunk.chk"),
         TCustomFFmpeg::ErrorText(dir->File("chunk.chk"), AVERROR(EDOM))},
    };
    for (const auto& c : cases) {
        testing::TOpenEngine engine;
        engine.Prepare();
        // Applying the options must not throw: a codec name is only stored here, and a wrong one
        // shows up when the output is opened.
        for (const auto& [k, v] : c.options) engine.ApplyOption(k, v);
        // Failure is reported by a false result with the text in OpenError, not by an exception.
        EXPECT_FALSE(engine.OpenOutputFile(c.file)) << c.file;
        EXPECT_EQ(engine.OpenError(), c.error);
        // A half-built output must not be counted, or later code would index a file that never
        // opened.
        EXPECT_EQ(engine.OutputFileCount, 0);
        // The forced format is dropped on failure too, as the webm_chunk row shows, so it cannot
        // carry over to the next output.
        EXPECT_EQ(engine.ForcedOutputFormat, nullptr);
        EXPECT_FALSE(engine.VideoCodecName.IsSet());  // a failed look-up releases the name
    }
}

TEST_F(OutputCreation, NewStreamKeywordsJoinTheLastOutput) {
    EXPECT_EQ(MessageOf([&] { e.ApplyOption("newaudio", ""); }), "At least one output file must be specified");
    Open("av.mp4");
    ASSERT_TRUE(e.OpenOutputFile(dir->File("multi.mkv")));
    // The stream count before the addition is also the index of the next stream, since new ones
    // are appended.
    const unsigned before = Output().nb_streams;
    // Codec and language were consumed when the output was opened, so they are given again for the
    // added stream.
    e.ApplyOption("acodec", "mp2");
    e.ApplyOption("alang", "ger");
    e.ApplyOption("newaudio", "");
    ASSERT_EQ(Output().nb_streams, before + 1);
    EXPECT_EQ(Codec(before).codec_id, AV_CODEC_ID_MP2);
    EXPECT_STREQ(av_dict_get(Output().streams[before]->metadata, "language", nullptr, 0)->value, "ger");
    // No codec is named this time, and a stream is still added.
    e.ApplyOption("newvideo", "");
    EXPECT_EQ(Output().nb_streams, before + 2);
}

}  // namespace
}  // namespace vidmorph
