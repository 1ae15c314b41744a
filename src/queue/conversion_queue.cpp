#include "conversion_queue.h"

#include <algorithm>
#include <thread>

#include "pass_folders.h"
#include "worker_location.h"

namespace vidmorph {

using Clock = std::chrono::steady_clock;

// A running file: its runner, and what its threads reported since the last
// Pump (shared with them, so a late event never reaches a freed file).
struct TConversionQueue::TRunning {
    struct TReported {
        std::mutex m;
        std::vector<TWorkerEvent> logs;
        std::optional<TWorkerEvent> progress, end;
        std::string output;
        int mediaMs = 0;
        std::function<void()> wake;
    };
    int Item = 0;
    std::string Planned;  // the output's name as Prepare chose it
    std::vector<std::string> Notes;
    int64_t MemoryNeed = 0;
    Clock::time_point Started = Clock::now();
    std::shared_ptr<TReported> Reported = std::make_shared<TReported>();
    std::unique_ptr<TFileRunner> Runner;
    bool Hooks = false;  // its job runs hook libraries (third-party code: its worker is not reused)
};

namespace {

bool RunsHooks(const TWorkerJob& AJob) {
    return HasOption(AJob.Output.Options, "vhook");
}

}  // namespace

TQueuedFile QueuedFileOf(TBuiltJob ABuilt, const std::string& ARefusalPrefix) {
    TQueuedFile file;
    if (!ABuilt.Refusal.empty()) {
        file.Kind = TQueuedFile::Fail;
        file.FailReason = TEndReason::InputUnreadable;
        file.Reason = ARefusalPrefix + ABuilt.Refusal;
        return file;
    }
    file.Kind = TQueuedFile::Convert;
    file.Job = std::move(ABuilt.Job);
    file.Notes = std::move(ABuilt.Notes);
    file.MemoryNeed = ABuilt.MemoryNeed;
    return file;
}

TConversionQueue::TConversionQueue() = default;

TConversionQueue::~TConversionQueue() {
    Handlers = {};
    Close();
}

void TConversionQueue::Close() {
    // No wake-up reaches the owner any more, not even from a file's thread.
    for (const auto& r : running_) {
        std::lock_guard lock(r->Reported->m);
        r->Reported->wake = nullptr;
    }
    // As a stop: each file ends "Abort" with what it wrote; one that does
    // not end in time is ended by its runner.
    for (const auto& r : running_) r->Runner->Stop();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    const auto ended = [](const auto& r) {
        std::lock_guard lock(r->Reported->m);
        return r->Reported->end.has_value();
    };
    while (Clock::now() < limit && !std::all_of(running_.begin(), running_.end(), ended))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running_.clear();
    idle_.clear();
    held_.reset();
    active_ = stopping_ = paused_ = finishing_ = false;
    waitingResults_.clear();
}

bool TConversionQueue::Start(int AItemCount, const TQueueSettings& ASettings) {
    if (active_) return false;
    // What workers killed before this start left (once a process).
    static const bool cleaned = (RemoveStalePassFolders(), true);
    (void)cleaned;
    settings_ = ASettings;
    settings_.FilesAtOnce = std::max(1, settings_.FilesAtOnce);
    if (settings_.MemoryBudget <= 0) settings_.MemoryBudget = MachineMemoryBudget();
    held_.reset();
    if (!settings_.WorkerPath.empty() && !settings_.Host && (!host_ || hostPath_ != settings_.WorkerPath)) {
        host_ = std::make_unique<TWorkerHost>(settings_.WorkerPath);
        hostPath_ = settings_.WorkerPath;
    }
    count_ = std::max(0, AItemCount);
    next_ = nextResult_ = 0;
    waitingResults_.clear();
    active_ = true;
    stopping_ = paused_ = finishing_ = false;
    Pump();
    return true;
}

void TConversionQueue::Pump() {
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    do {
        pumpAgain_ = false;
        Collect();
        StartNext();
        EndBatchIfDone();
    } while (pumpAgain_);
    pumping_ = false;
}

void TConversionQueue::Collect() {
    std::vector<std::unique_ptr<TRunning>> ended;
    for (std::size_t i = 0; i < running_.size(); ++i) {
        TRunning& r = *running_[i];
        std::vector<TWorkerEvent> logs;
        std::optional<TWorkerEvent> progress;
        {
            std::lock_guard lock(r.Reported->m);
            logs.swap(r.Reported->logs);
            progress.swap(r.Reported->progress);
        }
        if (Handlers.OnLog)
            for (const TWorkerEvent& line : logs) Handlers.OnLog(r.Item, line.Level, line.Text);
        if (progress && Handlers.OnProgress) Handlers.OnProgress(r.Item, *progress);
    }
    for (auto it = running_.begin(); it != running_.end();) {
        bool hasEnded;
        {
            std::lock_guard lock((*it)->Reported->m);
            hasEnded = (*it)->Reported->end.has_value() && (*it)->Reported->logs.empty();
        }
        if (hasEnded) {
            ended.push_back(std::move(*it));
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& r : ended) {
        const TRunning::TReported& reported = *r->Reported;
        // A worker whose file was written takes the next one; any other
        // ends (waited for until its thread has left).
        const bool done = reported.end->Reason == TEndReason::Done;
        if (done && !r->Hooks && !stopping_ && r->Runner->Reusable())
            idle_.push_back(std::move(r->Runner));
        else
            r->Runner.reset();
        TFileEnd end;
        end.Result = reported.end->Failed()     ? TFileResult::Fail
                     : reported.end->Finished() ? TFileResult::Done
                                                : TFileResult::Abort;
        end.Reason = reported.end->Reason;
        end.Message = reported.end->Text;
        end.Output = reported.output;
        TakeName(r->Planned, end.Output);
        end.MediaMs = reported.mediaMs;
        end.Started = r->Started;
        end.Notes = std::move(r->Notes);
        Finish(r->Item, std::move(end));
    }
}

namespace {

int64_t NeedOf(const TQueuedFile& AFile) { return AFile.MemoryNeed > 0 ? AFile.MemoryNeed : kUnknownMemoryNeed; }

}  // namespace

bool TConversionQueue::MemoryAllows(int64_t ANeed) const {
    int64_t taken = 0;
    for (const auto& r : running_) taken += r->MemoryNeed;
    return running_.empty() || taken + ANeed <= settings_.MemoryBudget;
}

void TConversionQueue::ReleaseHeld() {
    if (!held_) return;
    TakeName(held_->second.Job.Output.FileName, "");
    next_ = held_->first;
    held_.reset();
}

void TConversionQueue::StartNext() {
    while (active_ && !stopping_ && !finishing_ && !paused_ && static_cast<int>(running_.size()) < settings_.FilesAtOnce &&
           (held_ || next_ < count_)) {
        int item = 0;
        TQueuedFile file;
        if (held_) {
            // A file waiting for memory starts before any other.
            if (!MemoryAllows(NeedOf(held_->second))) return;
            item = held_->first;
            file = std::move(held_->second);
            held_.reset();
        } else {
            item = next_++;
            if (Handlers.WillConvert && !Handlers.WillConvert(item)) {
                Finish(item, std::nullopt);
                continue;
            }
            int together = static_cast<int>(running_.size()) + 1;
            for (int later = next_; later < count_ && together < settings_.FilesAtOnce; ++later)
                together += !Handlers.WillConvert || Handlers.WillConvert(later) ? 1 : 0;
            file = Handlers.Prepare ? Handlers.Prepare(item, together) : TQueuedFile{};
            if (file.Kind == TQueuedFile::Skip) {
                Finish(item, std::nullopt);
                continue;
            }
            if (file.Kind == TQueuedFile::Fail) {
                Finish(item, TFileEnd{.Result = TFileResult::Fail, .Reason = file.FailReason, .Message = file.Reason,
                                      .Started = Clock::now()});
                continue;
            }
            // Too big to run beside the files running now: it waits for
            // memory to come free rather than push the machine into swap
            // (or its worker past its bound).
            if (!MemoryAllows(NeedOf(file))) {
                held_.emplace(item, std::move(file));
                return;
            }
        }
        auto r = std::make_unique<TRunning>();
        r->Item = item;
        r->Planned = file.Job.Output.FileName;
        r->Notes = std::move(file.Notes);
        r->MemoryNeed = NeedOf(file);
        r->Reported->wake = Handlers.Wake;
        r->Hooks = RunsHooks(file.Job);
        const std::shared_ptr<TRunning::TReported> reported = r->Reported;
        // The wake-up is called under the file's lock, so that Close, once
        // it has cleared it, knows no call is under way.
        const auto onEvent = [reported](const TWorkerEvent& e) {
            {
                std::lock_guard lock(reported->m);
                switch (e.Kind) {
                    case TWorkerEvent::Progress:
                        reported->progress = e;
                        reported->mediaMs = e.Duration;
                        break;
                    case TWorkerEvent::Log: reported->logs.push_back(e); break;
                    case TWorkerEvent::Output: reported->output = e.Text; break;
                    case TWorkerEvent::End: reported->end = e; break;
                }
                if (reported->wake) reported->wake();
            }
        };
        // An idle worker takes the file when it can (not one with hook libraries).
        // A worker's bound: the one asked for, else a guard well above the file's need.
        TWorkerLimits limits = settings_.Limits;
        if (limits.MemoryBytes <= 0) limits.MemoryBytes = WorkerMemoryGuard(r->MemoryNeed, settings_.MemoryBudget);
        bool started = false;
        while (!started && !r->Hooks && !idle_.empty()) {
            r->Runner = std::move(idle_.back());
            idle_.pop_back();
            // (Under this file's bound it must still hold less than half of it.)
            r->Runner->SetMemoryBound(limits.MemoryBytes);
            started = r->Runner->Reusable() && r->Runner->Next(file.Job, onEvent);
        }
        if (!started)
            r->Runner = settings_.WorkerPath.empty()
                            ? MakeInProcessRunner(settings_.Taken)
                            : MakeWorkerRunner(settings_.WorkerPath, limits, settings_.Host ? settings_.Host : host_.get());
        TFileRunner& runner = *r->Runner;
        running_.push_back(std::move(r));
        if (!started && !runner.Start(std::move(file.Job), onEvent)) {
            std::string reason = runner.LastError();
            TakeName(running_.back()->Planned, "");
            running_.pop_back();
            Finish(item, TFileEnd{.Result = TFileResult::Fail, .Reason = TEndReason::Failed, .Message = std::move(reason),
                                  .Started = Clock::now()});
            continue;
        }
        if (Handlers.OnStarted) Handlers.OnStarted(item);
        pumpAgain_ = true;  // a file that ended at once is collected now
    }
}

void TConversionQueue::TakeName(const std::string& APlanned, const std::string& AWritten) {
    if (!settings_.Taken) return;
    if (AWritten.empty()) {
        settings_.Taken->RemoveOutput(APlanned);
        return;
    }
    // A worker may have passed on to the next free name: the batch knows it now.
    settings_.Taken->AddOutput(AWritten);
}

void TConversionQueue::Finish(int AItem, std::optional<TFileEnd> AEnd) {
    if (!settings_.ResultsInOrder) {
        if (AEnd && Handlers.OnEnded) Handlers.OnEnded(AItem, *AEnd);
        return;
    }
    waitingResults_[AItem] = std::move(AEnd);
    for (auto it = waitingResults_.find(nextResult_); it != waitingResults_.end();
         it = waitingResults_.find(++nextResult_)) {
        const std::optional<TFileEnd> end = std::move(it->second);
        waitingResults_.erase(it);
        if (end && Handlers.OnEnded) Handlers.OnEnded(nextResult_, *end);
    }
}

void TConversionQueue::EndBatchIfDone() {
    if (!active_ || !running_.empty() || pumpAgain_) return;
    if (!stopping_ && !finishing_ && (paused_ || held_ || next_ < count_)) return;
    ReleaseHeld();
    // Stopped: the files not reached are said not to have started.
    for (; next_ < count_; ++next_) {
        const bool counted = !Handlers.WillConvert || Handlers.WillConvert(next_);
        Finish(next_, counted ? std::optional<TFileEnd>(TFileEnd{.Result = TFileResult::NotStarted, .Started = Clock::now()})
                              : std::nullopt);
    }
    idle_.clear();
    active_ = false;
    if (Handlers.OnBatchEnd) Handlers.OnBatchEnd();
}

void TConversionQueue::Stop() {
    if (!active_) return;
    stopping_ = true;
    paused_ = false;
    for (const auto& r : running_) r->Runner->Stop();
    Pump();
}

void TConversionQueue::StopAfterRunning() {
    if (!active_) return;
    finishing_ = true;
    Pump();
}

void TConversionQueue::Pause() {
    if (!active_ || paused_) return;
    paused_ = true;
    for (const auto& r : running_) r->Runner->Pause();
}

void TConversionQueue::Resume() {
    if (!paused_) return;
    paused_ = false;
    for (const auto& r : running_) r->Runner->Resume();
    Pump();
}

std::vector<pid_t> TConversionQueue::WorkerPids() const {
    std::vector<pid_t> pids;
    for (const auto& r : running_)
        if (r->Runner && r->Runner->Pid() > 0) pids.push_back(r->Runner->Pid());
    return pids;
}

}  // namespace vidmorph
