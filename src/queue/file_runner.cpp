/*
 * Turns a job into a task of the conversion component and the component's callbacks into one
 * file's events, then puts two kinds of runner behind the same interface. The in-process runner
 * attaches the handlers, adds the task, reports the output's name and only then starts the
 * component. The worker runner passes the job to a TWorkerProcess and itself keeps just the memory
 * bound and the last error. The task and event helpers also serve the worker's own loop, so a
 * change to them affects both routes.
 */
#include "file_runner.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "worker_process.h"

namespace vidmorph {

// Changes AJob in place, so the caller reads the output's final name from it after this returns. A
// negative Task means failure, with Problem and Reason filled in.
TAddedJob AddJobTask(TCustomVexcoder& AVexcoder, TWorkerJob& AJob, TTakenNames* ATaken) {
    TAddedJob added;
    added.Task = AVexcoder.AddInput(AJob.Input.FileName, &AJob.Input);
    if (added.Task < 0) {
        added.Problem = AVexcoder.LastError();
        added.Reason = AVexcoder.LastErrorReason();
        return added;
    }
    // By now the task exists, so a refusal must delete it or it would stay in the component. The
    // arguments are taken by value: LastError is copied before DeleteTask runs and could replace
    // it.
    const auto refuse = [&](std::string AProblem, TEndReason AReason) {
        AVexcoder.DeleteTask(added.Task);
        added.Task = -1;
        added.Problem = std::move(AProblem);
        added.Reason = AReason;
        return added;
    };
    if (!AJob.OptionsProblem.empty()) return refuse(AJob.OptionsProblem, TEndReason::JobRefused);
    TJobRequest request;
    request.InputFile = AJob.Input.FileName;
    // The folder comes from the planned name: "/a/b/c.mkv" gives "/a/b", a bare "c.mkv" gives an
    // empty string.
    request.OutputFolder = std::filesystem::path(AJob.Output.FileName).parent_path().string();
    request.Overwrite = AJob.Overwrite;
    request.Taken = ATaken;
    if (!AddJobOutput(AVexcoder, added.Task, request, AJob.Output))
        return refuse(AVexcoder.LastError(), AVexcoder.LastErrorReason());
    return added;
}

// Each handler holds its own copy of AOnEvent, so whatever that refers to must outlive the
// handlers.
void ForwardTaskEvents(TCustomVexcoder& AVexcoder, std::function<void(const TWorkerEvent&)> AOnEvent,
                       std::function<void()> AOnBatchEnd) {
    AVexcoder.OnProgress = [AOnEvent](int index, int frame, int fps, int duration, float quality, float rate,
                                      int64_t size, int total) {
        if (index < 0) return;
        AOnEvent({.Kind = TWorkerEvent::Progress, .Frame = frame, .Fps = fps, .Duration = duration, .Total = total,
                  .Quality = quality, .BitRate = rate, .Size = size});
    };
    AVexcoder.OnLog = [AOnEvent](int index, TLogLevel level, const std::string& text) {
        if (index < 0) return;  // not this file's task
        AOnEvent({.Kind = TWorkerEvent::Log, .Level = static_cast<int>(level), .Text = text});
    };
    AVexcoder.OnTerminate = [AOnEvent, AOnBatchEnd](int index, bool, bool, const std::string& message,
                                                     TEndReason reason) {
        // Index 0 or above ends the file; a negative one ends the batch.
        if (index >= 0)
            AOnEvent(EndEvent(reason, message));
        else if (AOnBatchEnd)
            AOnBatchEnd();
    };
}

namespace {

class InProcessRunner final : public TFileRunner {
public:
    explicit InProcessRunner(TTakenNames* ATaken) : taken_(ATaken) {}

