// A user's presets: saved and read back whole, applied to the lists, a
// broken or hand-edited file skipped with a message naming it, and a newer
// version's file read with a note of what it ignored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data_file.h"
#include "media_fixture.h"
#include "output_format.h"
#include "presets.h"
#include "vector_profile_lists.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using fixtures::TempDir;

// Fills a preset in part, applies it to fresh lists and reads the lists back, so the result also
// holds the choices the Android row made by itself. The volume is passed to PresetOf apart from
// the lists. AName is not checked here, which lets the name test build presets with names that
// saving refuses.
TPreset Chosen(const std::string& AName) {
    TVectorProfileLists l;
    TPreset p;
    p.Name = AName;
    p.Format = "android";
    p.Choices[0] = "High";          // video quality
    p.Choices[2] = "854 x 480";     // video size
    p.Choices[6] = "Mono";          // channels
    p.Volume = 140;
    p.Aspect = "16:9";
    // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(ApplyPreset(p, l.lists), "");
    return PresetOf(l.lists, AName, 140);
}

TEST(Presets, ASavedPresetReadsBackAndSelectsItsChoices) {
    const TempDir dir;
    const TPreset saved = Chosen("Phone, \"small\" \\ mono");
    const std::string file = SavePreset(dir.Path().string(), saved, false);
    // The file name is the preset's name in lower case, with each run of other characters turned
    // into one hyphen. The name itself is stored inside the file, where its quotes and backslash
    // have to survive writing and reading.
    EXPECT_EQ(fs::path(file).filename(), "phone-small-mono.preset");

    const TPresetShelf shelf = LoadPresets(dir.Path().string());
    ASSERT_THAT(shelf.Problems, ::testing::IsEmpty());
    ASSERT_EQ(shelf.Presets.size(), 1u);
    const TPreset& read = shelf.Presets[0];
    EXPECT_EQ(read.Name, saved.Name);
    EXPECT_EQ(read.Choices, saved.Choices);
    EXPECT_EQ(read.Volume, 140);
    EXPECT_EQ(read.Aspect, "16:9");

    // Applied to lists that show another row, it brings its row and choices.
    TVectorProfileLists l;
    EXPECT_EQ(ApplyPreset(read, l.lists), "");
    EXPECT_EQ(l.format.Text(), "Android Phone and Tablet (*.mp4)");
    EXPECT_EQ(l.videoBitrate.Text(), "High");
    EXPECT_EQ(l.videoSize.Text(), "854 x 480");
    EXPECT_EQ(l.audioChannels.Text(), "Mono");
    EXPECT_EQ(l.aspectRatio.Text(), "16:9");
    EXPECT_EQ(l.audioCodec.Text(), "AAC") << "an untouched list keeps the row's default";
}

TEST(Presets, NamesAreCheckedAndNeverTakeAnotherPresetsFile) {
    const TempDir dir;
    const std::string folder = dir.Path().string();
    // The names fail for different reasons, among them a leading blank, a format's display name, a
    // bare number and a line break, which would cut the file's name line in two.
    for (const char* bad : {"", " padded", "ipod", "iPod (*.mp4)", "12", "line\nbreak"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PresetNameProblem(bad).empty());
        EXPECT_THROW(SavePreset(folder, Chosen(bad), false), std::runtime_error);
    }
    // With false as the last argument an existing name is an error; with true, further down, the
    // stored preset is replaced.
    SavePreset(folder, Chosen("My Phone"), false);
    EXPECT_THROW(SavePreset(folder, Chosen("my phone"), false), std::runtime_error) << "names are one whatever the case";
    // A name whose file name is taken gets a file of its own.
    const std::string second = SavePreset(folder, Chosen("My-Phone"), false);
    EXPECT_EQ(fs::path(second).filename(), "my-phone-2.preset");
    TPreset changed = Chosen("My Phone");
    changed.Volume = 60;
    SavePreset(folder, changed, true);
    EXPECT_EQ(FindPreset(LoadPresets(folder), "MY PHONE")->Volume, 60);

    RenamePreset(folder, "my phone", "Tablet");
    // Renaming fails when the new name belongs to another preset, and also when the old name does
    // not exist.
    EXPECT_THROW(RenamePreset(folder, "Tablet", "My-Phone"), std::runtime_error);
    EXPECT_THROW(RenamePreset(folder, "nothing", "x"), std::runtime_error);
    const TPresetShelf shelf = LoadPresets(folder);
    // Still two presets: neither replacing nor renaming left a second copy behind.
    ASSERT_EQ(shelf.Presets.size(), 2u);
    EXPECT_EQ(shelf.Presets[0].Name, "My-Phone");
    EXPECT_EQ(shelf.Presets[1].Name, "Tablet");
    EXPECT_TRUE(DeletePreset(folder, "tablet"));
    // Deleting what is no longer there is reported as false, not thrown.
    EXPECT_FALSE(DeletePreset(folder, "tablet"));
    EXPECT_EQ(LoadPresets(folder).Presets.size(), 1u);
}

