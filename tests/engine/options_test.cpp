// Option keywords: dispatch, handlers, guards and messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

extern "C" {
#include <libavutil/log.h>
}

#include "engine_test_support.h"
#include "conversions.h"
#include "log_levels.h"

namespace vidmorph {
namespace {

using testing::LogLine;
using testing::MessageOf;

// Each test drives one prepared engine through ApplyOption, the entry that takes a keyword and its
// value as text, and then reads the public settings it changed. Three outcomes are told apart: a
// stored value, an exception whose text Fails returns, and a line caught by the log recorder.
// gtest builds a new fixture for each test, so settings never leak from one to the next, but the
// library's log level belongs to the process and is put back in TearDown. Within a test the order
// of calls matters, since later checks often rely on what an earlier keyword left behind.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        e.Prepare();
        log.Attach(e);
    }
    // The v keyword changes a level shared by the whole process, which outlives the engine.
    // Without this reset, tests run later in the same process would inherit the last level set,
    // such as AV_LOG_TRACE.
    void TearDown() override { SetProcessLogLevel(1); }
    void Apply(const std::string& k, const std::string& v) { e.ApplyOption(k, v); }
    // Yields the text of the exception thrown by the handler. When nothing is thrown the result is
    // "<no exception>", which the tests compare against when the exact message does not matter.
    std::string Fails(const std::string& k, const std::string& v) {
        return MessageOf([&] { Apply(k, v); });
    }

    testing::TOpenEngine e;
    testing::LogRecorder log;
};

TEST_F(Options, DefaultsAreThoseOfAFreshEngine) {
    EXPECT_EQ(e.InputFileCount, 0);
    EXPECT_EQ(e.OutputFileCount, 0);
    EXPECT_EQ(e.FramePixelFormat, -1);
    EXPECT_EQ(e.PadColor, (std::array<int, 3>{16, 128, 128}));
    // One limit for each kind of frame. The keywords vframes, aframes and dframes write single
    // entries of this array through fkVideo, fkAudio and fkData.
    EXPECT_EQ(e.MaxFrames, (std::array<int, 4>{INT_MAX, INT_MAX, INT_MAX, INT_MAX}));
    // 0/0 is not a usable rate, so it cannot be confused with one given by the r keyword.
    EXPECT_EQ(e.FrameRate.num, 0);
    EXPECT_EQ(e.FrameRate.den, 0);
    EXPECT_EQ(e.TopFieldFirst, -1);
    EXPECT_EQ(e.IntraDcPrecision, 8);
    EXPECT_EQ(e.LoopOutput, -1);
    EXPECT_EQ(e.AudioSampleRate, 44100);
    EXPECT_FLOAT_EQ(e.AudioQScale, -99999.0f);
    EXPECT_EQ(e.AudioChannels, 2);
    EXPECT_FLOAT_EQ(e.MuxPreload, 0.5f);
    EXPECT_FLOAT_EQ(e.MuxMaxDelay, 0.7f);
    EXPECT_EQ(e.RecordingTime, INT64_MAX);
    EXPECT_EQ(e.VideoSyncMethod, -1);
    EXPECT_FLOAT_EQ(e.AudioDriftThreshold, 0.1f);
    EXPECT_EQ(e.AudioVolume, 256);
    EXPECT_EQ(e.Verbosity, 1);
    EXPECT_EQ(e.ThreadCount, 1);
    EXPECT_FLOAT_EQ(e.DtsDeltaThreshold, 10.0f);
    EXPECT_EQ(e.SwsFlags, 4);
    EXPECT_FALSE(e.VideoCodecName.IsSet());
    EXPECT_EQ(e.TotalDuration, -1);
    EXPECT_EQ(e.ReportInterval, 500000);
    // ASSERT leaves the test at the first null entry. Other tests dereference these contexts
    // directly, for instance to read the bit rate of the video entry.
    for (const auto& c : e.CodecDefaults) ASSERT_TRUE(c);
    EXPECT_TRUE(e.FormatDefaults);
    EXPECT_TRUE(e.ScalerDefaults);
}