    // True means the outcome arrives as events, even for a file that fails at once: its End event
    // is then raised on the calling thread before Start returns.
    bool Start(TWorkerJob AJob, TEventHandler AOnEvent) override {
        // A level outside the range is pulled to its nearest end: 7 becomes 4, -1 becomes 0.
        vexcoder_.SetLogLevel(static_cast<TLogLevel>(std::clamp(AJob.LogLevel, 0, 4)));
        vexcoder_.SetProgressInterval(AJob.ProgressIntervalMs);
        vexcoder_.CodecThreads = AJob.CodecThreads;
        ForwardTaskEvents(vexcoder_, AOnEvent);
        const TAddedJob added = AddJobTask(vexcoder_, AJob, taken_);
        if (added.Task < 0) {
            AOnEvent(EndEvent(added.Reason, added.Problem));
            return true;
        }
        // Sent before StartTasks, so the name precedes what the conversion's threads report.
        AOnEvent({.Kind = TWorkerEvent::Output, .Text = AJob.Output.FileName});
        try {
            vexcoder_.StartTasks(1);
        } catch (const std::exception& e) {
            // Nothing was started (no thread to be had): the file fails with the reason.
            vexcoder_.StopTasks();
            // With the handlers gone, the component cannot add a second End to the one sent next.
            vexcoder_.ClearHandlers();
            AOnEvent(EndEvent(ReasonOfException(e, TEndReason::Failed), e.what()));
        }
        return true;
    }
    void Stop() override { vexcoder_.StopTasks(); }
    void Pause() override { vexcoder_.PauseTasks(); }
    void Resume() override { vexcoder_.ResumeTasks(); }

private:
    TTakenNames* taken_;
    TVexcoder vexcoder_;
};

class WorkerRunner final : public TFileRunner {
public:
    WorkerRunner(const std::string& APath, const TWorkerLimits& ALimits, TWorkerHost* AHost)
        : worker_(APath, ALimits.NoProgress, AHost), memoryBytes_(ALimits.MemoryBytes) {
        worker_.SetMemoryLimit(ALimits.MemoryBytes);
    }
    bool Start(TWorkerJob AJob, TEventHandler AOnEvent) override {
        if (worker_.Start(AJob, std::move(AOnEvent))) return true;
        lastError_ = worker_.LastError();
        return false;
    }
    // A refusal here leaves lastError_ as it was, unlike Start.
    bool Next(TWorkerJob AJob, TEventHandler AOnEvent) override { return worker_.Next(AJob, std::move(AOnEvent)); }
    // A worker takes files one after another while they end "Done", up to
    // kFilesPerWorker and while it holds less than half its memory bound:
    // a leak in a library then never grows for long.
    bool Reusable() const override {
        // Without a bound only the file count decides. With a bound of 2 GiB, a worker holding
        // exactly 1 GiB is already refused.
        return worker_.Files() < kFilesPerWorker && (memoryBytes_ <= 0 || worker_.ResidentBytes() < memoryBytes_ / 2);
    }
    // Both values change together, since Reusable measures the worker against memoryBytes_.
    void SetMemoryBound(int64_t ABytes) override {
        memoryBytes_ = ABytes;
        worker_.SetMemoryLimit(ABytes);
    }
    void Stop() override { worker_.Stop(); }
    void Pause() override { worker_.Pause(); }
    void Resume() override { worker_.Resume(); }
    pid_t Pid() const override { return worker_.Pid(); }

private:
    static constexpr int kFilesPerWorker = 32;
    TWorkerProcess worker_;
    int64_t memoryBytes_;
};

}  // namespace

std::unique_ptr<TFileRunner> MakeInProcessRunner(TTakenNames* ATaken) {
    return std::make_unique<InProcessRunner>(ATaken);
}

std::unique_ptr<TFileRunner> MakeWorkerRunner(const std::string& AWorkerPath, const TWorkerLimits& ALimits,
                                              TWorkerHost* AHost) {
    return std::make_unique<WorkerRunner>(AWorkerPath, ALimits, AHost);
}

}  // namespace vidmorph
