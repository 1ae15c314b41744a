// The one queue of both front ends: files at once in worker processes (or
// in process), a fault failing its own file only, the watchdog and the
// memory bound, pause and stop across the running files, and no worker
// left behind.
#include "conversion_queue.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "media_fixture.h"
#include "process_check.h"
#include "worker_location.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::MediaSpec;
using fixtures::TempDir;

// A queue driven as a front end drives it: Pump on this thread whenever a
// file's thread wakes it.
struct Driver {
    TConversionQueue queue;
    std::vector<TWorkerJob> jobs;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    std::vector<std::pair<int, TFileEnd>> ends;
    std::map<int, int> progressEvents;  // by file
    bool batchEnded = false;
    std::function<void(int item)> onProgress;  // after the event is counted
    std::map<int, int64_t> needs;              // the files' expected memory, by file
    std::vector<std::string> sequence;         // "start N" and "end N", in order

    explicit Driver(std::vector<TWorkerJob> AJobs) : jobs(std::move(AJobs)) {
        queue.Handlers.Wake = [this] {
            std::lock_guard lock(m);
            woken = true;
            cv.notify_all();
        };
        queue.Handlers.Prepare = [this](int item, int) {
            return TQueuedFile{.Kind = TQueuedFile::Convert, .Job = jobs[static_cast<std::size_t>(item)],
                               .MemoryNeed = needs[item]};
        };
        queue.Handlers.OnStarted = [this](int item) { sequence.push_back("start " + std::to_string(item)); };
        queue.Handlers.OnProgress = [this](int item, const TWorkerEvent&) {
            ++progressEvents[item];
            if (onProgress) onProgress(item);
        };
        queue.Handlers.OnEnded = [this](int item, const TFileEnd& end) {
            ends.emplace_back(item, end);
            sequence.push_back("end " + std::to_string(item));
        };
        queue.Handlers.OnBatchEnd = [this] { batchEnded = true; };
    }
    // Pumps until the batch ends (true) or the time is up.
    bool PumpUntilEnd(std::chrono::seconds ALimit = 120s) {
        const auto deadline = std::chrono::steady_clock::now() + ALimit;
        while (!batchEnded && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(m);
                cv.wait_for(lock, 100ms, [this] { return woken; });
                woken = false;
            }
            queue.Pump();
        }
        return batchEnded;
    }
    // Pumps for a while.
    void PumpFor(std::chrono::milliseconds ATime) {
        const auto until = std::chrono::steady_clock::now() + ATime;
        while (std::chrono::steady_clock::now() < until && !batchEnded) {
            std::this_thread::sleep_for(20ms);
            queue.Pump();
        }
    }
};

class Queue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Faults end the worker as they would without the sanitizers.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":handle_segv=0:handle_abort=0").c_str(), 1);
        dir = new TempDir();
        // The middle file of a batch is the small one: the fault hook takes
        // pictures of its width only.
        fixtures::MakeMediaFile(dir->File("clip.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 320, .height = 240,
                                                                 .audioCodec = "pcm_s16le", .seconds = 2.0});
        fixtures::MakeMediaFile(dir->File("small.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 160, .height = 120,
                                                                  .audioCodec = "pcm_s16le", .seconds = 2.0});
        fixtures::MakeMediaFile(dir->File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                                 .audioCodec = "pcm_s16le", .seconds = 40.0});
    }
    static void TearDownTestSuite() { delete dir; }

    TWorkerJob Job(const char* input, const std::string& output, const std::string& hookMode = "") const {
        TWorkerJob job;
        InitInputOptions(job.Input);
        job.Input.FileName = dir->File(input);
        InitOutputOptions(job.Output);
        job.Output.FileName = out.File(output);
        job.Output.VideoCodec = "mpeg4";
        job.Output.AudioCodec = "mp2";
        if (!hookMode.empty())
            job.Output.Options = {{"vhook", std::string(VIDMORPH_FAULT_HOOK) + "|" + hookMode + "|160"}};
        job.ProgressIntervalMs = 100;
        job.CodecThreads = 1;
        return job;
    }

    static TempDir* dir;
    TempDir out;
};
TempDir* Queue::dir = nullptr;

