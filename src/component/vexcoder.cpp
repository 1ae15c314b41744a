#include "vexcoder.h"

#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "library_binding.h"
#include "log_levels.h"
#include "log_routing.h"

namespace vidmorph {

using namespace std::chrono_literals;

namespace {

// The task whose OnLog or OnProgress this thread is raising right now: its
// run is further down this thread's stack.
thread_local const TFFmpeg* tEventTask = nullptr;

// The task's codec and format contexts carry it in `opaque`, so the log
// routing finds the task of their lines, also of those logged on the codec
// libraries' own threads (whose copies of a codec context keep `opaque`).
void RecordTaskInContexts(TFFmpeg& ATask) { ATask.TagContexts(&ATask); }

class TEventScope {
public:
    explicit TEventScope(const TFFmpeg* ATask) : saved_(std::exchange(tEventTask, ATask)) {}
    ~TEventScope() { tEventTask = saved_; }
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;

private:
    const TFFmpeg* saved_;
};

}  // namespace

TLogLevel LogLevelOf(int ALevel) { return static_cast<TLogLevel>(std::clamp(ALevel + 1, 0, 4)); }

// ---- task list ------------------------------------------------------------

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
    items_.push_back(std::move(task));
    return Count() - 1;
}

TFFmpeg* TFFmpegList::Item(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

std::unique_ptr<TFFmpeg> TFFmpegList::Take(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    auto task = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    for (int i = index; i < Count(); ++i) items_[static_cast<std::size_t>(i)]->TaskIndex = i;
    return task;
}

void TFFmpegList::Delete(int index) { Take(index).reset(); }

std::vector<std::unique_ptr<TFFmpeg>> TFFmpegList::TakeAll() { return std::exchange(items_, {}); }

void TFFmpegList::Clear() { TakeAll().clear(); }

TFFmpeg* TFFmpegList::Find(const void* AAddress) const {
    for (const auto& task : items_)
        if (task.get() == AAddress) return task.get();
    return nullptr;
}

TFFmpeg* TFFmpegList::FindByThreadId(pid_t id) const {
    for (const auto& task : items_)
        if (task->ThreadId == id) return task.get();
    return nullptr;
}

// ---- component ----------------------------------------------------------------

TCustomVexcoder::TCustomVexcoder(IScheduler* AScheduler) : scheduler_(AScheduler) { TLogRouting::Register(*this); }

TCustomVexcoder::~TCustomVexcoder() { Shutdown(); }

void TCustomVexcoder::Shutdown() {
    TLogRouting::Unregister(*this);
    *alive_ = false;
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        std::lock_guard lock(lock_);
        tasks = tasks_.TakeAll();
        for (auto& task : removedRunning_) {
            task->FreeWhenRunEnds = false;  // freed here, waiting for its run
            tasks.push_back(std::move(task));
        }
        removedRunning_.clear();
    }
    FreeTasks(std::move(tasks));
}

bool LoadCodecLibraries(const std::string& APath, bool AVersionedNames, TLogLevel ALevel, std::string& AError) {
    if (!BindCodecLibraries(APath, AVersionedNames)) {
        AError = BindError();
        return false;
    }
    av_log_set_callback(TLogRouting::LibraryLogCallback);
    SetProcessLogLevel(static_cast<int>(ALevel) - 1);
    return true;
}

bool TCustomVexcoder::LoadCodecLibraries(const std::string& APath, bool AVersionedNames) {
    std::string error;
    if (vidmorph::LoadCodecLibraries(APath, AVersionedNames, logLevel_.load(), error)) return true;
    std::lock_guard lock(lock_);
    lastError_ = error;
    return false;
}

void TCustomVexcoder::SetLogLevel(TLogLevel AValue) {
    logLevel_ = AValue;
    if (LibrariesBound()) SetProcessLogLevel(static_cast<int>(AValue) - 1);
}

std::string TCustomVexcoder::LastError() const {
    std::lock_guard lock(lock_);
    return lastError_;
}

TEndReason TCustomVexcoder::LastErrorReason() const {
    std::lock_guard lock(lock_);
    return lastErrorReason_;
}

