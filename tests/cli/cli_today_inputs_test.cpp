// What phones and cameras record today, converted on the command line:
// portrait clips with a display matrix, HDR (HLG, PQ) 10-bit HEVC, HD
// pictures into SD outputs, full-range MJPEG. Read back as a player shows
// them: tags, orientation (a marker's corner) and the colour of patches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
}

#include "cli_run.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using ::testing::HasSubstr;
using namespace clitest;
namespace fs = std::filesystem;

using TodayInputs = CliFolderTest;

using Rgb = std::array<int, 3>;
bool Yellow(const Rgb& c) { return c[0] > 190 && c[1] > 190 && c[2] < 90; }
bool Black(const Rgb& c) { return c[0] < 24 && c[1] < 24 && c[2] < 24; }

// Converts `source` to `format` in a folder of its own; the output's path.
std::string Convert(const fs::path& out, const TempDir& dir, const std::string& source, const std::string& format,
                    const std::string& output, std::vector<std::string> extra = {}) {
    const fs::path folder = out / (format + "-" + std::to_string(extra.size()) + "-" + fs::path(source).stem().string());
    fs::create_directories(folder);
    std::vector<std::string> args{"-f", format, "-o", folder.string(), "--verify", source};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = RunCli(args, dir);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, ::testing::Not(HasSubstr("verify:"))) << o.out;
    return (folder / output).string();
}

// A phone's portrait clip (a display matrix of a quarter turn) stands
// upright: the picture is turned, no matrix is left, a row that sizes
// within a box writes it portrait, a fixed landscape screen gets it between
// black bands. The marker in the top-left corner of the stored picture goes
// where the player showed it.
TEST_F(TodayInputs, TurnedClipsStandAsTheyDisplay) {
    const struct {
        int quarters;
        const char* name;
        double markerX, markerY;  // where the marker shows (fractions of the picture)
    } turns[] = {{1, "turned90.mp4", 0.95, 0.05}, {3, "turned270.mp4", 0.05, 0.95}, {2, "turned180.mp4", 0.95, 0.95}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.name);
        fixtures::MakeMediaFile(File(t.name), MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240,
                                                        .audioCodec = "aac", .seconds = 0.4, .quarterTurns = t.quarters,
                                                        .patches = true});
        const Outcome probe = RunCli({"--probe", File(t.name)}, *dir);
        EXPECT_THAT(probe.out, HasSubstr(t.quarters == 2 ? "Video Size: 320x240" : "Video Size: 240x320"));

        const std::string stem = fs::path(t.name).stem().string();
        const std::string android = Convert(out, *dir, File(t.name), "android", stem + ".mp4");
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(android);
        const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_FALSE(video->displayMatrix);
        EXPECT_EQ(video->width, t.quarters == 2 ? 320 : 240);
        EXPECT_EQ(video->height, t.quarters == 2 ? 240 : 320);
        const fixtures::RgbPicture shown = fixtures::ShownPicture(android);
        EXPECT_TRUE(Yellow(shown.At(t.markerX, t.markerY)))
            << ::testing::PrintToString(shown.At(t.markerX, t.markerY));
        EXPECT_FALSE(Yellow(shown.At(0.05, 0.05)) && t.quarters != 0);

        if (t.quarters == 2) continue;
        // The iPod's screen is 320x240: the portrait picture stands between bands.
        const std::string ipod = Convert(out, *dir, File(t.name), "ipod", stem + ".mp4");
        const fixtures::RgbPicture classic = fixtures::ShownPicture(ipod);
        EXPECT_EQ(classic.width, 320);
        EXPECT_EQ(classic.height, 240);
        EXPECT_TRUE(Black(classic.At(0.05, 0.25))) << ::testing::PrintToString(classic.At(0.05, 0.25));
        EXPECT_TRUE(Black(classic.At(0.95, 0.25))) << ::testing::PrintToString(classic.At(0.95, 0.25));
        // 240x320 in 320x240: 180 pixels wide, from 70 to 250.
        const double left = 70.0 / 320, right = 250.0 / 320;
        const double mx = t.markerX > 0.5 ? right - 0.03 : left + 0.03;
        EXPECT_TRUE(Yellow(classic.At(mx, t.markerY))) << ::testing::PrintToString(classic.At(mx, t.markerY));
    }
}

