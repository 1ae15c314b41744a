// The catalogue as read from its data files: the shipped files load whole,
// and a file that is missing or broken costs its own row only, with a
// message naming it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "catalogue.h"
#include "data_file.h"
#include "media_fixture.h"
#include "profile_test_support.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using fixtures::TempDir;

// The first check is fatal because the rest has no meaning without a data directory: loading from
// an empty path gives a problem of its own, as the last line of the list file's test shows. The
// count of 23 is exact, so a change to what OriginalRows returns has to be made here too.
TEST(Catalogue, TheShippedFilesLoadWithoutAProblem) {
    ASSERT_FALSE(DataDirectory().empty());
    EXPECT_THAT(Catalogue().Problems, ::testing::IsEmpty());
    EXPECT_EQ(testing::OriginalRows().size(), 23u);
    for (const TheAVCodec& row : CatalogueRows()) {
        SCOPED_TRACE(row.File);
        EXPECT_NE(row.Family, nullptr) << "every row names its device";
        EXPECT_FALSE(DeviceLimitsText(row).empty());
    }
}

// A copy of the shipped files, to break one of them.
class DataCopy {
public:
    // The copy is recursive because the format and device files sit in subfolders. The member dir
    // is declared last, yet it is ready here: members are built before the constructor's body
    // runs.
    DataCopy() { fs::copy(DataDirectory(), dir.Path(), fs::copy_options::recursive); }
    std::string Path(const std::string& relative) const { return dir.File(relative); }
    // Binary mode writes the bytes as given, so a zero byte or a "\r\n" reaches the loader
    // unchanged. The stream is a temporary that closes at the end of the statement, so a Load
    // right after it sees the whole text.
    void Write(const std::string& relative, const std::string& text) const {
        std::ofstream(Path(relative), std::ios::binary | std::ios::trunc) << text;
    }
    // Changes the first occurrence only. A text that is not found fails the test, so an edit that
    // no longer matches the shipped file cannot pass as a case. The ASSERT leaves this function
    // only: the caller goes on, with the file unchanged.
    void Replace(const std::string& relative, const std::string& from, const std::string& to) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        Write(relative, text.replace(at, from.size(), to));
    }
    // Static and given the catalogue, so it can be asked about any load. The display name must
    // match whole, with its "(*.mp4)" part.
    static bool Has(const TCatalogue& c, std::string_view name) {
        for (const TheAVCodec& row : c.Rows)
            if (row.DisplayName == name) return true;
        return false;
    }
    // Reads the copy anew at each call, so a test can edit, load, edit again and load again.
    TCatalogue Load() const { return LoadCatalogue(dir.Path().string()); }
    TempDir dir;
};

// The fixture is itself a copy, made new for each test. Tests that break one thing edit it through
// the inherited methods; the table tests make another DataCopy for each case and leave this one
// alone.
class BrokenCatalogue : public ::testing::Test, public DataCopy {
protected:
    // The baseline for the counts below. Written as "shipped - 1" or "shipped - 3", they still
    // hold when a format is added to the shipped files.
    const std::size_t shipped = CatalogueRows().size();
};