// The tracks an output takes: stream numbers of the first input, for the
// next output only.
TEST_F(Options, ChosenStreamsAreNumbersForTheNextOutput) {
    // The order given is kept, not sorted, and a space after the comma is accepted: "3, 1" becomes
    // {3, 1}.
    Apply("audio_streams", "3, 1");
    Apply("subtitle_streams", "4");
    EXPECT_EQ(e.AudioSourceStreams, (std::vector<int>{3, 1}));
    EXPECT_EQ(e.SubtitleSourceStreams, std::vector<int>{4});
    // The whole text must parse. An empty list, a trailing comma, a negative number and a wrong
    // separator all fail with the same message, which quotes the value as it was given.
    for (const char* bad : {"", "1,", "x", "-1", "1;2"})
        EXPECT_EQ(Fails("audio_streams", bad),
                  std::string("audio_streams takes stream numbers of the first input, comma separated: \"") + bad + "\"");
    // ResetSettings is what limits the choice to one output: after it the list is empty again.
    e.ResetSettings();
    EXPECT_TRUE(e.AudioSourceStreams.empty());
}

TEST_F(Options, SwitchesSetTheirSettingWhateverTheValue) {
    // Pairs each keyword with a pointer to the int member it sets, so one loop can check them all.
    // A new switch with an int field needs only a new row.
    const std::pair<const char*, int TFFmpegSettings::*> switches[] = {
        {"dump", &TFFmpegSettings::PacketDump},     {"hex", &TFFmpegSettings::HexDump},
        {"re", &TFFmpegSettings::RateEmulation},    {"loop_input", &TFFmpegSettings::LoopInput},
        {"shortest", &TFFmpegSettings::Shortest},   {"intra", &TFFmpegSettings::IntraOnly},
        {"vn", &TFFmpegSettings::VideoDisable},     {"sameq", &TFFmpegSettings::SameQuality},
        {"deinterlace", &TFFmpegSettings::Deinterlace}, {"psnr", &TFFmpegSettings::Psnr},
        {"qphist", &TFFmpegSettings::QpHistogram},  {"an", &TFFmpegSettings::AudioDisable},
        {"sn", &TFFmpegSettings::SubtitleDisable},  {"isync", &TFFmpegSettings::InputSync},
    };
    for (const auto& [keyword, field] : switches) {
        // Read before the keyword is applied, so the check for 1 proves a change. It also shows
        // that no earlier row has touched this field.
        EXPECT_EQ(e.*field, 0) << keyword;
        // The value is not looked at: even "0" turns the switch on, so these keywords cannot turn
        // a setting off.
        Apply(keyword, "0");
        EXPECT_EQ(e.*field, 1) << keyword;
    }
    Apply("copyts", "");
    EXPECT_TRUE(e.CopyTimestamps);
}

TEST_F(Options, IntegerKeywordsStoreAnyNumberAndRejectText) {
    // Functions returning references are used here because a pointer to member cannot name one
    // element of an array, which the three MaxFrames rows need.
    const std::pair<const char*, std::function<int&(TCustomFFmpeg&)>> integers[] = {
        {"dframes", [](TCustomFFmpeg& x) -> int& { return x.MaxFrames[fkData]; }},
        {"vframes", [](TCustomFFmpeg& x) -> int& { return x.MaxFrames[fkVideo]; }},
        {"aframes", [](TCustomFFmpeg& x) -> int& { return x.MaxFrames[fkAudio]; }},
        {"loop_output", [](TCustomFFmpeg& x) -> int& { return x.LoopOutput; }},
        {"vsync", [](TCustomFFmpeg& x) -> int& { return x.VideoSyncMethod; }},
        {"async", [](TCustomFFmpeg& x) -> int& { return x.AudioSyncMethod; }},
        {"vglobal", [](TCustomFFmpeg& x) -> int& { return x.VideoGlobalHeader; }},
        {"programid", [](TCustomFFmpeg& x) -> int& { return x.ProgramID; }},
        {"vdt", [](TCustomFFmpeg& x) -> int& { return x.VideoDiscard; }},
        {"me_threshold", [](TCustomFFmpeg& x) -> int& { return x.MeThreshold; }},
        {"top", [](TCustomFFmpeg& x) -> int& { return x.TopFieldFirst; }},
        {"dc", [](TCustomFFmpeg& x) -> int& { return x.IntraDcPrecision; }},
        {"vol", [](TCustomFFmpeg& x) -> int& { return x.AudioVolume; }},
        {"vc", [](TCustomFFmpeg& x) -> int& { return x.VideoChannel; }},
    };
    for (const auto& [keyword, field] : integers) {
        // No range is checked at this point, so -3 is stored even for frame counts and the volume.
        Apply(keyword, "-3");
        EXPECT_EQ(field(e), -3) << keyword;
        // A leading dollar sign marks a hexadecimal number: "$10" is 16.
        Apply(keyword, "$10");
        EXPECT_EQ(field(e), 16) << keyword;
        EXPECT_EQ(Fails(keyword, "many"), "'many' is not a valid integer value") << keyword;
        // The text is converted before anything is stored, so a failed conversion leaves the 16
        // from the previous step.
        EXPECT_EQ(field(e), 16) << keyword;
    }
    // Larger than 4294967295, the highest 32-bit unsigned value, so this passes only if the size
    // is parsed and stored in 64 bits.
    Apply("fs", "5000000000");
    EXPECT_EQ(e.LimitFileSize, 5000000000ULL);
}

