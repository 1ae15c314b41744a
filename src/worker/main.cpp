// vidmorph-worker: converts one file in a process of its own. Reads the job
// (one JSON line) on its standard input, runs the conversion component on
// it and writes the events (one JSON line each) on its standard output;
// what libraries print goes to the error stream. SIGTERM (also SIGINT,
// SIGHUP, and the parent's end) stops the file as the component's stop does.
// With --host it is the worker host (worker_host.h): each file's worker is
// then a process forked from it.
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
#include <mutex>
#include <optional>
#include <string>

#include <filesystem>

#include "file_runner.h"
#include "vexcoder.h"
#include "worker_host.h"
#include "worker_process.h"
#include "worker_protocol.h"

namespace {

using namespace vidmorph;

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
void WarmUp() {
    TVexcoder v;
    if (!v.LoadCodecLibraries("", true)) return;  // each worker says why
    TWorkerJob job = ParseJobLine(JobLine(TWorkerJob{}));
    job.Input.FileName = "/nonexistent/vidmorph-worker-warm-up";
    v.AddInput(job.Input.FileName, &job.Input);
}

// Converts the job on standard input; the process's exit status.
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
    const auto fail = [&](const std::string& AMessage) {
        TWorkerEvent end;
        end.Kind = TWorkerEvent::End;
        end.Failed = true;
        end.Text = AMessage;
        events.Write(end);
        return 0;
    };
    // The job's line; a stop meanwhile interrupts a read, which goes on.
    std::string line;
    for (char chunk[8192];;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(chunk, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos) break;
    }
    line = line.substr(0, line.find('\n'));
    if (line.empty()) return fail("The worker was given no job");
    TWorkerJob job;
    try {
        job = ParseJobLine(line);
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    std::error_code error;
    // A job that may write over a file replaces it only at its end; one that
    // may not makes its output as a new file.
    const bool outputExisted =
        job.Overwrite && std::filesystem::exists(std::filesystem::symlink_status(job.Output.FileName, error));
    TVexcoder v;
    if (!v.LoadCodecLibraries("", true)) return fail(v.LastError());
    v.SetLogLevel(static_cast<TLogLevel>(std::clamp(job.LogLevel, 0, 4)));
    v.SetProgressInterval(job.ProgressIntervalMs);
    v.CodecThreads = job.CodecThreads;
    std::mutex m;
    std::condition_variable cv;
    bool allDone = false;
    v.OnProgress = [&](int index, int frame, int fps, int duration, float quality, float rate, int64_t size,
                       int total) {
        if (index < 0) return;
        events.Write({.Kind = TWorkerEvent::Progress, .Frame = frame, .Fps = fps, .Duration = duration,
                      .Total = total, .Quality = quality, .BitRate = rate, .Size = size});
    };
    v.OnLog = [&](int index, TLogLevel level, const std::string& text) {
        if (index < 0) return;
        events.Write({.Kind = TWorkerEvent::Log, .Level = static_cast<int>(level), .Text = text});
    };
    v.OnTerminate = [&](int index, bool finished, bool failed, const std::string& message) {
        if (index >= 0) {
            events.Write({.Kind = TWorkerEvent::End, .Text = message, .Finished = finished, .Failed = failed});
            return;
        }
        std::lock_guard lock(m);
        allDone = true;
        cv.notify_all();
    };
    // Stopped before the file began: it ends "Abort" with nothing written.
    const auto stoppedEarly = [&] {
        events.Write({.Kind = TWorkerEvent::End});
        return 0;
    };
    if (StopSignal) return stoppedEarly();
    const TAddedJob added = AddJobTask(v, job, nullptr);
    if (added.Task < 0) return fail(added.Problem);
    events.Write({.Kind = TWorkerEvent::Output, .Text = job.Output.FileName});
    try {
        v.StartTasks(1);
    } catch (const std::exception& e) {
        v.StopTasks();
        return fail(e.what());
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
        if (stoppedAt && getppid() != parent && std::chrono::steady_clock::now() - *stoppedAt > kOrphanGrace) {
            RemoveUnfinishedOutput(job.Output.FileName, outputExisted);
            _exit(1);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    // Host mode: a fresh worker process, forked from this one with the
    // libraries loaded, for each file the parent hands over on descriptor 3.
    if (argc == 2 && std::strcmp(argv[1], "--host") == 0) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // the socket's end says it too; this is for a host that hangs
        if (getppid() != parent) return 1;
        WarmUp();
        return RunWorkerHost(3, RunWorker);
    }
    return RunWorker();
}