void TCustomVexcoder::SetEngineVerbosity(TFFmpeg& ATask) { ATask.SetVerbosity(static_cast<int>(logLevel_.load()) - 1); }

void TCustomVexcoder::ChangeHandlers(const std::function<void()>& AChange) {
    std::lock_guard lock(lock_);
    AChange();
}

void TCustomVexcoder::ClearHandlers() {
    ChangeHandlers([this] {
        OnBeforeHook = nullptr;
        OnCustomHook = nullptr;
        OnLog = nullptr;
        OnProgress = nullptr;
        OnTerminate = nullptr;
    });
}

namespace {

// Why building a task failed: a library or system failure says so; any
// other (an option it cannot take) is the job's.
TEndReason JobErrorReason(const std::exception& AError) {
    const TEndReason reason = ReasonOfException(AError, TEndReason::JobRefused);
    return reason == TEndReason::Failed ? TEndReason::JobRefused : reason;
}

}  // namespace

int TCustomVexcoder::AddInput(const std::string& AFileName, TInputOptions* AOptions) {
    auto task = std::make_unique<TFFmpeg>();
    try {
        task->Prepare();
        SetEngineVerbosity(*task);
        task->ThreadCount = CodecThreads > 0 ? CodecThreads : std::max(1u, std::thread::hardware_concurrency());
        if (AOptions) {
            if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
            task->InputOptions = *AOptions;
            ApplyInputOptions(*task, *AOptions);
        } else {
            InitInputOptions(task->InputOptions);
            task->InputOptions.FileName = AFileName;  // a second pass reads it again
        }
        if (!task->OpenInputFile(AFileName)) {
            std::lock_guard lock(lock_);
            lastError_ = task->OpenError();
            lastErrorReason_ = task->OpenReason();
            return -1;
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(lock_);
        lastError_ = e.what();
        lastErrorReason_ = JobErrorReason(e);
        return -1;
    }
    TFFmpeg& t = *task;
    RecordTaskInContexts(t);
    t.LogHandler = [this](TCustomFFmpeg& s, int level, const std::string& text) {
        DoLog(static_cast<TFFmpeg*>(&s), level, text);
    };
    t.ProgressHandler = [this](TCustomFFmpeg& s, int frame, int fps, int duration, float quality, float bitrate,
                               int64_t size, int total) {
        DoProgress(static_cast<TFFmpeg&>(s), frame, fps, duration, quality, bitrate, size, total);
    };
    t.TerminateHandler = [this](TCustomFFmpeg& s) { DoTerminate(static_cast<TFFmpeg&>(s)); };
    std::lock_guard lock(lock_);
    t.TaskIndex = tasks_.Add(std::move(task));
    return t.TaskIndex;
}

bool TCustomVexcoder::AddOutput(int AIndex, const std::string& AFileName, TOutputOptions* AOptions) {
    TFFmpeg* task;
    {
        std::lock_guard lock(lock_);
        task = tasks_.Item(AIndex);
        if (!task) {
            lastError_ = "List index out of bounds (" + std::to_string(AIndex) + ")";
            lastErrorReason_ = TEndReason::JobRefused;
            return false;
        }
    }
    try {
        if (AOptions) {
            if (AOptions->FileName.empty()) AOptions->FileName = AFileName;
            task->OutputOptions = *AOptions;
            if (AOptions->Passes == 2 && !AOptions->DisableVideo) {
                TOutputOptions second = *AOptions;
                second.ExtraOptions += task->BeginTwoPass(AOptions->VideoCodec);
                ApplyOutputOptions(*task, second);
            } else {
                ApplyOutputOptions(*task, *AOptions);
            }
            if (AOptions->CustomHook) {
                task->CustomHookHandler = [this](TCustomFFmpeg& s, TBitmap& bitmap, int frame, int64_t pts,
                                                 bool& update, bool& stop) {
                    DoCustomHook(static_cast<TFFmpeg&>(s), bitmap, frame, pts, update, stop);
                };
            } else if (AOptions->BeforeHook) {
                task->BeforeHookHandler = [this](TCustomFFmpeg& s, int64_t pts, THookAction& action) {
                    DoBeforeHook(static_cast<TFFmpeg&>(s), pts, action);
                };
            } else {
                task->SetHookRanges(ParseHookRanges(AOptions->HookRanges));
            }
        } else {
            InitOutputOptions(task->OutputOptions);
        }
        if (task->OpenOutputFile(AFileName)) {
            RecordTaskInContexts(*task);
            return true;
        }
        std::lock_guard lock(lock_);
        lastError_ = task->OpenError();
        lastErrorReason_ = task->OpenReason();
    } catch (const std::exception& e) {
        std::lock_guard lock(lock_);
        lastError_ = e.what();
        lastErrorReason_ = JobErrorReason(e);
    }
    return false;
}

void TCustomVexcoder::StartTasks(int AParallelCount) {
    TLogRouting::ClearLineBuffers();
    std::lock_guard lock(lock_);
    nextTaskIndex_ = 0;
    parallelCount_ = AParallelCount;
    pending_.clear();
    expected_ = 0;
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* task = tasks_.Item(i);
        // A task that has already ended stays out: it would run no more and
        // report nothing, and its batch has had its all-done event.
        if (task->IsTerminated() || task->BatchState == TFFmpeg::bsEnded) continue;
        task->BatchState = TFFmpeg::bsPending;
        pending_.push_back(task);
    }
    pendingCount_ = static_cast<int>(pending_.size());
    batchActive_ = !pending_.empty();
    for (int n = parallelCount_; pendingCount_ > 0;) {
        StartNextTask();
        if (--n <= 0) break;
    }
}

