// Output timestamps read back packet by packet: audio advances by exactly the
// samples encoded, and a subtitle keeps its time in every output it feeds.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_test_support.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::PacketTimes;
using fixtures::ReadPacketTimes;
using fixtures::TempDir;

using Options = std::vector<std::pair<std::string, std::string>>;

// Opens `input`, then one output per entry (its options applied before it is
// opened), and runs synchronously.
std::unique_ptr<testing::TOpenEngine> ConvertTo(const std::string& input,
                                         const std::vector<std::pair<std::string, Options>>& outputs) {
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    EXPECT_TRUE(e->OpenInputFile(input)) << e->OpenError();
    for (const auto& [file, options] : outputs) {
        for (const auto& [k, v] : options) e->ApplyOption(k, v);
        EXPECT_TRUE(e->OpenOutputFile(file)) << e->OpenError();
    }
    e->Start(false, tpNormal);
    return e;
}

TEST(OutputTiming, AudioTimestampsFollowedTheInputsJitter) {
    // A camera-style AVI: MPEG-4 video and MP3 audio, whose packet timestamps
    // read back from the AVI do not step by whole frames.
    const TempDir dir;
    const std::string source = dir.File("camera.avi");
    fixtures::MakeMediaFile(source, MediaSpec{.container = "avi",
                                              .videoCodec = "mpeg4",
                                              .audioCodec = "libmp3lame",
                                              .seconds = 3.0});
    const struct {
        const char* output;
        Options options;
        int frameSize;  // samples per encoded audio frame
    } cases[] = {
        // The AVI rows (Archos AV500): MPEG-4 and MP3.
        {"archos.avi",
         {{"vcodec", "mpeg4"}, {"s", "480x272"}, {"acodec", "libmp3lame"}, {"ab", "128000"}, {"ar", "48000"}, {"ac", "2"}},
         1152},
        // The PSP row: MPEG-4 and AAC at another rate.
        {"psp.mp4",
         {{"f", "psp"}, {"vcodec", "mpeg4"}, {"s", "368x208"}, {"acodec", "libfaac"}, {"ab", "64000"}, {"ar", "24000"},
          {"ac", "2"}},
         1024},
        {"aac.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"ar", "48000"}}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string output = dir.File(c.output);
        const auto e = ConvertTo(source, {{output, c.options}});
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;

        const PacketTimes audio = ReadPacketTimes(output, AVMEDIA_TYPE_AUDIO);
        ASSERT_GT(audio.sampleRate, 0);
        ASSERT_GT(audio.pts.size(), 10u);
        for (std::size_t i = 1; i < audio.pts.size(); ++i) {
            const int64_t step = av_rescale_q(audio.pts[i] - audio.pts[i - 1], audio.timeBase, {1, audio.sampleRate});
            ASSERT_EQ(step, c.frameSize) << "packet " << i << " at " << audio.pts[i];
        }
        // Written fully: the sound lasts as long as the source's.
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        const fixtures::StreamInfo* sound = fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(sound, nullptr);
        EXPECT_NEAR(double(sound->samples) / sound->sampleRate, 3.0, 0.1);
        EXPECT_NEAR(fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 75, 2);
    }
}

// A Matroska file with one DVD (bitmap) subtitle: its packet at `pts` ms, shown
// from startMs to endMs after it (multiples of 1024/90 ms, the format's unit).
void WriteBitmapSubtitle(const std::string& path, int64_t pts, uint32_t startMs, uint32_t endMs) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    ASSERT_NE(codec, nullptr);
    const CodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = 720;
    enc->height = 576;
    enc->time_base = {1, 1000};
    ASSERT_GE(avcodec_open2(enc.get(), codec, nullptr), 0);

    uint8_t indices[32 * 16];
    for (std::size_t i = 0; i < sizeof indices; ++i) indices[i] = static_cast<uint8_t>((i / 4) % 4);
    uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 100;
    rect.y = 500;
    rect.w = 32;
    rect.h = 16;
    rect.nb_colors = 4;
    rect.data[0] = indices;
    rect.linesize[0] = 32;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    AVSubtitleRect* rects[] = {&rect};
    AVSubtitle sub{};
    sub.end_display_time = endMs;  // the encoder takes only subtitles shown at once
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = pts * 1000;
    std::vector<uint8_t> buffer(64 * 1024);
    const int size = avcodec_encode_subtitle(enc.get(), buffer.data(), static_cast<int>(buffer.size()), &sub);
    ASSERT_GT(size, 4);
    // The first control sequence (at the offset in bytes 2-3) starts with the
    // delay of its "show" command, in units of 1024/90 ms.
    const int control = buffer[2] << 8 | buffer[3];
    ASSERT_LT(control + 1, size);
    ASSERT_EQ(startMs * 90 % 1024, 0u);
    const uint32_t delay = startMs * 90 / 1024;
    buffer[static_cast<std::size_t>(control)] = static_cast<uint8_t>(delay >> 8);
    buffer[static_cast<std::size_t>(control) + 1] = static_cast<uint8_t>(delay);

    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), 0);
    const OutputFormatPtr out(raw);
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    ASSERT_GE(avcodec_parameters_from_context(st->codecpar, enc.get()), 0);
    st->time_base = {1, 1000};
    ASSERT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out.get(), nullptr), 0);
    const PacketPtr pkt(av_packet_alloc());
    ASSERT_GE(av_new_packet(pkt.get(), size), 0);
    std::memcpy(pkt->data, buffer.data(), static_cast<std::size_t>(size));
    pkt->pts = pkt->dts = av_rescale_q(pts, {1, 1000}, st->time_base);
    pkt->duration = av_rescale_q(endMs, {1, 1000}, st->time_base);
    pkt->flags |= AV_PKT_FLAG_KEY;
    ASSERT_GE(av_interleaved_write_frame(out.get(), pkt.get()), 0);
    ASSERT_GE(av_write_trailer(out.get()), 0);
}