// A fault in one file's worker fails that file with its reason and leaves
// nothing of it; the files before and after it are written; results come
// in the files' order.
TEST_F(Queue, AFaultFailsItsFileOnlyAndTheBatchGoesOn) {
    // The watchdog's limit is short only where it is the fault: on a busy
    // machine a worker taking memory may go quiet for longer than 2 s
    // before it passes its bound.
    const struct {
        const char* mode;
        const char* reason;
        TEndReason code;
        std::chrono::seconds noProgress = 120s;
    } cases[] = {
        {"segv", "The conversion stopped unexpectedly (segmentation fault)", TEndReason::Crashed},
        {"abort", "The conversion stopped unexpectedly (aborted)", TEndReason::Crashed},
        {"exit", "The conversion stopped unexpectedly (exit status 3)", TEndReason::Crashed},
        {"hang", "No progress for 2 s", TEndReason::NoProgress, 2s},
        {"memory", "Not enough memory", TEndReason::OutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = c.mode;
        Driver d({Job("clip.avi", name + "-a.avi", c.mode), Job("small.avi", name + "-b.avi", c.mode),
                  Job("clip.avi", name + "-c.avi", c.mode)});
        TQueueSettings settings{.FilesAtOnce = 2, .WorkerPath = VIDMORPH_WORKER, .ResultsInOrder = true};
        settings.Limits = {.NoProgress = c.noProgress,
                           .MemoryBytes = int64_t{1000} << 20};  // well above a sanitizer build's own
        ASSERT_TRUE(d.queue.Start(3, settings));
        ASSERT_TRUE(d.PumpUntilEnd());
        ASSERT_EQ(d.ends.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.ends[static_cast<std::size_t>(i)].first, i);
        EXPECT_EQ(d.ends[0].second.Result, TFileResult::Done) << d.ends[0].second.Message;
        EXPECT_EQ(d.ends[1].second.Result, TFileResult::Fail);
        EXPECT_EQ(d.ends[1].second.Message, c.reason);
        EXPECT_EQ(d.ends[1].second.Reason, c.code);
        EXPECT_EQ(d.ends[0].second.Reason, TEndReason::Done);
        EXPECT_EQ(d.ends[2].second.Result, TFileResult::Done) << d.ends[2].second.Message;
        EXPECT_TRUE(fs::exists(out.File(name + "-a.avi")));
        EXPECT_FALSE(fs::exists(out.File(name + "-b.avi")));
        EXPECT_TRUE(fs::exists(out.File(name + "-c.avi")));
    }
}

// A worker killed from outside fails its file; a name another program took
// meanwhile gets the next free one, in process as in a worker.
TEST_F(Queue, KilledFromOutsideAndNamesTakenMeanwhile) {
    {
        Driver d({Job("small.avi", "killed.avi", "hang")});
        ASSERT_TRUE(d.queue.Start(1, {.WorkerPath = VIDMORPH_WORKER}));
        d.PumpFor(1500ms);  // hanging in the hook by now
        const std::vector<pid_t> workers = d.queue.WorkerPids();
        ASSERT_EQ(workers.size(), 1u);
        kill(workers[0], SIGKILL);
        ASSERT_TRUE(d.PumpUntilEnd());
        ASSERT_EQ(d.ends.size(), 1u);
        EXPECT_EQ(d.ends[0].second.Message, "The conversion stopped unexpectedly (killed)");
        EXPECT_EQ(d.ends[0].second.Reason, TEndReason::Crashed);
        EXPECT_FALSE(fs::exists(out.File("killed.avi")));
    }
    // The name planned is the input's; another program makes it first.
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "in a worker");
        const std::string folder = inProcess ? "in" : "worker";
        fs::create_directory(out.File(folder));
        std::ofstream(out.File(folder + "/clip.avi")) << "another program's";
        Driver d({Job("clip.avi", folder + "/clip.avi")});
        ASSERT_TRUE(d.queue.Start(1, {.WorkerPath = inProcess ? "" : VIDMORPH_WORKER}));
        ASSERT_TRUE(d.PumpUntilEnd());
        ASSERT_EQ(d.ends.size(), 1u);
        EXPECT_EQ(d.ends[0].second.Result, TFileResult::Done) << d.ends[0].second.Message;
        EXPECT_EQ(d.ends[0].second.Output, out.File(folder + "/clip-1.avi"));
        EXPECT_GT(fs::file_size(out.File(folder + "/clip-1.avi")), 1000u);
        EXPECT_EQ(fs::file_size(out.File(folder + "/clip.avi")), std::string("another program's").size());
    }
}

