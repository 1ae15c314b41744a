// The setup phase of a run: every container and encoder pair of the catalogue
// reaches a written header; mapping, copy and encoder failures give their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::MessageOf;

using Options = std::vector<std::pair<std::string, std::string>>;

// Drives the engine up to the end of TranscodeSetup and inspects what it built: the output stream
// table, the open codecs and the written header, or the text of the exception. Engine opens the
// input and creates the output, and each test then calls TranscodeSetup itself, so a failure there
// can be told from a failure to open a file. No test here goes on to convert the pictures or
// sound.
class TranscodeSetup : public testing::ClipSuite<5> {
protected:
    // An engine with `input` open, then `options`, then `output` created.
    std::unique_ptr<testing::TOpenEngine> Engine(const std::string& input, const Options& options, const std::string& output,
                                          const Options& before = {}) {
        auto engine = std::make_unique<testing::TOpenEngine>();
        engine->Prepare();
        // These go in ahead of the input, for settings that must already be present when it is
        // opened.
        for (const auto& [k, v] : before) engine->ApplyOption(k, v);
        // EXPECT instead of ASSERT: the fatal form returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(engine->OpenInputFile(dir->File(input))) << engine->OpenError();
        for (const auto& [k, v] : options) engine->ApplyOption(k, v);
        // Comes last because the output is created from the options applied so far.
        EXPECT_TRUE(engine->OpenOutputFile(dir->File(output))) << output << ": " << engine->OpenError();
        return engine;
    }
};

