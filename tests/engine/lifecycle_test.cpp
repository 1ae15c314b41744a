// The engine's run lifecycle: start checks, threaded and synchronous runs,
// stop, pause, resume, destruction and release. Every ordering must end with
// exactly one termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_test_support.h"
#include "ffmpeg_task.h"
#include "library_binding.h"

namespace vidmorph {
namespace {

using namespace std::chrono_literals;
using testing::LogLine;

// An engine whose conversion is a script, so that the lifecycle can be driven
// without media.
class ScriptedEngine : public TFFmpeg {
public:
    // The wait has to happen in this destructor: once it returns, Body is destroyed and Transcode
    // no longer resolves to this class, while a worker could still be using both.
    ~ScriptedEngine() override { AbortAndWait(); }
    std::function<void(ScriptedEngine&)> Body;
    using TCustomFFmpeg::CheckPaused;
    using TCustomFFmpeg::Log;
    // The run's own state the scripts set and the checks read.
    using TCustomFFmpeg::Finished;
    using TCustomFFmpeg::OutputTargets;

    // Gives the engine an (unopened) input and a null output, enough for the start checks.
    void AddFiles(int inputs, int outputs) {
        // The arguments are totals, not increments: AddFiles(1, 1) on an engine that already holds
        // one of each adds nothing. The counter doubles as the index of the next free slot.
        for (; InputFileCount < inputs; ++InputFileCount) InputFiles[InputFileCount].reset(avformat_alloc_context());
        for (; OutputFileCount < outputs; ++OutputFileCount) {
            AVFormatContext* out = nullptr;
            avformat_alloc_output_context2(&out, nullptr, "null", nullptr);
            OutputFiles[OutputFileCount].reset(out);
        }
    }

protected:
    // Runs on the worker after a threaded Start and on the caller's thread after a synchronous
    // one. With no Body set it returns at once and leaves Finished alone.
    void Transcode() override {
        if (Body) Body(*this);
    }
};

// The usual conversion: runs until stopped, logging a tick per step.
void RunUntilStopped(ScriptedEngine& e) {
    while (!e.IsStopRequested()) {
        // The gate comes before the log call, so a held run adds no ticks; the pause test relies
        // on this when it compares line counts.
        e.CheckPaused();
        e.Log(1, "tick");
        std::this_thread::sleep_for(1ms);
    }
    // The loop is left only once a stop is requested, so a run with this body ends as not
    // finished.
    e.Finished = !e.IsStopRequested();
}

// Finished becomes true unless a stop was requested before the body got here.
void RunToTheEnd(ScriptedEngine& e) { e.Finished = !e.IsStopRequested(); }

// What the terminate handler saw.
struct Terminations {
    // Guards the fields below, since the handler may run on a worker while the test thread waits.
    // Tests read the others directly only after WaitFor or Count has gone through this lock, or
    // when the handler ran on their own thread.
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    pid_t thread = 0;
    bool finished = false, failed = false;
    std::string message;

