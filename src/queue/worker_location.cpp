/*
 * Finds the worker program and derives memory limits from the machine's physical memory and a
 * file's expected need.
 */
#include "worker_location.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vidmorph {

namespace fs = std::filesystem;

std::string FindWorker() {
    // A variable that is set but empty counts as not set.
    if (const char* set = std::getenv("VIDMORPH_WORKER"); set && *set) return set;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> places;
    if (!error) {
        places.push_back(self.parent_path() / "vidmorph-worker");
        places.push_back(self.parent_path() / ".." / "lib" / "vidmorph" / "vidmorph-worker");
    }
    places.emplace_back(VIDMORPH_BUILD_WORKER);
    for (const fs::path& place : places)
        if (fs::is_regular_file(place, error) && access(place.c_str(), X_OK) == 0)
            return fs::weakly_canonical(place, error).string();
    return "";
}

int64_t MachineMemoryBudget() {
    const int64_t machine = int64_t{sysconf(_SC_PHYS_PAGES)} * sysconf(_SC_PAGESIZE);
    return machine / 4 * 3;
}

int64_t WorkerMemoryGuard(int64_t ANeed, int64_t ABudget) {
    constexpr int64_t kGiB = int64_t{1} << 30;
    // With a budget of 12 GiB, a need of 512 MiB gives 2 GiB, 3 GiB gives 9 GiB and 5 GiB gives 12
    // GiB.
    return std::max(kGiB, std::min(ABudget, std::max(2 * kGiB, 3 * ANeed)));
}

}  // namespace vidmorph
