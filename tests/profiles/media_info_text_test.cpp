// The file list's texts for a probed file.
#include "media_info_text.h"

#include <gtest/gtest.h>

#include <tuple>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}

#include "av_holders.h"
#include "media_fixture.h"
#include "media_probe.h"
#include "media_tracks.h"

namespace vidmorph {
namespace {

// A film's tracks as the file list's tooltip and --probe say them: language,
// codec, layout, title and flags; video and cover pictures are no tracks.
TEST(MediaInfoText, TracksOfAFilm) {
    // The film is built in memory, with no file opened. The holder below takes over the context,
    // while raw stays valid for adding streams as long as film lives.
    AVFormatContext* raw = avformat_alloc_context();
    ASSERT_NE(raw, nullptr);
    const InputFormatPtr film(raw);
    // Streams are numbered in the order of these calls, so the order below fixes the Index values
    // expected later. An empty language or title sets no tag at all, which differs from the tag
    // "und".
    const auto stream = [&](AVMediaType kind, AVCodecID codec, const char* language, const char* title, int flags,
                            const AVChannelLayout* layout = nullptr) {
        AVStream* st = avformat_new_stream(raw, nullptr);
        st->codecpar->codec_type = kind;
        st->codecpar->codec_id = codec;
        if (layout) av_channel_layout_copy(&st->codecpar->ch_layout, layout);
        if (*language) av_dict_set(&st->metadata, "language", language, 0);
        if (*title) av_dict_set(&st->metadata, "title", title, 0);
        st->disposition = flags;
    };
    // The layout macros are brace initialisers, so they need named variables before their address
    // can be passed.
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO, surround = AV_CHANNEL_LAYOUT_5POINT1,
                          mono = AV_CHANNEL_LAYOUT_MONO;
    stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, "und", "", AV_DISPOSITION_DEFAULT);
    stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "eng", "", AV_DISPOSITION_DEFAULT, &stereo);
    stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3, "deu", "", 0, &surround);
    stream(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS, "und", "Director's comments", AV_DISPOSITION_COMMENT, &mono);
    stream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, "eng", "", AV_DISPOSITION_HEARING_IMPAIRED);
    stream(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE, "deu", "", AV_DISPOSITION_FORCED);
    stream(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MJPEG, "", "", AV_DISPOSITION_ATTACHED_PIC);

    const std::vector<TTrackInfo> tracks = TracksOf(*film);
    // Seven streams less the video (0) and the attached picture (6) leave streams 1 to 5.
    ASSERT_EQ(tracks.size(), 5u);
    // Index is the stream's number in the container, not the position in the vector: the first
    // track follows the video at 0.
    EXPECT_EQ(tracks[0].Index, 1);
    EXPECT_EQ(tracks[2].Language, "") << "und says nothing";
    EXPECT_EQ(tracks[2].Channels, 1);
    // SubRip subtitles are text, PGS subtitles are pictures.
    EXPECT_FALSE(tracks[3].Bitmap);
    EXPECT_TRUE(tracks[4].Bitmap);
    // A part that says nothing is left out: the Opus track starts with its codec because its
    // language is "und", and the AC-3 track has no flag to put in brackets.
    EXPECT_EQ(TracksText(tracks),
              "audio 3 — eng AAC 2.0 (default), deu AC-3 5.1, Opus 1.0 \"Director's comments\" (commentary); "
              "subtitles 2 — eng SRT (hearing impaired), deu PGS (forced)");
    EXPECT_EQ(TracksText({}), "");
}

// Rates are rounded to two decimals, and whole ones show none: 24000/1001 = 23.976 gives "23.98",
// 15000/1001 = 14.985 gives "14.99". A zero on either side gives one space, not an empty text, and
// must not divide.
TEST(MediaInfoText, FrameRates) {
    const struct {
        int num, den;
        const char* text;
    } cases[] = {{25, 1, "25"},   {30000, 1001, "29.97"}, {24000, 1001, "23.98"}, {15000, 1001, "14.99"},
                 {12, 1, "12"},   {2997, 100, "29.97"},   {0, 1, " "},            {25, 0, " "}};
    for (const auto& c : cases) EXPECT_EQ(FrameRateText(c.num, c.den), c.text) << c.num << "/" << c.den;
}

// Microseconds are cut to whole seconds, not rounded: 59.6 s stays "00:00:59". Hours run past two
// digits: 400000 s is 111 h, 6 min and 40 s. Zero is a known length; negative values,
// AV_NOPTS_VALUE among them, are unknown.
TEST(MediaInfoText, Durations) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {{3725000000LL, "01:02:05"}, {400000000000LL, "111:06:40"}, {59600000, "00:00:59"},
                 {0, "00:00:00"},            {AV_NOPTS_VALUE, "Unknown"},     {-5000000, "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.us), c.text) << c.us;
    // FormatDuration takes seconds, DurationText microseconds.
    EXPECT_EQ(FormatDuration(3725, "."), "01.02.05");
}

TEST(MediaInfoText, ProbedFiles) {
    fixtures::TempDir dir;
    fixtures::MakeMediaFile(dir.File("v.mp4"), {.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                .frameRate = {30000, 1001}, .audioCodec = "aac", .seconds = 1.0});
    fixtures::MakeMediaFile(dir.File("a.mp3"), {.audioCodec = "libmp3lame", .seconds = 1.0});
    TAVProbe probe;
    ASSERT_TRUE(probe.OpenFile(dir.File("v.mp4"), ""));
    TMediaInfoTexts t = MediaInfoTexts(probe);
    EXPECT_EQ(t.VideoSize, "640x480");
    EXPECT_EQ(t.FrameRate, "29.97");
    EXPECT_EQ(t.Duration, "00:00:01");
    // The same probe is opened again on purpose: the size and rate of the video before it must not
    // show up for the audio file.
    ASSERT_TRUE(probe.OpenFile(dir.File("a.mp3"), ""));
    t = MediaInfoTexts(probe);
    EXPECT_EQ(t.VideoSize, " ");
    EXPECT_EQ(t.FrameRate, " ");
    EXPECT_EQ(t.Width, 0);
}

// An MP3 or M4A with an embedded picture showed "64x48" and "90000" in the
// file list, though nothing converts it to video.
TEST(MediaInfoText, CoverPictureCountedAsVideo) {
    fixtures::TempDir dir;
    for (const auto& [name, container, codec] :
         {std::tuple{"cover.mp3", "", "libmp3lame"}, std::tuple{"cover.m4a", "ipod", "aac"}}) {
        fixtures::MakeMediaFile(dir.File(name),
                                {.container = container, .audioCodec = codec, .seconds = 1.0, .coverPicture = true});
        TAVProbe probe;
        ASSERT_TRUE(probe.OpenFile(dir.File(name), "")) << probe.LastError;
        // The picture still counts as a stream, but not as video, and -1 stands for no video
        // stream.
        EXPECT_EQ(probe.StreamCount, 2) << name;
        EXPECT_EQ(probe.VideoStreamCount, 0) << name;
        EXPECT_EQ(probe.FirstVideoStream, -1) << name;
        const TMediaInfoTexts t = MediaInfoTexts(probe);
        EXPECT_EQ(t.VideoSize, " ") << name;
        EXPECT_EQ(t.FrameRate, " ") << name;
        EXPECT_EQ(t.Width, 0) << name;
    }
}

}  // namespace
}  // namespace vidmorph