void TCustomVexcoder::StartNextTask() {
    if (pending_.empty()) return;
    TFFmpeg* task = pending_.front();
    pending_.pop_front();
    pendingCount_ = static_cast<int>(pending_.size());
    ++nextTaskIndex_;
    task->BatchState = TFFmpeg::bsStarted;
    ++expected_;
    if (parallelCount_ <= 0 && scheduler_) {
        std::weak_ptr<bool> alive = alive_;
        scheduler_->CallLater(100, [this, alive, task] {
            const auto a = alive.lock();
            if (!a || !*a) return;
            {
                std::lock_guard lock(lock_);
                if (!tasks_.Find(task)) return;  // removed meanwhile (and taken out of the batch then)
            }
            StartTask(*task);
        });
    } else {
        StartTask(*task);
    }
}

void TCustomVexcoder::StartTask(TFFmpeg& ATask) {
    ATask.SetReportInterval(int64_t(progressInterval_.load()) * 1000);
    SetEngineVerbosity(ATask);
    const auto priority = static_cast<TThreadPriority>(ThreadPriority.load());
    const uint64_t before = terminations_;
    if (parallelCount_ <= 0 && scheduler_) {
        SetThreadOf(ATask, CurrentThreadId());
        ATask.Start(false, priority);  // the whole run, on this thread
    } else {
        SetThreadOf(ATask, 0);
        // A refused start may report its termination right here, and the
        // handler may free the task: touch it again only when a thread came back.
        if (const auto thread = ATask.Start(true, priority)) {
            SetThreadOf(ATask, thread->ThreadID());
            thread->Resume();
            return;
        }
    }
    std::lock_guard lock(lock_);
    if (terminations_ != before) return;  // it reported its own end (and may be gone)
    // Refused without a termination (it ran or ended before): the batch goes on without it.
    ATask.BatchState = TFFmpeg::bsEnded;
    --expected_;
    if (eventDepth_ > 0)
        continueRequested_ = true;
    else
        ContinueBatch();
}

template <typename F>
void TCustomVexcoder::RaiseEvent(F&& handler) {
    struct Depth {
        TCustomVexcoder& v;
        explicit Depth(TCustomVexcoder& c) : v(c) { ++v.eventDepth_; }
        ~Depth() {
            // With the queue's lock: a line queued after this sees no event
            // that would deliver it, and waits for the lock itself.
            std::lock_guard queue(v.queuedMutex_);
            --v.eventDepth_;
        }
    };
    {
        const Depth depth(*this);
        handler();
    }
    EndOfEvent();
}

