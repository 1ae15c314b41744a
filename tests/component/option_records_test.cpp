// The task records and their translation into engine settings.
#include "option_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "../engine/engine_test_support.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using testing::MessageOf;

// Each test starts with a prepared engine and two records at their "not set" defaults, so whatever
// a test finds changed in the engine comes from the fields or options it set itself.
class OptionRecords : public ::testing::Test {
protected:
    void SetUp() override {
        e.Prepare();
        InitOutputOptions(out);
        InitInputOptions(in);
    }
    testing::TOpenEngine e;
    TOutputOptions out;
    TInputOptions in;
};

TEST_F(OptionRecords, DefaultOutputRecordChangesOnlyThePadColour) {
    testing::TOpenEngine fresh;
    fresh.Prepare();
    // These five get values other than the defaults on purpose: if the record wrote its own
    // defaults over them, the comparison with a fresh engine could not show it.
    e.AudioLanguage = "eng";
    e.SubtitleLanguage = "fre";
    e.AudioSyncMethod = 3;
    e.VideoSyncMethod = 2;
    e.CopyTimestamps = true;
    ApplyOutputOptions(e, out);
    // Fields left unset leave the engine's settings alone.
    EXPECT_EQ(e.AudioLanguage, "eng");
    EXPECT_EQ(e.SubtitleLanguage, "fre");
    EXPECT_EQ(e.AudioSyncMethod, 3);
    EXPECT_EQ(e.VideoSyncMethod, 2);
    EXPECT_TRUE(e.CopyTimestamps);
    // The record's default colour 0 is black, which is luma 0 with both chroma values at the
    // neutral 128.
    EXPECT_EQ(e.PadColor, (std::array<int, 3>{0, 128, 128}));
    // Everything else stays as a fresh engine has it.
    EXPECT_EQ(e.AudioSampleRate, fresh.AudioSampleRate);
    EXPECT_EQ(e.AudioChannels, fresh.AudioChannels);
    EXPECT_EQ(e.AudioVolume, fresh.AudioVolume);
    EXPECT_EQ(e.FrameWidth, 0);
    EXPECT_EQ(e.RecordingTime, fresh.RecordingTime);
    EXPECT_EQ(e.RecordTimestamp, 0);
    EXPECT_EQ(e.Title, "");
    EXPECT_TRUE(e.GenericOptionNames.empty());
    EXPECT_TRUE(e.PrivateOptions.empty());
    EXPECT_EQ(e.ForcedOutputFormat, nullptr);
    EXPECT_FALSE(e.VideoCodecName.IsSet());
    EXPECT_EQ(e.Year, 0);
}

TEST_F(OptionRecords, ExtraOptionsComeBeforeTheFields) {
    // The lines end in "\r\n", "\r" and "\n" by turns, and each must split the text. The unknown
    // keyword "foo" at the end raises nothing. The text sets a width of 320 first, then the
    // FrameSize field replaces it with 640.
    out.ExtraOptions = "async=1\r\nab=64000\rvcodec=mpeg4\ns=320x240\nfoo";
    out.FrameSize = "640x480";
    ApplyOutputOptions(e, out);
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_AUDIO]->bit_rate, 64000);
    EXPECT_STREQ(e.VideoCodecName.CStr(), "mpeg4");
    EXPECT_EQ(e.FrameWidth, 640);  // a field that is set wins
}

