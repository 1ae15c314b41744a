// Where the worker program is, and how much memory a worker may take.
#pragma once

#include <cstdint>
#include <string>

namespace vidmorph {

// The worker program: $VIDMORPH_WORKER when set, else vidmorph-worker
// beside the running program, in ../lib/vidmorph from it (the installed
// layout), or in the build tree this was built in. Empty when none is there.
std::string FindWorker();

// The memory the files converting at once may be expected to need
// together: three quarters of the machine's memory.
int64_t MachineMemoryBudget();

// A worker's memory bound for a file expected to need ANeed bytes: a guard
// against a runaway, well above the need (three times it, at least 2 GiB),
// but never past ABudget (nor below 1 GiB).
int64_t WorkerMemoryGuard(int64_t ANeed, int64_t ABudget);

}  // namespace vidmorph