void TCustomVexcoder::EndOfEvent() {
    if (eventDepth_ > 0 || deliveringQueued_) return;
    {
        struct Delivering {
            bool& flag;
            explicit Delivering(bool& f) : flag(f) { flag = true; }
            ~Delivering() { flag = false; }
        } const delivering(deliveringQueued_);
        for (;;) {
            std::vector<TQueuedLine> lines;
            {
                std::lock_guard queue(queuedMutex_);
                lines.swap(queued_);
            }
            if (lines.empty()) break;
            for (const TQueuedLine& l : lines) DoLog(TaskOfLine(l.Owner, l.ThreadId), l.Level, l.Line);
        }
    }
    if (continueRequested_) {
        continueRequested_ = false;
        ContinueBatch();
    }
}

void TCustomVexcoder::ContinueBatch() {
    if (!pending_.empty()) {
        StartNextTask();
    } else if (batchActive_ && expected_ <= 0) {
        batchActive_ = false;
        if (OnTerminate) RaiseEvent([&] { OnTerminate(-1, true, false, "", TEndReason::Done); });
        TLogRouting::ClearLineBuffers();
    }
}

void TCustomVexcoder::LeaveBatch(TFFmpeg& ATask) {
    if (ATask.BatchState == TFFmpeg::bsPending) {
        const auto it = std::find(pending_.begin(), pending_.end(), &ATask);
        if (it != pending_.end())
            pending_.erase(it);
        else
            --expected_;  // stopped before it started: its termination was awaited
        pendingCount_ = static_cast<int>(pending_.size());
    } else if (ATask.BatchState == TFFmpeg::bsStarted) {
        --expected_;  // a freed task reports no termination
    }
    ATask.BatchState = TFFmpeg::bsNone;
}

bool TCustomVexcoder::LockForEvent(std::unique_lock<std::recursive_mutex>& lock, const TFFmpeg* ATask) {
    // Polled rather than blocking, so that a task being freed by the lock's
    // holder gives up its event instead of waiting for it forever.
    while (!lock.try_lock()) {
        if (ATask ? ATask->Abandoned.load() : freeing_.load() > 0) return false;
        std::this_thread::sleep_for(200us);
    }
    if (ATask && ATask->Abandoned) {
        lock.unlock();
        return false;
    }
    return true;
}

void TCustomVexcoder::FreeAfterRun(TFFmpeg& ATask) {
    std::unique_ptr<TFFmpeg> task;
    {
        std::unique_lock lock(lock_, std::defer_lock);
        // Polled: once Shutdown has taken the task over, it waits for this thread.
        while (!lock.try_lock()) {
            if (!ATask.FreeWhenRunEnds) return;
            std::this_thread::sleep_for(200us);
        }
        const auto it = std::find_if(removedRunning_.begin(), removedRunning_.end(),
                                     [&](const auto& t) { return t.get() == &ATask; });
        if (it == removedRunning_.end()) return;
        task = std::move(*it);
        removedRunning_.erase(it);
        SetThreadOf(ATask, 0);
        ++terminations_;  // a synchronous StartTask must not touch it again
    }
    task.reset();  // its run is over: nothing of it is in use any more
}

void TCustomVexcoder::DoTerminate(TFFmpeg& ATask) {
    if (ATask.FreeWhenRunEnds) {
        FreeAfterRun(ATask);
        return;
    }
    std::unique_lock lock(lock_, std::defer_lock);
    if (!LockForEvent(lock, &ATask)) return;
    // The handler may free the task: take what it reports first.
    const int index = ATask.TaskIndex;
    const TCustomFFmpeg::TRunOutcome outcome = ATask.Outcome();
    const bool finished = outcome.Finished, failed = outcome.Failed;
    const std::string message = outcome.FailureMessage;
    const TEndReason reason = finished                                 ? TEndReason::Done
                              : failed                                 ? outcome.FailureReason
                              : ATask.BatchState == TFFmpeg::bsPending ? TEndReason::NotStarted
                                                                       : TEndReason::Stopped;
    SetThreadOf(ATask, 0);  // its thread (or the owner's, when synchronous) runs it no longer
    if (ATask.BatchState == TFFmpeg::bsStarted || ATask.BatchState == TFFmpeg::bsPending) --expected_;
    ATask.BatchState = TFFmpeg::bsEnded;  // before the handler, which may free it
    ++terminations_;
    continueRequested_ = true;  // after the handler: the next task, or the all-done event
    RaiseEvent([&] {
        if (OnTerminate) OnTerminate(index, finished, failed, message, reason);
    });
}