TEST(OutputTiming, SubtitleFeedingTwoOutputsTimedEarlyInTheSecondAndDvbOffsetAssumed90kHz) {
    // Shown from 0.512 s after its packet (at 1 s) to 1.536 s after it.
    const TempDir dir;
    const std::string source = dir.File("bitmap.mkv");
    WriteBitmapSubtitle(source, 1000, 512, 1536);
    const std::string first = dir.File("first.mkv"), second = dir.File("second.mkv");
    const auto e = ConvertTo(source, {{first, {{"scodec", "dvbsub"}}}, {second, {{"scodec", "dvbsub"}}}});
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;

    // A DVB subtitle comes as a packet that shows it and one that clears it,
    // here in a Matroska stream's millisecond time base.
    for (const std::string& output : {first, second}) {
        SCOPED_TRACE(output);
        const PacketTimes times = ReadPacketTimes(output, AVMEDIA_TYPE_SUBTITLE);
        ASSERT_EQ(times.pts.size(), 2u);
        EXPECT_EQ(av_rescale_q(times.pts[0], times.timeBase, {1, 1000}), 1512);
        EXPECT_EQ(av_rescale_q(times.pts[1], times.timeBase, {1, 1000}), 2536);
    }
}

// Damaged files made outputs many times their source's length: pictures
// stamped seconds ahead of their place (a damaged clock, once or again and
// again) were waited for with copies of the last picture, and the sound
// was filled with silence to match. Pictures no longer run ahead of the
// sound converted with them: the output holds at most the source's sound
// and its pictures (3 s + 3 s here, not 8 or 13), whatever the container.
TEST(OutputTiming, PicturesStampedAheadOfTheSoundDoNotLengthenTheOutput) {
    const TempDir dir;
    const std::string source = dir.File("clip.mkv"), once = dir.File("once.mkv"), twice = dir.File("twice.mkv");
    fixtures::MakeMediaFile(source, {.videoCodec = "mpeg4", .audioCodec = "aac", .sampleRate = 48000, .seconds = 3});
    fixtures::ShiftVideoClock(source, once, 1.0, 5.0);
    fixtures::ShiftVideoClock(once, twice, 7.0, 5.0);
    for (const std::string& damaged : {once, twice})
        for (const char* output : {"out.avi", "out.mp4"}) {
            SCOPED_TRACE(damaged + " to " + output);
            const auto e = testing::ConvertFile(damaged, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, dir.File(output));
            ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
            const fixtures::FileInfo info = fixtures::ProbeMediaFile(dir.File(output));
            const fixtures::StreamInfo* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
            const fixtures::StreamInfo* audio = fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO);
            ASSERT_TRUE(video && audio);
            EXPECT_LE(video->frames, 6 * 25 + 2);  // 25 fps
            EXPECT_GE(video->frames, 3 * 25);
            EXPECT_LE(double(audio->samples) / audio->sampleRate, 6.1);
        }
}

}  // namespace
}  // namespace vidmorph
