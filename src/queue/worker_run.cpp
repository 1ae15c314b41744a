// The worker's side of a file converting in a process of its own: the jobs
// (one JSON line each) on standard input, the conversion component run on
// each, the events (one JSON line each) on standard output; what libraries
// print goes to the error stream. SIGTERM (also SIGINT, SIGHUP, and the
// parent's end) stops the file as the component's stop does.
#include "worker_run.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "file_runner.h"
#include "vexcoder.h"
#include "worker_process.h"
#include "worker_protocol.h"

namespace vidmorph {

namespace {

std::atomic<bool> StopSignal{false};
constexpr std::chrono::seconds kOrphanGrace{5};

void OnStop(int) { StopSignal = true; }

// The events' stream: the standard output as it was given; the process's
// own standard output then goes to the error stream, so that nothing a
// library prints can break a line of ours.
class EventStream {
public:
    EventStream() : fd_(dup(STDOUT_FILENO)) { dup2(STDERR_FILENO, STDOUT_FILENO); }
    ~EventStream() { close(fd_); }
    void Write(const TWorkerEvent& AEvent) {
        const std::string line = EventLine(AEvent);
        std::lock_guard lock(m_);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = write(fd_, line.data() + done, line.size() - done);
            if (n <= 0) return;  // the parent is gone
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::mutex m_;
};

}  // namespace

// What every worker does first, done once in the host so that the workers
// forked from it start with it done: the libraries bound, the job reader
// and the input opening run through (on no file). Makes no thread: the host
// forks.
void WarmUpWorker() {
    TVexcoder v;
    if (!v.LoadCodecLibraries("", true)) return;  // each worker says why
    TWorkerJob job = ParseJobLine(JobLine(TWorkerJob{}));
    job.Input.FileName = "/nonexistent/vidmorph-worker-warm-up";
    v.AddInput(job.Input.FileName, &job.Input);
}

namespace {

// A file's end that is no conversion's: failed with AMessage for AReason.
void WriteFailure(EventStream& AEvents, TEndReason AReason, const std::string& AMessage) {
    AEvents.Write(EndEvent(AReason, AMessage));
}

// The next job's line from standard input (APending keeps what was read
// beyond it); nullopt at the input's end. A stop meanwhile interrupts a
// read, which goes on.
std::optional<std::string> ReadJobLine(std::string& APending) {
    for (char chunk[8192]; APending.find('\n') == std::string::npos;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        APending.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t eol = APending.find('\n');
    std::string line = APending.substr(0, eol);
    APending.erase(0, eol + 1);
    return line;
}

// Converts one file with a component of its own; true when it ended
// "Done" (the worker may then take another file).
bool ConvertFile(TWorkerJob AJob, EventStream& AEvents, pid_t AParent) {
    std::error_code error;
    // A job that may write over a file replaces it only at its end; one that
    // may not makes its output as a new file.
    const bool outputExisted =
        AJob.Overwrite && std::filesystem::exists(std::filesystem::symlink_status(AJob.Output.FileName, error));
    TVexcoder v;
    v.SetLogLevel(static_cast<TLogLevel>(std::clamp(AJob.LogLevel, 0, 4)));
    v.SetProgressInterval(AJob.ProgressIntervalMs);
    v.CodecThreads = AJob.CodecThreads;
    std::mutex m;
    std::condition_variable cv;
    bool allDone = false, done = false;
    ForwardTaskEvents(
        v,
        [&](const TWorkerEvent& AEvent) {
            if (AEvent.Kind == TWorkerEvent::End) done = AEvent.Reason == TEndReason::Done;
            AEvents.Write(AEvent);
        },
        [&] {
            std::lock_guard lock(m);
            allDone = true;
            cv.notify_all();
        });
    // Stopped before the file began: it ends "Abort" with nothing written.
    if (StopSignal) {
        AEvents.Write(EndEvent(TEndReason::Stopped));
        return false;
    }
    const TAddedJob added = AddJobTask(v, AJob, nullptr);
    if (added.Task < 0) {
        WriteFailure(AEvents, added.Reason, added.Problem);
        return false;
    }
    AEvents.Write({.Kind = TWorkerEvent::Output, .Text = AJob.Output.FileName});
    try {
        v.StartTasks(1);
    } catch (const std::exception& e) {
        v.StopTasks();
        WriteFailure(AEvents, ReasonOfException(e, TEndReason::Failed), e.what());
        return false;
    }
    std::unique_lock lock(m);
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    while (!allDone) {
        cv.wait_for(lock, std::chrono::milliseconds(50));
        if (StopSignal && !stoppedAt) {
            stoppedAt = std::chrono::steady_clock::now();
            lock.unlock();
            v.StopTasks();
            lock.lock();
        }
        // Nobody waits for a worker whose parent is gone: one that does not
        // stop in time (a library that hangs) ends itself, its unfinished
        // output removed.
        if (stoppedAt && getppid() != AParent && std::chrono::steady_clock::now() - *stoppedAt > kOrphanGrace) {
            RemoveUnfinishedOutput(AJob.Output.FileName, outputExisted);
            _exit(1);
        }
    }
    return done && !StopSignal;
}

}  // namespace

int RunWorker() {
    // The parent's end stops the worker; a parent already gone leaves nobody to report to.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(s, &action, nullptr);
        sigaddset(&stops, s);
    }
    // The parent starts us with these blocked: a stop sent before now is taken here.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);

    EventStream events;
    TVexcoder loader;
    const bool bound = loader.LoadCodecLibraries("", true);
    std::string pending;
    for (bool first = true;; first = false) {
        const std::optional<std::string> line = ReadJobLine(pending);
        if (!line || line->empty()) {
            if (first) WriteFailure(events, TEndReason::JobRefused, "The worker was given no job");
            return 0;
        }
        TWorkerJob job;
        try {
            job = ParseJobLine(*line);
        } catch (const std::exception& e) {
            WriteFailure(events, TEndReason::JobRefused, e.what());
            return 0;
        }
        if (!bound) {
            WriteFailure(events, TEndReason::LibrariesMissing, loader.LastError());
            return 0;
        }
        if (!ConvertFile(std::move(job), events, parent)) return 0;
    }
}

bool StartForkedHost(TWorkerHost& AHost, std::string& AError) { return AHost.PrepareByFork(RunWorker, WarmUpWorker, AError); }

}  // namespace vidmorph
