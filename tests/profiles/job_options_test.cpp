// The shared part of job submission: output names, aspect ratio, volume, the
// size "Auto", and the record it hands over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "job_options.h"
#include "media_fixture.h"
#include "profile_test_support.h"
#include "vexcoder.h"

namespace vidmorph {
namespace {

using fixtures::TempDir;
using testing::WindowLists;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(JobOptions, UniqueOutputNameCountsUpPastExistingFiles) {
    TempDir dir;
    const std::string out = dir.Path().string() + "/";
    EXPECT_EQ(UniqueOutputName(out + "clip.avi", ".mp4"), out + "clip.mp4");
    Touch(out + "clip.mp4");
    Touch(out + "clip-1.mp4");
    EXPECT_EQ(UniqueOutputName(out + "clip.avi", ".mp4"), out + "clip-2.mp4");
    EXPECT_EQ(UniqueOutputName(out + "movie.final.mov", ".mp4"), out + "movie.final.mp4");
    EXPECT_EQ(UniqueOutputName(out + "track", ".mp3"), out + "track.mp3");
    std::filesystem::create_directory(out + "taken.mp4");  // a folder of that name is not written over
    EXPECT_EQ(UniqueOutputName(out + "taken.avi", ".mp4"), out + "taken-1.mp4");
}

TEST(JobOptions, OutputPathInTheOutputFolderWithTheRowsExtension) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    Touch(folder + "/clip.mp4");
    const struct {
        const char* input;
        std::string folder;
        const char* ext;
        bool overwrite;
        const char* name;
    } cases[] = {
        {"/in/clip.avi", folder, "MP4", false, "clip-1.mp4"},
        {"/in/clip.avi", folder, "MP4", true, "clip.mp4"},
        {"/in/clip.mov", folder, "MP4", true, "clip.mp4"},
        {"  /in/movie.final.mov ", folder, "MP4", false, "movie.final.mp4"},
        {"/in.d/track", folder + "/", "MP3", true, "track.mp3"},
        {"/in/clip.avi", "  " + folder + "  ", "3GP", false, "clip.3gp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobOutputPath(c.input, c.folder, c.ext, c.overwrite), folder + "/" + c.name) << c.input;
}

// A name past the file system's 255 bytes failed with "File name too long":
// the base is cut (never inside a character), the extension and the
// counter kept. Overwriting replaces only a regular file: another user's
// FIFO at the name received the converted file.
TEST(JobOptions, OutputNamesFitTheFileSystemAndReplaceOnlyFiles) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    std::string longName;
    while (longName.size() < 300) longName += "Überlänge ";
    const std::string first = JobOutputPath("/in/" + longName + ".mov", folder, "MP4", false);
    const std::string name = first.substr(folder.size() + 1);
    EXPECT_LE(name.size(), 255u);
    EXPECT_GE(name.size(), 250u);
    EXPECT_TRUE(name.ends_with(".mp4"));
    EXPECT_TRUE(longName.starts_with(name.substr(0, name.size() - 4)));  // whole characters only
    Touch(first);
    const std::string second = JobOutputPath("/in/" + longName + ".mov", folder, "MP4", false);
    EXPECT_TRUE(second.ends_with("-1.mp4")) << second;
    EXPECT_LE(second.size() - folder.size() - 1, 255u);

    ASSERT_EQ(mkfifo((folder + "/pipe.mp4").c_str(), 0666), 0);
    std::filesystem::create_symlink("/etc/passwd", folder + "/link.mp4");
    EXPECT_EQ(JobOutputPath("/in/pipe.avi", folder, "MP4", true), folder + "/pipe-1.mp4");
    EXPECT_EQ(JobOutputPath("/in/link.avi", folder, "MP4", true), folder + "/link-1.mp4");
    Touch(folder + "/plain.mp4");
    EXPECT_EQ(JobOutputPath("/in/plain.avi", folder, "MP4", true), folder + "/plain.mp4");
}

TEST(JobOptions, OverwritingNeverNamesTheInputItself) {
    TempDir dir;
    const std::string input = dir.File("clip.avi");
    Touch(input);
    EXPECT_EQ(JobOutputPath(input, dir.Path().string(), "AVI", true), dir.File("clip-1.avi"));
    EXPECT_EQ(JobOutputPath(input, dir.Path().string() + "/.", "AVI", true), dir.Path().string() + "/./clip-1.avi");
    EXPECT_EQ(JobOutputPath(input, dir.Path().string(), "MP4", true), dir.File("clip.mp4"));
}

// Two inputs of one base name in a batch with overwriting on both wrote
// clip.mp4 (one after the other, or both at once): the first output was lost.
TEST(JobOptions, OverwriteNeverReusesANameOfTheSameBatch) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    Touch(folder + "/clip.mp4");  // there before the batch
    for (const bool overwrite : {true, false}) {
        TTakenNames taken;
        std::vector<std::string> names;
        for (const char* input : {"/d1/clip.avi", "/d2/clip.mov", "/d3/clip.mkv"}) {
            names.push_back(JobOutputPath(input, folder, "MP4", overwrite, &taken));
            taken.AddOutput(names.back());
        }
        const std::vector<std::string> expected =
            overwrite ? std::vector<std::string>{folder + "/clip.mp4", folder + "/clip-1.mp4", folder + "/clip-2.mp4"}
                      : std::vector<std::string>{folder + "/clip-1.mp4", folder + "/clip-2.mp4", folder + "/clip-3.mp4"};
        EXPECT_EQ(names, expected) << "overwrite " << overwrite;
    }
}

TEST(JobOptions, AspectRatioFromTheHiddenListOrTheVideoSize) {
    const struct {
        int index;
        const char* size;
        const char* ratio;
    } cases[] = {
        {0, "640x480", "1.3333"}, {0, "1280x720", "1.7778"}, {0, "720x576", "1.25"},  {0, "640x320", "2"},
        {0, " 352 x 288 ", "1.2222"}, {0, "", "1.3333"},     {0, " ", "1.3333"},      {0, "640x0", "1.3333"},
        {0, "0x480", "1.3333"},   {0, "abc", "1.3333"},      {0, "640x480x2", "1.3333"}, {-1, "1280x720", "1.7778"},
        {1, "1280x720", "4:3"},   {2, "640x480", "16:9"},
        // Halves go to even: 1.00005 and 1.00015 at four decimals.
        {0, "20001x20000", "1"},  {0, "20003x20000", "1.0002"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AspectRatioOf(c.index, c.size), c.ratio) << c.index << " \"" << c.size << '"';
    EXPECT_EQ(VideoSizeText(1280, 720), "1280x720");
    EXPECT_EQ(VideoSizeText(0, 0), " ");
}

TEST(JobOptions, VolumeSliderTable) {
    const int values[] = {600, 450, 400, 350, 300, 255, 200, 150, 100, 50, 1};
    const char* labels[] = {"200%", "180%", "160%", "140%", "120%", "100%", "80%", "60%", "40%", "20%", "0%"};
    for (int position = 0; position <= 10; ++position) {
        EXPECT_EQ(VolumeValue(position), values[position]) << position;
        EXPECT_EQ(VolumeLabel(position), labels[position]) << position;
    }
}

TEST(JobOptions, AutoSizeKeepsWhatFitsAndScalesTheRestDownEvenly) {
    const struct {
        int width, height;
        const char* size;
    } cases[] = {
        {352, 288, "352x288"},  {720, 480, "720x480"},  {321, 241, "320x240"},   {1280, 720, "720x406"},
        {1920, 1080, "720x406"}, {800, 600, "640x480"}, {720, 576, "600x480"},   {1440, 1080, "640x480"},
        {4000, 100, "720x18"},  {0, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoFrameSize(c.width, c.height), c.size) << c.width << "x" << c.height;
}

TEST(JobOptions, FillsTheRecordForOneFile) {
    TempDir dir;
    WindowLists w;
    ASSERT_TRUE(w.Choose("Creative Zen Vision (*.avi)"));
    WindowLists::Pick(w.videoSize, "Auto");

    TOutputOptions o;
    InitOutputOptions(o);
    o.Title[0] = 'x';  // left from the previous file
    o.AudioTag = "old";
    const TJobRequest job{.InputFile = "/media/in/clip.mkv",
                          .OutputFolder = dir.Path().string(),
                          .VolumePosition = 0,
                          .SourceWidth = 1280,
                          .SourceHeight = 720};
    const std::string name = FillJobOutputOptions(w.lists, job, o);
    EXPECT_EQ(name, dir.File("clip.avi"));
    EXPECT_EQ(o.FileName, name);
    EXPECT_EQ(o.FrameSize, "720x406");
    EXPECT_EQ(o.AspectRatio, "1.7778");
    EXPECT_EQ(o.AudioVolume, 600);
    EXPECT_EQ(o.VideoCodec, "mpeg4");
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    EXPECT_EQ(o.Title[0], '\0');
    EXPECT_EQ(o.AudioTag, "");

    // An audio-only source: the ratio of an unknown size, no size for "Auto".
    WindowLists::Pick(w.aspectRatio, "16:9");
    FillJobOutputOptions(w.lists, {.InputFile = "/media/in/song.mp3", .OutputFolder = dir.Path().string()}, o);
    EXPECT_EQ(o.AspectRatio, "16:9");
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.AudioVolume, 255);
    w.aspectRatio.SetItemIndex(0);
    FillJobOutputOptions(w.lists, {.InputFile = "/media/in/song.mp3", .OutputFolder = dir.Path().string()}, o);
    EXPECT_EQ(o.AspectRatio, "1.3333");
}

TEST(JobOptions, AudioOnlyFormatsDisableVideoAndNameTheAudioFile) {
    TempDir dir;
    WindowLists w;
    for (const auto& [format, file] : {std::pair{"MP3 - Mpeg Layer3 Audio (*.mp3)", "clip.mp3"},
                                       {"WMA - Windows Media Audio (*.wma)", "clip.wma"},
                                       {"M4A - Mpeg4 Audio File (*.m4a)", "clip.m4a"},
                                       {"WAV - Waveform Audio (*.wav)", "clip.wav"}}) {
        ASSERT_TRUE(w.Choose(format));
        TOutputOptions o;
        const TJobRequest job{.InputFile = "/in/clip.avi",
                              .OutputFolder = dir.Path().string(),
                              .SourceWidth = 640,
                              .SourceHeight = 480};
        const std::string name = FillJobOutputOptions(w.lists, job, o);
        EXPECT_EQ(name, dir.File(file));
        EXPECT_TRUE(o.DisableVideo) << format;
    }
}

// "--overwrite DIR/clip.mov DIR/clip.mp4" wrote the first file's output over
// the second input, a user's 60 s source. No input of the batch is ever an
// output, whichever name reaches it (its own, a link, "./a/../a"), in
// either order, overwriting or not.
TEST(JobOptions, NoOutputIsEverAnInputOfTheBatch) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    std::filesystem::create_directory(folder + "/a");
    Touch(folder + "/clip.mov");
    Touch(folder + "/clip.mp4");
    Touch(folder + "/a/song.wav");
    std::filesystem::create_symlink(folder + "/a/song.wav", folder + "/tune.mp3");
    const struct {
        std::vector<std::string> inputs;  // in batch order
        std::vector<std::string> outputs;
    } cases[] = {
        {{folder + "/clip.mov", folder + "/clip.mp4"}, {folder + "/clip-1.mp4", folder + "/clip-2.mp4"}},
        {{folder + "/clip.mp4", folder + "/clip.mov"}, {folder + "/clip-1.mp4", folder + "/clip-2.mp4"}},
        {{folder + "/a/../clip.mp4", folder + "/./clip.mov"}, {folder + "/clip-1.mp4", folder + "/clip-2.mp4"}},
    };
    for (const bool overwrite : {true, false})
        for (const auto& c : cases) {
            TTakenNames taken;
            for (const std::string& input : c.inputs) taken.AddInput(input);
            std::vector<std::string> names;
            for (const std::string& input : c.inputs) {
                names.push_back(JobOutputPath(input, folder, "MP4", overwrite, &taken));
                taken.AddOutput(names.back());
            }
            EXPECT_EQ(names, c.outputs) << "overwrite " << overwrite << ", first " << c.inputs.front();
        }
    // A link named like the output, to an input: never written through.
    TTakenNames taken;
    taken.AddInput(folder + "/a/song.wav");
    EXPECT_EQ(JobOutputPath(folder + "/elsewhere/tune.wav", folder, "MP3", true, &taken), folder + "/tune-1.mp3");
}

// Two programs writing one folder: both chose clip.mp3 while it was free
// and one output was lost. The exclusive create that loses takes the next
// free name; the other program's file keeps its bytes; the hook libraries
// of the options are added once however often the name changes.
TEST(JobOptions, AFileMadeUnderTheChosenNameMeanwhileKeepsItsBytes) {
    TempDir dir;
    const std::string input = dir.File("song.wav"), folder = dir.Path().string() + "/out";
    std::filesystem::create_directory(folder);
    fixtures::MakeMediaFile(input, {.audioCodec = "pcm_s16le", .seconds = 0.2});
    WindowLists w;
    ASSERT_TRUE(w.Choose("MP3 - Mpeg Layer3 Audio (*.mp3)"));
    TTakenNames taken;
    const TJobRequest job{.InputFile = input, .OutputFolder = folder, .Taken = &taken};
    TOutputOptions o;
    ASSERT_EQ(FillJobOutputOptions(w.lists, job, o), folder + "/song.mp3");
    o.Options.push_back({"vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|4|4", TOptionOrigin::User});
    std::ofstream(folder + "/song.mp3") << "theirs";  // another program, meanwhile
    std::ofstream(folder + "/song-1.mp3") << "theirs too";
    TVexcoder v;
    const int task = v.AddInput(input, nullptr);
    ASSERT_GE(task, 0) << v.LastError();
    ASSERT_TRUE(AddJobOutput(v, task, job, o)) << v.LastError();
    EXPECT_EQ(o.FileName, folder + "/song-2.mp3");
    EXPECT_TRUE(taken.Taken(folder + "/song-2.mp3"));
    EXPECT_EQ(v.Tasks().Item(task)->HookCount(), 1u);
    v.DeleteTask(task);
    std::ifstream theirs(folder + "/song.mp3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
}

// The codec threads of a file about to start: every core (0) alone, and for
// a long file or one of unknown length beside others; a short clip beside
// others an equal share, never below one thread.
TEST(JobOptions, CodecThreadsFollowTheFilesConverting) {
    const struct {
        int cores, together;
        std::optional<int64_t> durationMs;
        int want;
    } cases[] = {
        {2, 1, 3000, 0},      // alone: all cores, however short
        {2, 1, 60000, 0},     //
        {2, 2, 3000, 1},      // a short clip beside another: its share
        {8, 3, 3000, 2},      //
        {2, 4, 3000, 1},      // never below one
        {2, 2, 9999, 1},      //
        {2, 2, 10000, 0},     // long enough for threads to pay: all cores
        {2, 2, 30000, 0},     //
        {2, 2, std::nullopt, 0},  // unknown length: counted as long
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodecThreadShare(c.cores, c.together, c.durationMs), c.want)
            << c.cores << " cores, " << c.together << " files, " << c.durationMs.value_or(-1) << " ms";
}

// The output folder's check makes a file there and leaves nothing behind;
// a folder that takes no new file (sysfs refuses them, even to root) is
// named with the system's reason.
TEST(JobOptions, UnwritableFolderSaysWhy) {
    TempDir dir;
    EXPECT_EQ(UnwritableFolder(dir.Path().string()), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_EQ(UnwritableFolder("/sys"), std::optional<std::string>("Permission denied"));
    EXPECT_EQ(UnwritableFolder(dir.File("none")), std::optional<std::string>("No such file or directory"));
}

}  // namespace
}  // namespace vidmorph
