// The estimates shown before and during a batch: durations read from the
// list, output sizes from bit rates, the batch's time left from the speed
// measured so far, and size texts.
#include <gtest/gtest.h>

#include "job_estimates.h"
#include "output_format.h"

namespace vidmorph {
namespace {

TEST(JobEstimates, DurationTexts) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"00:00:00", 0.0},   {"00:01:05", 65.0},       {"01:02:05", 3725.0}, {"123:00:00", 442800.0},
        {"Unknown", std::nullopt}, {"", std::nullopt}, {"01:60:00", std::nullopt}, {"01:02:05x", std::nullopt},
        {"-1:00:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationSeconds(c.text), c.seconds) << c.text;
}

TEST(JobEstimates, OutputBytesFromBitRates) {
    TOutputOptions o;
    InitOutputOptions(o);
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 768000;
    o.AudioCodec = "aac";
    o.AudioBitrate = 128000;
    // 10 s of 896 kbit/s: 1 120 000 bytes, plus the container's 2 %.
    EXPECT_EQ(EstimateOutputBytes(o, 10, true), 1142400);
    // A source without a picture gives an output without one.
    EXPECT_EQ(EstimateOutputBytes(o, 10, false), 163200);
    o.DisableVideo = true;
    EXPECT_EQ(EstimateOutputBytes(o, 10, true), 163200);
    // Uncompressed audio counts its samples, whatever bit rate the list shows.
    o.AudioCodec = "pcm_s16le";
    o.AudioSampleRate = 48000;
    o.AudioChannels = 1;
    EXPECT_EQ(EstimateOutputBytes(o, 10, false), 979200);
    // Nothing to convert, nothing written.
    EXPECT_EQ(EstimateOutputBytes(o, 0, true), 0);
    EXPECT_EQ(EstimateOutputBytes(o, -5, true), 0);
}

// A constant quality has no bit rate: its estimate is the row's measured
// bits per pixel over the output's pictures (a 1080p clip to android
// "Standard" was estimated from its sound alone, 64 times too small), at
// most the device's ceiling; without a ceiling three times the likely rate.
TEST(JobEstimates, ConstantQualityRates) {
    const TheAVCodec& android = *FindAVCodecByKey("android");
    const TheAVCodec& webm = *FindAVCodecByKey("webm");
    const auto bits = [](const TheAVCodec& row, const std::string& quality) {
        for (const auto& [entry, value] : row.QualityBits)
            if (entry == quality) return value;
        ADD_FAILURE() << row.Key << " has no figure for " << quality;
        return 0.0;
    };
    TOutputOptions o;
    InitOutputOptions(o);
    o.VideoCodec = "libx264";
    const struct {
        const TheAVCodec* row;
        const char* quality;
        const char* frameSize;  // as the device settings leave it; empty: the source's
        const char* frameRate;  // chosen; empty: "Auto"
        int width, height;
        double fps;
        double pixelsPerSecond;  // of the output
    } cases[] = {
        {&android, "Standard", "", "", 1920, 1080, 29.97, 1920.0 * 1080 * 29.97},
        {&android, "High", "1280x720", "", 1920, 1080, 30, 1280.0 * 720 * 30},
        {&android, "Small", "", "25/1", 1280, 720, 50, 1280.0 * 720 * 25},
        {&android, "Standard", "", "", 640, 360, 0, 640.0 * 360 * 30},  // rate unknown: 30
        {&android, "Standard", "", "", 640, 360, 120, 640.0 * 360 * 60},  // within the device's 60
        {&webm, "Standard", "", "", 1280, 720, 30, 1280.0 * 720 * 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row->Key + " " + c.quality + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        o.VideoCodec = c.row == &webm ? "libvpx-vp9" : "libx264";
        o.FrameSize = c.frameSize;
        o.FrameRate = c.frameRate;
        const auto rate = ConstantQualityRate(*c.row, c.quality, o, c.width, c.height, c.fps);
        ASSERT_TRUE(rate.has_value());
        const double likely = bits(*c.row, c.quality) * c.pixelsPerSecond;
        if (c.row == &android) {
            EXPECT_NEAR(rate->Likely, std::min(likely, 20e6), 2);
            EXPECT_EQ(rate->Most, 20000000);  // the encoder's buffer keeps to the device's rate
        } else {
            EXPECT_NEAR(rate->Likely, likely, 2);
            EXPECT_EQ(rate->Most, rate->Likely * 3);
        }
    }
    // A bit rate or a size target is no constant quality; no picture, no rate.
    EXPECT_FALSE(ConstantQualityRate(android, "4000 Kbps", o, 1920, 1080, 30).has_value());
    EXPECT_FALSE(ConstantQualityRate(*FindAVCodecByKey("web"), "fits in 25 MB", o, 1920, 1080, 30).has_value());
    o.FrameSize.clear();
    EXPECT_FALSE(ConstantQualityRate(android, "Standard", o, 0, 0, 0).has_value());
}

// The media still to convert at the rate converted so far: two 60 s files
// side by side, each half done after 20 s, have 40 s left together; one
// file at a time at the same speed per file would report the double.
// What a conversion needs at its peak, against what was measured on this
// machine (2 cores, peak resident memory of an in-process conversion): the
// expectation is never below the measure, and not far above it.
TEST(JobEstimates, MemoryNeedFollowsPictureSizeAndEncoder) {
    constexpr int64_t MB = int64_t{1} << 20;
    const struct {
        const char* codec;
        const char* size;  // output; empty: the source's
        int width, height;
        int64_t measuredMb;
    } cases[] = {
        {"libx265", "", 3840, 2160, 1353},     // mkv-hevc, 4K
        {"libsvtav1", "", 3840, 2160, 1471},   // webm-av1, 4K
        {"libvpx-vp9", "", 3840, 2160, 1130},  // webm, 4K
        {"libx264", "1920x1080", 1920, 1080, 333},
        {"libx264", "1920x1080", 3840, 2160, 433},  // android: 4K made 1080p
        {"libx264", "320x240", 1920, 1080, 65},     // ipod
        {"mpeg4", "320x240", 320, 240, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        TOutputOptions o;
        InitOutputOptions(o);
        o.VideoCodec = c.codec;
        o.FrameSize = c.size;
        const int64_t need = ExpectedMemoryBytes(o, c.width, c.height);
        EXPECT_GE(need, c.measuredMb * MB);
        EXPECT_LE(need, c.measuredMb * MB * 3 + 150 * MB);
    }
    // Sound alone, or no picture known: the process and its libraries.
    TOutputOptions sound;
    InitOutputOptions(sound);
    sound.DisableVideo = true;
    EXPECT_LT(ExpectedMemoryBytes(sound, 3840, 2160), 400 * MB);
    EXPECT_LT(ExpectedMemoryBytes(sound, 0, 0), 150 * MB);
}

TEST(JobEstimates, BatchTimeLeft) {
    EXPECT_EQ(BatchTimeLeftMs(240000, 0, 5000), std::nullopt);  // nothing measured yet
    EXPECT_EQ(BatchTimeLeftMs(240000, 1000, 0), std::nullopt);
    EXPECT_EQ(BatchTimeLeftMs(120000, 60000, 20000), 20000);
    EXPECT_EQ(BatchTimeLeftMs(240000, 60000, 20000), 60000);
    EXPECT_EQ(BatchTimeLeftMs(240000, 30000, 20000), 140000);
    EXPECT_EQ(BatchTimeLeftMs(60000, 61000, 20000), 0);  // more converted than probed
}

TEST(JobEstimates, SizeTexts) {
    EXPECT_EQ(SizeText(0), "1 KB");
    EXPECT_EQ(SizeText(950 * 1024), "950 KB");
    EXPECT_EQ(SizeText(48LL * 1024 * 1024), "48 MB");
    EXPECT_EQ(SizeText(1288490189LL), "1.2 GB");
    EXPECT_EQ(SizeText(13LL * 1024 * 1024 * 1024 * 1024), "13312.0 GB");
}

}  // namespace
}  // namespace vidmorph
