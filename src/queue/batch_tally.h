// What both front ends tell of a batch as it goes, free of any window: the
// files done, failed and aborted; each running file's clock and the time it
// has left; which running file leads (the progress bar follows it); the
// batch's own time and what is left of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "conversion_queue.h"

namespace vidmorph {

class TBatchTally {
public:
    using Clock = std::chrono::steady_clock;

    // A new batch of AMediaMs of media (the files' probed lengths; 0: not known).
    void Start(int64_t AMediaMs, Clock::time_point ANow = Clock::now());
    // File AItem started, AMediaMs long (0: not known).
    void FileStarted(int AItem, int64_t AMediaMs, Clock::time_point ANow = Clock::now());
    // AItem has written ADoneMs of the ATotalMs its output will hold (0: not known).
    void FileProgress(int AItem, int ADoneMs, int ATotalMs);
    // AItem's end: counted by its result. A
    // file that failed before it started counts its AMediaMs as converted.
    void FileEnded(int AItem, TFileResult AResult, int64_t AMediaMs = 0);

    int Done() const { return done_; }
    int Failed() const { return failed_; }
    int Aborted() const { return aborted_; }
    int NotStarted() const { return notStarted_; }
    bool Running(int AItem) const { return running_.contains(AItem); }
    int RunningCount() const { return static_cast<int>(running_.size()); }
    // Whether AItem's progress is the batch's: no file runs, or it is the first running.
    bool Leads(int AItem) const;

    // Since AItem started; 0 when it is not running.
    int64_t FileElapsedMs(int AItem, Clock::time_point ANow = Clock::now()) const;
    // What AItem has left at its own speed so far; nullopt before it says.
    std::optional<int64_t> FileLeftMs(int AItem, Clock::time_point ANow = Clock::now()) const;
    // Since Start.
    int64_t ElapsedMs(Clock::time_point ANow = Clock::now()) const;
    // What the batch has left, from the media all files converted together.
    std::optional<int64_t> LeftMs(Clock::time_point ANow = Clock::now()) const;

private:
    struct TFile {
        Clock::time_point Started;
        int64_t MediaMs = 0;
        int DoneMs = 0, TotalMs = 0;
    };
    Clock::time_point started_{};
    int64_t mediaMs_ = 0, finishedMs_ = 0;
    int done_ = 0, failed_ = 0, aborted_ = 0, notStarted_ = 0;
    std::map<int, TFile> running_;
};

}  // namespace vidmorph