// vsync, async, copyts, alang and slang given as extra options were undone by
// the record's "not set" defaults; a field that is set still overrides them.
TEST_F(OptionRecords, ExtraOptionsAreNotUndoneByFieldsLeftUnset) {
    // Every setting is reduced to a string, so that numbers, a flag and language names fit in one
    // table.
    struct Case {
        const char* extra;
        std::function<void(TOutputOptions&)> setField;
        std::function<std::string(const TCustomFFmpeg&)> read;
        std::string expected;
    };
    const auto audioSync = [](const TCustomFFmpeg& x) { return std::to_string(x.AudioSyncMethod); };
    const auto videoSync = [](const TCustomFFmpeg& x) { return std::to_string(x.VideoSyncMethod); };
    const auto copyTs = [](const TCustomFFmpeg& x) { return std::string(x.CopyTimestamps ? "on" : "off"); };
    const auto audioLang = [](const TCustomFFmpeg& x) { return x.AudioLanguage; };
    const auto subtitleLang = [](const TCustomFFmpeg& x) { return x.SubtitleLanguage; };
    const auto unset = [](TOutputOptions&) {};
    // Most options appear twice, once with the field left alone and once with it set. In the
    // "vsync=2" pair the field is set to 0 and the result is "0", so 0 counts as a real value
    // there and not as unset.
    const Case cases[] = {
        {"async=1", unset, audioSync, "1"},
        {"async=1", [](TOutputOptions& o) { o.AudioSyncMethod = 100; }, audioSync, "100"},
        {"vsync=2", unset, videoSync, "2"},
        {"vsync=2", [](TOutputOptions& o) { o.VideoSyncMethod = 0; }, videoSync, "0"},
        {"copyts", unset, copyTs, "on"},
        {"", [](TOutputOptions& o) { o.CopyTimestamps = true; }, copyTs, "on"},
        {"alang=eng", unset, audioLang, "eng"},
        {"alang=eng", [](TOutputOptions& o) { o.AudioLanguage = "ger"; }, audioLang, "ger"},
        {"slang=fre", unset, subtitleLang, "fre"},
        {"slang=fre", [](TOutputOptions& o) { o.SubtitleLanguage = "ita"; }, subtitleLang, "ita"},
    };
    for (const Case& c : cases) {
        // Settings stay on an engine once applied, so a shared one would let one case pass on what
        // an earlier case left behind.
        testing::TOpenEngine engine;
        engine.Prepare();
        TOutputOptions record;
        InitOutputOptions(record);
        record.ExtraOptions = c.extra;
        c.setField(record);
        ApplyOutputOptions(engine, record);
        EXPECT_EQ(c.read(engine), c.expected) << c.extra;
    }
}

TEST_F(OptionRecords, OptionTextStopsAtTheFirstFailingLine) {
    // The text is trimmed at its outer ends, so the first keyword is found in spite of its leading
    // blanks. "r=fast" then throws: the title set before it stays, as nothing is rolled back, and
    // "title=Second" is never reached.
    EXPECT_EQ(MessageOf([&] { ApplyOptionText(e, "  title=First\nr=fast\ntitle=Second  "); }),
              "Incorrect frame rate");
    EXPECT_EQ(e.Title, "First");
    // Inside the text nothing is trimmed again: " r" is no keyword.
    ApplyOptionText(e, "title=Second\n r=fast");
    EXPECT_EQ(e.Title, "Second");
    // Lines are split at the first "="; a keyword without one gets an empty value.
    ApplyOptionText(e, "comment=a=b\nshortest");
    EXPECT_EQ(e.Comment, "a=b");
    EXPECT_EQ(e.Shortest, 1);
    // A failing line stops the record's fields too.
    out.ExtraOptions = "pass=3";
    out.FrameSize = "320x240";
    EXPECT_THROW(ApplyOutputOptions(e, out), FFMpegException);
    EXPECT_EQ(e.FrameWidth, 0);
}

