// A film's tracks through the batch: the subtitles each format holds (MKV as
// they are, MP4 as timed text, WebM as WebVTT, none on a device row), and
// the audio tracks chosen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using ::testing::HasSubstr;
using namespace clitest;
namespace fs = std::filesystem;

using CliTracks = CliFolderTest;

TEST_F(CliTracks, SubtitlesBecomeWhatTheFormatHolds) {
    fixtures::MakeMediaFile(File("film.mkv"), MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240,
                                                        .audioCodec = "aac", .seconds = 3.0, .subtitle = true});
    const fixtures::FileInfo source = fixtures::ProbeMediaFile(File("film.mkv"));
    const fixtures::StreamInfo* sourceText = fixtures::FindStream(source, AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(sourceText, nullptr);
    ASSERT_FALSE(sourceText->cues.empty());
    const struct {
        const char* format;
        std::vector<std::string> args;
        AVCodecID codec;  // AV_CODEC_ID_NONE: no subtitle stream
        const char* extension;
    } cases[] = {
        {"mkv-hevc", {}, AV_CODEC_ID_SUBRIP, ".mkv"},
        {"webm", {}, AV_CODEC_ID_WEBVTT, ".webm"},
        {"android", {}, AV_CODEC_ID_MOV_TEXT, ".mp4"},
        {"mkv-hevc", {"--subtitles", "none"}, AV_CODEC_ID_NONE, ".mkv"},
        {"android", {"--subtitles", "deu"}, AV_CODEC_ID_NONE, ".mp4"},
        {"ipod", {}, AV_CODEC_ID_NONE, ".mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + ::testing::PrintToString(c.args));
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", c.format, "-o", out.string(), File("film.mkv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        const fixtures::FileInfo info = fixtures::ProbeMediaFile((out / (std::string("film") + c.extension)).string());
        const fixtures::StreamInfo* text = fixtures::FindStream(info, AVMEDIA_TYPE_SUBTITLE);
        if (c.codec == AV_CODEC_ID_NONE) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->codec, c.codec);
        EXPECT_EQ(text->cues, sourceText->cues);
    }
}

}  // namespace
}  // namespace vidmorph