void TCustomVexcoder::DoLog(TFFmpeg* ATask, int ALevel, const std::string& AText) {
    std::unique_lock lock(lock_, std::defer_lock);
    if (!LockForEvent(lock, ATask) || !OnLog) return;
    const TEventScope scope(ATask);
    RaiseEvent([&] { OnLog(ATask ? ATask->TaskIndex : -1, LogLevelOf(ALevel), AText); });
}

void TCustomVexcoder::DeliverLogLine(pid_t AThreadId, const void* AOwner, int ALevel, const std::string& ALine) {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        bool owned;
        {
            std::lock_guard guard(ownedMutex_);
            owned = std::find(ownedThreads_.begin(), ownedThreads_.end(), AThreadId) != ownedThreads_.end();
        }
        if (!owned) {
            // Busy, and not a worker of this component's tasks: the thread (a
            // codec thread, the owner, another component's worker) may hold
            // what the lock's holder waits for, so the line is queued rather
            // than waited for; a lock-order cycle is not worth a line.
            if (QueueLine({AThreadId, AOwner, ALevel, ALine}, lock)) EndOfEvent();  // the queue, this line with it
            return;
        }
        if (!LockForEvent(lock, nullptr)) return;
    }
    EndOfEvent();  // lines queued before this one go first
    DoLog(TaskOfLine(AOwner, AThreadId), ALevel, ALine);
}

bool TCustomVexcoder::QueueLine(TQueuedLine ALine, std::unique_lock<std::recursive_mutex>& lock) {
    {
        std::lock_guard queue(queuedMutex_);
        queued_.push_back(std::move(ALine));
    }
    for (;;) {
        if (lock.try_lock()) return true;
        {
            std::lock_guard queue(queuedMutex_);
            // Delivered already, or the event in progress delivers it when it ends.
            if (queued_.empty() || eventDepth_ > 0) return false;
        }
        std::this_thread::sleep_for(200us);  // held outside an event: only briefly
    }
}

TFFmpeg* TCustomVexcoder::TaskOfLine(const void* AOwner, pid_t AThreadId) const {
    if (TFFmpeg* task = tasks_.Find(AOwner)) return task;
    return tasks_.FindByThreadId(AThreadId);
}

void TCustomVexcoder::SetThreadOf(TFFmpeg& ATask, pid_t AThreadId) {
    std::lock_guard owned(ownedMutex_);
    if (const pid_t old = ATask.ThreadId; old != 0) {
        const auto it = std::find(ownedThreads_.begin(), ownedThreads_.end(), old);
        if (it != ownedThreads_.end()) ownedThreads_.erase(it);
    }
    ATask.ThreadId = AThreadId;
    if (AThreadId != 0) ownedThreads_.push_back(AThreadId);
}

void TCustomVexcoder::DoProgress(TFFmpeg& ATask, int AFrameNumber, int AFPS, int ACurrentDuration, float AQuality,
                                 float ABitRate, int64_t ACurrentSize, int ATotalDuration) {
    std::unique_lock lock(lock_, std::defer_lock);
    if (!LockForEvent(lock, &ATask) || !OnProgress) return;
    const TEventScope scope(&ATask);
    RaiseEvent([&] {
        OnProgress(ATask.TaskIndex, AFrameNumber, AFPS, ACurrentDuration, AQuality, ABitRate, ACurrentSize,
                   ATotalDuration);
    });
}