TEST_F(Options, FloatingKeywordsStoreSinglesAndRejectText) {
    // The members are single precision floats. The test value 0.25 has an exact binary form, so no
    // rounding enters the comparison.
    const std::pair<const char*, float TFFmpegSettings::*> floats[] = {
        {"adrift_threshold", &TFFmpegSettings::AudioDriftThreshold},
        {"dts_delta_threshold", &TFFmpegSettings::DtsDeltaThreshold},
        {"aq", &TFFmpegSettings::AudioQScale},
        {"muxdelay", &TFFmpegSettings::MuxMaxDelay},
        {"muxpreload", &TFFmpegSettings::MuxPreload},
    };
    for (const auto& [keyword, field] : floats) {
        Apply(keyword, "0.25");
        EXPECT_FLOAT_EQ(e.*field, 0.25f) << keyword;
        EXPECT_EQ(Fails(keyword, "lots"), "'lots' is not a valid floating point value") << keyword;
    }
}

TEST_F(Options, SampleRateAndChannelsIgnoreZeroAndNegative) {
    // Ignored means neither stored nor refused: an exception from Apply would fail the test here,
    // and the defaults must still stand after both values.
    for (const char* v : {"0", "-8000"}) {
        Apply("ar", v);
        Apply("ac", v);
    }
    EXPECT_EQ(e.AudioSampleRate, 44100);
    EXPECT_EQ(e.AudioChannels, 2);
    Apply("ar", "22050");
    Apply("ac", "1");
    EXPECT_EQ(e.AudioSampleRate, 22050);
    EXPECT_EQ(e.AudioChannels, 1);
}

TEST_F(Options, TextKeywords) {
    Apply("title", "First");
    // An empty title differs from an empty alang or passlogfile further down, which do clear their
    // setting. Keep the two behaviours apart when changing the text handlers.
    Apply("title", "");
    EXPECT_EQ(e.Title, "First");  // empty keeps the previous title
    for (const char* k : {"author", "copyright", "comment", "genre", "album"}) Apply(k, std::string("x-") + k);
    EXPECT_EQ(e.Author, "x-author");
    EXPECT_EQ(e.Copyright, "x-copyright");
    EXPECT_EQ(e.Comment, "x-comment");
    EXPECT_EQ(e.Genre, "x-genre");
    EXPECT_EQ(e.Album, "x-album");

    Apply("alang", "eng");
    Apply("alang", "");
    EXPECT_EQ(e.AudioLanguage, "");  // empty clears
    Apply("slang", "fre");
    EXPECT_EQ(e.SubtitleLanguage, "fre");
    Apply("passlogfile", "/tmp/pass");
    EXPECT_EQ(e.PassLogFileName, "/tmp/pass");
    Apply("passlogfile", "");
    EXPECT_EQ(e.PassLogFileName, "");
    // The text is stored as it stands. It is parsed only when a video stream is created, which is
    // where a malformed override is reported.
    Apply("rc_override", "0,100,2");
    EXPECT_STREQ(e.RcOverride.CStr(), "0,100,2");
    Apply("tvstd", "pal");
    EXPECT_STREQ(e.VideoStandard.CStr(), "pal");
    // Given twice, the second name replaces the first.
    Apply("vstats_file", "/tmp/a.log");
    Apply("vstats_file", "/tmp/b.log");
    EXPECT_STREQ(e.VstatsFileName.CStr(), "/tmp/b.log");
}

TEST_F(Options, RefusedAndDoNothingKeywords) {
    // These keywords throw, so a caller cannot take them as applied. The keywords in the next loop
    // are accepted and leave only a log line.
    for (const char* k : {"threads", "absf", "vbsf", "sbsf"})
        EXPECT_EQ(Fails(k, "2"), std::string("TODO: option - ") + k);
    for (const char* k : {"L", "h", "version", "formats", "i", "y", "benchmark", "apre", "vpre", "spre"}) {
        // Emptied for each keyword, so that ElementsAre proves exactly one line was written, at
        // level 1.
        log.Clear();
        Apply(k, "anything");
        EXPECT_THAT(log.Lines(), ::testing::ElementsAre(LogLine{1, std::string("Do nothing: option - ") + k}));
    }
    // Without a log handler the line is dropped.
    e.LogHandler = nullptr;
    Apply("version", "");
}

