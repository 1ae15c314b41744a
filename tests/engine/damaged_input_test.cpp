// Damaged sources: each converts what it holds with sane timing or fails with a
// clear message, and none of them ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine_test_support.h"
#include "media_check.h"
#include "media_damage.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::FindStream;
using fixtures::MediaSpec;
using fixtures::ProbeMediaFile;
using fixtures::TempDir;

using Options = std::vector<std::pair<std::string, std::string>>;

// The iPod row: MPEG-4 320x240 and AAC.
const Options kIPod{{"vcodec", "mpeg4"}, {"vb", "512000"}, {"s", "320x240"},
                    {"acodec", "libfaac"}, {"ab", "64000"}, {"ar", "44100"}};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::unique_ptr<testing::TOpenEngine> Convert(const std::string& input, const Options& options, const std::string& output) {
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    EXPECT_TRUE(e->OpenInputFile(input)) << e->OpenError();
    for (const auto& [k, v] : options) e->ApplyOption(k, v);
    EXPECT_TRUE(e->OpenOutputFile(output)) << e->OpenError();
    e->Start(false, tpNormal);
    return e;
}

// An MP4 with H.264 whose avcC box declares a sequence parameter set of length 0.
std::string WithEmptySps(std::string mp4) {
    const std::size_t box = mp4.find("avcC");
    EXPECT_NE(box, std::string::npos);
    // avcC: version, profile, compatibility, level, length size, SPS count, SPS length (16 bits).
    mp4[box + 4 + 6] = 0;
    mp4[box + 4 + 7] = 0;
    return mp4;
}

// The first `extra` bytes of an AVI's picture data, after its whole header.
std::string CutAfterHeader(const std::string& avi, std::size_t extra) {
    const std::size_t movi = avi.find("movi");
    EXPECT_NE(movi, std::string::npos);
    return avi.substr(0, movi + 4 + extra);
}

TEST(DamagedInput, ScalerBuiltForAnUnknownPixelFormatAbortedTheProcess) {
    // Sources whose decoder knows no pixel format when the output is set up.
    const TempDir dir;
    fixtures::MakeMediaFile(dir.File("mjpeg.avi"), MediaSpec{.container = "avi", .videoCodec = "mjpeg"});
    fixtures::MakeMediaFile(dir.File("h264.mp4"), MediaSpec{.videoCodec = "libx264", .audioCodec = "aac"});
    const std::string noPicture = "No picture could be decoded from input stream #0.0";
    const struct {
        const char* name;
        std::string bytes;
        std::string failure;  // empty: converts
        int frames;
    } cases[] = {
        {"start-of-first-picture.avi", CutAfterHeader(ReadBytes(dir.File("mjpeg.avi")), 56), noPicture, 0},
        {"part-of-first-picture.avi", CutAfterHeader(ReadBytes(dir.File("mjpeg.avi")), 856), "", 1},
        {"empty-sps.mp4", WithEmptySps(ReadBytes(dir.File("h264.mp4"))), noPicture, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File(c.name), c.bytes);
        const std::string output = dir.File(std::string(c.name) + ".mp4");
        const auto e = Convert(dir.File(c.name), kIPod, output);
        if (!c.failure.empty()) {
            EXPECT_TRUE(e->Outcome().Failed);
            EXPECT_EQ(e->Outcome().FailureMessage, c.failure);
            continue;
        }
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        const fixtures::FileInfo info = ProbeMediaFile(output);
        const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 240);
        EXPECT_EQ(video->frames, c.frames);
    }
}

// Adds `ticks` (90 kHz) to the PTS of the video PES packets of an MPEG-TS
// whose index is in [first, last): a damaged clock. (Pictures without
// reordering carry no DTS beside it.)
std::string ShiftVideoTimestamps(std::string ts, int first, int last, int64_t ticks) {
    const auto shift = [ticks](std::string::iterator p) {
        const auto b = [&](int i) { return int64_t(static_cast<uint8_t>(p[i])); };
        int64_t t = ((b(0) >> 1) & 7) << 30 | b(1) << 22 | (b(2) >> 1) << 15 | b(3) << 7 | b(4) >> 1;
        t = (t + ticks) & ((int64_t(1) << 33) - 1);
        p[0] = static_cast<char>((b(0) & 0xF1) | ((t >> 29) & 0x0E));
        p[1] = static_cast<char>(t >> 22);
        p[2] = static_cast<char>(((t >> 14) & 0xFE) | 1);
        p[3] = static_cast<char>(t >> 7);
        p[4] = static_cast<char>(((t << 1) & 0xFE) | 1);
    };
    int pes = 0;
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const auto packet = ts.begin() + static_cast<std::ptrdiff_t>(at);
        const bool unitStart = packet[1] & 0x40;
        const int control = (packet[3] >> 4) & 3;
        std::size_t payload = 4 + ((control & 2) ? 1 + static_cast<uint8_t>(packet[4]) : 0);
        if (!unitStart || !(control & 1) || payload + 14 > 188) continue;
        const auto header = packet + static_cast<std::ptrdiff_t>(payload);
        if (header[0] != 0 || header[1] != 0 || header[2] != 1 || (static_cast<uint8_t>(header[3]) & 0xF0) != 0xE0)
            continue;
        const int flags = (static_cast<uint8_t>(header[7]) >> 6) & 3;
        if (pes >= first && pes < last && (flags & 2)) shift(header + 9);  // the PTS
        ++pes;
    }
    return ts;
}

