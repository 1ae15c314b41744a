// The worker's side of the queue's files: what vidmorph-worker runs, and
// what a worker host forked from a front end runs.
#pragma once

#include <string>

#include "worker_host.h"

namespace vidmorph {

// Converts the jobs on standard input, one file after another while each
// ends "Done", until the input ends; the process's exit status.
int RunWorker();
// What every worker does first, done once in a host so that the workers
// forked from it start with it done: the libraries bound, the job reader
// and the input opening run through (on no file). Makes no thread: a host
// forks.
void WarmUpWorker();
// Starts AHost as a fork of this process, which has the libraries loaded
// already (no program to load: ready at once). Only while this process has
// one thread; false (with AError) otherwise: AHost.Prepare then starts the
// worker program as the host.
bool StartForkedHost(TWorkerHost& AHost, std::string& AError);

}  // namespace vidmorph
