// Every catalogue row's output against what its device plays: converted from
// a 4:2:0, a 4:4:4 and a 60 fps source, checked with CheckOutput, and a few
// raw facts read from the bytes without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_settings.h"
#include "job_options.h"
#include "media_damage.h"
#include "media_fixture.h"
#include "output_check.h"
#include "profile_conversion_support.h"
#include "profile_test_support.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using fixtures::TempDir;
using testing::Convert;
using testing::WindowLists;

struct Source {
    const char* name;
    MediaSpec spec;
};

// Short, and small but for one: every row converts each of them.
const Source kSources[] = {
    {"yuv420.mp4", {.videoCodec = "mpeg4", .width = 176, .height = 144, .audioCodec = "aac"}},
    {"yuv444.mkv",
     {.container = "matroska", .videoCodec = "libx264", .width = 176, .height = 144, .pixelFormat = "yuv444p",
      .audioCodec = "aac"}},
    {"sixty.mkv",
     {.container = "matroska", .videoCodec = "mpeg4", .width = 176, .height = 144, .frameRate = {60, 1},
      .audioCodec = "aac"}},
    // Busy pictures at the size the rows write: encoders overshoot the rate
    // asked for unless the device's rate bounds their buffer.
    {"grainy.avi",
     {.videoCodec = "mpeg4", .width = 640, .height = 480, .audioCodec = "aac", .seconds = 4.0, .noise = true}},
};

// One conversion of a row, and the raw facts its bytes must show.
struct Case {
    const char* row;
    const char* videoCodec;  // the codec list's entry; empty: the row's default
    const char* brand;       // the ftyp major brand; empty: not an ISO file
    int avcProfile, avcLevel;  // avcC profile and level bytes; 0: no H.264
    int mpeg4Level;            // MPEG-4 profile-and-level byte; -1: no MPEG-4 Visual
};

// How a case shows in the test log.
void PrintTo(const Case& c, std::ostream* os) { *os << c.row << (*c.videoCodec ? " with " : "") << c.videoCodec; }

const Case kCases[] = {
    {"3GP - Mobile Video Format (*.3gp)", "", "3gp4", 0, 0, 0x02},
    {"3GP - Mobile Video Format (*.3gp)", "H264", "3gp6", 66, 11, -1},
    {"3G2 - Mobile Video Format (*.3g2)", "", "3g2a", 0, 0, 0x02},
    {"3G2 - Mobile Video Format (*.3g2)", "H264", "3g2b", 66, 11, -1},
    {"iPod (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod (*.mp4)", "H264", "M4V ", 66, 13, -1},
    {"iPod Extra (640 x 480) (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod Extra (640 x 480) (*.mp4)", "H264", "M4V ", 66, 30, -1},
    {"iPod Video For TV (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod Video For TV (*.mp4)", "H264", "M4V ", 66, 30, -1},
    {"Apple TV (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod Touch (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod Touch (*.mp4)", "H264", "M4V ", 66, 21, -1},
    {"iPod Touch Extra (640 x 480) (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPod Touch Extra (640 x 480) (*.mp4)", "H264", "M4V ", 66, 30, -1},
    {"iPhone (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPhone (*.mp4)", "H264", "M4V ", 66, 21, -1},
    {"iPhone Extra (640 x 480) (*.mp4)", "", "M4V ", 0, 0, 0x04},
    {"iPhone Extra (640 x 480) (*.mp4)", "H264", "M4V ", 66, 30, -1},
    {"MOV - QuickTime Video (*.mov)", "", "qt  ", 0, 0, 0x04},
    {"M4A - Mpeg4 Audio File (*.m4a)", "", "M4A ", 0, 0, -1},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", "", "", 0, 0, -1},
    {"WAV - Waveform Audio (*.wav)", "", "", 0, 0, -1},
    {"WMA - Windows Media Audio (*.wma)", "", "", 0, 0, -1},
    {"Zune Mpeg4 Video (*.mp4)", "", "isom", 0, 0, 0x04},
    // 320x240 needs 2.0, its buffer's 2500 kbit/s 2.1 (within the Zune's 3.0).
    {"Zune Mpeg4 Video (*.mp4)", "H264", "isom", 66, 21, -1},
    {"Zune WMV Windows Media Video (*.wmv)", "", "", 0, 0, -1},
    {"PSP Video (*.mp4)", "", "MSNV", 0, 0, 0x04},
    {"PSP Video (*.mp4)", "H264", "MSNV", 77, 13, -1},
    {"PS3 Video (*.mp4)", "", "isom", 100, 30, -1},
    {"Archos AV500/GMini402 (*.avi)", "", "", 0, 0, 0x04},
    {"Archos AV700 (*.avi)", "", "", 0, 0, 0x05},
    {"Creative Zen Vision (*.avi)", "", "", 0, 0, 0x04},
    {"iRiver PMP100 (*.avi)", "", "", 0, 0, 0x04},
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Offset of a top-level ISO box, npos when the file has none.
std::size_t TopLevelBox(const std::string& bytes, const std::string& type) {
    std::size_t pos = 0;
    while (pos + 8 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[pos + i])); };
        uint64_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (size == 1) size = (byte(12) << 24) | (byte(13) << 16) | (byte(14) << 8) | byte(15);  // under 4 GB here
        if (size == 0) size = bytes.size() - pos;
        if (bytes.compare(pos + 4, 4, type) == 0) return pos;
        if (size < 8) break;
        pos += size;
    }
    return std::string::npos;
}