template <typename E>
E TCustomVexcoder::HookHandler(const E& AHandler, const TFFmpeg& ATask) {
    std::unique_lock lock(lock_, std::defer_lock);
    return LockForEvent(lock, &ATask) ? AHandler : E{};
}

void TCustomVexcoder::DoBeforeHook(TFFmpeg& ATask, int64_t APTS, THookAction& AHookAction) {
    if (const auto handler = HookHandler(OnBeforeHook, ATask)) handler(ATask.TaskIndex, APTS, AHookAction);
}

void TCustomVexcoder::DoCustomHook(TFFmpeg& ATask, TBitmap& ABitmap, int AFrameNumber, int64_t APTS, bool& AUpdate,
                                   bool& AStopHook) {
    if (const auto handler = HookHandler(OnCustomHook, ATask))
        handler(ATask.TaskIndex, ABitmap, AFrameNumber, APTS, AUpdate, AStopHook);
}

void TCustomVexcoder::StopTasks() {
    std::lock_guard lock(lock_);
    // Nothing further starts; a task that was waiting still reports its end
    // (from a short-lived thread), so the batch waits for it.
    expected_ += static_cast<int>(pending_.size());
    pending_.clear();
    pendingCount_ = 0;
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* task = tasks_.Item(i);
        // Never started and in no batch: stopping it reports its end, so
        // these ends make a batch of their own, closed by the all-done event.
        if (task->BatchState == TFFmpeg::bsNone && !task->IsRunning() && !task->IsTerminated()) {
            task->BatchState = TFFmpeg::bsStarted;
            ++expected_;
            batchActive_ = true;
        }
        task->Stop();
    }
}

void TCustomVexcoder::PauseTasks() {
    std::lock_guard lock(lock_);
    for (int i = 0; i < tasks_.Count(); ++i) tasks_.Item(i)->Pause();
}

void TCustomVexcoder::ResumeTasks() {
    std::lock_guard lock(lock_);
    for (int i = 0; i < tasks_.Count(); ++i) tasks_.Item(i)->Resume();
}

void TCustomVexcoder::FreeTasks(std::vector<std::unique_ptr<TFFmpeg>> tasks) {
    if (tasks.empty()) return;
    ++freeing_;
    for (auto& task : tasks) {
        task->Abandoned = true;
        if (task.get() == tEventTask) {
            // Its run raised the event this thread is in: freeing it here
            // would pull the engine from under that run.
            task->Abort();
            task->FreeWhenRunEnds = true;
            std::lock_guard lock(lock_);
            removedRunning_.push_back(std::move(task));
        }
    }
    tasks.clear();  // each engine stops its run and waits for its thread
    --freeing_;
}

void TCustomVexcoder::DeleteTask(int AIndex) {
    std::unique_ptr<TFFmpeg> task;
    {
        std::lock_guard lock(lock_);
        task = tasks_.Take(AIndex);
        if (task) {
            task->Abandoned = true;  // from now on it raises no event
            LeaveBatch(*task);
            // The next task starts, or the batch ends without it: at once, or
            // after the handler that removed it.
            if (eventDepth_ > 0)
                continueRequested_ = true;
            else
                ContinueBatch();
        }
    }
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    if (task) tasks.push_back(std::move(task));
    FreeTasks(std::move(tasks));
}

void TCustomVexcoder::ClearTasks() {
    std::vector<std::unique_ptr<TFFmpeg>> tasks;
    {
        std::lock_guard lock(lock_);
        tasks = tasks_.TakeAll();
        for (const auto& task : tasks) task->Abandoned = true;
        lastError_.clear();
        lastErrorReason_ = TEndReason::Failed;
        parallelCount_ = 0;
        // Nothing of the batch is left to wait for. Inside a handler its
        // all-done event follows the handler; from outside, the batch is
        // simply given up.
        pending_.clear();
        pendingCount_ = 0;
        expected_ = 0;
        if (eventDepth_ > 0)
            continueRequested_ = true;
        else
            batchActive_ = false;
    }
    FreeTasks(std::move(tasks));
}

}  // namespace vidmorph
