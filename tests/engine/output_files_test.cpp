// What a conversion leaves at its output path: a finished run its file, a
// stopped run its playable part, a failed run nothing it created; a file that
// was there keeps its bytes until a finished run replaces it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine_test_support.h"
#include "media_check.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using fixtures::FindStream;
using fixtures::ProbeMediaFile;
using testing::ConvertFile;
using testing::Options;

constexpr const char kOldBytes[] = "the user's own file";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteOldFile(const std::string& path) { std::ofstream(path, std::ios::binary) << kOldBytes; }

// Pictures of a written file's video, -1 without one.
int VideoFrames(const std::string& path) {
    const fixtures::FileInfo info = ProbeMediaFile(path);
    const fixtures::StreamInfo* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
    return video ? video->frames : -1;
}

// Temporary files the engine left in a folder.
int LeftoverTemporaries(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".vidmorph-") != std::string::npos) ++count;
    return count;
}

// While it lives, no file of this process grows beyond `bytes`: a write past
// that fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

class OutputFiles : public testing::ClipSuite<10> {
protected:
    static std::string File(const std::string& name) { return dir->File(name); }
};

// A full disk left a partial file behind that looked like a result, and an
// overwritten file was lost to a conversion that then failed.
TEST_F(OutputFiles, FailedConversionRemovesWhatItCreatedAndKeepsTheFileThatWasThere) {
    const struct {
        const char* cause;
        Options options;
        rlim_t sizeLimit;  // 0: none
        const char* reason;  // in the failure's message
    } causes[] = {
        {"the encoder refuses the size", {{"vcodec", "h263"}, {"s", "320x240"}}, 0, ""},
        {"the disk fills mid-run", {{"vcodec", "mpeg4"}, {"acodec", "pcm_s16le"}}, 64 * 1024, ": File too large"},
    };
    int n = 0;
    for (const auto& c : causes) {
        for (const bool existing : {false, true}) {
            const std::string out = File("failed" + std::to_string(n++) + ".avi");
            if (existing) WriteOldFile(out);
            std::unique_ptr<testing::TOpenEngine> e;
            {
                const std::optional<FileSizeLimit> limit =
                    c.sizeLimit ? std::optional<FileSizeLimit>(std::in_place, c.sizeLimit) : std::nullopt;
                e = ConvertFile(File("av.avi"), c.options, out);
            }
            EXPECT_TRUE(e->Outcome().Failed) << c.cause;
            EXPECT_THAT(e->Outcome().FailureMessage, ::testing::HasSubstr(c.reason));
            if (existing)
                EXPECT_EQ(ReadAll(out), kOldBytes) << c.cause;
            else
                EXPECT_FALSE(fs::exists(out)) << c.cause;
        }
    }
    EXPECT_EQ(LeftoverTemporaries(dir->Path()), 0);
}

TEST_F(OutputFiles, FinishedConversionReplacesTheFileThatWasThere) {
    const std::string target = File("replaced.avi"), link = File("link.avi");
    for (const std::string& out : {target, link}) {
        WriteOldFile(target);
        chmod(target.c_str(), 0640);
        if (out == link) fs::create_symlink(target, link);
        testing::TOpenEngine e;
        e.Prepare();
        ASSERT_TRUE(e.OpenInputFile(File("av.avi")));
        e.ApplyOption("vcodec", "mpeg4");
        ASSERT_TRUE(e.OpenOutputFile(out)) << e.OpenError();
        EXPECT_STREQ(e.OutputFiles[0]->url, out.c_str());  // messages and reports name the user's file
        EXPECT_EQ(ReadAll(target), kOldBytes);            // untouched while the conversion runs
        e.Start(false, tpNormal);
        ASSERT_TRUE(e.Outcome().Finished) << e.Outcome().FailureMessage;
        const fixtures::FileInfo info = ProbeMediaFile(target);
        ASSERT_NE(FindStream(info, AVMEDIA_TYPE_VIDEO), nullptr) << out;
        EXPECT_EQ(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 25) << out;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640)) << out;
        EXPECT_EQ(fs::is_symlink(link), out == link);
    }
    EXPECT_EQ(LeftoverTemporaries(dir->Path()), 0);
}

