#include "worker_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

namespace vidmorph {

namespace {

// What the host says: a worker started (Pid, or -errno), or one ended.
struct HostMessage {
    enum : int32_t { Started = 1, Exited = 2 };
    int32_t Kind = 0;
    int32_t Pid = 0;
    int32_t Status = 0;
};

constexpr int kHostSocket = 3;  // the host's end, as the host is given it

// A one-byte message with room for two descriptors (a launch request), set
// up in place: the header points at its own members.
struct FdMessage {
    char byte = 'w';
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr header{};
    FdMessage() {
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
};

bool SendWithFds(int ASocket, const int (&AFds)[2]) {
    FdMessage message;
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof AFds);
    std::memcpy(CMSG_DATA(header), AFds, sizeof AFds);
    for (;;) {
        if (sendmsg(ASocket, &message.header, MSG_NOSIGNAL) == 1) return true;
        if (errno != EINTR) return false;
    }
}

// A launch request: true with the two descriptors it carries, false at the
// socket's end.
bool ReceiveFds(int ASocket, int (&AFds)[2]) {
    FdMessage message;
    ssize_t n;
    while ((n = recvmsg(ASocket, &message.header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    AFds[0] = AFds[1] = -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    if (header && header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(sizeof AFds))
        std::memcpy(AFds, CMSG_DATA(header), sizeof AFds);
    return true;
}

void Send(int ASocket, const HostMessage& AMessage) {
    while (send(ASocket, &AMessage, sizeof AMessage, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace

TWorkerHost::TWorkerHost(std::string AWorkerPath) : workerPath_(std::move(AWorkerPath)) {}

TWorkerHost::~TWorkerHost() { StopHost(); }

void TWorkerHost::StopHost() {
    {
        std::lock_guard lock(m_);
        // The host sees its socket end and leaves; the dispatcher sees it go.
        if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
    }
    if (dispatcher_.joinable()) dispatcher_.join();
    std::lock_guard lock(m_);
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
}

bool TWorkerHost::StartHost(std::string& AError) {
    // Made before the fork: after it, only calls that are safe in a copy of
    // a threaded process.
    std::vector<char> path(workerPath_.begin(), workerPath_.end());
    path.push_back('\0');
    char host[] = "--host";
    char* argv[] = {path.data(), host, nullptr};
    // The host binds every symbol of its libraries as it starts, once: the
    // workers forked from it then bind none of their own.
    char bindNow[] = "LD_BIND_NOW=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(bindNow);
    envp.push_back(nullptr);
    return ForkHost(
        [&](int ASocket) {
            // Not close-on-exec: the host keeps it (dup2 onto itself would keep the flag).
            if (ASocket == kHostSocket)
                fcntl(ASocket, F_SETFD, 0);
            else
                dup2(ASocket, kHostSocket);
            execve(path.data(), argv, envp.data());
            _exit(127);
        },
        AError);
}

bool TWorkerHost::ForkHost(const std::function<void(int)>& AChild, std::string& AError) {
    StopHost();  // what is left of a host that ended
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        AError = std::string("The conversion could not be started: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        AError = std::string("The conversion could not be started: ") + std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        AChild(ends[1]);
        _exit(127);
    }
    close(ends[1]);
    return Adopt(pid, ends[0], AError);
}

bool TWorkerHost::Adopt(pid_t AHost, int ASocket, std::string& AError) {
    std::lock_guard lock(m_);
    socket_ = ASocket;
    hostPid_ = AHost;
    hostGone_ = false;
    exits_.clear();
    try {
        dispatcher_ = std::thread(&TWorkerHost::Dispatch, this, socket_);
    } catch (const std::system_error& e) {
        kill(AHost, SIGKILL);
        waitpid(AHost, nullptr, 0);
        close(socket_);
        socket_ = -1;
        hostGone_ = true;
        AError = std::string("The conversion could not be started: ") + e.code().message();
        return false;
    }
    return true;
}

bool TWorkerHost::PrepareByFork(int (*AWorker)(), void (*AWarmUp)(), std::string& AError) {
    std::lock_guard launching(launchMutex_);
    {
        std::lock_guard lock(m_);
        if (!hostGone_) return true;
    }
    // A fork copies the calling thread only: with another one running (and
    // perhaps holding a lock), the copy could hang.
    std::error_code error;
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error), {});
    if (error || threads != 1) {
        AError = "this process runs more than one thread";
        return false;
    }
    const pid_t parent = getpid();
    return ForkHost(
        [&](int ASocket) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // the socket's end says it too; this is for a host that hangs
            if (getppid() != parent) _exit(1);
            if (AWarmUp) AWarmUp();
            _exit(RunWorkerHost(ASocket, AWorker));
        },
        AError);
}

void TWorkerHost::Dispatch(int ASocket) {
    for (;;) {
        HostMessage message;
        const ssize_t n = recv(ASocket, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;
        std::lock_guard lock(m_);
        if (message.Kind == HostMessage::Started) launched_ = message.Pid;
        if (message.Kind == HostMessage::Exited) exits_[message.Pid] = message.Status;
        cv_.notify_all();
    }
    pid_t host;
    {
        std::lock_guard lock(m_);
        hostGone_ = true;
        host = hostPid_;
        cv_.notify_all();
    }
    while (waitpid(host, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool TWorkerHost::Prepare(std::string& AError) {
    std::lock_guard launching(launchMutex_);
    {
        std::lock_guard lock(m_);
        if (!hostGone_) return true;
    }
    return StartHost(AError);
}

pid_t TWorkerHost::Launch(int AStdin, int AStdout, std::string& AError) {
    std::lock_guard launching(launchMutex_);
    bool gone;
    {
        std::lock_guard lock(m_);
        gone = hostGone_;
    }
    if (gone && !StartHost(AError)) return -1;
    std::unique_lock lock(m_);
    launched_.reset();
    const int fds[2] = {AStdin, AStdout};
    if (!SendWithFds(socket_, fds)) {
        AError = std::string("The conversion could not be started: ") + std::strerror(errno);
        return -1;
    }
    cv_.wait(lock, [&] { return launched_ || hostGone_; });
    if (!launched_ || *launched_ <= 0) {
        AError = std::string("The conversion could not be started: ") +
                 (launched_ ? std::strerror(-*launched_) : "the worker host ended");
        return -1;
    }
    return *launched_;
}

std::optional<int> TWorkerHost::WaitExit(pid_t AWorker) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return exits_.count(AWorker) > 0 || hostGone_; });
    const auto it = exits_.find(AWorker);
    if (it == exits_.end()) return std::nullopt;
    const int status = it->second;
    exits_.erase(it);
    return status;
}

int RunWorkerHost(int ASocket, int (*AWorker)()) {
    // Stops are for the workers: the host ends when its parent closes the
    // socket. Children are reaped as they end (SIGCHLD through a descriptor).
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    const int childEnded = signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    fcntl(ASocket, F_SETFD, FD_CLOEXEC);
    prctl(PR_SET_NAME, "vidmorph-host");  // as the process lists show it (a fork of a front end has its name)
    const pid_t self = getpid();
    for (;;) {
        pollfd waits[2] = {{ASocket, POLLIN, 0}, {childEnded, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (read(childEnded, &info, sizeof info) > 0) {
            }
            int status = 0;
            for (pid_t done; (done = waitpid(-1, &status, WNOHANG)) > 0;)
                Send(ASocket, {HostMessage::Exited, done, status});
        }
        if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int fds[2];
        if (!ReceiveFds(ASocket, fds)) break;  // the parent is gone
        if (fds[0] < 0 || fds[1] < 0) {
            Send(ASocket, {HostMessage::Started, -EINVAL, 0});
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            // The worker: its job and events on its standard streams, the
            // host's signals as a worker expects them, nothing of the host's.
            close(ASocket);
            close(childEnded);
            prctl(PR_SET_NAME, "vidmorph-worker");
            dup2(fds[0], STDIN_FILENO);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != self) _exit(1);
            sigset_t worker;
            sigemptyset(&worker);
            sigaddset(&worker, SIGCHLD);
            sigprocmask(SIG_UNBLOCK, &worker, nullptr);
            _exit(AWorker());  // the worker unblocks the stops once it can take them
        }
        close(fds[0]);
        close(fds[1]);
        Send(ASocket, {HostMessage::Started, child > 0 ? child : -errno, 0});
    }
    return 0;
}

}  // namespace vidmorph
