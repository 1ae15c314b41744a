// Inputs as cameras, phones and other programs leave them — variable timing,
// rates that are only a timestamp resolution or do not fit an encoder, 5.1
// sound, a few samples, one picture — through catalogue rows, each output
// read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "av_holders.h"
#include "device_settings.h"
#include "frame_rate.h"
#include "gst_media_suite.h"
#include "job_options.h"
#include "media_check.h"
#include "media_fixture.h"
#include "profile_conversion_support.h"
#include "profile_test_support.h"

namespace vidmorph {
namespace {

using fixtures::FindStream;
using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::Convert;
using testing::WindowLists;

struct Source {
    const char* name;
    MediaSpec spec;
    double rate;  // the rate a player shows; 0 without video
};

// The kinds of file the conversions went wrong on.
const Source kSources[] = {
    // A phone: H.264 with a 90 kHz clock, an average of 90000/2999 (30.01),
    // pictures now and then late and early (the container's rate says 60).
    {"phone-variable.mp4",
     {.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
      .frameDurations = {2999, 2999, 2999, 4500, 1498}, .audioCodec = "aac", .sampleRate = 48000, .seconds = 2},
     90000.0 / 2999},
    // The same at a constant 2999 ticks: the container's rate is 90000/2999,
    // a time base MPEG-4 Visual cannot take.
    {"phone-constant.mp4",
     {.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000}, .frameDurations = {2999},
      .audioCodec = "aac", .sampleRate = 48000, .seconds = 2},
     90000.0 / 2999},
    // 1 fps in millisecond containers, which state 1000.
    {"one-fps.flv",
     {.videoCodec = "flv", .frameRate = {1, 1}, .statedFrameRate = {1, 1}, .audioCodec = "libmp3lame", .seconds = 2},
     1},
    {"one-fps.webm",
     {.videoCodec = "libvpx", .frameRate = {1, 1}, .statedFrameRate = {1, 1}, .audioCodec = "libvorbis", .seconds = 2},
     1},
    // An AVI whose rate reads 1000000/66667.
    {"fifteen.avi", {.videoCodec = "mjpeg", .frameRate = {1000000, 66667}, .audioCodec = "libmp3lame", .seconds = 2}, 15},
    // Matroska with irregular timestamps (40 pictures a second on average)
    // and reordered pictures, stating 25 fps.
    {"irregular.mkv",
     {.videoCodec = "libx264", .frameRate = {25, 1}, .videoTimeBase = {1, 1000},
      .frameDurations = {10, 40, 20, 30, 15, 35}, .bFrames = 2, .statedFrameRate = {25, 1}, .audioCodec = "aac",
      .sampleRate = 48000, .seconds = 2},
     25},
    // 5.1 sound.
    {"five-one.mp4",
     {.videoCodec = "mpeg4", .audioCodec = "aac", .sampleRate = 48000, .channels = 6, .seconds = 0.5}, 25},
    // Mono sound.
    {"mono.mp4", {.videoCodec = "mpeg4", .audioCodec = "aac", .sampleRate = 48000, .channels = 1, .seconds = 0.5}, 25},
    // Less than one audio frame; one picture.
    {"five-samples.aiff", {.audioCodec = "pcm_s16be", .seconds = 5.0 / 44100}, 0},
    {"one-picture.mp4", {.videoCodec = "mpeg4", .frameRate = {25, 1}, .audioCodec = "aac", .seconds = 0.04}, 25},
};

class RealWorldInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources = new TempDir();
        for (const Source& s : kSources) fixtures::MakeMediaFile(sources->File(s.name), s.spec);
    }
    static void TearDownTestSuite() { delete sources; }

    static TempDir* sources;
};
TempDir* RealWorldInput::sources = nullptr;

// Fills the records for `format` with its defaults as job submission does.
// AChannels is the source's channel count as the probe found it.
TOutputOptions Job(WindowLists& w, const std::string& format, const std::string& input, const TempDir& out,
                   int channels = 2) {
    EXPECT_TRUE(w.Choose(format));
    TOutputOptions o;
    const TJobRequest job{.InputFile = input, .OutputFolder = out.Path().string(), .Overwrite = true,
                          .SourceWidth = 320, .SourceHeight = 240, .SourceChannels = channels,
                          .SourceDurationMs = 2000};  // a size target needs the length
    FillJobOutputOptions(w.lists, job, o);
    return o;
}