// A keyword nobody knows, or a value an option does not take, changes
// nothing, and is said (it used to be dropped without a word); a start
// before the input's start is refused (it lengthened the output).
TEST_F(Options, UnknownKeywordsAndValuesAreIgnoredAndSaid) {
    // The row for g shows that a known option with a bad value gets the same text as an unknown
    // one, while b reports its bad value in words of its own.
    const struct {
        const char* key;
        const char* value;
        std::string line;
    } cases[] = {
        {"foo", "bar", "Option foo=bar ignored: no such option, or a value it does not take"},
        {"g", "many", "Option g=many ignored: no such option, or a value it does not take"},
        {"b", "abc", "Option b=abc ignored: not a bit rate"},
    };
    for (const auto& c : cases) {
        log.Clear();
        Apply(c.key, c.value);
        // Compares the whole log, so one line at level 0 and nothing else is allowed. Apply must
        // return normally here, as these cases are not exceptions.
        EXPECT_EQ(log.Lines(), std::vector<testing::LogLine>({{0, c.line}})) << c.key;
    }
    // An option that was ignored must not be remembered by name either.
    EXPECT_TRUE(e.GenericOptionNames.empty());
    EXPECT_EQ(Fails("ss", "-5"), "Invalid start time for ss: -5 (it cannot be negative)");
    EXPECT_EQ(e.StartTime, 0);
    // Seconds are stored as microseconds: 1.5 becomes 1500000.
    Apply("ss", "1.5");
    EXPECT_EQ(e.StartTime, 1500000);
}

TEST_F(Options, FrameRateAndSize) {
    // The fraction is kept as its two terms instead of being turned into a decimal, so 30000/1001
    // stays exact.
    Apply("r", "30000/1001");
    EXPECT_EQ(e.FrameRate.num, 30000);
    EXPECT_EQ(e.FrameRate.den, 1001);
    Apply("r", "");  // empty changes nothing
    EXPECT_EQ(e.FrameRate.num, 30000);
    EXPECT_EQ(Fails("r", "fast"), "Incorrect frame rate");

    Apply("s", "320x240");
    EXPECT_EQ(e.FrameWidth, 320);
    EXPECT_EQ(e.FrameHeight, 240);
    // A size may also be a name: vga stands for 640x480.
    Apply("s", "vga");
    EXPECT_EQ(e.FrameWidth, 640);
    EXPECT_EQ(Fails("s", "big"), "Incorrect frame size");
    // The size is stored before the even check runs, so the exception does not restore the earlier
    // 640x480.
    EXPECT_EQ(Fails("s", "641x480"), "Frame size must be a multiple of 2");
    EXPECT_EQ(e.FrameWidth, 641);  // the odd size stays stored
    EXPECT_EQ(e.FrameHeight, 480);
}

TEST_F(Options, AspectRatio) {
    const struct {
        const char* value;
        float ratio;
    } good[] = {{"16:9", 1.7777778f}, {"4:3", 4.0f / 3.0f}, {"1.5", 1.5f}, {"-1", -1.0f}};
    // A ratio is the quotient of its two terms, so 16:9 gives 1.7777778, and a plain number is
    // taken as it is. -1 is accepted and stored as -1.
    for (const auto& c : good) {
        Apply("aspect", c.value);
        EXPECT_FLOAT_EQ(e.FrameAspectRatio, c.ratio) << c.value;
    }
    // Covers a zero divisor, a zero ratio, text, a non-numeric term and a negative quotient. All
    // of them share one message.
    for (const char* bad : {"4:0", "0", "wide", "x:2", "4:-3"})
        EXPECT_EQ(Fails("aspect", bad), "Incorrect aspect ratio specification.") << bad;
    // The last good value was -1, so this shows that none of the refused values was stored.
    EXPECT_FLOAT_EQ(e.FrameAspectRatio, -1.0f);
    Apply("aspect", "");
    EXPECT_FLOAT_EQ(e.FrameAspectRatio, -1.0f);
}

