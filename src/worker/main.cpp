// vidmorph-worker: converts files in processes of their own for the front
// ends (worker_run.h). Without arguments it converts the jobs on its
// standard input; with --host it is the worker host (worker_host.h), each
// file's worker a process forked from it.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "worker_host.h"
#include "worker_run.h"

int main(int argc, char** argv) {
    using namespace vidmorph;
    // Host mode: a fresh worker process, forked from this one with the
    // libraries loaded, for each file the parent hands over on descriptor 3.
    if (argc == 2 && std::strcmp(argv[1], "--host") == 0) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // the socket's end says it too; this is for a host that hangs
        if (getppid() != parent) return 1;
        WarmUpWorker();
        return RunWorkerHost(3, RunWorker);
    }
    return RunWorker();
}