TOutputOptions Job(const std::string& format, const std::string& input, const TempDir& out) {
    WindowLists w;
    return Job(w, format, input, out);
}

// The video rate of a written file as a player shows it (ASF states none
// for a few pictures: measured from their timestamps).
double RateOf(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return 0;
    const InputFormatPtr file(raw);
    if (avformat_find_stream_info(file.get(), nullptr) < 0) return 0;
    const int video = av_find_best_stream(file.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return video < 0 ? 0 : av_q2d(SourceFrameRate(*file, video));
}

// The longest stream of a file read back, in seconds: as its container
// states it, or the sound as decoded where that is longer (a decoder gives
// the encoder's priming too where the container does not say to skip it).
double Longest(const fixtures::FileInfo& info) {
    double longest = 0;
    for (const fixtures::StreamInfo& s : info.streams) {
        longest = std::max(longest, s.seconds);
        if (s.sampleRate > 0) longest = std::max(longest, double(s.samples) / s.sampleRate);
    }
    return longest;
}

// Rows of several containers and encoders; the rate each promises.
const struct Row {
    const char* format;
    double rate;  // 0: "Auto", the source's
} kRows[] = {
    {"iPod (*.mp4)", 0},
    {"PSP Video (*.mp4)", 30000.0 / 1001},
    {"Zune WMV Windows Media Video (*.wmv)", 0},
    {"Archos AV500/GMini402 (*.avi)", 0},
    {"3GP - Mobile Video Format (*.3gp)", 0},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", 0},
};

// Converts `input` (whose video a player shows at `sourceRate`, 0 without
// video) through every row and reads each output back: it decodes fully, its
// rate is the row's, and its sound and pictures last as long as the source's
// longest stream, within a frame or 50 ms.
void ExpectEveryRowKeepsTheSource(const std::string& input, double sourceRate) {
    const double length = Longest(fixtures::ProbeMediaFile(input));
    for (const Row& row : kRows) {
        SCOPED_TRACE(input + " to " + row.format);
        const TempDir out;
        const TOutputOptions o = Job(row.format, input, out);
        ASSERT_EQ(Convert(input, o), "");
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(o.FileName);  // decodes every packet
        const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        const fixtures::StreamInfo* audio = FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_GT(audio->samples, 0);
        EXPECT_NEAR(double(audio->samples) / audio->sampleRate, length, 0.05);
        if (sourceRate == 0 || o.DisableVideo) {
            EXPECT_EQ(video, nullptr);
            continue;
        }
        ASSERT_NE(video, nullptr);
        EXPECT_GT(video->frames, 0);
        // "Auto": the source's rate within the device's highest.
        const AVRational ceiling{FamilyOf(*FindAVCodec(row.format))->MaxFrameRate.Num,
                                 FamilyOf(*FindAVCodec(row.format))->MaxFrameRate.Den};
        const double want = row.rate > 0 ? row.rate : av_q2d(WithinFrameRate(av_d2q(sourceRate, 1 << 20), ceiling));
        // (A single picture in ASF states no rate at all.)
        if (video->frames > 1) {
            EXPECT_NEAR(RateOf(o.FileName), want, want * 0.01);
        }
        // A rate divided down from the source's (a phone's 15 from 30) keeps
        // every other source picture: the last kept one lasts a whole output
        // interval, up to one more picture than the plain rounding.
        const double slack = want < sourceRate * 0.99 ? 2.0 : 1.0;
        EXPECT_NEAR(video->frames / want, length, std::max(slack / want, 0.05));
    }
}

TEST_F(RealWorldInput, EveryKindThroughSeveralRowsKeepsItsLengthAtARateTheRowPromised) {
    for (const Source& source : kSources) ExpectEveryRowKeepsTheSource(sources->File(source.name), source.rate);
}

// The same for files another toolkit wrote, with its own muxers' timing.
class RealWorldInputOtherToolkit : public fixtures::WithGstMedia<::testing::Test> {};

TEST_F(RealWorldInputOtherToolkit, EveryKindThroughSeveralRowsKeepsItsLengthAtARateTheRowPromised) {
    const struct {
        fixtures::GstMediaSpec spec;
        double rate;
    } cases[] = {
        {fixtures::kGstH264AacMov, 30},
        {fixtures::kGstVp8OpusWebm, 24},
        {fixtures::kGstH264Ac3MonoMkv, 25},
        {fixtures::kGstTheoraVorbisOgg, 15},
    };
    for (const auto& c : cases) ExpectEveryRowKeepsTheSource(GstFile(c.spec), c.rate);
}

// A phone clip of 41 pictures at 1/30 s whose last picture lasts half a
// second (its sound ends with the pictures' starts): count ÷ duration says
// 22.4 and it was converted at that rate; it converts at the 30 a player
// shows, its last picture held to the end.
TEST_F(RealWorldInput, AClipWhoseLastPictureLastsLongConvertsAtItsRate) {
    const std::string input = sources->File("long-last-picture.mp4");
    fixtures::MakeMediaFile(input, {.videoCodec = "libx264", .frameRate = {30, 1}, .videoTimeBase = {1, 90000},
                                    .frameDurations = [] {
                                        std::vector<int64_t> steps(40, 3000);
                                        steps.push_back(45000);
                                        return steps;
                                    }(),
                                    .audioCodec = "aac", .sampleRate = 48000, .seconds = 1.34});
    EXPECT_NEAR(RateOf(input), 30, 0.01);
    for (const char* format : {"iPod (*.mp4)", "Archos AV500/GMini402 (*.avi)"}) {
        SCOPED_TRACE(format);
        const TempDir out;
        const TOutputOptions o = Job(format, input, out);
        ASSERT_EQ(Convert(input, o), "");
        EXPECT_NEAR(RateOf(o.FileName), 30, 0.01);
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(o.FileName);
        const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_NEAR(video->frames, 55, 1);  // 1.83 s at 30 fps
    }
}

// The rows whose apply rule leaves the channels to the source (the channel
// list has no say there): iPod, iPod touch, Apple TV.
bool SourceChannelRow(const TheAVCodec& row) {
    for (const char* name : {"iPod (*.mp4)", "iPod Extra (640 x 480) (*.mp4)", "iPod Video For TV (*.mp4)",
                             "iPod Touch (*.mp4)", "iPod Touch Extra (640 x 480) (*.mp4)", "Apple TV (*.mp4)"})
        if (row.DisplayName == name) return true;
    return false;
}

// A 5.1 source through every row, each chosen after the 3GP row (which
// shows "Mono" and stays shown where a row selects nothing): a row that
// reads the channel list writes what it shows; the Apple rows write the
// source's channels within their device's two, never mono because of a
// list they do not use; a mono source stays mono there. The lossless row
// keeps the source's channels ("Original").
TEST_F(RealWorldInput, FiveOneSourceGetsTheChannelsEveryRowWrites) {
    const std::string fiveOne = sources->File("five-one.mp4");
    const std::string mono = sources->File("mono.mp4");
    for (const TheAVCodec& row : CatalogueRows()) {
        const std::string format(row.DisplayName);
        SCOPED_TRACE(format);
        for (const auto& [input, channels] : {std::pair{fiveOne, 6}, {mono, 1}}) {
            if (channels == 1 && !SourceChannelRow(row)) continue;
            WindowLists w;
            ASSERT_TRUE(w.Choose("3GP - Mobile Video Format (*.3gp)"));
            ASSERT_TRUE(w.Choose(format));
            const std::string shown = w.audioChannels.Text();
            const bool phone = row.Extension == "3GP" || row.Extension == "3G2";  // AMR: always one channel
            // ("Original", the lossless row's default: the source's channels.)
            const int want = SourceChannelRow(row) ? std::min(channels, 2)
                             : shown == "Original"  ? channels
                             : shown == "Stereo" && !phone ? 2
                                                           : 1;
            const TempDir out;
            const TOutputOptions o = Job(w, format, input, out, channels);
            ASSERT_EQ(Convert(input, o), "");
            const fixtures::FileInfo info = fixtures::ProbeMediaFile(o.FileName);
            const fixtures::StreamInfo* audio = FindStream(info, AVMEDIA_TYPE_AUDIO);
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->channels, want) << channels << " channels in, the list shows " << shown;
            EXPECT_TRUE(audio->audible);
        }
    }
}

}  // namespace
}  // namespace vidmorph