// Stop keeps a playable partial file the task created; an existing file is
// replaced only by a finished conversion, so after a stop it keeps its bytes.
TEST_F(OutputFiles, StoppedConversionKeepsItsPartialFileAndTheFileThatWasThere) {
    for (const bool existing : {false, true}) {
        const std::string out = File(existing ? "stopped_over.avi" : "stopped_new.avi");
        if (existing) WriteOldFile(out);
        testing::TOpenEngine e;
        e.Prepare();
        e.SetReportInterval(0);
        int reports = 0;
        e.ProgressHandler = [&](TCustomFFmpeg& sender, int, int, int, float, float, int64_t, int) {
            if (++reports == 10) sender.Stop();
        };
        ASSERT_TRUE(e.OpenInputFile(File("av.avi")));
        e.ApplyOption("vcodec", "mpeg4");
        ASSERT_TRUE(e.OpenOutputFile(out));
        e.Start(false, tpNormal);
        EXPECT_FALSE(e.Outcome().Finished);
        EXPECT_FALSE(e.Outcome().Failed) << e.Outcome().FailureMessage;
        if (existing) {
            EXPECT_EQ(ReadAll(out), kOldBytes);
        } else {
            const fixtures::FileInfo info = ProbeMediaFile(out);
            ASSERT_NE(FindStream(info, AVMEDIA_TYPE_VIDEO), nullptr);
            EXPECT_GT(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 0);
            EXPECT_LT(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 25);
        }
    }
    EXPECT_EQ(LeftoverTemporaries(dir->Path()), 0);
}

// A FIFO read by the test until it is closed.
class DrainedFifo {
public:
    explicit DrainedFifo(const std::string& path) : path_(path) {
        mkfifo(path.c_str(), 0600);
        fd_ = open(path.c_str(), O_RDWR);  // a reader, so opening it for writing does not block
        drain_ = std::thread([this] {
            char buffer[65536];
            while (!done_ && read(fd_, buffer, sizeof buffer) > 0) {
            }
        });
    }
    ~DrainedFifo() {
        done_ = true;
        [[maybe_unused]] const ssize_t woken = write(fd_, "", 1);
        drain_.join();
        close(fd_);
    }
    DrainedFifo(const DrainedFifo&) = delete;
    DrainedFifo& operator=(const DrainedFifo&) = delete;

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::thread drain_;
};

// A symbolic link at the output name chose where the file was created: with
// overwriting on, "out/clip.avi -> ../elsewhere/created.bin" wrote outside the
// output folder, and a failure left a 44-byte file there. A link is never
// written through while creating: the link itself gives way to a finished
// file, and a failure leaves it as it was. Another user's link to a
// regular file is not followed either (the user's own link is: it replaces
// the file it names, see above).
TEST_F(OutputFiles, ALinkAtTheOutputNameIsNeverWrittenThrough) {
    const fs::path folder = dir->Path() / "links", elsewhere = dir->Path() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const Options finishes{{"vcodec", "mpeg4"}}, fails{{"vcodec", "h263"}, {"s", "320x240"}};
    const std::string link = (folder / "clip.avi").string(), created = (elsewhere / "created.bin").string();
    for (const bool finish : {false, true}) {
        fs::remove(link);
        fs::create_symlink("../elsewhere/created.bin", link);
        const auto e = ConvertFile(File("av.avi"), finish ? finishes : fails, link);
        EXPECT_EQ(e->Outcome().Finished, finish) << e->Outcome().FailureMessage;
        EXPECT_FALSE(fs::exists(fs::symlink_status(created))) << "finished " << finish;
        EXPECT_EQ(fs::is_symlink(link), !finish);
        if (finish) {
            EXPECT_EQ(VideoFrames(link), 25);
        }
    }
    if (geteuid() == 0) {  // a link of another user's (only root can make one)
        const std::string theirs = (folder / "theirs.avi").string(), target = (elsewhere / "mine.avi").string();
        WriteOldFile(target);
        fs::create_symlink(target, theirs);
        ASSERT_EQ(lchown(theirs.c_str(), 65534, 65534), 0);
        const auto e = ConvertFile(File("av.avi"), finishes, theirs);
        EXPECT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        EXPECT_EQ(ReadAll(target), kOldBytes);
        EXPECT_FALSE(fs::is_symlink(theirs));
    }
    EXPECT_EQ(LeftoverTemporaries(folder), 0);
    EXPECT_EQ(LeftoverTemporaries(elsewhere), 0);
}

// "n" (what the front ends give without overwriting): a file that appeared
// since its name was chosen (another program's) is never replaced.
TEST_F(OutputFiles, NoOverwriteRefusesANameThatExists) {
    const std::string out = File("theirs.avi");
    WriteOldFile(out);
    testing::TOpenEngine e;
    e.Prepare();
    ASSERT_TRUE(e.OpenInputFile(File("av.avi")));
    e.ApplyOption("n", "");
    EXPECT_FALSE(e.OpenOutputFile(out));
    EXPECT_EQ(e.OpenError(), "Could not open '" + out + "': File exists");
    EXPECT_EQ(e.OpenReason(), TEndReason::OutputExists);  // the front ends take the next free name on it
    EXPECT_EQ(ReadAll(out), kOldBytes);
    EXPECT_TRUE(e.OpenOutputFile(File("free.avi"))) << e.OpenError();
}