TEST_F(Options, CropReducesTheFrameAndChecksItsRange) {
    // These rows run on a fresh engine whose frame is still 0x0. A crop of 0 is then already out
    // of range, because it must be smaller than the frame, and -2 is accepted but leaves the crop
    // at 0. The odd values get the even-size message although they exceed the frame too, so
    // evenness is checked before range.
    const struct {
        const char* keyword;
        const char* value;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"croptop", "-2", nullptr},
        {"croptop", "0",
         "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale "
         "second."},
        {"cropleft", "0",
         "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale "
         "second."},
        {"croptop", "3", "Top crop size must be a multiple of 2"},
        {"cropbottom", "5", "Bottom crop size must be a multiple of 2"},
        {"cropleft", "7", "Left crop size must be a multiple of 2"},
        {"cropright", "9", "Right crop size must be a multiple of 2"},
    };
    for (const auto& c : cases) {
        if (c.message)
            EXPECT_EQ(Fails(c.keyword, c.value), c.message) << c.keyword << "=" << c.value;
        else
            Apply(c.keyword, c.value);
    }
    EXPECT_EQ(e.CropTop, 0);
    EXPECT_EQ(e.FrameHeight, 0);

    // Each crop is taken off the current size, so the size has to be set first.
    Apply("s", "320x240");
    Apply("croptop", "10");
    Apply("cropbottom", "20");
    Apply("cropleft", "4");
    Apply("cropright", "6");
    // 240 - 10 - 20 = 210 lines are left, and 320 - 4 - 6 = 310 columns.
    EXPECT_EQ(e.FrameHeight, 210);
    EXPECT_EQ(e.FrameWidth, 310);
    EXPECT_EQ(e.CropTop, 10);
    EXPECT_EQ(e.CropBottom, 20);
    EXPECT_EQ(e.CropLeft, 4);
    EXPECT_EQ(e.CropRight, 6);
    // The limit is the remaining height of 210, not the original 240, and a crop equal to it is
    // refused.
    EXPECT_NE(Fails("cropbottom", "210"), "<no exception>");  // not smaller than what is left
    EXPECT_EQ(Fails("croptop", "many"), "'many' is not a valid integer value");
}

TEST_F(Options, PadKeepsTheFrameSize) {
    Apply("s", "320x240");
    Apply("padtop", "8");
    // A negative pad is accepted without an exception and leaves the pad at 0.
    Apply("padbottom", "-2");
    Apply("padleft", "16");
    Apply("padright", "0");
    EXPECT_EQ(e.PadTop, 8);
    EXPECT_EQ(e.PadBottom, 0);
    EXPECT_EQ(e.PadLeft, 16);
    // Unlike a crop, a pad leaves the stored size alone, so the order of size and pad keywords
    // does not change the frame size.
    EXPECT_EQ(e.FrameWidth, 320);
    EXPECT_EQ(e.FrameHeight, 240);
    EXPECT_EQ(Fails("padtop", "1"), "Top pad size must be a multiple of 2");
    EXPECT_EQ(Fails("padbottom", "3"), "Bottom pad size must be a multiple of 2");
    EXPECT_EQ(Fails("padleft", "5"), "Left pad size must be a multiple of 2");
    EXPECT_EQ(Fails("padright", "7"), "Right pad size must be a multiple of 2");
}

TEST_F(Options, QuantiserTagsAndPass) {
    Apply("qscale", "2.5");
    EXPECT_FLOAT_EQ(e.VideoQScale, 2.5f);
    // The upper bound is included: 255 passes and 255.5 does not. The lower bound of 0 is
    // excluded.
    Apply("qscale", "255");
    for (const char* bad : {"0", "-1", "255.5"}) EXPECT_EQ(Fails("qscale", bad), "qscale must be > 0.0 and <= 255");
    // Refused values are checked before storing, so the accepted 255 remains.
    EXPECT_FLOAT_EQ(e.VideoQScale, 255.0f);

    Apply("vtag", "XVID");
    // The four characters are packed with the first in the lowest byte. XVID has the codes 58, 56,
    // 49 and 44 in hexadecimal, which gives 0x44495658.
    EXPECT_EQ(e.VideoCodecTag, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);
    Apply("atag", "mp4a");
    EXPECT_EQ(e.AudioCodecTag, 'm' | 'p' << 8 | '4' << 16 | 'a' << 24);
    Apply("vtag", "");  // empty changes nothing
    EXPECT_EQ(e.VideoCodecTag, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);
    // A wrong length raises EAssertionFailed, so the exception type is named here. Only the start
    // of its message is compared. Both three and five characters are refused.
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { Apply("vtag", "DX5"); }),
                ::testing::StartsWith("video tag parameter must be 4 chars"));
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { Apply("atag", "mp4a1"); }),
                ::testing::StartsWith("audio tag parameter must be 4 chars"));

    Apply("pass", "2");
    EXPECT_EQ(e.PassNumber, 2);
    for (const char* bad : {"0", "3", "-1"}) EXPECT_EQ(Fails("pass", bad), "pass number can be only 1 or 2");
}

