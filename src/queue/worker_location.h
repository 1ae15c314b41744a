// Where the worker program is, and how much memory a worker may take.
#pragma once

#include <cstdint>
#include <string>

namespace vidmorph {

// The worker program: $VIDMORPH_WORKER when set, else vidmorph-worker
// beside the running program, in ../lib/vidmorph from it (the installed
// layout), or in the build tree this was built in. Empty when none is there.
std::string FindWorker();

// The memory one of AFilesAtOnce workers may take: three quarters of the
// machine's memory shared between them, at least 1 GiB.
int64_t WorkerMemoryShare(int AFilesAtOnce);

}  // namespace vidmorph