TEST_F(BrokenCatalogue, AFormatFileThatCannotBeReadLeavesOutItsRowOnly) {
    const struct {
        const char* what;
        std::function<void(DataCopy&)> breakIt;
        std::vector<const char*> said;  // parts of the one message
    } cases[] = {
        {"missing", [](DataCopy& b) { fs::remove(b.Path("formats/psp.format")); },
         {"psp.format", "No such file"}},
        {"unknown key", [](DataCopy& b) { b.Replace("formats/psp.format", "video-size =", "vide-size ="); },
         {"psp.format, line", "unknown key \"vide-size\""}},
        {"quote not closed",
         [](DataCopy& b) { b.Replace("formats/psp.format", "default = \"368 x 208\"", "default = \"368 x 208"); },
         {"psp.format, line 12", "string"}},
        {"key twice",
         [](DataCopy& b) { b.Replace("formats/psp.format", "key = \"psp\"", "key = \"psp\"\nkey = \"psp\""); },
         {"psp.format, line 4", "redefine"}},
        {"unknown rule", [](DataCopy& b) { b.Replace("formats/psp.format", "rule = \"common\"", "rule = \"fancy\""); },
         {"psp.format", "unknown rule \"fancy\""}},
        {"entries not quoted",
         [](DataCopy& b) { b.Replace("formats/psp.format", "[\"24000 Hz\"]", "[24000]"); },
         {"psp.format, line 21", "double quotes (its rule reads their labels)"}},
        {"a classic row's values",
         [](DataCopy& b) { b.Replace("formats/psp.format", "[\"768 Kbps\"]", "[{ label = \"768 Kbps\", bit-rate = 768000 }]"); },
         {"psp.format, line 13", "double quotes"}},
        {"name missing",
         [](DataCopy& b) { b.Replace("formats/psp.format", "name = \"PSP Video (*.mp4)\"\n", ""); },
         {"psp.format", "\"name\" is missing"}},
        {"binary bytes", [](DataCopy& b) { b.Write("formats/psp.format", std::string("key\0\x01\xff", 6)); },
         {"psp.format", "not a text file"}},
        {"a folder", [](DataCopy& b) {
             // The file has to go first: a directory cannot be created where a file of that name
             // stands.
             fs::remove(b.Path("formats/psp.format"));
             fs::create_directory(b.Path("formats/psp.format"));
         },
         {"psp.format", "not a file"}},
        {"another row's name",
         [](DataCopy& b) { b.Replace("formats/psp.format", "name = \"PSP", "name = \"PS3"); },
         {"psp.format", "another format's"}},
        {"device missing", [](DataCopy& b) { fs::remove(b.Path("devices/psp.device")); },
         {"psp.format", "psp.device is missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that one case's damage does not add a second problem to the
        // next.
        DataCopy fresh;
        c.breakIt(fresh);
        const TCatalogue loaded = fresh.Load();
        // Fatal, since front() below needs an element. It ends the whole test, so the cases after
        // a failing one do not run.
        ASSERT_EQ(loaded.Problems.size(), 1u);
        for (const char* part : c.said) EXPECT_THAT(loaded.Problems.front(), HasSubstr(part));
        EXPECT_EQ(loaded.Rows.size(), shipped - 1);
        EXPECT_FALSE(Has(loaded, "PSP Video (*.mp4)"));
        // The neighbour must stay. This matters most for "another row's name", where the PSP row
        // becomes a second "PS3 Video (*.mp4)": the row left out is the one from psp.format, not
        // the real PS3 row.
        EXPECT_TRUE(Has(loaded, "PS3 Video (*.mp4)"));
    }
}

// Today's entries say what they stand for, in TOML's notation, one value
// each; a figure in a locale's notation or a value of another list is refused.
TEST_F(BrokenCatalogue, ATodaysEntryWhoseValueDoesNotReadLeavesOutItsRow) {
    // The first case shows a decimal comma: in an inline table a comma separates entries, so
    // "0,075" reads as the value 0 followed by a stray "075", and the notation itself is at fault.
    // The other cases are sound notation with the wrong content: a partner value missing, two
    // kinds of rate mixed, a number out of range, a key of another list, or a bare text.
    const struct {
        const char* from;
        const char* to;
        const char* said;
    } cases[] = {
        {"crf = 23, bits-per-pixel = 0.075", "crf = 23, bits-per-pixel = 0,075", "line 22"},
        {"crf = 23, bits-per-pixel = 0.075", "bits-per-pixel = 0.075", "a bit-rate, a crf (with its bits-per-pixel) or megabytes"},
        {"crf = 23, bits-per-pixel = 0.075", "crf = 23, bit-rate = 900000", "a bit-rate, a crf"},
        {"crf = 23, bits-per-pixel = 0.075", "crf = 80", "\"crf\" takes a whole number from 0 to 63"},
        {"crf = 23, bits-per-pixel = 0.075", "crf = 23, hz = 48000", "unknown key \"hz\""},
        {"{ label = \"Standard\", crf = 23, bits-per-pixel = 0.075 }", "\"Standard\"", "entries say what they stand for"},
        {"{ label = \"AAC\", encoder = \"aac\" }", "\"AAC\"", "encoder = "},
        {"{ label = \"1280 x 720\", width = 1280, height = 720 }", "{ label = \"1280 x 720\", width = 1280 }",
         "a width and a height"},
    };
    for (const auto& c : cases) {
        // Named by the replacement, because most cases start from the same text.
        SCOPED_TRACE(c.to);
        DataCopy fresh;
        fresh.Replace("formats/android.format", c.from, c.to);
        const TCatalogue loaded = fresh.Load();
        ASSERT_EQ(loaded.Problems.size(), 1u);
        EXPECT_THAT(loaded.Problems.front(), AllOf(HasSubstr("android.format, line"), HasSubstr(c.said)));
        EXPECT_FALSE(Has(loaded, "Android Phone and Tablet (*.mp4)"));
    }
}

// A format file is data: it sets encoder and muxer options, and never loads
// a library, names a file or reaches the engine's own keywords.
TEST_F(BrokenCatalogue, AFormatFileSetsEncoderAndMuxerOptionsOnly) {
    const struct {
        // Pasted between the brackets of the list, quotes included, hence the raw strings. Options
        // packed inside another one are looked at too: "ref=2" in x264-params passes, "stats="
        // beside it does not.
        const char* options;
        const char* said;  // empty: the row loads
    } cases[] = {
        {R"("preset=faster", "movflags=+faststart", "x264-params=ref=2:bframes=1", "g=48")", ""},
        {R"("preset=faster", 4)", "takes a list of texts"},
        {R"("preset=faster", "vhook=/tmp/evil.so")", "\"vhook\" is an engine keyword"},
        {R"("vstats_file=/home/someone/.bashrc")", "\"vstats_file\" is an engine keyword"},
        {R"("passlogfile=/tmp/x")", "\"passlogfile\" is an engine keyword"},
        {R"("i=/etc/passwd")", "\"i\" is an engine keyword"},
        {R"("pass=1")", "\"pass\" is an engine keyword"},
        {R"("stats=/tmp/x264.log")", "\"stats\" names a file"},
        {R"("x264-params=ref=2:stats=/tmp/x264.log")", "\"stats\" in \"x264-params\" names a file"},
        {R"("x264opts=qpfile=/tmp/q")", "\"qpfile\" in \"x264opts\" names a file"},
        {R"("flags=+pass1")", "\"flags\" with a pass"},
        {R"("no_such_option=1")", "no encoder or muxer has an option \"no_such_option\""},
        {R"("probesize=100")", "no encoder or muxer has an option \"probesize\""},  // a reader's option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        DataCopy fresh;
        // Replaces the whole shipped list, so "g=48" alone would give encoder-options = ["g=48"].
        // The shipped text must match to the letter.
        fresh.Replace("formats/android.format", "encoder-options = [\"preset=faster\"]",
                      std::string("encoder-options = [") + c.options + "]");
        const TCatalogue loaded = fresh.Load();
        // A row that should load has no message, so the checks on front() are skipped.
        if (!*c.said) {
            EXPECT_THAT(loaded.Problems, ::testing::IsEmpty());
            continue;
        }
        ASSERT_EQ(loaded.Problems.size(), 1u);
        EXPECT_THAT(loaded.Problems.front(), AllOf(HasSubstr("android.format, line 62"), HasSubstr(c.said)));
        EXPECT_FALSE(Has(loaded, "Android Phone and Tablet (*.mp4)"));
    }
}

TEST_F(BrokenCatalogue, ABrokenDeviceFileIsNamedAndCostsTheRowsOfThatDevice) {
    Replace("devices/ipod-5g.device", "max-size = [640, 480]", "max-size = \"640x480\"");
    const TCatalogue loaded = Load();
    // The device file itself, then each of its three rows.
    ASSERT_EQ(loaded.Problems.size(), 4u);
    // The device's own message must come first, ahead of those of the rows that depend on it: 1 +
    // 3 makes the 4 above. A device file that is absent differs: in the PSP case it is told in the
    // row's message alone.
    EXPECT_THAT(loaded.Problems.front(), AllOf(HasSubstr("ipod-5g.device, line 10"), HasSubstr("[WIDTH, HEIGHT]")));
    EXPECT_EQ(loaded.Rows.size(), shipped - 3);
    EXPECT_FALSE(Has(loaded, "iPod Video For TV (*.mp4)"));
    EXPECT_TRUE(Has(loaded, "iPod Touch (*.mp4)"));
}

// Three stages on one copy, each harsher than the last: a format file gone, a bad line in the
// list, the list itself gone. The first needs the shipped list, so the order matters.
TEST_F(BrokenCatalogue, TheListFileOrdersTheRowsAndItsLossIsSaid) {
    // A separator next to a row left out does not double.
    fs::remove(Path("formats/ipod-extra.format"));
    TCatalogue loaded = Load();
    // Guards the indexing below. FormatList holds positions in Rows, with -1 for a separator.
    ASSERT_GE(loaded.FormatList.size(), 3u);
    EXPECT_EQ(loaded.FormatList[0], 0);
    EXPECT_EQ(loaded.FormatList[1], -1);
    EXPECT_EQ(loaded.Rows[0].Key, "ipod");
    // Rows stays dense: the row left out leaves no gap, so "ipod-touch" moves up to position 1 and
    // positions from an earlier load do not carry over.
    EXPECT_EQ(loaded.Rows[1].Key, "ipod-touch");

    Write("formats/formats.list", "ipod.format\n../../etc/passwd\n");
    loaded = Load();
    EXPECT_THAT(loaded.Problems, ElementsAre(AllOf(HasSubstr("formats.list, line 2"), HasSubstr("re-install"))));
    EXPECT_TRUE(loaded.Rows.empty());

    fs::remove(Path("formats/formats.list"));
    loaded = Load();
    EXPECT_THAT(loaded.Problems, ElementsAre(AllOf(HasSubstr("formats.list"), HasSubstr("No such file"))));
    // An empty directory name has its own message, which speaks of the program's folder and not of
    // a file.
    EXPECT_THAT(LoadCatalogue("").Problems, ElementsAre(HasSubstr("not found beside the program")));
}

// Hand edits a reader must take (comments, blanks, escapes, sections in
// any order), and what it refuses with the line: a key nobody reads, a
// value of the wrong kind, TOML that is not TOML.
TEST(DataFile, ReadsWhatAPersonWritesAndNamesTheLineOfAFault) {
    const TDataFile f = ParseDataFile("# a comment\n  name = \"say \\\"hi\\\"\"  \r\nlist=[\"a \" ,\"\",\"c\"]\n"
                                      "[video.mpeg4]\n[audio]\ncodecs = [\"aac\"]\n[video.h264]\nmax-kbps = 1500\n"
                                      "max-size = [640, 480]\n",
                                      "x.device");
    const TDataTable top = f.Top();
    EXPECT_EQ(top.Text("name"), "say \"hi\"");
    // Blanks around the commas go, but those inside quotes stay, and an empty text is still an
    // entry.
    EXPECT_THAT(*top.OptionalTexts("list"), ElementsAre("a ", "", "c"));
    // Sections come in the order of the file, though [audio] stands between these two.
    const std::vector<TDataTable> video = top.TablesBelow("video");
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].Name(), "video mpeg4");
    EXPECT_EQ(video[1].Name(), "video h264");
    EXPECT_EQ(video[1].Int("max-kbps", 0, 0, 2000), 1500);
    // The last argument is the upper bound: 1500 passed with 2000 above and is refused with 1000.
    // The lambda lets the matcher make the call and catch what it throws.
    EXPECT_THAT([&] { video[1].Int("max-kbps", 0, 0, 1000); },
                ::testing::ThrowsMessage<EDataFileError>(HasSubstr("x.device, line 8: \"max-kbps\" takes")));
    // Depends on the reads above: max-kbps has been asked for, so max-size is the one key left
    // unread. Without them max-kbps would be unread as well.
    EXPECT_THAT([&] { video[1].RefuseUnread(); },
                ::testing::ThrowsMessage<EDataFileError>(HasSubstr("line 9: unknown key \"max-size\" in [video h264]")));
    EXPECT_THAT([&] { top.Text("list"); }, ::testing::ThrowsMessage<EDataFileError>(HasSubstr("line 3")));
    // In turn: a key without a value, a value without a key, a section not closed, text after a
    // value, a trailing comma, a bare word, and a key given twice.
    for (const char* bad : {"name", "= 1", "[video", "a = \"b\" c", "a = \"b\",", "a = yes", "a = 1\na = 2"})
        EXPECT_THROW(ParseDataFile(bad, "x"), EDataFileError) << bad;
}

}  // namespace
}  // namespace vidmorph