TEST_F(Options, CodecNamesAndStreamCopy) {
    // The word copy is not a codec name: it sets the copy mark and leaves the name unset.
    Apply("vcodec", "copy");
    EXPECT_EQ(e.VideoStreamCopy, 1);
    EXPECT_FALSE(e.VideoCodecName.IsSet());
    Apply("vcodec", "mpeg4");
    EXPECT_EQ(e.VideoStreamCopy, 1);  // a later name keeps the copy mark
    EXPECT_STREQ(e.VideoCodecName.CStr(), "mpeg4");
    Apply("vcodec", "");
    EXPECT_STREQ(e.VideoCodecName.CStr(), "mpeg4");
    Apply("acodec", "libmp3lame");
    EXPECT_STREQ(e.AudioCodecName.CStr(), "libmp3lame");
    // Here copy follows a real name, and that name is released.
    Apply("acodec", "copy");
    EXPECT_FALSE(e.AudioCodecName.IsSet());
    EXPECT_EQ(e.AudioStreamCopy, 1);
    Apply("scodec", "mov_text");
    EXPECT_STREQ(e.SubtitleCodecName.CStr(), "mov_text");
}

TEST_F(Options, DurationsAndDates) {
    // Two units are kept: 40 minutes are 2400 seconds, stored as 2400000000 microseconds in
    // RecordingTime and as 2400000 milliseconds in TotalDuration.
    Apply("t", "00:40:00");
    EXPECT_EQ(e.RecordingTime, 2400000000LL);
    EXPECT_EQ(e.TotalDuration, 2400000);
    Apply("t", "0");  // zero changes nothing
    EXPECT_EQ(e.RecordingTime, 2400000000LL);
    // 1.2345 seconds are cut to 1234 milliseconds, which gives 1234000 microseconds.
    Apply("t", "1.2345");  // truncated to milliseconds
    EXPECT_EQ(e.RecordingTime, 1234000);
    Apply("ss", "0");
    EXPECT_EQ(e.StartTime, 0);
    Apply("ss", "90.5");
    EXPECT_EQ(e.StartTime, 90500000);
    // An offset may be negative, unlike the start time set by ss.
    Apply("itsoffset", "-2");
    EXPECT_EQ(e.InputTsOffset, -2000000);

    Apply("timestamp", "1970-01-01T00:00:02.5Z");
    EXPECT_EQ(e.RecordTimestamp, 2);  // halves go to even
    Apply("timestamp", "1970-01-01T00:00:03.5Z");
    EXPECT_EQ(e.RecordTimestamp, 4);
    // The trailing Z means UTC, so the result does not depend on the machine's time zone: 10957
    // days of 86400 seconds are 946684800.
    Apply("timestamp", "2000-01-01T00:00:00Z");
    EXPECT_EQ(e.RecordTimestamp, 946684800);

    // The message repeats both the keyword and the value, so the shared parsing of times still
    // tells the user which option was wrong.
    EXPECT_EQ(Fails("t", "soon"), "Invalid duration specification for t: soon");
    EXPECT_EQ(Fails("ss", "x"), "Invalid duration specification for ss: x");
    EXPECT_EQ(Fails("itsoffset", "?"), "Invalid duration specification for itsoffset: ?");
    EXPECT_EQ(Fails("timestamp", "yesterday"), "Invalid date specification for timestamp: yesterday");
}

