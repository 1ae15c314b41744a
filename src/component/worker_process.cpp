#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <vector>

#include "pass_folders.h"

namespace vidmorph {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A pipe's two ends, closed with it.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        for (int& f : fd)
            if (f >= 0) close(f);
    }
    int Take(int AEnd) {
        const int f = fd[AEnd];
        fd[AEnd] = -1;
        return f;
    }
    bool Ok() const { return fd[0] >= 0; }
};

std::string SignalText(int ASignal) {
    switch (ASignal) {
        case SIGSEGV: return "segmentation fault";
        case SIGABRT: return "aborted";
        case SIGKILL: return "killed";
        case SIGBUS: return "bus error";
        case SIGFPE: return "arithmetic error";
        case SIGILL: return "illegal instruction";
        case SIGTERM: return "terminated";
        default: {
            const char* text = strsignal(ASignal);
            return text ? text : "signal " + std::to_string(ASignal);
        }
    }
}

// The resident memory of a process, in bytes; 0 when it cannot be read.
int64_t ResidentBytesOf(pid_t APid) {
    std::ifstream statm("/proc/" + std::to_string(APid) + "/statm");
    int64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

TWorkerProcess::TWorkerProcess(std::string AWorkerPath, std::chrono::milliseconds ANoProgressLimit, TWorkerHost* AHost)
    : workerPath_(std::move(AWorkerPath)), noProgressLimit_(ANoProgressLimit), host_(AHost) {}

TWorkerProcess::~TWorkerProcess() {
    {
        std::lock_guard lock(m_);
        if (jobs_ >= 0) close(jobs_);  // an idle worker ends at its input's end
        jobs_ = -1;
    }
    bool converting;
    {
        std::lock_guard lock(m_);
        converting = file_.has_value();
    }
    if (converting) {
        Signal(SIGCONT);
        Signal(SIGKILL);
    }
    if (reader_.joinable()) reader_.join();
}

void TWorkerProcess::Signal(int ASignal) {
    std::lock_guard lock(m_);
    if (pid_ > 0 && !reaped_) kill(pid_, ASignal);
}

int64_t TWorkerProcess::ResidentBytes() const {
    std::lock_guard lock(m_);
    return pid_ > 0 && !reaped_ ? ResidentBytesOf(pid_) : 0;
}

std::string TWorkerProcess::UnexpectedEndText(int AWaitStatus) {
    if (WIFSIGNALED(AWaitStatus))
        return "The conversion stopped unexpectedly (" + SignalText(WTERMSIG(AWaitStatus)) + ")";
    return "The conversion stopped unexpectedly (exit status " + std::to_string(WEXITSTATUS(AWaitStatus)) + ")";
}

bool TWorkerProcess::Start(const TWorkerJob& AJob, TEventHandler AOnEvent) {
    if (pid_ > 0) {
        lastError_ = "The worker has been started already";
        return false;
    }
    Pipe job, events;
    if (!job.Ok() || !events.Ok()) {
        lastError_ = std::string("No pipe for the worker: ") + std::strerror(errno);
        return false;
    }
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    pid_t pid;
    if (host_) {
        pid = host_->Launch(job.fd[0], events.fd[1], lastError_);
        if (pid < 0) return false;
    } else {
        std::vector<char> path(workerPath_.begin(), workerPath_.end());
        path.push_back('\0');
        char* argv[] = {path.data(), nullptr};
        pid = fork();
        if (pid < 0) {
            lastError_ = std::string("The conversion could not be started: ") + std::strerror(errno);
            return false;
        }
        if (pid == 0) {
            // A stop that comes before the worker can take it waits for it
            // (the worker unblocks these once it has its handlers).
            sigset_t stops;
            sigemptyset(&stops);
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
            sigprocmask(SIG_BLOCK, &stops, nullptr);
            dup2(job.fd[0], STDIN_FILENO);
            dup2(events.fd[1], STDOUT_FILENO);
            execv(path.data(), argv);
            _exit(127);
        }
    }
    pid_ = pid;
    close(job.Take(0));
    close(events.Take(1));
    jobs_ = job.Take(1);
    Hand(AJob, std::move(AOnEvent));
    try {
        reader_ = std::thread(&TWorkerProcess::Read, this, events.fd[0]);
        events.Take(0);  // the reader closes it
    } catch (const std::system_error& e) {
        // No thread to read it: the worker goes again, nothing was written.
        {
            std::lock_guard lock(m_);
            file_.reset();
            endDelivered_ = true;
        }
        Signal(SIGKILL);
        Reap();
        lastError_ = std::string("The conversion could not be started: ") + e.code().message();
        return false;
    }
    return true;
}

bool TWorkerProcess::Next(const TWorkerJob& AJob, TEventHandler AOnEvent) {
    {
        std::lock_guard lock(m_);
        if (pid_ <= 0 || reaped_ || file_ || jobs_ < 0) return false;
    }
    return Hand(AJob, std::move(AOnEvent));
}

bool TWorkerProcess::Hand(const TWorkerJob& AJob, TEventHandler AOnEvent) {
    TFile file;
    file.OnEvent = std::move(AOnEvent);
    std::error_code error;
    // A job that may not write over a file makes its output as a new file
    // and names it in an event; until then nothing of ours is there.
    file.Output = AJob.Overwrite ? AJob.Output.FileName : "";
    file.OutputExisted = AJob.Overwrite && fs::exists(fs::symlink_status(file.Output, error));
    std::lock_guard lock(m_);
    file_ = std::move(file);
    endDelivered_ = false;
    lastProgress_ = Clock::now();
    ++files_;
    // The job in one write: a pipe takes far more than a job's line.
    const std::string line = JobLine(AJob);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(jobs_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the worker died already: its end says so
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TWorkerProcess::EndFile(const TWorkerEvent& AEnd) {
    // The worker is idle before anyone hears of the end: the next file may
    // be handed over at once.
    TEventHandler onEvent;
    {
        std::lock_guard lock(m_);
        if (!file_) return;
        onEvent = std::move(file_->OnEvent);
        file_.reset();
    }
    if (onEvent) onEvent(AEnd);
    std::lock_guard lock(m_);
    endDelivered_ = !file_;
    ended_cv_.notify_all();
}

void TWorkerProcess::Read(int AEvents) {
    std::string buffer;
    bool stalled = false, outOfMemory = false, stuck = false;
    Clock::time_point lastMemoryCheck{};
    const auto converting = [this] {
        std::lock_guard lock(m_);
        return file_.has_value();
    };
    for (;;) {
        pollfd p{AEvents, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (converting()) {
            std::unique_lock lock(m_);
            if (paused_) lastProgress_ = Clock::now();  // held still: nothing is awaited
            const bool quiet = Clock::now() - lastProgress_ > noProgressLimit_;
            stuck = stopped_ && Clock::now() - *stopped_ > kStopGrace;
            lock.unlock();
            if (memoryLimit_ > 0 && Clock::now() - lastMemoryCheck >= std::chrono::milliseconds(50)) {
                lastMemoryCheck = Clock::now();
                outOfMemory = ResidentBytesOf(pid_) > memoryLimit_;
            }
            if (outOfMemory || stuck || (ready == 0 && quiet)) {
                stalled = !outOfMemory && !stuck;
                Signal(SIGCONT);
                Signal(SIGKILL);
                break;
            }
        }
        if (ready <= 0) continue;
        char chunk[8192];
        const ssize_t n = read(AEvents, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            const auto event = ParseEventLine(line);
            if (!event) continue;
            if (event->Kind == TWorkerEvent::End) {
                EndFile(*event);
                continue;
            }
            TEventHandler onEvent;
            {
                std::lock_guard lock(m_);
                if (!file_) continue;
                if (event->Kind == TWorkerEvent::Progress) lastProgress_ = Clock::now();
                if (event->Kind == TWorkerEvent::Output && file_->Output.empty()) file_->Output = event->Text;
                onEvent = file_->OnEvent;
            }
            if (onEvent) onEvent(*event);
        }
    }
    close(AEvents);
    const std::optional<int> status = Reap();
    // A worker killed in a two-pass conversion left its statistics.
    RemovePassFoldersOf(pid_);
    std::optional<TFile> file;
    {
        std::lock_guard lock(m_);
        if (!file_) return;  // ended between files, as an idle worker does
        file = file_;
    }
    // The file's worker ended without its end: the file fails, and what it
    // made of its output goes.
    if (!file->Output.empty()) RemoveUnfinishedOutput(file->Output, file->OutputExisted);
    // (A stop the worker could not carry out is still a stop.)
    EndFile(stuck         ? EndEvent(TEndReason::Stopped, "Stopped: the worker did not end within " +
                                                              std::to_string(kStopGrace.count()) + " s")
            : outOfMemory ? EndEvent(TEndReason::OutOfMemory, "Not enough memory")
            : stalled     ? EndEvent(TEndReason::NoProgress,
                                     "No progress for " + std::to_string(noProgressLimit_.count() / 1000) + " s")
            : status      ? EndEvent(TEndReason::Crashed, UnexpectedEndText(*status))
                          : EndEvent(TEndReason::Crashed, "The conversion stopped unexpectedly (its worker host ended)"));
}

std::optional<int> TWorkerProcess::Reap() {
    if (host_) {
        const std::optional<int> status = host_->WaitExit(pid_);
        std::lock_guard lock(m_);
        reaped_ = true;
        return status;
    }
    // Not while holding the lock: a stop may want it meanwhile.
    for (int status = 0;;) {
        {
            std::lock_guard lock(m_);
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                reaped_ = true;
                return r == pid_ ? std::optional<int>(status) : std::nullopt;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void RemoveUnfinishedOutput(const std::string& AOutput, bool AExistedBefore) {
    // A file of its own (the output it created, the temporary beside a file
    // it was to replace): a conversion that died left it half written.
    std::error_code error;
    if (!AExistedBefore) fs::remove(AOutput, error);
    const fs::path output(AOutput);
    const std::string temporary = "." + output.filename().string() + ".vidmorph-";
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, error), stop; !error && it != stop; it.increment(error))
        if (it->path().filename().string().rfind(temporary, 0) == 0) fs::remove(it->path(), error);
}

void TWorkerProcess::Stop() {
    {
        std::lock_guard lock(m_);
        if (!stopped_) stopped_ = Clock::now();
    }
    paused_ = false;
    // The stop first: a held worker takes it as it wakes, before it codes
    // another picture (the other way round, a file could end in between).
    Signal(SIGTERM);
    Signal(SIGCONT);
}

void TWorkerProcess::Pause() {
    paused_ = true;
    Signal(SIGSTOP);
}

void TWorkerProcess::Resume() {
    Signal(SIGCONT);
    paused_ = false;
}

bool TWorkerProcess::WaitEnded(std::chrono::milliseconds ATimeout) {
    std::unique_lock lock(m_);
    return ended_cv_.wait_for(lock, ATimeout, [&] { return endDelivered_; });
}

}  // namespace vidmorph
