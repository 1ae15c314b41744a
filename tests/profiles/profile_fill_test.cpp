// What each output format loads into the setting lists, and which lists it
// leaves alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "profile_test_support.h"

namespace vidmorph {
namespace {

using testing::WindowLists;

// A list as "entry|entry|..." and its selected text.
struct List {
    // Order counts: the joined text is compared as a whole, so an entry moved, missing or added
    // fails.
    std::string entries;
    std::string selected;
};

// The separator goes before each entry but the first, so two entries give "Stereo|Mono" and an
// empty list gives an empty text, which is what kEmpty expects.
std::string Joined(const TSettingList& l) {
    std::string s;
    for (int i = 0; i < l.Count(); ++i) s += (i ? "|" : "") + l.Item(i);
    return s;
}

// The 23 entries of the MOV format, the one row here that offers "Original Video Size"; the test
// of repeated selections counts them.
const std::string kSizes =
    "Original Video Size|128 x 96 (SQCIF)|160 x 120 (QVGA)|176 x 120|176 x 144 (QCIF)|192 x 144|208 x 176|"
    "220 x 176|240 x 180|320 x 200|320 x 240 (VGA)|352 x 240|352 x 288 (CIF)|480 x 272|480 x 360|480 x 480|"
    "480 x 576|624 x 352|640 x 352|640 x 480|704 x 576 (4CIF)|720 x 480|720 x 576";
const std::string kVideoQualities =
    "192 Kbps|200 Kbps|216 Kbps|384 Kbps|512 Kbps|640 Kbps|768 Kbps|1000 Kbps|1200 Kbps|1500 Kbps|1600 Kbps|"
    "2000 Kbps|2500 Kbps";
// The texts are compared literally, so "15.0 fps" here is a different entry from the "15 fps" of
// the 3GP and 3G2 rows, although FrameRateOf turns both into 15/1.
const std::string kFrameRates = "Auto|14.985 fps|15.0 fps|23.975 fps|25.0 fps|29.97 fps|30.0 fps";
const std::string kAudioQualities =
    "32 Kbps|40 Kbps|48 Kbps|64 Kbps|80 Kbps|96 Kbps|112 Kbps|128 Kbps|160 Kbps|192 Kbps|224 Kbps|256 Kbps|320 Kbps";
const std::string kRates = "8000 Hz|16000 Hz|22050 Hz|32000 Hz|44100 Hz|48000 Hz|54000 Hz|96000 Hz";
// Differs from kRates in the first entry alone, which has two blanks after 8000. NumberOf reads up
// to the first blank and gets 8000 from it all the same, but the comparison needs the right
// spelling for each format.
const std::string kRatesWide = "8000  Hz|16000 Hz|22050 Hz|32000 Hz|44100 Hz|48000 Hz|54000 Hz|96000 Hz";
// The eight iPod, iPhone and Apple TV rows share these entries and differ in the one selected:
// 512, 1200 or 1500 Kbps.
const std::string kAppleQualities = "512 Kbps|800 Kbps|1200 Kbps|1500 Kbps|2500 Kbps";
// In bits per second, unlike the Kbps lists: the eight rates of AMR narrowband, of which 3GP and
// 3G2 select 7400.
const std::string kAmrQualities = "4750 bps|5150 bps|5900 bps|6700 bps|7400 bps|7950 bps|10200 bps|12200 bps";
// Not in order of size: 640 x 480 stands last. The two Archos rows, Creative and iRiver share the
// entries but not all the same selection.
const std::string kArchosSizes = "Auto|160 x 120|320 x 240|480 x 272|720 x 480|640 x 480";
// The blank at the end of "320 x 240 " belongs to the entry, and the Zune rows select it with that
// blank. GetFrameSize drops it and gives "320x240".
const std::string kZuneSizes = "320 x 240 |640 x 480";
const std::string kZuneQualities = "256 Kbps|512 Kbps|768 Kbps|1200 Kbps|1500 Kbps|2000 Kbps";
// For the video lists of audio-only formats: the fill must empty them and clear their selection,
// not leave them as they were.
const List kEmpty{"", ""};

struct FillCase {
    const char* format;
    List videoCodec, videoSize, videoBitrate, frameRate, audioCodec, audioBitrate, samplingRate;
    // What the channel and aspect lists show when nothing was selected there
    // before: an empty text means the fill left them alone.
    const char* channels;
    // Separate from the channels because a format can select one without the other: 3GP and 3G2
    // select "Mono" and leave the aspect alone.
    const char* aspect;
};

// Copies the string constants above while the program starts. Objects in one file are initialised
// in the order they are defined, so this table has to stay below them. Within a row the lists
// follow the order of FillCase's members; swapping two would still compile.
const FillCase kFills[] = {
    {"iPod (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"320 x 240", "320 x 240"}, {kAppleQualities, "512 Kbps"},
     {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "64 Kbps"}, {kRates, "44100 Hz"}, "", ""},
    {"iPod Extra (640 x 480) (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"640 x 480", "640 x 480"},
     {kAppleQualities, "1500 Kbps"}, {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "64 Kbps"},
     {kRates, "44100 Hz"}, "", ""},
    {"iPod Video For TV (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"640 x 480", "640 x 480"}, {kAppleQualities, "1500 Kbps"},
     {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "64 Kbps"}, {kRates, "44100 Hz"}, "", ""},
    {"iPod Touch (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"480 x 320", "480 x 320"}, {kAppleQualities, "1200 Kbps"},
     {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "80 Kbps"}, {kRates, "44100 Hz"}, "", ""},
    {"iPod Touch Extra (640 x 480) (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"640 x 480", "640 x 480"},
     {kAppleQualities, "1500 Kbps"}, {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "80 Kbps"},
     {kRates, "44100 Hz"}, "", ""},
    {"iPhone (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"480 x 320", "480 x 320"}, {kAppleQualities, "1200 Kbps"},
     {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "80 Kbps"}, {kRates, "44100 Hz"}, "Stereo",
     "Original"},
    {"iPhone Extra (640 x 480) (*.mp4)", {"MPEG4|H264", "MPEG4"}, {"640 x 480", "640 x 480"},
     {kAppleQualities, "1500 Kbps"}, {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "128 Kbps"},
     {kRates, "44100 Hz"}, "Stereo", "Original"},
    {"Apple TV (*.mp4)", {"MPEG4", "MPEG4"}, {"640 x 480", "640 x 480"}, {kAppleQualities, "1500 Kbps"},
     {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "128 Kbps"}, {kRates, "44100 Hz"}, "Stereo",
     "Original"},
    {"PSP Video (*.mp4)", {"MPEG4|H264|XVID", "MPEG4"}, {"160 x 112|320 x 240|368 x 208|480 x 272", "368 x 208"},
     {"768 Kbps", "768 Kbps"}, {"14.985 fps|29.97 fps", "29.97 fps"}, {"mpeg4aac", "mpeg4aac"},
     {"32 Kbps|48 Kbps|64 Kbps|96 Kbps|128 Kbps|160 Kbps", "64 Kbps"}, {"24000 Hz", "24000 Hz"}, "Stereo",
     "Original"},
    {"PS3 Video (*.mp4)", {"H264", "H264"}, {"640 x 480|720 x 480|720 x 576", "720 x 480"},
     {"1200 Kbps|1500 Kbps|2000 Kbps|2500 Kbps|3000 Kbps", "1200 Kbps"}, {"29.97 fps", "29.97 fps"},
     {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "96 Kbps"}, {kRatesWide, "44100 Hz"}, "Stereo", "Original"},
    {"Zune Mpeg4 Video (*.mp4)", {"MPEG4|H264", "MPEG4"}, {kZuneSizes, "320 x 240 "}, {kZuneQualities, "1500 Kbps"},
     {"29.97 fps", "29.97 fps"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "128 Kbps"}, {kRatesWide, "44100 Hz"},
     "Stereo", "Original"},
    {"Zune WMV Windows Media Video (*.wmv)", {"WMV2", "WMV2"}, {kZuneSizes, "320 x 240 "},
     {kZuneQualities, "1200 Kbps"}, {kFrameRates, "Auto"}, {"wmav2", "wmav2"}, {kAudioQualities, "128 Kbps"},
     {kRatesWide, "48000 Hz"}, "Stereo", "Original"},
    {"Archos AV500/GMini402 (*.avi)", {"MPEG4", "MPEG4"}, {kArchosSizes, "480 x 272"}, {kVideoQualities, "1200 Kbps"},
     {kFrameRates, "Auto"}, {"mp3|mp2", "mp3"}, {kAudioQualities, "128 Kbps"}, {kRates, "48000 Hz"}, "", ""},
    {"Archos AV700 (*.avi)", {"MPEG4", "MPEG4"}, {kArchosSizes, "720 x 480"},
     {"1000 Kbps|1200 Kbps|1500 Kbps|2000 Kbps|2500 Kbps", "2000 Kbps"}, {kFrameRates, "Auto"}, {"mp3|mp2", "mp3"},
     {kAudioQualities, "128 Kbps"}, {kRates, "48000 Hz"}, "", ""},
    {"Creative Zen Vision (*.avi)", {"MPEG4", "MPEG4"}, {kArchosSizes, "640 x 480"}, {kVideoQualities, "1200 Kbps"},
     {kFrameRates, "Auto"}, {"mp3|mp2", "mp3"}, {kAudioQualities, "128 Kbps"}, {kRates, "48000 Hz"}, "", ""},
    {"iRiver PMP100 (*.avi)", {"MPEG4", "MPEG4"}, {kArchosSizes, "640 x 480"}, {kVideoQualities, "1200 Kbps"},
     {kFrameRates, "Auto"}, {"mp3|mp2", "mp3"}, {kAudioQualities, "128 Kbps"}, {kRates, "48000 Hz"}, "", ""},
    {"3GP - Mobile Video Format (*.3gp)", {"MPEG4|H263|H264", "MPEG4"},
     {"128 x 96 (SQCIF)|160 x 120 (QVGA)|176 x 144 (QCIF)|208 x 176|220 x 176|320 x 240 (VGA)|352 x 288 (CIF)",
      "176 x 144 (QCIF)"},
     {"48 Kbps|64 Kbps|96 Kbps|128 Kbps|256 Kbps|512 Kbps", "128 Kbps"}, {"Auto|11 fps|14.985 fps|15 fps", "Auto"},
     {"amr_nb|mpeg4aac", "amr_nb"}, {kAmrQualities, "7400 bps"}, {"8000  bps|16000 bps", "8000  bps"}, "Mono", ""},
    {"3G2 - Mobile Video Format (*.3g2)", {"MPEG4|H263|H264", "MPEG4"},
     {"128 x 96 (SQCIF)|160 x 120 (QVGA)|176 x 144 (QCIF)|208 x 176|220 x 176|320 x 240 (VGA)|352 x 288 (CIF)",
      "176 x 144 (QCIF)"},
     {"48 Kbps|64 Kbps|96 Kbps|128 Kbps|256 Kbps|512 Kbps", "128 Kbps"}, {"Auto|11 fps|14.985 fps|15 fps", "Auto"},
     {"amr_nb|mpeg4aac", "amr_nb"}, {kAmrQualities, "7400 bps"}, {"8000  bps|16000 bps", "8000  bps"}, "Mono", ""},
    {"MOV - QuickTime Video (*.mov)", {"MPEG4", "MPEG4"}, {kSizes, "Original Video Size"},
     {kVideoQualities, "1200 Kbps"}, {kFrameRates, "Auto"}, {"mpeg4aac", "mpeg4aac"}, {kAudioQualities, "128 Kbps"},
     {kRates, "44100 Hz"}, "Stereo", "Original"},
    {"M4A - Mpeg4 Audio File (*.m4a)", kEmpty, kEmpty, kEmpty, kEmpty, {"mpeg4aac", "mpeg4aac"},
     {kAudioQualities, "128 Kbps"}, {kRates, "48000 Hz"}, "Stereo", "Original"},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", kEmpty, kEmpty, kEmpty, kEmpty, {"mp3", "mp3"}, {kAudioQualities, "192 Kbps"},
     {kRates, "48000 Hz"}, "Stereo", "Original"},
    {"WAV - Waveform Audio (*.wav)", kEmpty, kEmpty, kEmpty, kEmpty, {"pcm_s16le", "pcm_s16le"},
     {kAudioQualities, "128 Kbps"}, {kRatesWide, "44100 Hz"}, "Stereo", "Original"},
    {"WMA - Windows Media Audio (*.wma)", kEmpty, kEmpty, kEmpty, kEmpty, {"wmav2", "wmav2"},
     {kAudioQualities, "128 Kbps"}, {kRatesWide, "48000 Hz"}, "Stereo", "Original"},
};

TEST(ProfileFill, EveryFormatLoadsItsEntriesAndDefaults) {
    for (const FillCase& c : kFills) {
        SCOPED_TRACE(c.format);
        WindowLists w;
        // Every list holds something beforehand, so a list left alone shows
        // "stale", and channels and aspect have nothing selected.
        for (TSettingList* l : {&w.videoBitrate, &w.videoCodec, &w.videoSize, &w.videoFramerate, &w.audioBitrate,
                                &w.audioCodec, &w.samplingRate}) {
            l->Add("stale");
            // With an entry selected beforehand, the rows with kEmpty also prove that the selected
            // text is gone.
            l->SetItemIndex(0);
        }
        // -1 means no selection, for which Text() is empty; a format that selects nothing here
        // leaves the "" its row expects. This must come before Choose, or it would wipe out what
        // the format selected.
        w.audioChannels.SetItemIndex(-1);
        w.aspectRatio.SetItemIndex(-1);

        // An ASSERT in the test body ends the whole test, so a format that cannot be chosen also
        // stops the rows after it.
        ASSERT_TRUE(w.Choose(c.format));
        const std::pair<const TSettingList*, const List*> lists[] = {
            {&w.videoCodec, &c.videoCodec},     {&w.videoSize, &c.videoSize},       {&w.videoBitrate, &c.videoBitrate},
            {&w.videoFramerate, &c.frameRate},  {&w.audioCodec, &c.audioCodec},     {&w.audioBitrate, &c.audioBitrate},
            {&w.samplingRate, &c.samplingRate}};
        for (const auto& [list, want] : lists) {
            EXPECT_EQ(Joined(*list), want->entries);
            EXPECT_EQ(list->Text(), want->selected);
        }
        EXPECT_EQ(w.audioChannels.Text(), c.channels);
        EXPECT_EQ(w.aspectRatio.Text(), c.aspect);
        // A format may move the selection in these two lists but must not change their entries,
        // whichever row is running.
        EXPECT_EQ(Joined(w.audioChannels), "Stereo|Mono");
        EXPECT_EQ(Joined(w.aspectRatio), "Original|4:3|16:9");
    }
}

// Walks one window through four formats, because the state carried from one to the next is what is
// tested; the steps depend on their order.
TEST(ProfileFill, ChannelAndAspectChoicesSurviveProfilesThatDoNotSelectThem) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("3GP - Mobile Video Format (*.3gp)"));
    // 3GP selects "Mono" but no aspect, so from here the two values have different origins: the
    // channels come from a format, the aspect from the user.
    WindowLists::Pick(w.aspectRatio, "16:9");
    EXPECT_EQ(w.audioChannels.Text(), "Mono");
    ASSERT_TRUE(w.Choose("iPod (*.mp4)"));
    EXPECT_EQ(w.audioChannels.Text(), "Mono");
    EXPECT_EQ(w.aspectRatio.Text(), "16:9");
    ASSERT_TRUE(w.Choose("Archos AV500/GMini402 (*.avi)"));
    EXPECT_EQ(w.audioChannels.Text(), "Mono");
    // PSP selects both, which replaces even the user's 16:9. This shows that the values survived
    // above because those formats left them alone, not because the lists never change.
    ASSERT_TRUE(w.Choose("PSP Video (*.mp4)"));
    EXPECT_EQ(w.audioChannels.Text(), "Stereo");
    EXPECT_EQ(w.aspectRatio.Text(), "Original");
}

TEST(ProfileFill, RepeatedSelectionsReplaceEntriesInsteadOfAddingThem) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("Zune WMV Windows Media Video (*.wmv)"));
    ASSERT_TRUE(w.Choose("Zune WMV Windows Media Video (*.wmv)"));
    // The full list of frame rates has 7 entries; adding instead of replacing would give 14 after
    // two selections.
    EXPECT_EQ(w.videoFramerate.Count(), 7);
    ASSERT_TRUE(w.Choose("MOV - QuickTime Video (*.mov)"));
    ASSERT_TRUE(w.Choose("MOV - QuickTime Video (*.mov)"));
    EXPECT_EQ(w.videoSize.Count(), 23);
    // Each of the four selections loads 8 sampling rates, so adding them up would have left 32
    // here.
    EXPECT_EQ(w.samplingRate.Count(), 8);
}

}  // namespace
}  // namespace vidmorph