// A worker whose file was written takes the next file; a file with hook
// libraries gets a worker of its own, and a worker that failed its file is
// not given another.
TEST_F(Queue, AWorkerTakesAnotherFileOnlyAfterOneWritten) {
    Driver d({Job("clip.avi", "r0.avi"), Job("small.avi", "r1.avi", "exit"), Job("clip.avi", "r2.avi"),
              Job("clip.avi", "r3.avi")});
    std::map<int, pid_t> workerOf;
    d.queue.Handlers.OnStarted = [&](int item) { workerOf[item] = d.queue.WorkerPids().at(0); };
    ASSERT_TRUE(d.queue.Start(4, {.WorkerPath = VIDMORPH_WORKER, .ResultsInOrder = true}));
    ASSERT_TRUE(d.PumpUntilEnd());
    ASSERT_EQ(d.ends.size(), 4u);
    EXPECT_EQ(d.ends[1].second.Result, TFileResult::Fail);
    EXPECT_NE(workerOf[1], workerOf[0]);
    EXPECT_EQ(workerOf[2], workerOf[0]);
    EXPECT_EQ(workerOf[3], workerOf[0]);
    // None is left once the batch has ended.
    for (const auto& [item, pid] : workerOf) EXPECT_FALSE(fixtures::ProcessRunning(pid)) << item;
}

// Pause holds every running file (its worker stopped, no progress) and
// starts nothing; Resume goes on; Stop ends the running files "Abort" with
// what they wrote, the waiting one never starts, and no worker is left.
TEST_F(Queue, PauseAndStopReachEveryRunningFile) {
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "in workers");
        std::vector<TWorkerJob> jobs{Job("long.avi", "p0.avi"), Job("long.avi", "p1.avi"), Job("long.avi", "p2.avi")};
        for (TWorkerJob& job : jobs) job.Output.VideoCodec = "libx264";  // slow enough to be caught running
        Driver d(jobs);
        ASSERT_TRUE(d.queue.Start(3, {.FilesAtOnce = 2, .WorkerPath = inProcess ? "" : VIDMORPH_WORKER}));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((d.progressEvents[0] == 0 || d.progressEvents[1] == 0) && std::chrono::steady_clock::now() < deadline)
            d.PumpFor(50ms);
        ASSERT_EQ(d.queue.RunningCount(), 2);
        const std::vector<pid_t> workers = d.queue.WorkerPids();
        EXPECT_EQ(workers.size(), inProcess ? 0u : 2u);

        d.queue.Pause();
        d.PumpFor(300ms);  // what was on its way before the pause
        for (const pid_t pid : workers) {
            EXPECT_EQ(fixtures::ProcessState(pid), 'T');
        }
        const int before = d.progressEvents[0] + d.progressEvents[1];
        d.PumpFor(1000ms);
        EXPECT_EQ(d.progressEvents[0] + d.progressEvents[1], before);
        EXPECT_EQ(d.queue.RunningCount(), 2);
        EXPECT_EQ(d.progressEvents.count(2), 0u);

        d.queue.Resume();
        d.PumpFor(700ms);
        EXPECT_GT(d.progressEvents[0] + d.progressEvents[1], before);

        d.queue.Stop();
        ASSERT_TRUE(d.PumpUntilEnd(30s));
        std::map<int, TFileResult> results;
        std::map<int, TEndReason> reasons;
        for (const auto& [item, end] : d.ends) results[item] = end.Result, reasons[item] = end.Reason;
        EXPECT_EQ(results[0], TFileResult::Abort);
        EXPECT_EQ(results[1], TFileResult::Abort);
        EXPECT_EQ(results[2], TFileResult::NotStarted);
        EXPECT_EQ(reasons[0], TEndReason::Stopped);
        EXPECT_EQ(reasons[1], TEndReason::Stopped);
        EXPECT_EQ(reasons[2], TEndReason::NotStarted);
        EXPECT_TRUE(fs::exists(out.File("p0.avi")));
        EXPECT_FALSE(fs::exists(out.File("p2.avi")));
        for (const pid_t pid : workers) EXPECT_FALSE(fixtures::ProcessRunning(pid));
        fs::remove(out.File("p0.avi"));
        fs::remove(out.File("p1.avi"));
    }
}

