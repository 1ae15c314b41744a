// The rate a source is taken at, and the output rates encoders can write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "av_holders.h"
#include "frame_rate.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;

std::string Text(AVRational q) { return std::to_string(q.num) + "/" + std::to_string(q.den); }

TEST(FrameRate, TheContainerRateUnlessItIsOnlyTheTimestampResolution) {
    const struct {
        const char* source;
        AVRational container, average, timeBase, want;
    } cases[] = {
        {"phone at a constant 2999 ticks", {90000, 2999}, {90000, 2999}, {1, 90000}, {90000, 2999}},
        {"phone, variable: container rate from the shortest gap", {60, 1}, {90000, 2999}, {1, 90000}, {90000, 2999}},
        {"phone, variable: container rate near the average", {30, 1}, {1638000, 54589}, {1, 90000}, {30, 1}},
        {"1 fps FLV", {1000, 1}, {1, 1}, {1, 1000}, {1, 1}},
        {"AVI at 1000000/66667", {15, 1}, {1000000, 66667}, {66667, 1000000}, {15, 1}},
        {"interlaced, field rate", {50, 1}, {25, 1}, {1, 1000}, {25, 1}},
        {"no container rate", {0, 0}, {24000, 1001}, {1, 90000}, {24000, 1001}},
        {"no average", {25, 1}, {0, 0}, {1, 1000}, {25, 1}},
        {"no average, the container rate is the tick", {1000, 1}, {0, 0}, {1, 1000}, {0, 1}},
        {"no average, the container rate is the tick of a coarse base", {100, 1}, {0, 0}, {1, 100}, {0, 1}},
        {"both implausible", {1000, 1}, {500, 1}, {1, 1000}, {0, 1}},
        {"an average over a damaged clock (a picture an hour late)", {25, 1}, {50, 3600}, {1, 90000}, {25, 1}},
    };
    for (const auto& c : cases) {
        const AVRational got = ChooseFrameRate(c.container, c.average, c.timeBase);
        EXPECT_EQ(av_cmp_q(got, c.want), 0) << c.source << ": " << Text(got);
    }
}

// `count` durations of `step` ticks, the last one `last` ticks.
std::vector<int64_t> LastLasts(int count, int64_t step, int64_t last) {
    std::vector<int64_t> steps(static_cast<std::size_t>(count - 1), step);
    steps.push_back(last);
    return steps;
}

// The rates of files as their demuxers state them: a 1 fps clip in a
// millisecond container states 1000 and no average, which is measured from
// the pictures' timestamps. A clip whose last picture lasts long states an
// average of count ÷ duration well below its rate (27.02 for a phone's 41
// pictures at 1/30 s): the typical step between its pictures tells.
TEST(FrameRate, SourceRateOfFiles) {
    const TempDir dir;
    const struct {
        const char* name;
        MediaSpec spec;
        double want;
    } cases[] = {
        {"one-fps.flv", {.videoCodec = "flv", .frameRate = {1, 1}, .seconds = 2}, 1},
        {"one-fps.asf", {.videoCodec = "wmv2", .frameRate = {1, 1}, .seconds = 2}, 1},
        {"irregular.mkv",
         {.videoCodec = "libx264", .frameRate = {25, 1}, .videoTimeBase = {1, 1000}, .frameDurations = {20, 30, 25}, .seconds = 2},
         40},
        {"phone.mp4",
         {.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
          .frameDurations = {2999, 2999, 2999, 4500, 1498}, .seconds = 2},
         90000.0 / 2999},
        {"long-last-picture.mp4",
         {.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
          .frameDurations = LastLasts(41, 3000, 45000), .seconds = 1.34},
         30},
        {"long-last-picture.mov",
         {.container = "mov", .videoCodec = "mpeg4", .frameRate = {12, 1}, .videoTimeBase = {1, 600},
          .frameDurations = LastLasts(24, 50, 480), .seconds = 1.95},
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::MakeMediaFile(dir.File(c.name), c.spec);
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, dir.File(c.name).c_str(), nullptr, nullptr), 0);
        const InputFormatPtr file(raw);
        ASSERT_GE(avformat_find_stream_info(file.get(), nullptr), 0);
        const AVRational rate = SourceFrameRate(*file, 0);
        EXPECT_NEAR(av_q2d(rate), c.want, c.want * 0.005) << Text(rate);
    }
}

// Every video encoder of the catalogue opens at the rate it is given for
// sources of unusual rates, and that rate is the nearest it can write.
TEST(FrameRate, EveryEncoderOpensAtTheRateItIsGiven) {
    const struct {
        AVRational source;
        AVRational mpeg4;  // what MPEG-4 Visual writes; {0, 0}: the nearest fraction of 16-bit terms
    } rates[] = {
        {{90000, 2999}, {30, 1}},       {{1000000, 66667}, {15, 1}}, {{78125, 417}, {0, 0}},
        {{30000, 1001}, {30000, 1001}}, {{1, 1}, {1, 1}},            {{240, 1}, {240, 1}},
        {{2997, 100}, {2997, 100}},     {{15000000, 1000001}, {15, 1}},
    };
    for (const char* name : {"mpeg4", "libxvid", "libx264", "h263", "wmv2", "mpeg1video"}) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(name);
        ASSERT_NE(encoder, nullptr) << name;
        for (const auto& r : rates) {
            const AVRational rate = EncoderFrameRate(encoder, encoder->id, r.source);
            SCOPED_TRACE(std::string(name) + " at " + Text(r.source) + " -> " + Text(rate));
            if (encoder->id == AV_CODEC_ID_MPEG4 && r.mpeg4.den) {
                EXPECT_EQ(av_cmp_q(rate, r.mpeg4), 0);
            } else if (encoder->id == AV_CODEC_ID_MPEG4) {
                EXPECT_LE(rate.num, 65535);
                EXPECT_NEAR(av_q2d(rate), av_q2d(r.source), 1e-3);
            } else if (!encoder->supported_framerates) {
                EXPECT_EQ(av_cmp_q(rate, r.source), 0);
            }
            const CodecContextPtr c(avcodec_alloc_context3(encoder));
            ASSERT_TRUE(c);
            c->width = 176;
            c->height = 144;
            c->pix_fmt = encoder->pix_fmts ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            c->time_base = av_inv_q(rate);
            c->framerate = rate;
            c->thread_count = 1;
            EXPECT_EQ(avcodec_open2(c.get(), encoder, nullptr), 0);
        }
    }
}

}  // namespace
}  // namespace vidmorph