TEST_F(TranscodeSetup, EveryCatalogueContainerAndEncoderPairWritesItsHeader) {
    // AMR narrowband is 8000 Hz mono, and 12200 bit/s is its highest mode. 176x144 is one of the
    // few picture sizes that baseline H.263 accepts.
    const Options phone{{"s", "176x144"}, {"ar", "8000"}, {"ac", "1"}, {"acodec", "libamr_nb"}, {"ab", "12200"}};
    // The extension picks the container unless the row gives "f", as the ipod and psp rows do.
    // AV_CODEC_ID_NONE marks an audio-only row, which also carries "vn". The ids name the coded
    // format, not the encoder, so mpeg4 and libxvid rows expect the same one.
    const struct {
        const char* output;
        Options options;
        AVCodecID video, audio;
    } cases[] = {
        {"mpeg4_aac.mp4", {{"vcodec", "mpeg4"}, {"acodec", "libfaac"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
        {"x264_aac.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}}, AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"ipod.mp4", {{"f", "ipod"}, {"vcodec", "libx264"}, {"acodec", "aac"}}, AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"psp.mp4", {{"f", "psp"}, {"vcodec", "mpeg4"}, {"acodec", "aac"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
        {"mpeg4_aac.mov", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
        {"x264_aac.mov", {{"vcodec", "libx264"}, {"acodec", "aac"}}, AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"mpeg4_amr.3gp", {{"vcodec", "mpeg4"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AMR_NB},
        {"h263_amr.3gp", {{"vcodec", "h263"}}, AV_CODEC_ID_H263, AV_CODEC_ID_AMR_NB},
        {"x264_amr.3gp", {{"vcodec", "libx264"}}, AV_CODEC_ID_H264, AV_CODEC_ID_AMR_NB},
        {"mpeg4_amr.3g2", {{"vcodec", "mpeg4"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AMR_NB},
        {"h263_amr.3g2", {{"vcodec", "h263"}}, AV_CODEC_ID_H263, AV_CODEC_ID_AMR_NB},
        {"x264_amr.3g2", {{"vcodec", "libx264"}}, AV_CODEC_ID_H264, AV_CODEC_ID_AMR_NB},
        {"mpeg4_mp3.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
        {"xvid_mp3.avi", {{"vcodec", "libxvid"}, {"acodec", "libmp3lame"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
        {"mpeg4_mp2.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP2},
        {"xvid_mp2.avi", {{"vcodec", "libxvid"}, {"acodec", "mp2"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP2},
        {"wmv2.wmv", {{"vcodec", "wmv2"}, {"acodec", "wmav2"}}, AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2},
        {"aac.m4a", {{"vn", ""}, {"acodec", "aac"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_AAC},
        {"lame.mp3", {{"vn", ""}, {"acodec", "libmp3lame"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_MP3},
        {"pcm.wav", {{"vn", ""}, {"acodec", "pcm_s16le"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE},
        {"wma.wma", {{"vn", ""}, {"acodec", "wmav2"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2},
    };
    for (const auto& c : cases) {
        Options options = c.options;
        const std::string name = c.output;
        // The phone settings go in front, so a row's own options are applied after them. The 3gp
        // and 3g2 rows name just a video encoder and take their AMR audio from here.
        if (name.ends_with(".3gp") || name.ends_with(".3g2")) options.insert(options.begin(), phone.begin(), phone.end());
        auto e = Engine("av.avi", options, c.output);
        ASSERT_EQ(e->OutputFileCount, 1) << c.output;
        // The streamed part is evaluated only on failure. It then runs the setup a second time to
        // obtain the exception's text, which the macro itself does not give.
        EXPECT_NO_THROW(e->TranscodeSetup()) << c.output << ": " << MessageOf([&] { e->TranscodeSetup(); });
        // Every output stream is encoded, its encoder open and its header out.
        std::vector<AVCodecID> ids;
        for (const auto& ost : e->OutputStreamTable) {
            EXPECT_TRUE(ost->EncodingNeeded) << c.output;
            EXPECT_TRUE(avcodec_is_open(ost->Codec)) << c.output;
            ids.push_back(ost->Stream->codecpar->codec_id);
        }
        std::vector<AVCodecID> expected;
        // The table is expected to list video ahead of audio, so the order of the ids is checked
        // along with their values.
        if (c.video != AV_CODEC_ID_NONE) expected.push_back(c.video);
        expected.push_back(c.audio);
        EXPECT_EQ(ids, expected) << c.output;
        EXPECT_EQ(e->OpenEncoders.size(), expected.size()) << c.output;
        // Each output stream has an input stream of its own here, so decoders and encoders are
        // equal in number: two for a film, one for an audio-only file.
        EXPECT_EQ(e->OpenDecoders.size(), expected.size()) << c.output;
        // A write position beyond 0 shows that the muxer has produced header bytes.
        EXPECT_GT(avio_tell(e->OutputFiles[0]->pb), 0) << c.output;
        EXPECT_NE(e->StartClock, 0) << c.output;
    }
}

TEST_F(TranscodeSetup, EncoderNamedIsTheEncoderOpened) {
    auto e = Engine("av.avi", {{"vcodec", "libxvid"}, {"acodec", "libmp3lame"}}, "named.avi");
    e->TranscodeSetup();
    // The codec id cannot settle this, as mpeg4 and libxvid both produce AV_CODEC_ID_MPEG4; the
    // name of the opened encoder can.
    EXPECT_STREQ(e->OutputStreamTable[0]->Codec->codec->name, "libxvid");
    EXPECT_STREQ(e->OutputStreamTable[1]->Codec->codec->name, "libmp3lame");
}

TEST_F(TranscodeSetup, StreamCopyTakesTheInputParameters) {
    auto e = Engine("av.avi", {{"vcodec", "copy"}, {"acodec", "copy"}}, "copy.avi");
    e->TranscodeSetup();
    const AVCodecParameters& video = *e->OutputStreamTable[0]->Stream->codecpar;
    EXPECT_EQ(video.codec_id, AV_CODEC_ID_MPEG4);
    // No size was requested, so 352 can come only from the input stream's parameters.
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(e->OutputStreamTable[1]->Stream->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_FALSE(e->OutputStreamTable[0]->EncodingNeeded);
    // Copied packets are neither decoded nor encoded, so setup must open no codec on either side.
    EXPECT_TRUE(e->OpenEncoders.empty());
    EXPECT_TRUE(e->OpenDecoders.empty());
}

TEST_F(TranscodeSetup, OneAudioInputFeedsTwoAudioOutputs) {
    auto e = Engine("tone.wav", {}, "first.wav");
    // A second output on the same engine. Each file has one audio stream, and both table entries
    // must point at input stream 0 instead of the second finding its source taken.
    ASSERT_TRUE(e->OpenOutputFile(dir->File("second.wav")));
    e->TranscodeSetup();
    ASSERT_EQ(e->OutputStreamTable.size(), 2u);
    EXPECT_EQ(e->OutputStreamTable[0]->SourceIndex, 0);
    EXPECT_EQ(e->OutputStreamTable[1]->SourceIndex, 0);
}

TEST_F(TranscodeSetup, MappingLogAndSyncLine) {
    // The map reads as input file 0, stream 1, synchronised to file 0, stream 0. The source is
    // thus the audio stream and the sync reference the video stream, although "vn" keeps video out
    // of the output.
    auto e = Engine("av.avi", {{"map", "0:1:0:0"}, {"vn", ""}}, "mapped.wav");
    testing::LogRecorder log;
    // Attached after Engine has opened the files, so the recorder holds setup lines alone.
    // ElementsAre then fails on an extra, missing or reordered line.
    log.Attach(*e);
    e->TranscodeSetup();
    EXPECT_THAT(log.Lines(), ::testing::ElementsAre(testing::LogLine{1, "Stream mapping:"},
                                                    testing::LogLine{1, "  Stream #0.1 -> #0.0"},
                                                    testing::LogLine{1, " [sync #0.0]"}));
}

TEST_F(TranscodeSetup, FailureTexts) {
    // No test creates this log, so the second pass finds nothing to open. The engine adds "-0.log"
    // to the prefix.
    const std::string passlog = dir->File("nolog");
    // The map rows fail one after another in the checks: two maps for the single audio output, a
    // stream 5 that does not exist, a valid source with a sync file 3 that does not exist, and a
    // video stream mapped to an audio output. The last row gives H.263 a 320x240 picture, which is
    // not among its standard sizes, so the encoder refuses to open.
    const struct {
        std::string input;
        Options before, options;
        std::string output;
        std::string error;
    } cases[] = {
        {"av.avi", {}, {{"map", "0:0"}, {"map", "0:1"}, {"vn", ""}}, "maps.wav",
         "Number of stream maps must match number of output streams"},
        {"av.avi", {}, {{"map", "0:5"}, {"vn", ""}}, "map5.wav", "Could not find input stream #0.5"},
        {"av.avi", {}, {{"map", "0:1:3:0"}, {"vn", ""}}, "sync.wav", "Could not find sync stream #3.0"},
        {"av.avi", {}, {{"map", "0:0"}, {"vn", ""}}, "mismatch.wav", "Codec type mismatch for mapping #0.0 -> #0.0"},
        {"tone.wav", {}, {{"an", ""}}, "nothing.avi", "Output file does not contain any stream"},
        {"av.avi", {}, {{"acodec", "copy"}, {"vol", "512"}}, "vol.avi",
         "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {"av.avi", {}, {{"pass", "2"}, {"passlogfile", passlog}}, "pass2.avi", "creat open fail: " + passlog + "-0.log"},
        {"av.avi", {}, {{"vcodec", "h263"}, {"s", "320x240"}}, "h263.3gp",
         "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as bit_rate, rate, "
         "width or height"},
    };
    for (const auto& c : cases) {
        auto e = Engine(c.input, c.options, c.output, c.before);
        // The type argument names the exception expected, so the text is compared for an
        // FFMpegException.
        EXPECT_EQ(MessageOf<FFMpegException>([&] { e->TranscodeSetup(); }), c.error) << c.output;
        EXPECT_TRUE(e->OutputStreamTable.empty());  // tables released before the failure
    }
}

TEST_F(TranscodeSetup, VideoOutputWithoutVideoInput) {
    testing::TOpenEngine e;
    e.Prepare();
    // The output is created before the input, so its kinds are not checked against it.
    e.ApplyOption("vcodec", "mpeg4");
    // This reverses the order used by Engine. The mismatch is then left for TranscodeSetup, which
    // finds no video stream in tone.wav to feed output #0.0.
    ASSERT_TRUE(e.OpenOutputFile(dir->File("novideo.avi")));
    ASSERT_TRUE(e.OpenInputFile(dir->File("tone.wav")));
    EXPECT_EQ(MessageOf<FFMpegException>([&] { e.TranscodeSetup(); }),
              "Could not find input stream matching output stream #0.0");
}

TEST_F(TranscodeSetup, SecondPassReadsTheFirstPassLog) {
    const std::string prefix = dir->File("twopass");
    // Both passes use the same prefix, which is how the second finds the log of the first.
    auto first = Engine("av.avi", {{"pass", "1"}, {"passlogfile", prefix}, {"an", ""}}, "pass1.avi");
    first->TranscodeSetup();
    // Must be fatal, since the next line hands the pointer to fputs.
    ASSERT_TRUE(first->OutputStreamTable[0]->PassLogFile);
    std::fputs("stats", first->OutputStreamTable[0]->PassLogFile.get());
    // Has to happen before the second setup: the text may stay in the stdio buffer until the log
    // is closed, and the reader would then find an empty file.
    first->ReleaseStreamTables();

    auto second = Engine("av.avi", {{"pass", "2"}, {"passlogfile", prefix}, {"an", ""}}, "pass2.avi");
    // MessageOf catches a refusal by the encoder, so the test can go on to look at what the
    // encoder was given.
    const std::string message = MessageOf([&] { second->TranscodeSetup(); });
    // The statistics text reached the encoder (which may refuse fake statistics).
    ASSERT_NE(second->OutputCodecs[0][0].Codec->stats_in, nullptr);
    // Read through OutputCodecs and not OutputStreamTable, because a failed setup leaves that
    // table empty, as FailureTexts checks.
    EXPECT_STREQ(second->OutputCodecs[0][0].Codec->stats_in, "stats");
    (void)message;
}

}  // namespace
}  // namespace vidmorph