// Closing the queue (as a window closes) with files running ends every
// worker and raises nothing more.
// Memory is waited for, not fought over: a file whose expected need does not
// fit beside the running files' waits for them (a file alone always starts),
// and a worker's bound is a guard well above its file's need, so a big file
// that fits the machine alone is never killed for sharing it. A stop ends a
// waiting file "not started".
TEST_F(Queue, FilesWaitForMemoryRatherThanFailForIt) {
    constexpr int64_t MB = int64_t{1} << 20;
    const struct {
        const char* what;
        int64_t budgetMb;
        std::vector<std::string> begins;  // how the batch begins
    } cases[] = {
        {"the two fit", 1300, {"start 0", "start 1"}},
        {"one at a time", 1000, {"start 0", "end 0", "start 1", "start 2"}},  // the third fits beside the second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d({Job("clip.avi", "m0.avi"), Job("clip.avi", "m1.avi"), Job("small.avi", "m2.avi")});
        d.needs = {{0, 600 * MB}, {1, 600 * MB}, {2, 100 * MB}};
        ASSERT_TRUE(d.queue.Start(3, {.FilesAtOnce = 2, .WorkerPath = VIDMORPH_WORKER, .MemoryBudget = c.budgetMb * MB}));
        ASSERT_TRUE(d.PumpUntilEnd());
        for (const auto& [item, end] : d.ends) EXPECT_EQ(end.Result, TFileResult::Done) << item << ": " << end.Message;
        ASSERT_GE(d.sequence.size(), c.begins.size());
        EXPECT_EQ(std::vector<std::string>(d.sequence.begin(), d.sequence.begin() + c.begins.size()), c.begins);
        for (const char* name : {"m0.avi", "m1.avi", "m2.avi"}) fs::remove(out.File(name));
    }

    Driver d({Job("long.avi", "w0.avi"), Job("clip.avi", "w1.avi")});
    d.needs = {{0, 800 * MB}, {1, 800 * MB}};
    TTakenNames taken;
    taken.AddOutput(out.File("w1.avi"));  // as a front end's Prepare adds the planned name
    ASSERT_TRUE(d.queue.Start(2, {.FilesAtOnce = 2, .WorkerPath = VIDMORPH_WORKER, .MemoryBudget = 1000 * MB,
                                  .Taken = &taken}));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (d.progressEvents[0] == 0 && std::chrono::steady_clock::now() < deadline) d.PumpFor(50ms);
    EXPECT_EQ(d.queue.RunningCount(), 1);
    d.queue.Stop();
    ASSERT_TRUE(d.PumpUntilEnd(30s));
    ASSERT_EQ(d.ends.size(), 2u);
    EXPECT_EQ(d.ends[1].second.Result, TFileResult::NotStarted);
    EXPECT_FALSE(taken.Taken(out.File("w1.avi")));  // its name given back
    EXPECT_FALSE(fs::exists(out.File("w1.avi")));
}

TEST(WorkerMemory, TheBoundIsAGuardWellAboveTheNeedWithinTheBudget) {
    constexpr int64_t MB = int64_t{1} << 20, GB = int64_t{1} << 30;
    EXPECT_EQ(WorkerMemoryGuard(100 * MB, 18 * GB), 2 * GB);      // small files: 2 GiB
    EXPECT_EQ(WorkerMemoryGuard(2500 * MB, 18 * GB), 7500 * MB);  // 4K HEVC: three times its need
    EXPECT_EQ(WorkerMemoryGuard(2500 * MB, 3 * GB), 3 * GB);      // a 4 GB machine: all it can give
    EXPECT_EQ(WorkerMemoryGuard(0, 512 * MB), GB);                // never below 1 GiB
}

