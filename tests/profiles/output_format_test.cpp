// The catalogue, the format list and the selection procedure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "profile_test_support.h"

namespace vidmorph {
namespace {

using ::testing::ElementsAreArray;
using testing::WindowLists;

const std::string kSeparator = "              -----------------------------------------";  // 14 + 41

// listIndex is the row's position in the combo box, which counts the separators too: 23 rows and
// four separators fill positions 0 to 26. It does not follow the profile number: profile 6 stands
// at 20 and profile 10 at 16.
TEST(OutputFormat, CatalogueRowsAndTheirPlaceInTheFormatList) {
    const struct {
        int profile;
        const char* name;
        const char* extension;
        int listIndex;
    } rows[] = {
        {0, "3GP - Mobile Video Format (*.3gp)", "3GP", 14},
        {1, "3G2 - Mobile Video Format (*.3g2)", "3G2", 15},
        {3, "iPod (*.mp4)", "MP4", 0},
        {4, "iPod Extra (640 x 480) (*.mp4)", "MP4", 1},
        {6, "iPod Video For TV (*.mp4)", "MP4", 20},
        {10, "Apple TV (*.mp4)", "MP4", 16},
        {13, "iPod Touch (*.mp4)", "MP4", 3},
        {14, "iPod Touch Extra (640 x 480) (*.mp4)", "MP4", 4},
        {18, "iPhone (*.mp4)", "MP4", 6},
        {19, "iPhone Extra (640 x 480) (*.mp4)", "MP4", 7},
        {26, "MOV - QuickTime Video (*.mov)", "MOV", 22},
        {40, "M4A - Mpeg4 Audio File (*.m4a)", "M4A", 9},
        {41, "MP3 - Mpeg Layer3 Audio (*.mp3)", "MP3", 10},
        {44, "WAV - Waveform Audio (*.wav)", "WAV", 11},
        {45, "WMA - Windows Media Audio (*.wma)", "WMA", 12},
        {49, "Zune Mpeg4 Video (*.mp4)", "MP4", 25},
        {50, "Zune WMV Windows Media Video (*.wmv)", "WMV", 26},
        {53, "PSP Video (*.mp4)", "MP4", 24},
        {58, "PS3 Video (*.mp4)", "MP4", 23},
        {63, "Archos AV500/GMini402 (*.avi)", "AVI", 17},
        {64, "Archos AV700 (*.avi)", "AVI", 18},
        {65, "Creative Zen Vision (*.avi)", "AVI", 19},
        {66, "iRiver PMP100 (*.avi)", "AVI", 21},
    };
    ASSERT_EQ(testing::OriginalRows().size(), std::size(rows));
    WindowLists w;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const TheAVCodec* found = FindAVCodec(rows[i].name);
        ASSERT_NE(found, nullptr);
        const TheAVCodec& row = *found;
        EXPECT_EQ(row.Profile, rows[i].profile);
        EXPECT_EQ(row.DisplayName, rows[i].name);
        EXPECT_EQ(row.Extension, rows[i].extension);
        EXPECT_EQ(w.format.Item(rows[i].listIndex), rows[i].name);
        // Comparing addresses shows that a second lookup returns the same row and not a fresh
        // copy, so rows can be compared by pointer.
        EXPECT_EQ(FindAVCodec(rows[i].name), &row);
    }
}

TEST(OutputFormat, FormatListHasTheRowsGroupedBySeparatorsAndSelectsTheFirst) {
    // The catalogue's 27 entries first; the rows added later follow a separator.
    WindowLists w;
    ASSERT_GE(w.format.Count(), 27);
    EXPECT_EQ(w.format.ItemIndex(), 0);
    std::vector<int> separators;
    for (int i = 0; i < 27; ++i)
        if (w.format.Item(i) == kSeparator) separators.push_back(i);
    EXPECT_EQ(separators, (std::vector<int>{2, 5, 8, 13}));
    if (w.format.Count() > 27) {
        EXPECT_EQ(w.format.Item(27), kSeparator);
    }
    EXPECT_EQ(FormatListSeparator, kSeparator);
    // Filling again starts over.
    const int count = w.format.Count();
    // The selection is moved to entry 9 first, so that a refill that kept the selection, or
    // appended to the old entries, would show in the index or the count.
    w.format.SetItemIndex(9);
    FillComboOutputFormat(w.lists);
    EXPECT_EQ(w.format.Count(), count);
    EXPECT_EQ(w.format.ItemIndex(), 0);
}

TEST(OutputFormat, LookupIsExactCaseSensitiveAndUntrimmed) {
    EXPECT_NE(FindAVCodec("iPod (*.mp4)"), nullptr);
    // Each text is a near miss: a blank before, a blank after, another case, a part of the name,
    // nothing at all, and a separator, which is an entry of the list but not a row of the
    // catalogue.
    for (const char* text : {" iPod (*.mp4)", "iPod (*.mp4) ", "ipod (*.mp4)", "iPod", "", kSeparator.c_str()})
        EXPECT_EQ(FindAVCodec(text), nullptr) << '"' << text << '"';
}

TEST(OutputFormat, SeparatorPutsThePreviousEntryBackAndChangesNothing) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("iPod Extra (640 x 480) (*.mp4)"));
    WindowLists::Pick(w.videoBitrate, "2500 Kbps");  // the user's choice survives
    w.lists.DropDownCount = 30;

    // Position 2 is the separator right below iPod Extra at 1. The refused change returns false
    // before it records anything, so the 40 passed in does not replace the 30 set above.
    w.format.SetItemIndex(2);
    EXPECT_FALSE(ComboOutputFormatChange(w.lists, 40));
    EXPECT_EQ(w.format.ItemIndex(), 1);
    EXPECT_EQ(w.format.Text(), "iPod Extra (640 x 480) (*.mp4)");
    EXPECT_EQ(w.videoBitrate.Text(), "2500 Kbps");
    EXPECT_EQ(w.videoSize.Text(), "640 x 480");
    EXPECT_EQ(w.lists.OutputExtension, "MP4");
    EXPECT_EQ(w.lists.DropDownCount, 30);
    EXPECT_EQ(w.lists.PreviousFormatIndex, 1);

    // Any text holding fourteen blanks and four hyphens counts as a separator.
    w.format.Add(std::string(14, ' ') + "----x");
    // The check looks at a part of the text, not the whole, so a display name that held this run
    // of blanks and hyphens could not be chosen either.
    w.format.SetItemIndex(w.format.Count() - 1);
    EXPECT_FALSE(ComboOutputFormatChange(w.lists, 40));
    EXPECT_EQ(w.format.ItemIndex(), 1);
}

