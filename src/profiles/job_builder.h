// The one road from a row's choices to a file's job: the window's
// submission and the CLI both build each file with BuildJob, so that the
// same choices give the same job (its JSON line compares equal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job_options.h"
#include "profile_lists.h"
#include "worker_protocol.h"

namespace vidmorph {

// What a front end adds to the row's choices for a file.
struct TJobSettings {
    int LogLevel = 1;              // the component's TLogLevel
    int ProgressIntervalMs = 500;  // between progress events
    int CodecThreads = 0;          // the file's share of the cores (CodecThreadShare)
    // The user's own engine lines ("key=value"), after the row's: a line
    // that sets what a field of the record sets wins over the field.
    std::vector<std::string> OptionLines{};
    // Said before the reason when the options cannot be built (the window's
    // "Fail to add file to list!"); empty: the reason alone.
    std::string OptionsFailure{};
};

struct TBuiltJob {
    TWorkerJob Job{};
    // The input cannot be read at all (a folder, a pipe, a device): the
    // file fails with this, nothing is started. Empty otherwise.
    std::string Refusal{};
    std::vector<std::string> Notes{};  // said with the file's result (an output name passed over)
    int64_t MemoryNeed = 0;            // ExpectedMemoryBytes; 0 when the options could not be built
};

// The job of AJob with the row's lists ALists and the front end's
// ASettings. Options that cannot be built leave the job's OptionsProblem
// set (the file then fails with it unless its input cannot be read).
TBuiltJob BuildJob(const TProfileLists& ALists, const TJobRequest& AJob, const TJobSettings& ASettings);

}  // namespace vidmorph