// Local names are files whatever they hold: "pipe:clip.avi" in the working
// folder was read from standard input, "file:colon.avi" as "colon.avi",
// and an output folder "pipe:x" sent the file to standard output.
TEST_F(OutputFiles, NamesThatLookLikeProtocolsAreFiles) {
    const fs::path work = dir->Path() / "protocols";
    fs::create_directories(work / "pipe:x");
    fs::copy_file(File("av.avi"), work / "pipe:clip.avi");
    fs::copy_file(File("av.avi"), work / "file:colon.avi");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    for (const char* input : {"pipe:clip.avi", "file:colon.avi"}) {
        const auto e = ConvertFile(input, {{"vcodec", "mpeg4"}}, std::string("pipe:x/") + input + ".avi");
        EXPECT_TRUE(e->Outcome().Finished) << input << ": " << e->Outcome().FailureMessage;
    }
    fs::current_path(before);
    for (const char* output : {"pipe:clip.avi.avi", "file:colon.avi.avi"})
        EXPECT_EQ(VideoFrames((work / "pipe:x" / output).string()), 25) << output;
}

TEST_F(OutputFiles, DevicesAndFifosAreNeverRenamedOrRemoved) {
    const std::string fifo = File("out.fifo");
    const DrainedFifo drained(fifo);
    const Options finishes{{"f", "avi"}, {"vcodec", "mpeg4"}};
    const Options fails{{"f", "avi"}, {"vcodec", "h263"}, {"s", "320x240"}};
    for (const std::string& out : {std::string("/dev/null"), fifo}) {
        const auto done = ConvertFile(File("av.avi"), finishes, out);
        EXPECT_TRUE(done->Outcome().Finished) << out << ": " << done->Outcome().FailureMessage;
        const auto failed = ConvertFile(File("av.avi"), fails, out);
        EXPECT_TRUE(failed->Outcome().Failed) << out;
    }
    // A device that takes no bytes: the failure says why.
    const auto full = ConvertFile(File("av.avi"), finishes, "/dev/full");
    EXPECT_TRUE(full->Outcome().Failed);
    EXPECT_THAT(full->Outcome().FailureMessage, ::testing::EndsWith(": No space left on device"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(LeftoverTemporaries(dir->Path()), 0);
}

}  // namespace
}  // namespace vidmorph

namespace vidmorph {
namespace {

// Bytes of a FLAC file's signature and metadata blocks: where its first audio
// frame begins.
std::size_t FlacHeaderLength(const std::string& flac) {
    std::size_t pos = 4;  // "fLaC"
    for (bool last = false; !last && pos + 4 <= flac.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(flac[i])); };
        last = (byte(pos) & 0x80) != 0;
        pos += 4 + (byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3));
    }
    return pos;
}

// The first 366 bytes of a FLAC file (its header and the start of a frame)
// converted to MP4, MP3 or 3GP gave "Done" files of a few hundred bytes
// without a single sample.
TEST_F(OutputFiles, OutputWithoutAudioOrVideoIsAFailureNotDone) {
    const std::string whole = File("whole.flac"), header = File("header.flac");
    fixtures::MakeMediaFile(whole, fixtures::MediaSpec{.container = "flac", .audioCodec = "flac"});
    const std::string bytes = ReadAll(whole);
    std::ofstream(header, std::ios::binary) << bytes.substr(0, FlacHeaderLength(bytes) + 16);
    const struct {
        const char* name;
        const char* encoder;
        bool existing;
    } outputs[] = {
        {"header.mp4", "aac", false},
        {"header.mp3", "libmp3lame", false},
        {"header.3gp", "aac", false},
        {"header_over.3gp", "aac", true},
    };
    for (const auto& o : outputs) {
        const std::string out = File(o.name);
        if (o.existing) WriteOldFile(out);
        const auto e = ConvertFile(header, {{"acodec", o.encoder}}, out);
        EXPECT_FALSE(e->Outcome().Finished) << o.name;
        EXPECT_TRUE(e->Outcome().Failed) << o.name;
        EXPECT_EQ(e->Outcome().FailureMessage, out + ": No audio or video data was written: nothing in the input could be converted");
        if (o.existing)
            EXPECT_EQ(ReadAll(out), kOldBytes);
        else
            EXPECT_FALSE(fs::exists(out)) << o.name;
    }
    EXPECT_EQ(LeftoverTemporaries(dir->Path()), 0);
}

}  // namespace
}  // namespace vidmorph