    TTerminateHandler Handler() {
        return [this](TCustomFFmpeg& sender) {
            std::lock_guard lock(m);
            ++count;
            thread = CurrentThreadId();
            // The outcome is copied while the handler runs, so it can still be checked after the
            // engine has been reset.
            finished = sender.Outcome().Finished;
            failed = sender.Outcome().Failed;
            message = sender.Outcome().FailureMessage;
            cv.notify_all();
        };
    }
    bool WaitFor(int n) {
        std::unique_lock lock(m);
        // The condition also holds for a termination that came before the call, and a missing one
        // gives false after ten seconds instead of hanging the test.
        return cv.wait_for(lock, 10s, [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard lock(m);
        return count;
    }
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        e = std::make_unique<ScriptedEngine>();
        e->Prepare();
        log.Attach(*e);
        e->TerminateHandler = terms.Handler();
    }
    void TearDown() override {
        // The engine goes first, while log and terms still exist. Left to the member destructors
        // it would go last, because e is declared before them, and its handlers would then reach
        // destroyed objects.
        e.reset();
        // Nothing delivers a second termination later.
        std::this_thread::sleep_for(20ms);
        // At most one, not exactly one: some tests never start the engine or install a handler of
        // their own.
        EXPECT_LE(terms.Count(), 1);
    }
    std::unique_ptr<ScriptedEngine> e;
    testing::LogRecorder log;
    Terminations terms;
};

TEST_F(Lifecycle, StartChecksFailWithOneTermination) {
    // The case without any files expects the output message, which fixes the order of the checks:
    // outputs are looked at before inputs.
    const struct {
        int inputs, outputs;
        const char* message;
    } cases[] = {
        {1, 0, "Must supply at least one output file"},
        {0, 0, "Must supply at least one output file"},
        {0, 1, "Must supply at least one input file"},
    };
    for (const auto& c : cases) {
        ScriptedEngine engine;
        engine.Prepare();
        Terminations t;
        testing::LogRecorder l;
        l.Attach(engine);
        engine.TerminateHandler = t.Handler();
        bool ran = false;
        engine.Body = [&](ScriptedEngine&) { ran = true; };
        engine.AddFiles(c.inputs, c.outputs);

        // A threaded run is asked for, yet the failure is reported on the calling thread before
        // Start returns, so the count can be read without waiting.
        EXPECT_EQ(engine.Start(true, tpNormal), nullptr);
        EXPECT_EQ(t.Count(), 1) << c.message;
        EXPECT_EQ(t.thread, CurrentThreadId());
        EXPECT_TRUE(t.failed);
        EXPECT_FALSE(t.finished);
        EXPECT_EQ(t.message, c.message);
        EXPECT_THAT(l.Lines(), ::testing::ElementsAre(LogLine{-1, c.message}));
        EXPECT_EQ(engine.InputFileCount, 0);  // released before the report
        EXPECT_EQ(engine.OutputFileCount, 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(engine.Start(true, tpNormal), nullptr);  // terminated: no second start
        EXPECT_EQ(t.Count(), 1);
    }
}

TEST_F(Lifecycle, SynchronousRunEndsOnTheCallingThread) {
    e->AddFiles(1, 1);
    e->Body = RunToTheEnd;
    EXPECT_EQ(e->Start(false, tpNormal), nullptr);
    EXPECT_EQ(terms.Count(), 1);
    EXPECT_EQ(terms.thread, CurrentThreadId());
    EXPECT_TRUE(terms.finished);
    EXPECT_FALSE(terms.failed);
    EXPECT_FALSE(e->IsRunning());
    EXPECT_TRUE(e->IsTerminated());
    EXPECT_EQ(e->OutputFileCount, 0);  // everything released after the run
}

TEST_F(Lifecycle, ThreadedRunEndsOnItsWorker) {
    e->AddFiles(1, 1);
    e->Body = RunToTheEnd;
    auto thread = e->Start(true, tpLower);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->Suspended());  // created suspended: the caller resumes it
    EXPECT_NE(thread->ThreadID(), CurrentThreadId());
    EXPECT_EQ(e->WorkerThread(), thread);
    // Running counts from Start, not from Resume: the worker is still suspended here.
    EXPECT_TRUE(e->IsRunning());
    thread->Resume();
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_EQ(terms.thread, thread->ThreadID());
    EXPECT_TRUE(terms.finished);
    EXPECT_FALSE(terms.failed);
    // The handler runs before the worker has ended, so the thread must be waited for before
    // WorkerThread is expected to be null.
    thread->WaitFor();
    EXPECT_EQ(e->WorkerThread(), nullptr);
}

TEST_F(Lifecycle, FailureOfTheRunIsReportedNotRaised) {
    e->AddFiles(1, 1);
    e->Body = [](ScriptedEngine&) { throw FFMpegException("Could not write header for output file #0"); };
    auto thread = e->Start(true, tpNormal);
    thread->Resume();
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_TRUE(terms.failed);
    EXPECT_FALSE(terms.finished);
    EXPECT_EQ(terms.message, "Could not write header for output file #0");
    EXPECT_THAT(log.Lines(), ::testing::Contains(LogLine{-1, "Could not write header for output file #0"}));
    thread->WaitFor();
    // The exception is turned into the outcome and a log line inside the run; nothing may escape
    // to the thread itself.
    EXPECT_EQ(thread->FatalException(), "");
}

TEST_F(Lifecycle, SecondStartIsRefusedWhileRunningAndAfterwards) {
    e->AddFiles(1, 1);
    e->Body = RunUntilStopped;
    auto thread = e->Start(true, tpNormal);
    thread->Resume();
    // A refused start returns null and reports nothing, which is why the count at the end is still
    // 1.
    EXPECT_EQ(e->Start(true, tpNormal), nullptr);
    EXPECT_EQ(e->Start(false, tpNormal), nullptr);
    e->Stop();
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_EQ(e->Start(true, tpNormal), nullptr);
    EXPECT_EQ(terms.Count(), 1);
}

TEST_F(Lifecycle, StopBeforeStartTerminatesOnceFromAnotherThread) {
    // No worker exists yet, so the termination comes from some other thread, and two requests must
    // still give a single one.
    e->Stop();
    e->Stop();
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_NE(terms.thread, CurrentThreadId());
    EXPECT_FALSE(terms.finished);
    EXPECT_FALSE(terms.failed);
    e->Stop();  // already terminated: left alone
    // With both files present the start checks would pass, so the refusal below can only come from
    // the terminated state.
    e->AddFiles(1, 1);
    EXPECT_EQ(e->Start(true, tpNormal), nullptr);
}

TEST_F(Lifecycle, StopDuringRunEndsItWithoutFailure) {
    e->AddFiles(1, 1);
    e->Body = RunUntilStopped;
    e->Start(true, tpNormal)->Resume();
    e->Stop();
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_FALSE(terms.finished);
    EXPECT_FALSE(terms.failed);
    EXPECT_TRUE(e->IsStopRequested());  // stays set after a stopped run
}

TEST_F(Lifecycle, PauseHoldsTheWorkerAndItsHandlers) {
    e->AddFiles(1, 1);
    e->Body = RunUntilStopped;
    auto thread = e->Start(true, tpNormal);
    thread->Resume();
    while (log.Lines().size() < 3) std::this_thread::sleep_for(1ms);

    e->Pause();
    EXPECT_TRUE(thread->Suspended());
    std::this_thread::sleep_for(20ms);  // a step already past the gate may finish
    const auto held = log.Lines().size();
    // At about one tick per millisecond, a gate that did not hold would add dozens of lines in
    // this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.Lines().size(), held);

    e->Resume();
    while (log.Lines().size() < held + 3) std::this_thread::sleep_for(1ms);
    e->Pause();
    e->Stop();  // a paused run is woken to see the stop
    ASSERT_TRUE(terms.WaitFor(1));
    EXPECT_FALSE(terms.finished);
}

TEST_F(Lifecycle, DestroyingAPausedEngineStopsItAndWaits) {
    e->AddFiles(1, 1);
    e->Body = RunUntilStopped;
    e->Start(true, tpNormal)->Resume();
    while (log.Lines().empty()) std::this_thread::sleep_for(1ms);
    e->Pause();
    // The worker is held at the gate, so destruction has to wake it and wait for its end. The
    // count is then read without WaitFor.
    e.reset();
    EXPECT_EQ(terms.Count(), 1);
    EXPECT_FALSE(terms.finished);
}

TEST_F(Lifecycle, DestroyingAStartedButNeverResumedEngine) {
    e->AddFiles(1, 1);
    bool ran = false;
    e->Body = [&](ScriptedEngine& x) {
        ran = true;
        RunUntilStopped(x);
    };
    auto thread = e->Start(true, tpNormal);
    // The worker was created suspended and never resumed; destruction must still let it run to its
    // end and report, or this line would block.
    e.reset();
    EXPECT_EQ(terms.Count(), 1);
    EXPECT_FALSE(terms.finished);
    EXPECT_TRUE(thread->Finished());
    EXPECT_FALSE(ran);  // stopped before it began: nothing is converted
}

TEST_F(Lifecycle, TaskFreedByItsOwnTerminationHandler) {
    // Ownership passes to the handler, which deletes the engine; TearDown then resets an empty
    // pointer.
    auto* raw = e.release();
    std::mutex m;
    std::condition_variable cv;
    bool freed = false;
    raw->AddFiles(1, 1);
    raw->Body = RunToTheEnd;
    raw->TerminateHandler = [&](TCustomFFmpeg& sender) {
        // This runs on the worker, so the destructor's AbortAndWait is entered by the very thread
        // it would wait for. If it waited there, freed would never be set and the wait below would
        // time out.
        delete &sender;  // as a handler that clears the task list does
        std::lock_guard lock(m);
        freed = true;
        cv.notify_all();
    };
    raw->Start(true, tpNormal)->Resume();
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return freed; }));
}

