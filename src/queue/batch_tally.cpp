/*
 * Counts a batch's files by result and estimates the time left from the media converted so far.
 * Start clears everything; after that a file sits in the running map from FileStarted to
 * FileEnded, which moves its length into the finished total. The queries read that state and
 * change nothing.
 */
#include "batch_tally.h"

#include <algorithm>

#include "job_estimates.h"

namespace vidmorph {

namespace {

int64_t MsBetween(TBatchTally::Clock::time_point AFrom, TBatchTally::Clock::time_point ATo) {
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(ATo - AFrom).count());
}

}  // namespace

void TBatchTally::Start(int64_t AMediaMs, Clock::time_point ANow) {
    *this = TBatchTally{};
    started_ = ANow;
    mediaMs_ = std::max<int64_t>(0, AMediaMs);
}

void TBatchTally::FileStarted(int AItem, int64_t AMediaMs, Clock::time_point ANow) {
    running_[AItem] = TFile{.Started = ANow, .MediaMs = std::max<int64_t>(0, AMediaMs)};
}

void TBatchTally::FileProgress(int AItem, int ADoneMs, int ATotalMs) {
    const auto file = running_.find(AItem);
    if (file == running_.end()) return;
    file->second.DoneMs = std::max(0, ADoneMs);
    file->second.TotalMs = std::max(0, ATotalMs);
}

void TBatchTally::FileEnded(int AItem, TFileResult AResult, int64_t AMediaMs) {
    // A running file counts in full however it ended, with the length given at its start; AMediaMs
    // matters only for a file that is not in the map.
    if (const auto file = running_.find(AItem); file != running_.end()) {
        finishedMs_ += file->second.MediaMs;
        running_.erase(file);
    } else if (AResult != TFileResult::NotStarted) {
        finishedMs_ += std::max<int64_t>(0, AMediaMs);
    }
    if (AResult == TFileResult::Done) ++done_;
    if (AResult == TFileResult::Fail) ++failed_;
    if (AResult == TFileResult::Abort) ++aborted_;
    if (AResult == TFileResult::NotStarted) ++notStarted_;
}

// The map is ordered by item number, so its first entry is the lowest one running.
bool TBatchTally::Leads(int AItem) const { return running_.empty() || running_.begin()->first >= AItem; }

int64_t TBatchTally::FileElapsedMs(int AItem, Clock::time_point ANow) const {
    const auto file = running_.find(AItem);
    return file == running_.end() ? 0 : MsBetween(file->second.Started, ANow);
}

std::optional<int64_t> TBatchTally::FileLeftMs(int AItem, Clock::time_point ANow) const {
    const auto file = running_.find(AItem);
    if (file == running_.end()) return std::nullopt;
    const TFile& f = file->second;
    const int64_t elapsed = MsBetween(f.Started, ANow);
    if (f.TotalMs <= 0 || f.DoneMs <= 0 || elapsed <= 0) return std::nullopt;
    // 10 s spent on 20 of 60 s leaves 10 * 40 / 20 = 20 s. The min keeps the result from going
    // negative when DoneMs passes TotalMs.
    return elapsed * (int64_t{f.TotalMs} - std::min(f.DoneMs, f.TotalMs)) / f.DoneMs;
}

int64_t TBatchTally::ElapsedMs(Clock::time_point ANow) const { return MsBetween(started_, ANow); }

std::optional<int64_t> TBatchTally::LeftMs(Clock::time_point ANow) const {
    int64_t doneMs = finishedMs_;
    // Capped at the file's length, so a file of unknown length (0) adds nothing while it runs.
    for (const auto& [item, file] : running_) doneMs += std::clamp<int64_t>(file.DoneMs, 0, file.MediaMs);
    return BatchTimeLeftMs(mediaMs_, doneMs, ElapsedMs(ANow));
}

}  // namespace vidmorph