// The output of a case from a source: the row at its defaults, the codec
// entry picked when the case names one.
std::string ConvertCase(const Case& c, const std::string& source, const std::string& folder, int width, int height) {
    WindowLists w;
    if (!w.Choose(c.row)) return {};
    if (*c.videoCodec) WindowLists::Pick(w.videoCodec, c.videoCodec);
    TJobRequest job{.InputFile = source, .OutputFolder = folder, .SourceWidth = width, .SourceHeight = height};
    TOutputOptions options;
    const std::string output = FillJobOutputOptions(w.lists, job, options);
    const std::string failure = Convert(source, options);
    EXPECT_EQ(failure, "") << c.row << " " << c.videoCodec << " from " << source;
    return failure.empty() ? output : std::string();
}

class DeviceOutput : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        sources = new TempDir();
        for (const Source& s : kSources) fixtures::MakeMediaFile(sources->File(s.name), s.spec);
    }
    static void TearDownTestSuite() { delete sources; }
    static inline TempDir* sources = nullptr;
    TempDir outputs;
};

TEST_P(DeviceOutput, MeetsTheDeviceFromEverySource) {
    const Case& c = GetParam();
    const TheAVCodec* row = FindAVCodec(c.row);
    ASSERT_NE(row, nullptr);
    for (const Source& s : kSources) {
        SCOPED_TRACE(std::string(c.row) + " " + c.videoCodec + " from " + s.name);
        const std::string source = sources->File(s.name);
        const std::string output = ConvertCase(c, source, outputs.Path().string(), s.spec.width, s.spec.height);
        if (output.empty()) continue;
        EXPECT_THAT(CheckOutput(*row, output, source), ::testing::IsEmpty());

        // The same facts straight from the bytes.
        const std::string bytes = Bytes(output);
        if (*c.brand) {
            EXPECT_EQ(bytes.substr(4, 4), "ftyp");
            EXPECT_EQ(bytes.substr(8, 4), c.brand);
            const std::size_t moov = TopLevelBox(bytes, "moov"), mdat = TopLevelBox(bytes, "mdat");
            ASSERT_NE(moov, std::string::npos);
            EXPECT_LT(moov, mdat) << "index after the media data";
        }
        if (c.avcProfile) {
            const std::size_t avcC = bytes.find("avcC");
            ASSERT_NE(avcC, std::string::npos);
            EXPECT_EQ(static_cast<unsigned char>(bytes[avcC + 5]), c.avcProfile);
            EXPECT_EQ(static_cast<unsigned char>(bytes[avcC + 7]), c.avcLevel);
        }
        if (c.mpeg4Level >= 0) {
            const std::size_t vos = bytes.find(std::string("\0\0\1\xB0", 4));
            ASSERT_NE(vos, std::string::npos);
            EXPECT_EQ(static_cast<unsigned char>(bytes[vos + 4]), c.mpeg4Level);
        }
        if (row->Extension == "AVI") {
            EXPECT_NE(bytes.find("vidsXVID"), std::string::npos) << "stream header fourcc";
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.row; *p && *p != '('; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name + info.param.videoCodec;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, DeviceOutput, ::testing::ValuesIn(kCases), CaseName);

class DeviceOutputChecks : public DeviceOutput {};

// The check finds what a row's plain profile writes without its device
// settings: the faults the settings are there for.
TEST_F(DeviceOutputChecks, FindsWhatThePlainProfileWrites) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("iPod Extra (640 x 480) (*.mp4)"));
    WindowLists::Pick(w.videoCodec, "H264");
    TOutputOptions plain = w.Applied();
    plain.FileName = outputs.File("plain.mp4");
    const std::string source = sources->File("yuv444.mkv");
    ASSERT_EQ(Convert(source, plain), "");
    const std::vector<std::string> findings = CheckOutput(*FindAVCodec(w.format.Text()), plain.FileName, source);
    EXPECT_THAT(findings, ::testing::IsSupersetOf({::testing::HasSubstr("container brand"),
                                                   ::testing::HasSubstr("index (moov) after"),
                                                   ::testing::HasSubstr("H.264 profile High 4:4:4"),
                                                   ::testing::HasSubstr("pictures in yuv444p")}));
}

