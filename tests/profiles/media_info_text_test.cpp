// The file list's texts for a probed file.
#include "media_info_text.h"

#include <gtest/gtest.h>

#include <tuple>

extern "C" {
#include <libavutil/avutil.h>
}

#include "media_fixture.h"
#include "media_probe.h"

namespace vidmorph {
namespace {

// Rates are rounded to two decimals, which whole rates go without: 15000/1001 is 14.985 and shows
// as "14.99", 25/1 as "25". A zero on either side gives one blank, not an empty text.
TEST(MediaInfoText, FrameRates) {
    const struct {
        int num, den;
        const char* text;
    } cases[] = {{25, 1, "25"},   {30000, 1001, "29.97"}, {24000, 1001, "23.98"}, {15000, 1001, "14.99"},
                 {12, 1, "12"},   {2997, 100, "29.97"},   {0, 1, " "},            {25, 0, " "}};
    for (const auto& c : cases) EXPECT_EQ(FrameRateText(c.num, c.den), c.text) << c.num << "/" << c.den;
}

// Microseconds are cut to whole seconds, not rounded: 59600000 is 59.6 s and shows as 59. Hours
// run past two digits instead of wrapping, so 400000 s is 111 h 6 min 40 s. AV_NOPTS_VALUE is the
// smallest int64_t, so it is negative and reads "Unknown" like -5 s does, while zero is a real
// length.
TEST(MediaInfoText, Durations) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {{3725000000LL, "01:02:05"}, {400000000000LL, "111:06:40"}, {59600000, "00:00:59"},
                 {0, "00:00:00"},            {AV_NOPTS_VALUE, "Unknown"},     {-5000000, "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.us), c.text) << c.us;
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
    // The same probe object opens a second file, so nothing of the first may stay: a leftover
    // 640x480 or 29.97 would show up below for a file with sound alone.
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
        // The picture is still one of the two streams, but it is left out of the video count, and
        // with no other video the first video index is -1.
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