TEST_F(Lifecycle, HandlerExceptionReachesTheCallerOfASynchronousStart) {
    e->AddFiles(1, 1);
    e->Body = RunToTheEnd;
    e->TerminateHandler = [](TCustomFFmpeg&) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(e->Start(false, tpNormal), std::runtime_error);
    // The exception passes through Start, yet the engine must already count as terminated and have
    // let go of its files.
    EXPECT_TRUE(e->IsTerminated());
    EXPECT_EQ(e->OutputFileCount, 0);
}

TEST_F(Lifecycle, PrepareMakesATerminatedEngineStartableAgain) {
    e->AddFiles(1, 1);
    e->Body = RunToTheEnd;
    e->Start(false, tpNormal);
    ASSERT_EQ(terms.Count(), 1);
    e->Prepare();
    EXPECT_FALSE(e->IsTerminated());
    EXPECT_FALSE(e->Outcome().Failed);
    EXPECT_EQ(e->Title, "");
    // The first run released its files, so the slots have to be filled again or the start checks
    // would fail.
    e->AddFiles(1, 1);
    Terminations again;
    // A separate recorder keeps the second termination out of terms, where TearDown accepts only
    // one.
    e->TerminateHandler = again.Handler();
    e->Start(false, tpNormal);
    EXPECT_EQ(again.Count(), 1);
    EXPECT_TRUE(again.finished);
}