// A user's choice beyond the device is kept; the check reports it.
TEST_F(DeviceOutputChecks, KeepsAndReportsAChoiceBeyondTheDevice) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("iPod (*.mp4)"));
    WindowLists::Pick(w.audioBitrate, "320 Kbps");
    WindowLists::Pick(w.videoFramerate, "30.0 fps");
    const std::string source = sources->File("yuv420.mp4");
    TJobRequest job{.InputFile = source, .OutputFolder = outputs.Path().string(), .SourceWidth = 176, .SourceHeight = 144};
    TOutputOptions options;
    const std::string output = FillJobOutputOptions(w.lists, job, options);
    EXPECT_EQ(options.AudioBitrate, 320000);
    EXPECT_EQ(options.FrameRate, "30/1");
    ASSERT_EQ(Convert(source, options), "");
    EXPECT_THAT(CheckOutput(*FindAVCodec(w.format.Text()), output, source),
                ::testing::ElementsAre(::testing::HasSubstr("audio bit rate")));
}

// The device settings leave every choice of the eight lists as the apply
// rule wrote it, on every row; channels the rule left to the source become
// the device's two when the source's count is not known. (Today's rows take
// their sizes as boxes: TodaySizes.)
TEST(DeviceSettings, KeepTheListChoices) {
    for (const TheAVCodec* r : testing::OriginalRows()) {
        const TheAVCodec& row = *r;
        SCOPED_TRACE(row.DisplayName);
        WindowLists w;
        ASSERT_TRUE(w.Choose(row.DisplayName));
        const TOutputOptions plain = w.Applied();
        TOutputOptions device = plain;
        ApplyDeviceSettings(row, {176, 144}, device);
        EXPECT_EQ(device.VideoCodec, plain.VideoCodec);
        EXPECT_EQ(device.AudioCodec, plain.AudioCodec);
        EXPECT_EQ(device.FrameSize, plain.FrameSize);
        EXPECT_EQ(device.FrameRate, plain.FrameRate);
        EXPECT_EQ(device.VideoBitrate, plain.VideoBitrate);
        EXPECT_EQ(device.AudioBitrate, plain.AudioBitrate);
        EXPECT_EQ(device.AudioSampleRate, plain.AudioSampleRate);
        EXPECT_EQ(device.AudioChannels, plain.AudioChannels > 0 ? plain.AudioChannels : 2);
        EXPECT_NE(FamilyOf(row), nullptr);
    }
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The output check on hostile bytes returns, whatever they hold (the
// sanitizer run watches it): an MPEG-TS whose audio appears after the
// opening read past the check's per-stream table ("double free or
// corruption"); an ISO box whose 64-bit size wraps the position made the
// layout walk loop forever; and damaged variants of both kinds of file.
TEST_F(DeviceOutputChecks, HostileBytesNeitherCrashNorHang) {
    const TheAVCodec& ipod = *FindAVCodec("iPod (*.mp4)");
    const std::string video = outputs.File("video.ts"), both = outputs.File("both.ts");
    fixtures::MakeMediaFile(video, {.container = "mpegts", .videoCodec = "mpeg2video", .seconds = 12});
    fixtures::MakeMediaFile(both, {.container = "mpegts", .videoCodec = "mpeg2video", .audioCodec = "mp2", .seconds = 1});
    const std::string lateAudio = Bytes(video) + Bytes(both) + Bytes(video);
    const std::string late = outputs.File("late-audio.ts");
    WriteBytes(late, {lateAudio.begin(), lateAudio.end()});
    EXPECT_THAT(CheckOutput(ipod, late), ::testing::Not(::testing::IsEmpty()));

    const std::string good = sources->File("yuv420.mp4");
    const std::string goodBytes = Bytes(good);
    std::vector<char> wrapping(goodBytes.begin(), goodBytes.end());
    const uint64_t largeSize = 0 - static_cast<uint64_t>(wrapping.size());  // position + size wraps to 0
    const char header[8] = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
    wrapping.insert(wrapping.end(), header, header + 8);
    for (int shift = 56; shift >= 0; shift -= 8) wrapping.push_back(static_cast<char>(largeSize >> shift));
    const std::string wraps = outputs.File("wrapping-box.mp4");
    WriteBytes(wraps, wrapping);
    CheckOutput(ipod, wraps, good);

    std::mt19937 random(7);
    int checked = 0;
    for (const std::string& healthy : {good, late}) {
        const std::string bytes = Bytes(healthy);
        for (int i = 0; i < 60; ++i) {
            std::vector<char> damaged(bytes.begin(), bytes.end());
            const std::string damage = fixtures::Damage(damaged, random);
            const std::string path = outputs.File("damaged-" + std::to_string(checked++) + "-" + damage +
                                                  healthy.substr(healthy.rfind('.')));
            WriteBytes(path, damaged);
            CheckOutput(ipod, path, good);
        }
    }
    EXPECT_EQ(checked, 120);
}

// A lossless output keeps its source's depth: 16-bit FLAC from a 24-bit
// source is a finding, from a 16-bit one none.
TEST_F(DeviceOutputChecks, FindsLosslessSoundShallowerThanItsSource) {
    const std::string deep = outputs.File("deep.wav"), plain = outputs.File("plain.wav");
    const std::string shallow = outputs.File("shallow.flac");
    fixtures::MakeMediaFile(deep, {.audioCodec = "pcm_s24le", .sampleRate = 96000});
    fixtures::MakeMediaFile(plain, {.audioCodec = "pcm_s16le", .sampleRate = 96000});
    fixtures::MakeMediaFile(shallow, {.audioCodec = "flac", .sampleRate = 96000});
    const TheAVCodec& flac = *FindAVCodecByKey("flac");
    EXPECT_THAT(CheckOutput(flac, shallow, deep),
                ::testing::ElementsAre("lossless sound stored in 16 bits, the source's in 24"));
    EXPECT_THAT(CheckOutput(flac, shallow, plain), ::testing::IsEmpty());
}

// Colour tags against the pictures: HDR said of 8-bit pictures; an HDR
// source's H.264 with no tags at all (shown as SDR); a display matrix left
// over pictures that were converted (turned twice).
TEST_F(DeviceOutputChecks, FindsColourTagsThatDoNotFitThePictures) {
    const std::string hdr = outputs.File("hdr.mp4"), eightBitHdr = outputs.File("eight-bit-hdr.mp4");
    const std::string untagged = outputs.File("untagged.mp4"), turned = outputs.File("turned.mov");
    const std::string stillTurned = outputs.File("still-turned.mp4");
    fixtures::MakeMediaFile(hdr, {.videoCodec = "libx265", .pixelFormat = "yuv420p10le", .seconds = 0.2, .colour = "hlg"});
    fixtures::MakeMediaFile(eightBitHdr, {.videoCodec = "libx264", .seconds = 0.2, .colour = "hlg"});
    fixtures::MakeMediaFile(untagged, {.videoCodec = "libx264", .seconds = 0.2});
    fixtures::MakeMediaFile(turned, {.videoCodec = "mpeg4", .seconds = 0.2, .quarterTurns = 1});
    fixtures::MakeMediaFile(stillTurned, {.videoCodec = "libx264", .seconds = 0.2, .quarterTurns = 1});
    // (The fixtures' index comes last: a finding of its own, not looked at here.)
    const TheAVCodec& android = *FindAVCodecByKey("android");
    using ::testing::Contains;
    EXPECT_THAT(CheckOutput(android, eightBitHdr),
                Contains("pictures tagged HDR (arib-std-b67) hold 8 bits: HDR needs 10"));
    EXPECT_THAT(CheckOutput(android, untagged, hdr),
                Contains("an HDR source's pictures without colour tags: players show them as SDR"));
    EXPECT_THAT(CheckOutput(android, stillTurned, turned),
                Contains("a display matrix left over pictures converted: players turn them twice"));
    EXPECT_THAT(CheckOutput(android, untagged, turned),
                ::testing::ElementsAre(::testing::HasSubstr("index (moov) after the media data")));
    EXPECT_THAT(CheckOutput(android, hdr), ::testing::Not(Contains(::testing::HasSubstr("HDR"))));
}

TEST_F(DeviceOutputChecks, AFileThatIsNotMediaIsOneFinding) {
    const std::string path = outputs.File("not-media.mp4");
    std::ofstream(path) << "not a media file";
    EXPECT_THAT(CheckOutput(*FindAVCodec("iPod (*.mp4)"), path), ::testing::ElementsAre("cannot be read as media"));
    EXPECT_THAT(CheckOutput(*FindAVCodec("iPod (*.mp4)"), outputs.File("missing.mp4")), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace vidmorph
