// TConversionQueue: a batch of files converting a few at once, each in a
// worker process of its own or in process. The front end names the files
// by their place (0 .. count-1) and builds each file's job when its turn
// comes; the queue starts, pauses and stops them, shares the cores, and
// hands back each file's progress, log lines and result, and the batch's
// end. Everything the front end sees runs on the owner's thread, inside
// Pump (and Start, Stop); the files' own threads only record what happened
// and call Wake, after which the owner calls Pump.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_runner.h"
#include "job_builder.h"

namespace vidmorph {

// What the front end makes of a file when its turn comes.
struct TQueuedFile {
    enum TKind { Convert, Fail, Skip } Kind = Skip;
    TWorkerJob Job{};      // Convert
    std::string Reason{};  // Fail: the file fails with it, nothing started
    TEndReason FailReason = TEndReason::JobRefused;  // Fail: why
    std::vector<std::string> Notes{};  // Convert: said with its result (TFileEnd::Notes)
    // Convert: the memory the file is expected to take at its peak
    // (ExpectedMemoryBytes); 0: not known (kUnknownMemoryNeed is assumed).
    int64_t MemoryNeed = 0;
};

// A built job as the queue takes it: a file to convert, or one whose input
// cannot be read, failing with the refusal (ARefusalPrefix before it).
TQueuedFile QueuedFileOf(TBuiltJob ABuilt, const std::string& ARefusalPrefix = {});

// What a file of unknown need is taken to need.
constexpr int64_t kUnknownMemoryNeed = int64_t{512} << 20;

enum class TFileResult { Done, Fail, Abort, NotStarted };

struct TFileEnd {
    TFileResult Result = TFileResult::NotStarted;
    TEndReason Reason = TEndReason::NotStarted;  // what the front ends act on (and name in plain words)
    std::string Message{};                       // the engine's own words
    std::string Output{};  // the output's name once it was made; else empty
    int MediaMs = 0;       // output time reached
    std::vector<std::string> Notes{};  // what the front end noted when it prepared the file
    std::chrono::steady_clock::time_point Started{};
};

struct TQueueSettings {
    int FilesAtOnce = 1;
    // The worker program; empty: every file converts in this process.
    std::string WorkerPath{};
    // MemoryBytes 0: each worker's bound follows its file's need
    // (WorkerMemoryGuard), a guard against runaways.
    TWorkerLimits Limits{};
    // The memory the files converting at once may need together: a file
    // waits for others to end while its need does not fit beside theirs (a
    // file alone always starts). 0: MachineMemoryBudget().
    int64_t MemoryBudget = 0;
    // Results come out in the files' order: a file's result waits until
    // the files before it have theirs.
    bool ResultsInOrder = false;
    // The worker host to fork the workers from (the owner's, started early
    // so that it is ready); null: the queue starts one of its own.
    TWorkerHost* Host = nullptr;
    // The batch's output names (owner's thread), which the front end's
    // Prepare adds a file's planned name to: the queue adds the name a file
    // started writing under and gives back the planned name of a file that
    // ended before it wrote anything (it failed to open, say), so that
    // only files that write take names.
    TTakenNames* Taken = nullptr;
};

class TConversionQueue {
public:
    // Owner's thread, except Wake.
    struct THandlers {
        // The file's job; AFilesTogether is how many files convert side by
        // side once it starts (for its share of the cores).
        std::function<TQueuedFile(int AItem, int AFilesTogether)> Prepare;
        // Whether a file not yet started is to be converted (default: all);
        // counts the files together.
        std::function<bool(int AItem)> WillConvert;
        std::function<void(int AItem)> OnStarted;
        std::function<void(int AItem, const TWorkerEvent& AProgress)> OnProgress;
        std::function<void(int AItem, int ALevel, const std::string& AText)> OnLog;
        // Once per file that was started, failed or (after a stop) never
        // started; NotStarted only for files WillConvert counts.
        std::function<void(int AItem, const TFileEnd& AEnd)> OnEnded;
        // Nothing runs and nothing further starts; after OnEnded of the last file.
        std::function<void()> OnBatchEnd;
        // Any thread: something happened, Pump soon on the owner's thread.
        std::function<void()> Wake;
    };

    TConversionQueue();
    ~TConversionQueue();  // ends running files (no events) and waits for them
    TConversionQueue(const TConversionQueue&) = delete;
    TConversionQueue& operator=(const TConversionQueue&) = delete;

    THandlers Handlers;

    // A new batch of AItemCount files; false while one runs.
    bool Start(int AItemCount, const TQueueSettings& ASettings);
    // Delivers what the running files reported, starts the next files and
    // ends the batch when all is done.
    void Pump();
    // Running files stop ("Abort"), nothing further starts; the batch ends
    // once they have.
    void Stop();
    // The running files go on to their end; nothing further starts (the
    // files not reached end NotStarted) and the batch ends after them.
    void StopAfterRunning();
    // Running files hold still and nothing further starts, until Resume.
    void Pause();
    void Resume();

    // Ends the batch at once: running files stop as a stop ends them (one
    // that does not end within 5 s is ended by force), no event is raised
    // any more, and the queue is ready for a new batch. The destructor does this.
    void Close();

    bool Active() const { return active_; }
    bool Stopping() const { return stopping_; }
    bool StoppingAfterRunning() const { return finishing_; }
    int RunningCount() const { return static_cast<int>(running_.size()); }
    // The worker processes of the running files.
    std::vector<pid_t> WorkerPids() const;

private:
    struct TRunning;
    void StartNext();
    // Whether a file needing ANeed fits beside the running files.
    bool MemoryAllows(int64_t ANeed) const;
    // A held file's planned name given back and its place reached again.
    void ReleaseHeld();
    void Collect();
    // The batch's names after a file ended: the one it wrote under
    // (AWritten), or its planned one given back when it wrote nothing.
    void TakeName(const std::string& APlanned, const std::string& AWritten);
    // A file's result (nullopt: a file skipped, nothing to say).
    void Finish(int AItem, std::optional<TFileEnd> AEnd);
    void EndBatchIfDone();

    TQueueSettings settings_;
    // Forks the workers (kept from batch to batch); before running_, which
    // goes first.
    std::unique_ptr<TWorkerHost> host_;
    std::string hostPath_;
    int count_ = 0, next_ = 0;
    bool active_ = false, stopping_ = false, paused_ = false, finishing_ = false;
    bool pumping_ = false, pumpAgain_ = false;
    std::vector<std::unique_ptr<TRunning>> running_;
    // A file prepared but not started: its memory need did not fit beside
    // the running files'; it starts first once it does.
    std::optional<std::pair<int, TQueuedFile>> held_;
    // Workers whose file ended "Done", waiting for the next file; retired
    // at the batch's end.
    std::vector<std::unique_ptr<TFileRunner>> idle_;
    // Results in order: the next place to report, and those waiting for it
    // (nullopt: a file skipped, nothing to say).
    int nextResult_ = 0;
    std::map<int, std::optional<TFileEnd>> waitingResults_;
};

}  // namespace vidmorph
