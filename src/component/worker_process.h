// One file converting in a worker process (vidmorph-worker), seen from the
// parent: the process started with its job, its events read on a thread of
// our own, and exactly one end, also when the worker dies by a signal,
// exits without an end or stops making progress. Its output is then
// handled as any failure's: a file it made is removed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "worker_host.h"
#include "worker_protocol.h"

namespace vidmorph {

// What a conversion that ended without finishing leaves of AOutput: the
// file when it was not there before (AExistedBefore false), and the
// temporaries beside it; both are removed.
void RemoveUnfinishedOutput(const std::string& AOutput, bool AExistedBefore);

class TWorkerProcess {
public:
    // Events arrive on the process's reader thread; a file's End event is
    // its last.
    using TEventHandler = std::function<void(const TWorkerEvent&)>;

    // With AHost, the worker is forked by that host (which outlives this);
    // without, the worker program is started on its own.
    explicit TWorkerProcess(std::string AWorkerPath,
                            std::chrono::milliseconds ANoProgressLimit = std::chrono::seconds(120),
                            TWorkerHost* AHost = nullptr);
    ~TWorkerProcess();  // ends the worker (killed if still converting) and waits for it
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    // Starts the worker on AJob; false (nothing started, no event) with
    // LastError set when it cannot be started. The worker stops when the
    // thread that started it ends (as when its process ends): start it
    // from a thread that outlives it.
    bool Start(const TWorkerJob& AJob, TEventHandler AOnEvent);
    // Hands the worker its next file once the previous one ended "Done"
    // (a worker takes another file only then); false when it cannot take
    // one (ended, or busy): start another worker for it.
    bool Next(const TWorkerJob& AJob, TEventHandler AOnEvent);
    // Files handed to this worker so far.
    int Files() const { return files_; }
    // Its resident memory now, in bytes (0 once it has ended).
    int64_t ResidentBytes() const;
    // The memory the worker may take (resident bytes; 0: no bound, the
    // default). A worker past it is ended and its file fails with "Not
    // enough memory". Set before Start.
    void SetMemoryLimit(int64_t ABytes) { memoryLimit_ = ABytes; }
    const std::string& LastError() const { return lastError_; }
    pid_t Pid() const { return pid_; }

    // The worker ends the file as "Abort" (what it wrote kept, as a stop in
    // process does), and then itself; one that has not ended kStopGrace
    // later (stuck in a library call) is killed, its file "Abort" and what
    // it made removed.
    void Stop();
    static constexpr std::chrono::seconds kStopGrace{5};
    // Held still (no progress is awaited meanwhile), and on again.
    void Pause();
    void Resume();
    // Waits for the file's End event (delivered by then); false on timeout.
    bool WaitEnded(std::chrono::milliseconds ATimeout);

    // The reason of a worker that ended without its end: "The conversion
    // stopped unexpectedly (segmentation fault)", "(exit status 3)".
    static std::string UnexpectedEndText(int AWaitStatus);

private:
    // The file the worker converts, while it does.
    struct TFile {
        TEventHandler OnEvent;
        // The output's name (once known: a job that may not write over a
        // file names its output when it has made it), and whether a file
        // of that name was there before.
        std::string Output;
        bool OutputExisted = false;
    };
    void Read(int AEvents);
    // Records AJob as the file under way and writes its line to the worker.
    bool Hand(const TWorkerJob& AJob, TEventHandler AOnEvent);
    // Delivers AEnd as the file's end; the worker is then idle.
    void EndFile(const TWorkerEvent& AEnd);
    // A signal to the worker while it has not been reaped (its number may
    // be another process's afterwards).
    void Signal(int ASignal);
    // Waits for the ended worker and reaps it: its wait status, or nullopt
    // when that cannot be known.
    std::optional<int> Reap();

    std::string workerPath_;
    std::chrono::milliseconds noProgressLimit_;
    TWorkerHost* host_;
    int64_t memoryLimit_ = 0;
    std::string lastError_;
    pid_t pid_ = -1;
    int jobs_ = -1;  // the worker's standard input: the jobs
    int files_ = 0;
    std::thread reader_;
    std::atomic<bool> paused_{false};
    mutable std::mutex m_;
    std::condition_variable ended_cv_;
    bool reaped_ = false;
    std::optional<TFile> file_;  // the file under way
    bool endDelivered_ = true;   // the last file's End event has been delivered
    std::chrono::steady_clock::time_point lastProgress_{};
    std::optional<std::chrono::steady_clock::time_point> stopped_;  // when Stop was asked
};

}  // namespace vidmorph