TEST_F(OptionRecords, FieldsInTheirOrder) {
    out.FrameSize = "320x240";
    // The crop comes off the given size: 240 - 10 leaves a height of 230.
    out.CropTop = 10;
    out.PadLeft = 16;
    out.AudioCodec = "libmp3lame";
    out.AudioBitrate = 128000;
    out.AudioChannels = 1;
    out.AudioSampleRate = 22050;
    out.AudioVolume = 512;
    out.VideoCodec = "libxvid";
    out.VideoBitrate = 768000;
    out.GopSize = 250;
    out.FrameRate = "30000/1001";
    out.AspectRatio = "4:3";
    out.RecordingTime = 5000;
    out.Year = 2026;
    out.Track = 7;
    out.DisableSubtitle = true;
    SetMetaText(out.Title, "Title");
    SetMetaText(out.Genre, "A genre of more than thirty-two characters");
    ApplyOutputOptions(e, out);
    EXPECT_EQ(e.FrameHeight, 230);  // the crop reduces the size given
    EXPECT_EQ(e.PadLeft, 16);
    EXPECT_STREQ(e.AudioCodecName.CStr(), "libmp3lame");
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_AUDIO]->bit_rate, 128000);
    EXPECT_EQ(e.AudioChannels, 1);
    EXPECT_EQ(e.AudioSampleRate, 22050);
    EXPECT_EQ(e.AudioVolume, 512);
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_VIDEO]->bit_rate, 768000);
    EXPECT_EQ(e.CodecDefaults[AVMEDIA_TYPE_VIDEO]->gop_size, 250);
    // Compared by value, where 0 means equal, so the engine may hold the fraction in any
    // equivalent form.
    EXPECT_EQ(av_cmp_q(e.FrameRate, AVRational{30000, 1001}), 0);
    EXPECT_FLOAT_EQ(e.FrameAspectRatio, 4.0f / 3.0f);
    // The field is in milliseconds and RecordingTime in microseconds, so 5000 becomes 5000000.
    // TotalDuration below stays in milliseconds.
    EXPECT_EQ(e.RecordingTime, 5000000);
    EXPECT_EQ(e.TotalDuration, 5000);
    EXPECT_EQ(e.Year, 2026);
    EXPECT_EQ(e.Track, 7);
    EXPECT_EQ(e.SubtitleDisable, 1);
    EXPECT_EQ(e.Title, "Title");
    // The cut is made by count and not at a word: the 32nd character is the blank after
    // "thirty-two", and it is kept.
    EXPECT_EQ(e.Genre, "A genre of more than thirty-two ");  // 32 characters
}