// Every end says why with a code, the same in a worker and in process: the
// front ends act on it (and name it in plain words), never on the text.
TEST_F(Queue, EveryEndSaysWhy) {
    std::ofstream(out.File("empty.avi")).flush();
    std::ofstream(out.File("garbage.avi")) << std::string(4096, 'x');
    const auto job = [&](const std::string& input, const std::string& output) {
        TWorkerJob j = Job("clip.avi", output);
        if (!input.empty()) j.Input.FileName = input;
        return j;
    };
    struct Case {
        const char* what;
        TWorkerJob job;
        TEndReason reason;
    };
    std::vector<Case> cases = {
        {"done", job("", "done.avi"), TEndReason::Done},
        {"missing input", job(out.File("missing.avi"), "missing-out.avi"), TEndReason::InputMissing},
        {"empty input", job(out.File("empty.avi"), "empty-out.avi"), TEndReason::InputEmpty},
        {"unreadable input", job(out.File("garbage.avi"), "garbage-out.avi"), TEndReason::InputUnreadable},
        {"no such folder", job("", "no-folder/x.avi"), TEndReason::OutputNotWritable},
        {"full disk", job("", "full.avi"), TEndReason::NoSpace},
        {"encoder refuses", job("", "refused-by-encoder.mp4"), TEndReason::EncoderFailed},
        {"job refused", job("", "refused.avi"), TEndReason::JobRefused},
    };
    // A device that is always full, written as it is.
    cases[5].job.Output.FileName = "/dev/full";
    cases[5].job.Output.ForceFormat = "avi";
    cases[5].job.Overwrite = true;
    // H.264's baseline profile has no 4:4:4 pictures: the encoder will not open.
    cases[6].job.Output.VideoCodec = "libx264";
    cases[6].job.Output.AudioCodec = "aac";
    cases[6].job.Output.Options = {{"pix_fmt", "yuv444p"}, {"profile", "baseline"}};
    cases[7].job.OptionsProblem = "Fail to add file to list!";
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "in process" : "in a worker");
        std::vector<TWorkerJob> jobs;
        for (const Case& c : cases) jobs.push_back(c.job);
        Driver d(jobs);
        ASSERT_TRUE(d.queue.Start(static_cast<int>(jobs.size()),
                                  {.FilesAtOnce = 2, .WorkerPath = inProcess ? "" : VIDMORPH_WORKER,
                                   .ResultsInOrder = true}));
        ASSERT_TRUE(d.PumpUntilEnd());
        ASSERT_EQ(d.ends.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(EndReasonName(d.ends[i].second.Reason), EndReasonName(cases[i].reason))
                << cases[i].what << ": " << d.ends[i].second.Message;
    }
    // A stop: the running file stops, the one not reached never starts.
    Driver d({Job("long.avi", "stopped.avi"), Job("clip.avi", "never.avi")});
    d.onProgress = [&](int) { d.queue.Stop(); };
    ASSERT_TRUE(d.queue.Start(2, {.WorkerPath = VIDMORPH_WORKER, .ResultsInOrder = true}));
    ASSERT_TRUE(d.PumpUntilEnd());
    ASSERT_EQ(d.ends.size(), 2u);
    EXPECT_EQ(d.ends[0].second.Reason, TEndReason::Stopped);
    EXPECT_EQ(d.ends[1].second.Reason, TEndReason::NotStarted);
}

TEST_F(Queue, ClosingEndsEveryWorker) {
    Driver d({Job("long.avi", "c0.avi"), Job("long.avi", "c1.avi")});
    ASSERT_TRUE(d.queue.Start(2, {.FilesAtOnce = 2, .WorkerPath = VIDMORPH_WORKER}));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (d.progressEvents.size() < 2 && std::chrono::steady_clock::now() < deadline) d.PumpFor(50ms);
    const std::vector<pid_t> workers = d.queue.WorkerPids();
    ASSERT_EQ(workers.size(), 2u);
    d.queue.Close();
    EXPECT_FALSE(d.queue.Active());
    for (const pid_t pid : workers) EXPECT_FALSE(fixtures::ProcessRunning(pid));
    d.queue.Pump();
    EXPECT_TRUE(d.ends.empty());
    EXPECT_FALSE(d.batchEnded);
}

}  // namespace
}  // namespace vidmorph
