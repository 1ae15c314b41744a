// Every output format converts a file with video and audio into what its
// profile promises, read back from the written file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine.h"
#include "job_options.h"
#include "media_check.h"
#include "media_fixture.h"
#include "profile_conversion_support.h"
#include "profile_test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph {
namespace {

using fixtures::FindStream;
using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::Container;
using testing::ContainerOf;
using testing::Convert;
using testing::WindowLists;

// What a converted file holds; video NONE for audio-only files.
struct Expected {
    // Compared character for character with ContainerOf's name, so the blanks that pad an ISO
    // brand to four characters count, as in "M4V " and "qt  ". The .wmv and .wma formats both
    // expect the demuxer name "asf".
    const char* container;
    AVCodecID video;
    int width, height;
    // Checked twice: against the container's average rate, and as the number of pictures, because
    // the source lasts one second. Like the size, it is 0 and not read for audio-only formats.
    double fps;
    AVCodecID audio;
    int sampleRate, channels;
};

// 30000.0 makes this a floating-point division, about 29.97003; two integers would give 29.
constexpr double kNtsc = 30000.0 / 1001;
constexpr auto NONE = AV_CODEC_ID_NONE;
constexpr auto MPEG4 = AV_CODEC_ID_MPEG4;
constexpr auto H264 = AV_CODEC_ID_H264;
constexpr auto AAC = AV_CODEC_ID_AAC;
constexpr auto AMR = AV_CODEC_ID_AMR_NB;
constexpr auto MP3 = AV_CODEC_ID_MP3;
constexpr auto WMV2 = AV_CODEC_ID_WMV2;
constexpr auto WMA2 = AV_CODEC_ID_WMAV2;

using ListOf = TVectorSettingList WindowLists::*;
// The list is named by a member pointer because Check builds a new WindowLists for each case, so
// the table has no list object to point to.
struct Choice {
    ListOf list;
    // Written as the format's own list has it, blanks included: WAV offers "8000  Hz" with two
    // blanks.
    const char* text;
};

struct Case {
    const char* format;
    std::vector<Choice> choices;  // the user's picks after the format's defaults
    Expected want;
    bool wideSource = false;      // 1280 x 720 instead of 352 x 288
};

// The two source files are made once and serve every case, so a case must not write to them.
class ProfileConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources = new TempDir();
        dir = new TempDir();
        const MediaSpec source{.videoCodec = "mpeg4", .audioCodec = "pcm_s16le", .sampleRate = 44100, .channels = 2};
        MediaSpec cif = source, wide = source;
        cif.width = 352, cif.height = 288;
        wide.width = 1280, wide.height = 720;
        fixtures::MakeMediaFile(sources->File("cif.avi"), cif);
        fixtures::MakeMediaFile(sources->File("wide.avi"), wide);
    }
    static void TearDownTestSuite() {
        delete dir;
        delete sources;
    }

    // Picks the format and the choices, fills the records through job
    // submission's shared part, converts, and checks the file.
    static void Check(const Case& c) {
        SCOPED_TRACE(c.format);
        WindowLists w;
        // Choosing the format fills the lists, so it has to come before the picks: made earlier, a
        // pick could be replaced by the format's defaults.
        ASSERT_TRUE(w.Choose(c.format));
        for (const Choice& choice : c.choices) WindowLists::Pick(w.*choice.list, choice.text);
        // The request states the source's size by hand, so these numbers must agree with the ones
        // in SetUpTestSuite.
        const int width = c.wideSource ? 1280 : 352, height = c.wideSource ? 720 : 288;
        TOutputOptions out;
        // The output folder is shared and many formats turn the same cif.avi into an .mp4, so a
        // file of that name may be left from an earlier case; hence Overwrite.
        const TJobRequest job{.InputFile = sources->File(c.wideSource ? "wide.avi" : "cif.avi"),
                              .OutputFolder = dir->Path().string(),
                              .Overwrite = true,
                              .SourceWidth = width,
                              .SourceHeight = height};
        FillJobOutputOptions(w.lists, job, out);
        // Convert returns the reason on failure and an empty text on success, so a mismatch prints
        // the reason. Check stops here because everything below reads the written file.
        ASSERT_EQ(Convert(job.InputFile, out), "") << out.FileName;

        const Expected& want = c.want;
        const Container container = ContainerOf(out.FileName);
        EXPECT_EQ(container.name, want.container);
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(out.FileName);
        const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        const fixtures::StreamInfo* audio = FindStream(info, AVMEDIA_TYPE_AUDIO);
        if (want.video == NONE) {
            EXPECT_EQ(video, nullptr);
        } else {
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->codec, want.video);
            EXPECT_EQ(video->width, want.width);
            EXPECT_EQ(video->height, want.height);
            // The margin still tells neighbouring rates apart: 29.97 and 30 differ by 0.03, 14.985
            // and 15 by 0.015.
            EXPECT_NEAR(container.fps, want.fps, 0.01);
            EXPECT_NEAR(video->frames, want.fps, 1.5);  // one second of pictures
            // The picture keeps the source's shape on the display (baseline
            // H.263 always has the 12:11 pixels of its picture formats).
            if (video->codec != AV_CODEC_ID_H263) {
                // Stored width times pixel shape over height gives the displayed shape. For 352 x
                // 288 written as 320 x 240 the pixels must be 11:12, since 320 * 11 / 12 / 240 =
                // 1.222 = 352 / 288.
                EXPECT_NEAR(want.width * av_q2d(video->sampleAspect) / want.height, double(width) / height, 0.01);
            }
        }
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, want.audio);
        EXPECT_EQ(audio->sampleRate, want.sampleRate);
        EXPECT_EQ(audio->channels, want.channels);
        EXPECT_TRUE(audio->audible);
    }

    static TempDir* sources;
    static TempDir* dir;  // the output folder
};
TempDir* ProfileConversion::sources = nullptr;
TempDir* ProfileConversion::dir = nullptr;