TEST_F(OptionRecords, InputRecord) {
    // The start time goes from milliseconds to microseconds, 1500 to 1500000. Zero and negative
    // values of either field leave the engine at 0.
    const struct {
        int startTime, programId;
        int64_t engineStart;
        int engineProgram;
    } cases[] = {{1500, 3, 1500000, 3}, {0, -1, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        testing::TOpenEngine engine;
        engine.Prepare();
        in.StartTime = c.startTime;
        in.ProgramID = c.programId;
        ApplyInputOptions(engine, in);
        EXPECT_EQ(engine.StartTime, c.engineStart) << c.startTime;
        EXPECT_EQ(engine.ProgramID, c.engineProgram) << c.programId;
    }
    in.ForceFormat = "nosuch";
    EXPECT_EQ(MessageOf([&] { ApplyInputOptions(e, in); }), "Unknown input format: nosuch");
}

TEST_F(OptionRecords, TimestampConversion) {
    tzset();
    // timezone is only valid after tzset. It counts seconds west of UTC, so one hour east gives
    // -3600, and local midnight there is that much earlier in Unix time.
    const int64_t bias = timezone;  // seconds, standard time
    EXPECT_EQ(TimestampToUnix(25569.0), bias);               // 1 January 1970, local midnight
    EXPECT_EQ(TimestampToUnix(25569.5), 43200 + bias);       // noon
    // From 25569 to 36526 are 10957 days, and 10957 * 86400 is 946684800. The fraction is the time
    // of day: 0.5 is 43200 s.
    EXPECT_EQ(TimestampToUnix(36526.0), 946684800 + bias);   // 1 January 2000

    // A negative timestamp means none and leaves 0, exactly zero takes the current time, and a
    // positive one is converted as a date. The clock moves during the test, so the middle case is
    // checked between two readings.
    out.Timestamp = -1.0;
    ApplyOutputOptions(e, out);
    EXPECT_EQ(e.RecordTimestamp, 0);
    out.Timestamp = 0.0;
    const int64_t before = std::time(nullptr);
    ApplyOutputOptions(e, out);
    EXPECT_GE(e.RecordTimestamp, before);
    EXPECT_LE(e.RecordTimestamp, std::time(nullptr));
    out.Timestamp = 36526.0;
    ApplyOutputOptions(e, out);
    EXPECT_EQ(e.RecordTimestamp, 946684800 + bias);
}

TEST_F(OptionRecords, PadColourAndSystemColours) {
    // Red sits in the lowest byte: 0x0000FF is pure red, with luma 0.299 * 255 = 76 and the last
    // chroma value at its top. Luma uses the full range, so white is 255.
    const struct {
        int32_t color;
        std::array<int, 3> yuv;
    } cases[] = {{0, {0, 128, 128}}, {0xFFFFFF, {255, 128, 128}}, {0x0000FF, {76, 85, 255}},
                 {static_cast<int32_t>(0x80000005), {255, 128, 128}}};  // the window colour: white
    for (const auto& c : cases) {
        out.PadColor = c.color;
        ApplyOutputOptions(e, out);
        EXPECT_EQ(e.PadColor, c.yuv) << std::hex << c.color;
    }
}

TEST_F(OptionRecords, TargetPresetStep) {
    fixtures::TempDir dir;
    // The input has to be open before the record is applied, because norm 0 is worked out from its
    // frame rate. At 15 frames per second neither norm matches, which forces the fallback.
    fixtures::MakeMediaFile(dir.File("slow.avi"), fixtures::MediaSpec{.videoCodec = "mpeg4", .frameRate = {15, 1}});
    ASSERT_TRUE(e.OpenInputFile(dir.File("slow.avi")));
    out.Target = 3;
    out.TargetNorm = 0;
    out.FallbackNorm = 1;
    ApplyOutputOptions(e, out);
    EXPECT_EQ(e.FrameHeight, 576);  // neither 25 nor 29.97: the PAL fallback
    EXPECT_STREQ(e.ForcedOutputFormat->name, "dvd");

    // This engine has no input to judge by, and needs none because the norm is given. FallbackNorm
    // is still 1 in the record, yet the height is 240, so a given norm wins over the fallback.
    testing::TOpenEngine ntsc;
    ntsc.Prepare();
    out.Target = 1;
    out.TargetNorm = 2;
    ApplyOutputOptions(ntsc, out);
    EXPECT_EQ(ntsc.FrameHeight, 240);
    EXPECT_STREQ(ntsc.VideoCodecName.CStr(), "mpeg1video");
}

TEST_F(OptionRecords, HookRanges) {
    // Milliseconds become microseconds and the order of the text is kept. "3000-2000" is dropped
    // because it ends before it starts. The unreadable start "x" counts as -1 ms, hence -1000.
    EXPECT_THAT(ParseHookRanges("1000-2000, 500-800, 3000-2000, x-100"),
                ::testing::ElementsAre(THookRange{1000000, 2000000}, THookRange{500000, 800000},
                                       THookRange{-1000, 100000}));
    EXPECT_TRUE(ParseHookRanges("").empty());
    EXPECT_TRUE(ParseHookRanges("  ").empty());
    // The engine keeps them sorted by their ends.
    e.SetHookRanges(ParseHookRanges("1000-2000, 500-800, x-100"));
    EXPECT_THAT(e.HookRanges, ::testing::ElementsAre(THookRange{-1000, 100000}, THookRange{500000, 800000},
                                                     THookRange{1000000, 2000000}));
}

TEST_F(OptionRecords, MetadataArraysReadToTheirFirstNul) {
    TMetaText text;
    text.fill('x');
    EXPECT_EQ(MetaText(text).size(), 512u);  // no NUL: the whole array
    // The array is still full of 'x', so reading back "short" alone proves that a NUL was written
    // behind it.
    SetMetaText(text, "short");
    EXPECT_EQ(MetaText(text), "short");
}

}  // namespace
}  // namespace vidmorph