// HLG and PQ (HDR10) 10-bit HEVC: an SDR row tone maps (white stays white,
// red stays red, black black) and says BT.709; a row that keeps HDR keeps
// 10 bits, the tags and PQ's mastering display and light level, unless
// asked for SDR.
TEST_F(TodayInputs, HdrIsToneMappedOrKept) {
    for (const char* colour : {"hlg", "pq"}) {
        SCOPED_TRACE(colour);
        const std::string source = File(std::string(colour) + ".mp4");
        fixtures::MakeMediaFile(source, MediaSpec{.videoCodec = "libx265", .width = 640, .height = 360,
                                                  .pixelFormat = "yuv420p10le", .audioCodec = "aac", .seconds = 0.4,
                                                  .colour = colour, .patches = true});
        const Outcome probe = RunCli({"--probe", source}, *dir);
        EXPECT_THAT(probe.out, HasSubstr(std::string("Video Size: 640x360 ") + (colour[0] == 'h' ? "HLG" : "HDR10")));
        const int transfer = colour[0] == 'h' ? AVCOL_TRC_ARIB_STD_B67 : AVCOL_TRC_SMPTE2084;

        const struct {
            const char* format;
            std::vector<std::string> extra;
            const char* output;
            bool hdr;
        } rows[] = {
            {"android", {}, "mp4", false},
            {"ipod", {}, "mp4", false},
            {"mkv-hevc", {}, "mkv", true},
            {"iphone-hevc", {}, "mp4", true},
            {"webm-av1", {}, "webm", true},
            {"mkv-hevc", {"--hdr", "sdr"}, "mkv", false},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.format) + " " + ::testing::PrintToString(r.extra));
            const std::string output = Convert(out, *dir, source, r.format, std::string(colour) + "." + r.output, r.extra);
            const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
            const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
            ASSERT_NE(video, nullptr);
            if (r.hdr) {
                EXPECT_EQ(video->pixelFormat, AV_PIX_FMT_YUV420P10LE);
                EXPECT_EQ(video->primaries, AVCOL_PRI_BT2020);
                EXPECT_EQ(video->transfer, transfer);
                EXPECT_EQ(video->matrix, AVCOL_SPC_BT2020_NCL);
                EXPECT_EQ(video->masteringDisplay, colour[0] == 'p');
                EXPECT_EQ(video->lightLevel, colour[0] == 'p');
                continue;
            }
            // SD pictures (these are 640x360 at most) take BT.601's matrix, as
            // players expect. The iPod's MPEG-4 Part 2 in its M4V file has no
            // place for tags: players take SD as BT.601.
            if (std::string(r.format) != "ipod") {
                EXPECT_EQ(video->primaries, AVCOL_PRI_BT709);
                EXPECT_EQ(video->transfer, AVCOL_TRC_BT709);
                EXPECT_EQ(video->matrix, AVCOL_SPC_SMPTE170M);
            }
            EXPECT_FALSE(video->masteringDisplay);
            EXPECT_FALSE(video->lightLevel);
            const fixtures::RgbPicture shown = fixtures::ShownPicture(output);
            const Rgb white = shown.At(0.12, 0.3, 8), red = shown.At(0.37, 0.3, 8), black = shown.At(0.5, 0.8, 8);
            SCOPED_TRACE("white " + ::testing::PrintToString(white) + " red " + ::testing::PrintToString(red) +
                         " black " + ::testing::PrintToString(black));
            for (int c = 0; c < 3; ++c) EXPECT_GE(white[c], 225);
            EXPECT_GE(red[0], 150);
            EXPECT_GE(red[0] - std::max(red[1], red[2]), 120);
            EXPECT_TRUE(Black(black));
        }
    }
}

