// One file of the queue on its way: converted by a component of its own in
// this process, or by a worker process. Either way the file reports the
// same events (progress, log lines, its output's name, one end).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "job_options.h"
#include "vexcoder.h"
#include "worker_host.h"
#include "worker_protocol.h"

namespace vidmorph {

// Adds AJob to AVexcoder as one task: its input, then its output under the
// planned name, or the next free one when another program took that name
// meanwhile (AJob's output name is updated; ATaken, when given, learns it).
// The task's index, or the reason the file fails (the input's own reason
// before the job's OptionsProblem).
struct TAddedJob {
    int Task = -1;
    std::string Problem{};
    TEndReason Reason = TEndReason::Failed;  // with Problem: why
};
TAddedJob AddJobTask(TCustomVexcoder& AVexcoder, TWorkerJob& AJob, TTakenNames* ATaken);

// The one road from the component's events of a file's task to the file's
// events (progress, log lines, exactly one end with its reason), for the
// in-process runner and the worker alike. AOnBatchEnd (may be empty) runs
// when the component's batch is over, after the file's end.
void ForwardTaskEvents(TCustomVexcoder& AVexcoder, std::function<void(const TWorkerEvent&)> AOnEvent,
                       std::function<void()> AOnBatchEnd = {});

class TFileRunner {
public:
    using TEventHandler = std::function<void(const TWorkerEvent&)>;
    virtual ~TFileRunner() = default;  // ends a file still running and waits for it
    // Starts the file; its events then arrive on threads of the runner's,
    // the End event last. False (no event) when nothing could be started:
    // LastError says why.
    virtual bool Start(TWorkerJob AJob, TEventHandler AOnEvent) = 0;
    // A runner whose file ended "Done" may take another: true when it
    // has started it (events as after Start).
    virtual bool Next(TWorkerJob AJob, TEventHandler AOnEvent) {
        (void)AJob;
        (void)AOnEvent;
        return false;
    }
    // Whether it may be given another file once its file ended "Done".
    virtual bool Reusable() const { return false; }
    // The memory bound of the file started next (a worker's; 0: none).
    virtual void SetMemoryBound(int64_t ABytes) { (void)ABytes; }
    virtual void Stop() = 0;  // the file ends "Abort", what it wrote kept
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual pid_t Pid() const { return 0; }  // the worker process; 0 in process
    const std::string& LastError() const { return lastError_; }

protected:
    std::string lastError_;
};

// In this process, on a worker thread of its own component. ATaken (may be
// null) is the batch's names, read and added to on the owner's thread.
std::unique_ptr<TFileRunner> MakeInProcessRunner(TTakenNames* ATaken);

struct TWorkerLimits {
    std::chrono::milliseconds NoProgress{std::chrono::seconds(120)};
    int64_t MemoryBytes = 0;  // 0: no bound
};
// In a worker process of its own: forked by AHost when given (it must
// outlive the runner), else the worker program started for the file alone.
std::unique_ptr<TFileRunner> MakeWorkerRunner(const std::string& AWorkerPath, const TWorkerLimits& ALimits,
                                              TWorkerHost* AHost = nullptr);

}  // namespace vidmorph