TEST(Presets, ABrokenFileIsNamedAndSkipped) {
    // Each row pairs a file's text with words its message must hold. The binary case gives its
    // length, 14, because the string constructor would otherwise stop at the zero byte it is
    // about. Volume 130 fails as it is no multiple of 20.
    const struct {
        const char* file;
        std::string text;
        const char* said;
    } cases[] = {
        {"no-name.preset", "format = \"android\"\n", "line"},
        {"quote.preset", "name = \"Open\nformat = \"android\"\n", "line 1"},
        {"row.preset", "name = \"Gone\"\nformat = \"walkman\"\n", "there is no format \"walkman\""},
        {"entry.preset", "name = \"Entry\"\nformat = \"web\"\nvideo-quality = \"fits in 9 MB\"\n",
         "\"fits in 9 MB\" is not an entry of the video-quality list of web"},
        {"volume.preset", "name = \"Loud\"\nformat = \"opus\"\nvolume = 130\n", "steps of 20"},
        {"binary.preset", std::string("name = \"Bin\"\0\n", 14), "not a text file"},
    };
    const TempDir dir;
    for (const auto& c : cases) std::ofstream(dir.File(c.file), std::ios::binary) << c.text;
    // Each stream is a temporary that closes at the end of its statement, so the text is written
    // out before the folder is read.
    std::ofstream(dir.File("good.preset")) << "name = \"Good\"\nformat = \"flac\"\n";
    // GOOD is the same name as Good once case is ignored, so this file becomes the one problem
    // beyond those of the table. notes.txt lacks the .preset extension and gives neither a preset
    // nor a problem.
    std::ofstream(dir.File("twin.preset")) << "name = \"GOOD\"\nformat = \"opus\"\n";
    std::ofstream(dir.File("notes.txt")) << "not a preset";

    const TPresetShelf shelf = LoadPresets(dir.Path().string());
    ASSERT_EQ(shelf.Presets.size(), 1u);
    EXPECT_EQ(shelf.Presets[0].Name, "Good");
    ASSERT_EQ(shelf.Problems.size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(std::any_of(shelf.Problems.begin(), shelf.Problems.end(), [&](const std::string& p) {
            return p.find(c.file) != std::string::npos && p.find(c.said) != std::string::npos &&
                   p.find("the preset is skipped") != std::string::npos;
        })) << ::testing::PrintToString(shelf.Problems);
    }
    EXPECT_TRUE(LoadPresets(dir.File("missing")).Presets.empty());
}

// A newer version's preset: keys and sections this version does not know
// are ignored and named in a note; the preset is used with what this
// version knows, and renaming or importing it (writing it again) keeps the
// lines it ignored.
TEST(Presets, ANewerVersionsPresetKeepsWhatThisVersionKnows) {
    const TempDir dir;
    const std::string folder = dir.Path().string();
    std::ofstream(dir.File("newer.preset")) << "preset-version = 2\nname = \"Newer\"\nformat = \"opus\"\nvolume = 80\n"
                                               "loudness = \"-16 LUFS\", \"true peak\"\n[filters]\ndenoise = light\n";
    const TPresetShelf shelf = LoadPresets(folder);
    ASSERT_EQ(shelf.Presets.size(), 1u);
    const TPreset& newer = shelf.Presets[0];
    EXPECT_EQ(newer.Name, "Newer");
    EXPECT_EQ(newer.Volume, 80);
    EXPECT_EQ(newer.IgnoredKeys, (std::vector<std::string>{"preset-version", "loudness", "[filters] denoise"}));
    EXPECT_EQ(shelf.Problems, std::vector<std::string>{dir.File("newer.preset") +
                                                       ": ignored what this version does not know: preset-version, "
                                                       "loudness, [filters] denoise; the rest is used."});
    TVectorProfileLists l;
    EXPECT_EQ(ApplyPreset(newer, l.lists), "");
    EXPECT_EQ(l.format.Text(), FindAVCodecByKey("opus")->DisplayName);
    // Written in the form presets had before they were TOML, it was read
    // once and written again as TOML that reads to the same preset.
    const std::string text = ReadTextFile(dir.File("newer.preset"));
    EXPECT_NO_THROW(ParseDataFile(text, "newer.preset")) << text;
    const TPreset again = ParsePreset(text, dir.File("newer.preset"));
    EXPECT_EQ(again.Name, "Newer");
    EXPECT_EQ(again.Volume, 80);
    EXPECT_EQ(again.IgnoredKeys, newer.IgnoredKeys);
    EXPECT_EQ(again.IgnoredText, newer.IgnoredText);

    RenamePreset(folder, "Newer", "Renamed");
    const TPreset renamed = ReadPreset(dir.File("newer.preset"));
    EXPECT_EQ(renamed.Name, "Renamed");
    EXPECT_EQ(renamed.IgnoredKeys, newer.IgnoredKeys);
    EXPECT_EQ(renamed.IgnoredText, newer.IgnoredText);

    const TempDir other;
    SavePreset(other.Path().string(), renamed, false);  // as Import stores it
    const TPresetShelf copied = LoadPresets(other.Path().string());
    ASSERT_EQ(copied.Presets.size(), 1u);
    EXPECT_EQ(copied.Presets[0].IgnoredText,
              "preset-version = 2\nloudness = [ \"-16 LUFS\", \"true peak\" ]\n[filters]\ndenoise = \"light\"\n");

    // A file being imported is read in the earlier form too, and left as it is.
    const std::string shared = other.File("shared.preset");
    const std::string earlier = "name = \"Shared\"\nformat = opus\nvolume = 80\n";
    std::ofstream(shared) << earlier;
    EXPECT_EQ(ReadPreset(shared).Format, "opus");
    EXPECT_EQ(ReadTextFile(shared), earlier);
}

}  // namespace
}  // namespace vidmorph