// Matrix and range: an HD BT.709 clip into the iPod's SD picture becomes
// BT.601 (tagged so), colours as they were; a full-range phone MJPEG clip
// becomes limited range. Colours within 12 of the source's.
TEST_F(TodayInputs, MatrixAndRangeFollowTheOutput) {
    fixtures::MakeMediaFile(File("hd.mp4"), MediaSpec{.videoCodec = "libx264", .width = 1280, .height = 720,
                                                      .audioCodec = "aac", .seconds = 0.4, .colour = "bt709",
                                                      .patches = true});
    fixtures::MakeMediaFile(File("phone.avi"), MediaSpec{.videoCodec = "mjpeg", .width = 640, .height = 480,
                                                         .pixelFormat = "yuvj420p", .audioCodec = "pcm_s16le",
                                                         .seconds = 0.4, .colour = "full", .patches = true});
    const struct {
        const char* source;
        const char* format;
        const char* output;
        int matrix;
    } cases[] = {
        {"hd.mp4", "ipod", "hd.mp4", AVCOL_SPC_SMPTE170M},
        {"hd.mp4", "android", "hd.mp4", AVCOL_SPC_BT709},
        {"phone.avi", "android", "phone.mp4", AVCOL_SPC_BT470BG},  // JPEG says BT.601 so
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.format);
        const std::string output = Convert(out, *dir, File(c.source), c.format, c.output);
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        if (std::string(c.format) != "ipod") {  // (MPEG-4 Part 2 in M4V: no tags, see above)
            EXPECT_EQ(video->matrix, c.matrix);
            EXPECT_EQ(video->range, AVCOL_RANGE_MPEG);
        }
        const fixtures::RgbPicture shown = fixtures::ShownPicture(output);
        const Rgb expected[] = {{255, 255, 255}, {191, 0, 0}, {0, 186, 0}, {0, 0, 191}};
        for (int i = 0; i < 4; ++i) {
            const Rgb got = shown.At(0.125 + 0.25 * i, 0.35, 6);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], expected[i][k], 12) << "patch " << i << ": " << ::testing::PrintToString(got);
        }
    }
}

// Chapters, the title and the creation date carry into MP4, MOV and MKV
// outputs (a trim moves the chapters and drops what it cut); where a clip
// was shot stays out unless asked for.
TEST_F(TodayInputs, ChaptersTitleAndDateCarryOver) {
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"title", "Holiday"}, {"creation_time", "2026-06-01T10:00:00.000000Z"}, {"location", "+48.8584+002.2945/"}};
    for (const char* name : {"film.mov", "film.mkv"})
        fixtures::MakeMediaFile(File(name), MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac", .seconds = 3.0,
                                                      .tags = tags, .chapterStarts = {0, 1, 2}});
    const auto tag = [](const fixtures::FileInfo& info, const std::string& key) {
        for (const auto& [k, v] : info.tags)
            if (k == key) return v;
        return std::string("(none)");
    };
    const struct {
        const char* source;
        const char* format;
        std::vector<std::string> extra;
        const char* output;
        std::vector<std::string> chapters;  // titles, in order
        double firstEnd;                    // seconds
    } cases[] = {
        {"film.mov", "android", {}, "film.mp4", {"Chapter 1", "Chapter 2", "Chapter 3"}, 1.0},
        {"film.mov", "mov", {"--keep-location"}, "film.mov", {"Chapter 1", "Chapter 2", "Chapter 3"}, 1.0},
        {"film.mkv", "mkv-hevc", {"--start", "1.5"}, "film.mkv", {"Chapter 2", "Chapter 3"}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.format);
        const std::string output = Convert(out, *dir, File(c.source), c.format, c.output, c.extra);
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        EXPECT_EQ(tag(info, "title"), "Holiday");
        if (std::string(c.source) == "film.mov") {  // (Matroska keeps no creation date)
            EXPECT_EQ(tag(info, "creation_time"), "2026-06-01T10:00:00.000000Z");
            EXPECT_EQ(tag(info, "location"), c.extra.empty() ? "(none)" : "+48.8584+002.2945/");
        }
        std::vector<std::string> titles;
        for (const fixtures::Chapter& chapter : info.chapters) titles.push_back(chapter.title);
        EXPECT_EQ(titles, c.chapters);
        if (!info.chapters.empty()) {
            EXPECT_NEAR(info.chapters[0].start, 0, 0.01);
            EXPECT_NEAR(info.chapters[0].end, c.firstEnd, 0.05);
        }
    }
}

// How much a picture's rows differ from the mean of their neighbours:
// combing (fields of two moments woven together) makes it large.
double Combing(const fixtures::Plane& p) {
    double sum = 0;
    for (int y = 1; y + 1 < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto at = [&](int row) { return double(p.bytes[static_cast<std::size_t>(row) * p.width + x]); };
            sum += std::abs(at(y) - (at(y - 1) + at(y + 1)) / 2);
        }
    return sum / (double(p.width) * (p.height - 2));
}

