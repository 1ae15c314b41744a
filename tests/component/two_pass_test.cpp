// Tasks of two passes: the first pass's statistics live in a private folder
// that goes with the task, nothing lands in the working folder, the second
// pass meets the rate, and a stop while analysing writes nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "media_check.h"
#include "media_fixture.h"
#include "vexcoder.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::MediaSpec;
using fixtures::TempDir;

// The source clip is encoded once for the suite, while each test has its own temporary and working
// folders, so leftovers of a task can be found by looking into them. The environment variable and
// the current folder belong to the whole process and are put back after each test.
class TwoPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        fixtures::MakeMediaFile(dir->File("busy.mp4"),
                                MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240, .audioCodec = "aac",
                                          .sampleRate = 48000, .seconds = 4.0, .noise = true});
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        // The statistics folder is made in the temporary folder: the test's own.
        fs::create_directories(temp.Path() / "work");
        // getenv gives null for an unset variable, which a string cannot be built from. Empty
        // stands for unset here, and TearDown then removes the variable.
        previousTemp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", temp.Path().c_str(), 1);
        previousWork = fs::current_path();
        fs::current_path(temp.Path() / "work");
        ASSERT_TRUE(v.LoadCodecLibraries("", true));
        v.OnTerminate = [this](int index, bool finished, bool exception, const std::string& message, TEndReason) {
            // The events arrive on the tasks' threads while the test thread waits, so everything
            // they store is guarded by this mutex. A negative index marks the end of the batch,
            // not of a task.
            std::lock_guard lock(m);
            if (index >= 0) ended = {finished, exception, message};
            if (index < 0) allDone = true;
            cv.notify_all();
        };
        v.OnProgress = [this](int, int, int, int duration, float, float, int64_t, int total) {
            std::lock_guard lock(m);
            // A total of 0 means the length is not known, and is recorded as 0 instead of being
            // divided by.
            shown.push_back(total > 0 ? double(duration) / total : 0);
            cv.notify_all();
        };
    }
    void TearDown() override {
        // Tasks go first. Their handlers use the mutex and condition variable, which are declared
        // after the component and so destroyed before it.
        v.ClearTasks();
        fs::current_path(previousWork);
        if (previousTemp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTemp.c_str(), 1);
    }

    int PassFolders() const {
        int n = 0;
        // rfind with position 0 matches only at the start of the name, and each match adds 1.
        for (const auto& e : fs::directory_iterator(temp.Path()))
            n += e.path().filename().string().rfind("vidmorph-pass-", 0) == 0;
        return n;
    }
    int AddTask(const std::string& output, int bitrate) {
        const int index = v.AddInput(dir->File("busy.mp4"));
        EXPECT_GE(index, 0) << v.LastError();
        TOutputOptions o;
        InitOutputOptions(o);
        o.VideoCodec = "libx264";
        o.AudioCodec = "aac";
        o.VideoBitrate = bitrate;
        o.AudioBitrate = 64000;
        o.ExtraOptions = "preset=veryfast\n";
        o.Passes = 2;
        EXPECT_TRUE(v.AddOutput(index, output, &o)) << v.LastError();
        return index;
    }
    bool WaitAllDone() {
        // Returns false after two minutes instead of hanging. If the batch has already ended, the
        // condition holds at once and nothing is waited for.
        std::unique_lock lock(m);
        return cv.wait_for(lock, 120s, [&] { return allDone; });
    }

    static TempDir* dir;
    TempDir temp;
    std::string previousTemp;
    fs::path previousWork;
    TVexcoder v;
    std::mutex m;
    std::condition_variable cv;
    struct {
        bool finished = false, exception = false;
        std::string message;
    } ended;
    bool allDone = false;
    std::vector<double> shown;  // progress as a share of the output
};
TempDir* TwoPass::dir = nullptr;

TEST_F(TwoPass, TheSecondPassMeetsTheRateAndTheStatisticsGoWithTheTask) {
    const std::string output = temp.File("out.mp4");
    AddTask(output, 400000);
    // The folder exists as soon as the output is added, before anything has run.
    EXPECT_EQ(PassFolders(), 1);
    v.SetProgressInterval(100);
    v.StartTasks(1);
    ASSERT_TRUE(WaitAllDone());
    EXPECT_TRUE(ended.finished) << ended.message;
    // One scale: the first pass takes the first part, the second the rest.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the second pass does not start again at 0";
    EXPECT_LT(shown.front(), 0.31);
    EXPECT_NEAR(shown.back(), 1.0, 0.05);

    const auto info = fixtures::ProbeMediaFile(output);
    const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    const double bytes = static_cast<double>(fs::file_size(output));
    // Bits per second to bytes: 464000 / 8 * 4 s = 232000. The file may be 5 % off, 220400 to
    // 243600 bytes, which has to cover the container's own data too.
    const double expected = (400000 + 64000) / 8.0 * 4.0;
    EXPECT_NEAR(bytes / expected, 1.0, 0.05);

    EXPECT_TRUE(fs::is_empty(temp.Path() / "work")) << "nothing in the working folder (x264_2pass.log)";
    v.ClearTasks();
    EXPECT_EQ(PassFolders(), 0);
}

TEST_F(TwoPass, AStopWhileAnalysingWritesNothing) {
    const std::string output = temp.File("stopped.mp4");
    AddTask(output, 400000);
    v.SetProgressInterval(100);
    v.StartTasks(1);
    {
        std::unique_lock lock(m);
        // The first progress report comes from the first pass, so the stop below lands while it is
        // analysing. Waking on the end of the batch as well avoids sitting out the full minute if
        // the task fails early.
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return !shown.empty() || allDone; }));
    }
    // The lock is released by now, as the handlers need the mutex to report the end.
    v.StopTasks();
    ASSERT_TRUE(WaitAllDone());
    // A stop is neither a success nor an error, so both flags stay false.
    EXPECT_FALSE(ended.finished);
    EXPECT_FALSE(ended.exception) << ended.message;
    EXPECT_FALSE(fs::exists(output));
    v.ClearTasks();
    EXPECT_EQ(PassFolders(), 0);
}

}  // namespace
}  // namespace vidmorph