TEST(DamagedInput, TimestampJumpOfAnHourFilledWithCopies) {
    // 2 s of MPEG-4 and MP2 in MPEG-TS; the video's clock jumps ahead by an hour.
    const TempDir dir;
    fixtures::MakeMediaFile(dir.File("clip.ts"), MediaSpec{.container = "mpegts", .videoCodec = "mpeg4", .width = 160,
                                                           .height = 120, .audioCodec = "mp2", .seconds = 2.0});
    const std::string clip = ReadBytes(dir.File("clip.ts"));
    constexpr int64_t kHour = int64_t(90000) * 3600;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"first-picture.ts", ShiftVideoTimestamps(clip, 0, 1, kHour)},
        {"from-picture-20.ts", ShiftVideoTimestamps(clip, 20, 1000, kHour)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File(c.name), c.bytes);
        const std::string output = dir.File(std::string(c.name) + ".avi");
        const auto e = Convert(dir.File(c.name), {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, output);
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        EXPECT_LT(e->DupCount, 5);
        const fixtures::FileInfo info = ProbeMediaFile(output);
        EXPECT_LT(info.seconds, 2.5);
        EXPECT_NEAR(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 50, 2);
    }
}

// Sound that holds more than its clock spans gave outputs 1.6 times the
// source's length: an MP4 whose sample table is damaged (6.4 s of AAC whose
// timestamps span 4 s, beside 4 s of pictures) and an Ogg whose pages
// repeat. An output lasts no longer than the source's longest stream says,
// and the log says where and why it was cut; a healthy file is not cut.
TEST(DamagedInput, SoundBeyondItsClockIsCutAtTheSourcesLength) {
    const TempDir dir;
    fixtures::MakeMediaFile(dir.File("long-sound.mp4"), MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac",
                                                                  .seconds = 4.0, .audioSeconds = 6.4});
    fixtures::ScaleAudioClock(dir.File("long-sound.mp4"), dir.File("damaged-table.mp4"), 0.625);
    fixtures::MakeMediaFile(dir.File("tone.ogg"), MediaSpec{.audioCodec = "libvorbis", .seconds = 4.0});
    const std::string tone = ReadBytes(dir.File("tone.ogg"));
    const std::vector<char> repeated = fixtures::RepeatOggPages({tone.begin(), tone.end()}, 2);
    WriteBytes(dir.File("repeated-pages.ogg"), std::string(repeated.begin(), repeated.end()));
    const Options mp3{{"acodec", "libmp3lame"}, {"ab", "128000"}};
    const struct {
        const char* source;
        Options options;
        const char* output;
        bool cut;
    } cases[] = {
        {"damaged-table.mp4", kIPod, "table.mp4", true},
        {"repeated-pages.ogg", mp3, "pages.mp3", true},
        {"tone.ogg", mp3, "tone.mp3", false},
        {"long-sound.mp4", kIPod, "long.mp4", false},  // 6.4 s of sound it says it has
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        testing::LogRecorder log;
        const std::string output = dir.File(c.output);
        const auto e = testing::ConvertFile(dir.File(c.source), c.options, output, &log);
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        const double length = c.cut ? 4.0 : ProbeMediaFile(dir.File(c.source)).seconds;
        const fixtures::FileInfo info = ProbeMediaFile(output);
        EXPECT_NEAR(info.seconds, length, 0.3);
        const auto* audio = FindStream(info, AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_NEAR(audio->samples / double(audio->sampleRate), length, 0.3);
        std::string lines;
        for (const auto& line : log.Lines()) lines += line.text + "\n";
        if (c.cut) {
            EXPECT_THAT(lines, ::testing::HasSubstr("more sound than its file's length"));
        } else {
            EXPECT_THAT(lines, ::testing::Not(::testing::HasSubstr("more sound")));
        }
    }
}

}  // namespace
}  // namespace vidmorph