TEST_F(ProfileConversion, EveryFormatWithItsDefaults) {
    const Case cases[] = {
        {"iPod (*.mp4)", {}, {"M4V ", MPEG4, 320, 240, 25, AAC, 44100, 2}},
        {"iPod Extra (640 x 480) (*.mp4)", {}, {"M4V ", MPEG4, 640, 480, 25, AAC, 44100, 2}},
        {"iPod Video For TV (*.mp4)", {}, {"M4V ", MPEG4, 640, 480, 25, AAC, 44100, 2}},
        {"iPod Touch (*.mp4)", {}, {"M4V ", MPEG4, 480, 320, 25, AAC, 44100, 2}},
        {"iPod Touch Extra (640 x 480) (*.mp4)", {}, {"M4V ", MPEG4, 640, 480, 25, AAC, 44100, 2}},
        {"iPhone (*.mp4)", {}, {"M4V ", MPEG4, 480, 320, 25, AAC, 44100, 2}},
        {"iPhone Extra (640 x 480) (*.mp4)", {}, {"M4V ", MPEG4, 640, 480, 25, AAC, 44100, 2}},
        {"Apple TV (*.mp4)", {}, {"M4V ", MPEG4, 640, 480, 25, AAC, 44100, 2}},
        {"PSP Video (*.mp4)", {}, {"MSNV", MPEG4, 368, 208, kNtsc, AAC, 24000, 2}},
        {"PS3 Video (*.mp4)", {}, {"isom", H264, 720, 480, kNtsc, AAC, 44100, 2}},
        {"Zune Mpeg4 Video (*.mp4)", {}, {"isom", MPEG4, 320, 240, kNtsc, AAC, 44100, 2}},
        {"Zune WMV Windows Media Video (*.wmv)", {}, {"asf", WMV2, 320, 240, 25, WMA2, 48000, 2}},
        {"Archos AV500/GMini402 (*.avi)", {}, {"avi", MPEG4, 480, 272, 25, MP3, 48000, 2}},
        {"Archos AV700 (*.avi)", {}, {"avi", MPEG4, 720, 480, 25, MP3, 48000, 2}},
        {"Creative Zen Vision (*.avi)", {}, {"avi", MPEG4, 640, 480, 25, MP3, 48000, 2}},
        {"iRiver PMP100 (*.avi)", {}, {"avi", MPEG4, 640, 480, 25, MP3, 48000, 2}},
        {"3GP - Mobile Video Format (*.3gp)", {}, {"3gp4", MPEG4, 176, 144, 12.5, AMR, 8000, 1}},
        {"3G2 - Mobile Video Format (*.3g2)", {}, {"3g2a", MPEG4, 176, 144, 12.5, AMR, 8000, 1}},
        {"MOV - QuickTime Video (*.mov)", {}, {"qt  ", MPEG4, 352, 288, 25, AAC, 44100, 2}},
        {"M4A - Mpeg4 Audio File (*.m4a)", {}, {"M4A ", NONE, 0, 0, 0, AAC, 48000, 2}},
        {"MP3 - Mpeg Layer3 Audio (*.mp3)", {}, {"mp3", NONE, 0, 0, 0, MP3, 48000, 2}},
        {"WAV - Waveform Audio (*.wav)", {}, {"wav", NONE, 0, 0, 0, AV_CODEC_ID_PCM_S16LE, 44100, 2}},
        {"WMA - Windows Media Audio (*.wma)", {}, {"asf", NONE, 0, 0, 0, WMA2, 48000, 2}},
    };
    // Fails as soon as a row with a profile number below 100 is added to the catalogue without a
    // case here. Only the counts are compared; a wrong name shows when Check looks it up.
    ASSERT_EQ(std::size(cases), testing::OriginalRows().size());
    // An ASSERT inside Check returns from Check alone, so one failing format does not keep the
    // later ones from running.
    for (const Case& c : cases) Check(c);
}

