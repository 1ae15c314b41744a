// Damaged sources: each converts what it holds with sane timing or fails with a
// clear message, and none of them ends the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine_test_support.h"
#include "media_check.h"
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

std::unique_ptr<TCustomFFmpeg> Convert(const std::string& input, const Options& options, const std::string& output) {
    auto e = std::make_unique<TCustomFFmpeg>();
    e->Prepare();
    EXPECT_TRUE(e->OpenInputFile(input)) << e->LastOpenError;
    for (const auto& [k, v] : options) e->ApplyOption(k, v);
    EXPECT_TRUE(e->OpenOutputFile(output)) << e->LastOpenError;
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
            EXPECT_TRUE(e->Failed);
            EXPECT_EQ(e->FailureMessage, c.failure);
            continue;
        }
        ASSERT_TRUE(e->Finished) << e->FailureMessage;
        const fixtures::FileInfo info = ProbeMediaFile(output);
        const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 240);
        EXPECT_EQ(video->frames, c.frames);
    }
}

}  // namespace
}  // namespace vidmorph