TEST(OutputFormat, SelectionFillsRecordsTheExtensionTheIndexAndTheDropDownCount) {
    WindowLists w;
    // The list already shows its first entry, but filling it does not run the selection procedure,
    // so no extension is recorded yet.
    EXPECT_EQ(w.lists.OutputExtension, "");
    EXPECT_TRUE(w.Choose("Archos AV700 (*.avi)"));
    EXPECT_EQ(w.lists.OutputExtension, "AVI");
    EXPECT_EQ(w.lists.PreviousFormatIndex, 18);
    EXPECT_EQ(w.lists.DropDownCount, 27);
    EXPECT_EQ(w.videoSize.Text(), "720 x 480");

    EXPECT_TRUE(w.Choose("M4A - Mpeg4 Audio File (*.m4a)"));
    EXPECT_EQ(w.lists.OutputExtension, "M4A");
    EXPECT_EQ(w.lists.PreviousFormatIndex, 9);

    EXPECT_TRUE(w.Choose("PSP Video (*.mp4)"));
    EXPECT_EQ(w.lists.OutputExtension, "MP4");
    EXPECT_EQ(w.videoSize.Text(), "368 x 208");
}

TEST(OutputFormat, ChoosingTheSameEntryAgainRestoresTheDefaults) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("MOV - QuickTime Video (*.mov)"));
    WindowLists::Pick(w.videoSize, "640 x 480");
    WindowLists::Pick(w.samplingRate, "8000 Hz");
    // Choosing the entry already shown must not be skipped as no change: both lists go back from
    // the user's picks to the row's defaults.
    ASSERT_TRUE(w.Choose("MOV - QuickTime Video (*.mov)"));
    EXPECT_EQ(w.videoSize.Text(), "Original Video Size");
    EXPECT_EQ(w.samplingRate.Text(), "44100 Hz");
}