TEST_F(Options, Formats) {
    // One keyword serves both directions: it looks the name up among the demuxers and the muxers.
    Apply("f", "avi");
    EXPECT_STREQ(e.ForcedInputFormat->name, "avi");
    EXPECT_STREQ(e.ForcedOutputFormat->name, "avi");
    Apply("f", "ipod");  // a muxer only
    // The look-up that finds nothing clears its side, so the avi input format from before does not
    // linger. Only a name unknown to both sides is refused.
    EXPECT_EQ(e.ForcedInputFormat, nullptr);
    EXPECT_STREQ(e.ForcedOutputFormat->name, "ipod");
    EXPECT_EQ(Fails("f", "nosuch"), "Unknown input or output format: nosuch");

    log.Clear();
    // An old name that is turned into image2 in both directions. The compatibility mark keeps the
    // fact that pgmyuv was asked for.
    Apply("f", "pgmyuv");
    EXPECT_STREQ(e.ForcedInputFormat->name, "image2");
    EXPECT_STREQ(e.ForcedOutputFormat->name, "image2");
    EXPECT_EQ(e.PgmyuvCompatibility, 1);
    EXPECT_THAT(log.Lines(), ::testing::ElementsAre(LogLine{1, "pgmyuv format is deprecated, use image2"}));

    // An empty name keeps the current format, here the image2 left by pgmyuv.
    e.SetInputFormat("");
    EXPECT_STREQ(e.ForcedInputFormat->name, "image2");
    // With only one direction to fill, a name missing on that side is an error, whereas the f
    // keyword accepts ipod and leaves the input null.
    EXPECT_EQ(MessageOf([&] { e.SetInputFormat("ipod"); }), "Unknown input format: ipod");
    EXPECT_EQ(MessageOf([&] { e.SetOutputFormat("nosuch"); }), "Unknown output format: nosuch");
    e.SetOutputFormat("3gp");
    EXPECT_STREQ(e.ForcedOutputFormat->name, "3gp");
}

TEST_F(Options, StreamAndMetadataMaps) {
    // Without a second pair, the first pair is used for it as well: 0:1 is stored as {0, 1, 0, 1}.
    Apply("map", "0:1");
    // Numbers may be hexadecimal and a dot separates as well as a colon, so 0x1.2 reads as file 1,
    // stream 2.
    Apply("map", "0x1.2");
    Apply("map", "1:0:0:1");
    // Stops the test if the count is wrong, since the entries are indexed next.
    ASSERT_EQ(e.StreamMapCount, 3);
    EXPECT_EQ(e.StreamMaps[0], (TStreamMap{0, 1, 0, 1}));
    EXPECT_EQ(e.StreamMaps[1], (TStreamMap{1, 2, 1, 2}));
    EXPECT_EQ(e.StreamMaps[2], (TStreamMap{1, 0, 0, 1}));
    Apply("map_meta_data", "0:1");
    ASSERT_EQ(e.MetadataMapCount, 1);
    EXPECT_EQ(e.MetadataMaps[0], (TMetadataMap{0, 1}));

    // More than the table holds is refused instead of overrunning it.
    while (e.StreamMapCount < MAX_STREAM_MAPS) Apply("map", "0:0");
    // The loop above fills the table from its 3 entries up to the limit of 20, so this is the
    // first map that finds no room.
    EXPECT_EQ(Fails("map", "0:0"), "Too many stream maps (at most 20)");
    while (e.MetadataMapCount < MAX_META_DATA_MAPS) Apply("map_meta_data", "0:0");
    EXPECT_EQ(Fails("map_meta_data", "0:0"), "Too many metadata maps (at most 20)");
}

TEST_F(Options, TimestampScaleAppliesToTheNextInput) {
    // The value is a stream index and a factor. The row is the current InputFileCount, the number
    // the next input will get, so here it lands in [0][1].
    Apply("itsscale", "1:0.5");
    EXPECT_DOUBLE_EQ(e.InputFileTsScales[0][1], 0.5);
    e.InputFileCount = 1;  // as if the first input had been opened
    Apply("itsscale", "1:2");
    EXPECT_DOUBLE_EQ(e.InputFileTsScales[1][1], 2.0);
    // No input is really open, so the faked count goes back to 0.
    e.InputFileCount = 0;
    EXPECT_EQ(Fails("itsscale", "25:2"), "stream index over MAX_STREAMS(20)");
    // A negative index gets the same message as one that is too high.
    EXPECT_EQ(Fails("itsscale", "-1:2"), "stream index over MAX_STREAMS(20)");
}