// A camcorder's interlaced clip comes out progressive on today's rows,
// flagged so; asked not to deinterlace, it stays interlaced, flagged top
// field first.
TEST_F(TodayInputs, InterlacedSourcesAreDeinterlacedOnTodaysRows) {
    fixtures::MakeMediaFile(File("camcorder.mp4"), MediaSpec{.videoCodec = "libx264", .width = 720, .height = 576,
                                                             .audioCodec = "aac", .seconds = 0.4, .interlaced = true});
    const double source = Combing(fixtures::FirstPlane(File("camcorder.mp4"), 0.2));
    const std::string kept = Convert(out, *dir, File("camcorder.mp4"), "android", "camcorder.mp4", {"--no-deinterlace"});
    const std::string converted = Convert(out, *dir, File("camcorder.mp4"), "android", "camcorder.mp4");
    const double woven = Combing(fixtures::FirstPlane(kept, 0.2));
    const double progressive = Combing(fixtures::FirstPlane(converted, 0.2));
    for (const auto& [output, order] : {std::pair{kept, AV_FIELD_TT}, {converted, AV_FIELD_PROGRESSIVE}}) {
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        EXPECT_EQ(fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO)->fieldOrder, order) << output;
    }
    SCOPED_TRACE(::testing::Message() << "source " << source << ", --no-deinterlace " << woven << ", default "
                                      << progressive);
    EXPECT_GT(woven, source * 0.7);
    EXPECT_LT(progressive, source * 0.5);
}

// A phone's variable rate (a 90 kHz clock, pictures 1/20 to 1/60 s apart,
// 30 a second on average) with the rate "Auto": every picture keeps its time
// on today's rows, none dropped or doubled; a classic row still writes its
// constant rate. A 120 fps slow-motion clip goes to the row's 60, its length
// and sound kept.
TEST_F(TodayInputs, VariableRateKeepsEachPicturesTime) {
    fixtures::MakeMediaFile(File("phone-vfr.mp4"),
                            MediaSpec{.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
                                      .frameDurations = {3000, 3000, 3000, 4500, 1500, 3000, 3750, 3750, 2250, 4500},
                                      .audioCodec = "aac", .sampleRate = 48000, .seconds = 2});
    fixtures::MakeMediaFile(File("slow-motion.mp4"),
                            MediaSpec{.videoCodec = "libx264", .frameRate = {120, 1}, .videoTimeBase = {1, 90000},
                                      .frameDurations = {750, 750, 760, 740}, .audioCodec = "aac",
                                      .sampleRate = 48000, .seconds = 2});
    const fixtures::PacketTimes source = fixtures::ReadPacketTimes(File("phone-vfr.mp4"), AVMEDIA_TYPE_VIDEO);
    std::vector<double> sourceTimes;
    for (const int64_t pts : source.pts) sourceTimes.push_back(pts * av_q2d(source.timeBase));
    std::sort(sourceTimes.begin(), sourceTimes.end());
    ASSERT_GT(sourceTimes.size(), 50u);

    const struct {
        const char* source;
        const char* format;
        const char* output;
        double rate;  // 0: each picture at its source's time
    } cases[] = {
        {"phone-vfr.mp4", "android", "phone-vfr.mp4", 0},
        {"phone-vfr.mp4", "webm", "phone-vfr.webm", 0},
        {"phone-vfr.mp4", "mkv-hevc", "phone-vfr.mkv", 0},
        {"phone-vfr.mp4", "ipod", "phone-vfr.mp4", 30},
        {"slow-motion.mp4", "android", "slow-motion.mp4", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.format);
        const std::string output = Convert(out, *dir, File(c.source), c.format, c.output);
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        const auto* audio = fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio);
        EXPECT_NEAR(double(audio->samples) / audio->sampleRate, 2.0, 0.05);
        const fixtures::PacketTimes written = fixtures::ReadPacketTimes(output, AVMEDIA_TYPE_VIDEO);
        std::vector<double> times;
        for (const int64_t pts : written.pts) times.push_back(pts * av_q2d(written.timeBase));
        std::sort(times.begin(), times.end());
        ASSERT_FALSE(times.empty());
        if (c.rate > 0) {
            EXPECT_NEAR(double(times.size()), 2.0 * c.rate, 2);
            EXPECT_NEAR(times.back() - times.front(), 2.0 - 1 / c.rate, 0.05);
            continue;
        }
        EXPECT_EQ(video->repeatedFrames, 0);
        ASSERT_EQ(times.size(), sourceTimes.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[0], sourceTimes[i] - sourceTimes[0], 0.0011) << "picture " << i;
    }
}

}  // namespace
}  // namespace vidmorph