// Some rows pin down a pick that does not take effect: 3G2 with "mpeg4aac" still expects AMR at
// 8000 Hz mono. An "Auto" size gives 352 x 288 from the small source and 720 x 406 from the wide
// one, where 720 * 720 / 1280 is 405 and the expected height is the even number above it.
TEST_F(ProfileConversion, ChoicesWithinEachFamily) {
    // The lists are members of the base class; a pointer to a base member converts to the ListOf
    // type that Choice holds.
    const auto vcodec = &WindowLists::videoCodec;
    const auto acodec = &WindowLists::audioCodec;
    const auto size = &WindowLists::videoSize;
    const auto rate = &WindowLists::videoFramerate;
    const auto channels = &WindowLists::audioChannels;
    const auto sampling = &WindowLists::samplingRate;
    const Case cases[] = {
        {"iPod (*.mp4)", {{vcodec, "H264"}}, {"M4V ", H264, 320, 240, 25, AAC, 44100, 2}},
        {"iPod Touch Extra (640 x 480) (*.mp4)", {{vcodec, "H264"}, {rate, "15.0 fps"}},
         {"M4V ", H264, 640, 480, 15, AAC, 44100, 2}},
        {"iPhone (*.mp4)", {{vcodec, "H264"}, {channels, "Mono"}}, {"M4V ", H264, 480, 320, 25, AAC, 44100, 1}},
        {"3GP - Mobile Video Format (*.3gp)", {{vcodec, "H263"}, {rate, "14.985 fps"}},
         {"3gp4", AV_CODEC_ID_H263, 176, 144, 15000.0 / 1001, AMR, 8000, 1}},
        {"3G2 - Mobile Video Format (*.3g2)", {{vcodec, "H263"}, {acodec, "mpeg4aac"}, {size, "352 x 288 (CIF)"}},
         {"3g2a", AV_CODEC_ID_H263, 352, 288, 12.5, AMR, 8000, 1}},
        {"PSP Video (*.mp4)", {{vcodec, "XVID"}, {size, "480 x 272"}, {rate, "14.985 fps"}},
         {"MSNV", MPEG4, 480, 272, 15000.0 / 1001, AAC, 24000, 2}},
        {"Zune WMV Windows Media Video (*.wmv)", {{size, "640 x 480"}, {rate, "30.0 fps"}, {channels, "Mono"}},
         {"asf", WMV2, 640, 480, 30, WMA2, 48000, 1}},
        {"Archos AV500/GMini402 (*.avi)", {{acodec, "mp2"}, {size, "Auto"}, {sampling, "32000 Hz"}},
         {"avi", MPEG4, 352, 288, 25, AV_CODEC_ID_MP2, 32000, 2}},
        {"Creative Zen Vision (*.avi)", {{size, "Auto"}}, {"avi", MPEG4, 720, 406, 25, MP3, 48000, 2}, true},
        {"MOV - QuickTime Video (*.mov)", {{size, "320 x 240 (VGA)"}, {rate, "23.975 fps"}},
         {"qt  ", MPEG4, 320, 240, 24000.0 / 1001, AAC, 44100, 2}},
        {"MP3 - Mpeg Layer3 Audio (*.mp3)", {{channels, "Mono"}, {sampling, "22050 Hz"}},
         {"mp3", NONE, 0, 0, 0, MP3, 22050, 1}},
        {"WAV - Waveform Audio (*.wav)", {{sampling, "8000  Hz"}},
         {"wav", NONE, 0, 0, 0, AV_CODEC_ID_PCM_S16LE, 8000, 2}},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace vidmorph
