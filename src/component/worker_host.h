// TWorkerHost: starts worker processes fast. A worker program loads every
// codec library it links (some 140 shared objects, about 60 ms a start);
// the host is one worker program started once, in host mode, that has
// them loaded and forks a fresh process for each file: that child runs the
// worker's conversion on the job it is given and ends, so each file still
// converts in a process of its own. The host reaps its children and says
// how each ended; it ends when its parent goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vidmorph {

class TWorkerHost {
public:
    explicit TWorkerHost(std::string AWorkerPath);
    ~TWorkerHost();  // ends the host; workers still running end with it
    TWorkerHost(const TWorkerHost&) = delete;
    TWorkerHost& operator=(const TWorkerHost&) = delete;

    // A worker with AStdin and AStdout as its standard input and output
    // (the caller keeps and closes its own copies); its pid, or -1 with
    // AError set. The host is started on first use, and again after it
    // ended; the thread that starts it must outlive it.
    pid_t Launch(int AStdin, int AStdout, std::string& AError);
    // Starts the host now (it loads its libraries while the caller goes
    // on), so that the first launch finds it ready; false with AError when
    // it cannot be started.
    bool Prepare(std::string& AError);
    // Starts the host as a fork of this process instead, which must have
    // only the calling thread (false otherwise, nothing started): it is
    // ready at once, with the libraries this process has loaded. The host
    // runs AWarmUp once, then AWorker in each worker it forks.
    bool PrepareByFork(int (*AWorker)(), void (*AWarmUp)(), std::string& AError);
    const std::string& WorkerPath() const { return workerPath_; }
    // The wait status of a worker once it has ended and been reaped;
    // nullopt when the host ended without saying.
    std::optional<int> WaitExit(pid_t AWorker);

private:
    bool StartHost(std::string& AError);
    // Forks the host with a socket pair: AChild runs in the child with its
    // end and does not return; the parent adopts the other.
    bool ForkHost(const std::function<void(int)>& AChild, std::string& AError);
    // The parent's side of a host just forked: its socket and the thread
    // that reads it.
    bool Adopt(pid_t AHost, int ASocket, std::string& AError);
    void Dispatch(int ASocket);
    void StopHost();

    std::string workerPath_;
    std::mutex launchMutex_;  // one launch at a time
    std::mutex m_;
    std::condition_variable cv_;
    int socket_ = -1;
    pid_t hostPid_ = -1;
    bool hostGone_ = true;
    std::optional<pid_t> launched_;  // the host's answer to the launch under way (-errno on failure)
    std::map<pid_t, int> exits_;     // wait statuses of workers not yet asked for
    std::thread dispatcher_;
};

// The host side, run by the worker program in host mode: serves launches
// on ASocket until the parent closes it. AWorker converts the job on
// standard input in a forked child and returns its exit status.
int RunWorkerHost(int ASocket, int (*AWorker)());

}  // namespace vidmorph