TEST_F(Lifecycle, ReleaseAllRemovesWhatTheEngineCreatedForAnOutputNoRunKept) {
    const fixtures::TempDir dir;
    const std::string created = dir.File("created.mp4"), existing = dir.File("existing.mp4");
    std::ofstream(existing, std::ios::binary) << "old bytes";
    for (const std::string& name : {created, existing}) {
        AVFormatContext* out = nullptr;
        ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, nullptr, name.c_str()), 0);
        e->OutputFiles[e->OutputFileCount].reset(out);
        // The count goes up only after both the context and its target are stored under the same
        // index; the next line therefore reads the target at the count minus one.
        e->OutputTargets[e->OutputFileCount++] = TOutputTarget::For(name);
        ASSERT_GE(avio_open(&out->pb, e->OutputTargets[e->OutputFileCount - 1].WriteUrl().c_str(), AVIO_FLAG_WRITE), 0);
        avio_write(out->pb, reinterpret_cast<const unsigned char*>("data"), 4);
    }

    e->ReleaseAll();
    EXPECT_FALSE(std::filesystem::exists(created));
    // "old bytes" is 9 bytes long; writing "data" straight into the file would have left 4.
    EXPECT_EQ(TCustomFFmpeg::FileSizeOf(existing), 9);  // its old bytes, untouched
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary file left
    EXPECT_EQ(e->OutputFileCount, 0);
    EXPECT_FALSE(e->FormatDefaults);
    // A second release finds nothing left to free and has to pass without harm.
    e->ReleaseAll();
}

TEST_F(Lifecycle, PrepareDoesNothingWhileLibrariesAreUnbound) {
    UnbindCodecLibraries();
    ScriptedEngine engine;
    engine.Prepare();
    EXPECT_FALSE(engine.CodecDefaults[0]);
    // Binding is shared by the process, so it must be restored here for the Prepare below and for
    // the tests that follow.
    ASSERT_TRUE(BindCodecLibraries("", true));
    engine.Prepare();
    EXPECT_TRUE(engine.CodecDefaults[0]);
}

}  // namespace
}  // namespace vidmorph
