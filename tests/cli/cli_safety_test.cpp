// No hang on what damaged files and stuck libraries do (an encoder that
// gets no picture, a stop while a file converts in this process), and no
// write to what is not a file of the user's at a derived output name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_run.h"
#include "media_fixture.h"
#include "process_check.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using ::testing::HasSubstr;
using namespace clitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using CliSafety = CliFolderTest;

// Waits for PID to end, at most LIMIT; true when it did (its status kept).
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fixtures::ProcessState(pid) == 'Z' || !fixtures::ProcessRunning(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// An H.264 MP4 whose avcC box declares a sequence parameter set of length
// 0: read to its end without a picture. The SVT-AV1 row opened its encoder
// and then waited forever to close it (the file failed after the watchdog's
// 120 s as "No progress"; in process, the whole batch hung).
TEST_F(CliSafety, AnEncoderGivenNoPictureFailsAtOnceWithTheReason) {
    fixtures::MakeMediaFile(File("camera.mp4"), MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240,
                                                          .audioCodec = "aac", .seconds = 1.0});
    std::string bytes;
    {
        std::ifstream in(File("camera.mp4"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t box = bytes.find("avcC");
    ASSERT_NE(box, std::string::npos);
    bytes[box + 4 + 6] = bytes[box + 4 + 7] = 0;
    std::ofstream(File("no-picture.mp4"), std::ios::binary) << bytes;

    for (const char* mode : {"--jobs=1", "--in-process"}) {
        SCOPED_TRACE(mode);
        const fs::path folder = out / (mode + 2);
        fs::create_directories(folder);
        bool ended = true;
        const Outcome o = RunCli({"-f", "webm-av1", "-o", folder, mode, File("no-picture.mp4")}, *dir,
                                 {.whileRunning = [&](pid_t pid) {
                                     // A hang fails the test instead of holding the suite.
                                     ended = EndsWithin(pid, 60s);
                                     if (!ended) kill(pid, SIGKILL);
                                 }});
        EXPECT_TRUE(ended);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_THAT(o.out, HasSubstr(": Fail: No picture could be decoded from input stream #0.0\n"));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// A stop ends a batch converting in this process: at once when the file
// stops, and after a short wait when it is stuck in a library call (a hook
// that never returns here), the process then ending without it.
TEST_F(CliSafety, ASignalEndsAnInProcessBatch) {
    fixtures::MakeMediaFile(File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                        .audioCodec = "pcm_s16le", .seconds = 20.0});
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"converting", {}, ": Abort\n"},
        {"stuck", {"--hook", std::string(VIDMORPH_FAULT_HOOK) + "|stuck|" + File("stuck-now")},
         "1 file(s) did not stop within 4 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = out / c.name;
        fs::create_directories(folder);
        std::vector<std::string> args{"-f", "webm-av1", "-o", folder, "--in-process", File("long.avi")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        bool ended = false;
        const Outcome o = RunCli(args, *dir, {.whileRunning = [&](pid_t pid) {
                                     // Signalled once the file is being written (or stuck).
                                     const auto deadline = std::chrono::steady_clock::now() + 60s;
                                     const auto started = [&] {
                                         if (fs::exists(File("stuck-now"))) return true;
                                         // The output itself: a free-space probe comes and goes beside it.
                                         std::error_code ec;
                                         for (const auto& e : fs::directory_iterator(folder, ec))
                                             if (!e.path().filename().string().starts_with(".") &&
                                                 e.file_size(ec) > 0 && !ec)
                                                 return true;
                                         return false;
                                     };
                                     while (!started() && std::chrono::steady_clock::now() < deadline)
                                         std::this_thread::sleep_for(5ms);
                                     kill(pid, SIGTERM);
                                     ended = EndsWithin(pid, 5s);
                                     if (!ended) kill(pid, SIGKILL);
                                 }});
        EXPECT_TRUE(ended);
        EXPECT_EQ(o.status, 128 + SIGTERM) << o.out << o.err;
        EXPECT_THAT(o.out + o.err, HasSubstr(c.says));
    }
}

// Names derived from the input: a FIFO at the output's name (another user's,
// in a shared folder) received the converted file with --overwrite, and an
// output name past 255 bytes failed with "File name too long".
TEST_F(CliSafety, DerivedNamesWriteOnlyFilesAndFitTheFileSystem) {
    const std::string longStem(251, 'a');
    fixtures::MakeMediaFile(File("clip.avi"), MediaSpec{.container = "avi", .videoCodec = "mpeg4", .width = 160,
                                                        .height = 120, .audioCodec = "mp2", .seconds = 1.0});
    fixtures::MakeMediaFile(File(longStem + ".ts"), MediaSpec{.container = "mpegts", .videoCodec = "mpeg4",
                                                              .width = 160, .height = 120, .audioCodec = "mp2",
                                                              .seconds = 1.0});
    ASSERT_EQ(mkfifo((out / "clip.mp4").c_str(), 0666), 0);
    const Outcome o = RunCli({"-f", "ipod", "-o", out, "--overwrite", File("clip.avi")}, *dir);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr((out / "clip-1.mp4").string() + ": Done\n  note: " + (out / "clip.mp4").string() +
                                 " is a FIFO, not a regular file: left as it is, written to " +
                                 (out / "clip-1.mp4").string()));
    EXPECT_TRUE(fs::is_fifo(out / "clip.mp4"));
    // Scripts read the same note.
    const Outcome json = RunCli({"-f", "ipod", "-o", out, "--overwrite", "--json", File("clip.avi")}, *dir);
    EXPECT_THAT(json.out, HasSubstr("\"notes\":[\"" + (out / "clip.mp4").string() + " is a FIFO"));

    const Outcome cut = RunCli({"-f", "webm", "-o", out, File(longStem + ".ts")}, *dir);
    EXPECT_EQ(cut.status, 0) << cut.out << cut.err;
    EXPECT_THAT(cut.out, HasSubstr((out / (longStem.substr(0, 250) + ".webm")).string() + ": Done"));
}

}  // namespace
}  // namespace vidmorph