TEST_F(Options, VerbositySetsTheProcessLogLevel) {
    // Pairs each engine level with the library level it must set. Both directions of the mapping
    // are checked with it.
    const struct {
        int engineLevel;
        int libraryLevel;
    } levels[] = {{-1, AV_LOG_QUIET}, {0, AV_LOG_ERROR}, {1, AV_LOG_INFO}, {2, AV_LOG_DEBUG}, {3, AV_LOG_TRACE}};
    for (const auto& l : levels) {
        Apply("v", std::to_string(l.engineLevel));
        EXPECT_EQ(e.Verbosity, l.engineLevel);
        EXPECT_EQ(av_log_get_level(), l.libraryLevel);
        // The cached copy must change together with the library's level, or the two would disagree
        // about what is logged.
        EXPECT_EQ(CachedLogLevel.load(), l.engineLevel);
        EXPECT_EQ(EngineLogLevel(l.libraryLevel), l.engineLevel);
    }
    // Library levels between the engine's steps keep their order.
    EXPECT_EQ(EngineLogLevel(AV_LOG_PANIC), 0);
    // A level between two steps goes to the more talkative one: warning lies between error (0) and
    // info (1) and becomes 1, and verbose becomes 2 like debug.
    EXPECT_EQ(EngineLogLevel(AV_LOG_WARNING), 1);
    EXPECT_EQ(EngineLogLevel(AV_LOG_VERBOSE), 2);
    // Values beyond either end are clamped to the quietest or the most detailed level.
    EXPECT_EQ(LibraryLogLevel(-5), AV_LOG_QUIET);
    EXPECT_EQ(LibraryLogLevel(9), AV_LOG_TRACE);
}

TEST_F(Options, PixelFormat) {
    Apply("pix_fmt", "yuv420p");
    EXPECT_EQ(e.FramePixelFormat, AV_PIX_FMT_YUV420P);
    Apply("pix_fmt", "rgb24");
    EXPECT_EQ(e.FramePixelFormat, AV_PIX_FMT_RGB24);
    // An unknown name is not refused: it replaces rgb24 with -1, the value of a fresh engine.
    Apply("pix_fmt", "nosuch");
    EXPECT_EQ(e.FramePixelFormat, -1);

    log.Clear();
    Apply("pix_fmt", "list");
    const auto lines = log.Lines();
    // One heading and 40 formats. ASSERT is needed because the lines are indexed next.
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_THAT(lines[0].text, ::testing::StartsWith("name"));
    EXPECT_THAT(lines[1].text, ::testing::StartsWith("yuv420p"));
    for (const auto& l : lines) {
        EXPECT_EQ(l.level, 1);
        // Equal to its trimmed form, so a line carries no blanks at either end even though it is
        // laid out in columns.
        EXPECT_EQ(l.text, Trim(l.text));
    }
    EXPECT_EQ(e.FramePixelFormat, -1);  // listing changes nothing

    e.LogHandler = nullptr;
    // Listing must also work with nobody to receive the lines.
    Apply("pix_fmt", "list");
    EXPECT_EQ(e.FramePixelFormat, -1);
}

TEST_F(Options, VstatsNamesAFileBesideTheProgram) {
    Apply("vstats", "");
    // The name has six digits shaped like a time of day, such as vstats_093015.log. They differ
    // from run to run, so a pattern is matched instead of a fixed name.
    EXPECT_THAT(e.VstatsFileName.Str(), ::testing::MatchesRegex(".*/vstats_[0-2][0-9][0-5][0-9][0-5][0-9]\\.log"));
}

TEST_F(Options, NewStreamKeywordsNeedAnOutput) {
    // No output has been opened in this fixture, so there is nothing to add a stream to.
    for (const char* k : {"newvideo", "newaudio", "newsubtitle"})
        EXPECT_EQ(Fails(k, ""), "At least one output file must be specified");
}

TEST_F(Options, BitRateWarningOnlyBelowOneThousand) {
    // The warning does not refuse the value. ElementsAre also shows that preparing the engine
    // logged nothing before it.
    Apply("b", "64");
    EXPECT_THAT(log.Lines(),
                ::testing::ElementsAre(LogLine{
                    1, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"}));
    log.Clear();
    Apply("b", "64000");
    Apply("ab", "128000");
    Apply("b", "0");  // no rate at all (a constant quality), not a slip of the unit
    EXPECT_TRUE(log.Lines().empty());
    // Puts back a normal rate after the 0 above, so the one line counted below can come only from
    // ab.
    Apply("b", "64000");
    Apply("ab", "96");
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_VIDEO]->bit_rate, 64000);
    // The low rate is stored as given, 96 bits per second, and is not scaled to 96000.
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_AUDIO]->bit_rate, 96);
    Apply("vb", "");  // an empty value does nothing
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_VIDEO]->bit_rate, 64000);
}

TEST_F(Options, AFailingHandlerKeepsWhatWasSetBefore) {
    Apply("s", "320x240");
    Apply("title", "kept");
    // Only the failing keyword is affected: settings are not rolled back as a group when a handler
    // throws.
    EXPECT_NE(Fails("r", "bad"), "<no exception>");
    EXPECT_EQ(e.FrameWidth, 320);
    EXPECT_EQ(e.Title, "kept");
}

}  // namespace
}  // namespace vidmorph