TEST(OutputFormat, TextMatchingNoRowFillsAndAppliesNothing) {
    WindowLists w;
    ASSERT_TRUE(w.Choose("PSP Video (*.mp4)"));
    w.format.Add("Something else");
    w.format.SetItemIndex(w.format.Count() - 1);
    // The result is true because the text is no separator, although no row matches it. The lists
    // and the extension are left as PSP Video set them.
    EXPECT_TRUE(ComboOutputFormatChange(w.lists, 27));
    EXPECT_EQ(w.lists.OutputExtension, "MP4");
    EXPECT_EQ(w.videoSize.Text(), "368 x 208");

    // The lists still show 368 x 208, yet the options come out unset: the rule to apply depends on
    // the row found for the shown text, and without a row no rule runs.
    const TOutputOptions o = w.Applied();
    EXPECT_EQ(o.VideoCodec, "");
    EXPECT_EQ(o.AudioCodec, "");
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.AudioSampleRate, -1);
}

TEST(OutputFormat, IPodVideoForTVFillsAndAppliesLikeIPodExtra) {
    WindowLists extra, tv;
    extra.Choose("iPod Extra (640 x 480) (*.mp4)");
    tv.Choose("iPod Video For TV (*.mp4)");
    // Pointers to members let one loop take the same list from both windows. Entries and selection
    // are compared apart, as equal entries with another one selected would give other options.
    for (auto list : {&WindowLists::videoBitrate, &WindowLists::videoCodec, &WindowLists::videoSize,
                      &WindowLists::videoFramerate, &WindowLists::audioBitrate, &WindowLists::audioCodec,
                      &WindowLists::audioChannels, &WindowLists::samplingRate, &WindowLists::aspectRatio}) {
        EXPECT_EQ(Entries(tv.*list), Entries(extra.*list));
        EXPECT_EQ((tv.*list).ItemIndex(), (extra.*list).ItemIndex());
    }
    const TOutputOptions a = extra.Applied(), b = tv.Applied();
    EXPECT_EQ(a.VideoCodec, b.VideoCodec);
    EXPECT_EQ(a.FrameSize, b.FrameSize);
    EXPECT_EQ(a.VideoBitrate, b.VideoBitrate);
    EXPECT_EQ(a.AudioBitrate, b.AudioBitrate);
    EXPECT_EQ(tv.lists.OutputExtension, "MP4");
}

TEST(OutputFormat, DropDownCountFollowsTheAdditionalOptionsField) {
    WindowLists w;
    ComboOutputFormatDropDown(w.lists, 33);
    EXPECT_EQ(w.lists.DropDownCount, 33);
    const struct {
        const char* field;
        int count;
    } cases[] = {{"27", 27}, {"26", 26}, {"47", 47}, {"word", 26}, {"", 26}, {"12", 26}, {"100", 47}};
    // The field's number is held between 26 and 47: "12" gives 26 and "100" gives 47. Text that is
    // no number, and an empty field, give the lower bound too.
    for (const auto& c : cases) EXPECT_EQ(DropDownItemsOf(c.field), c.count) << c.field;
}

}  // namespace
}  // namespace vidmorph
