// What a conversion worker process and its parent say to each other: the
// job (one JSON line on the worker's standard input), then the worker's
// events (one JSON line each on its standard output): progress, log lines
// the output's name, and exactly one end. The parent stops, pauses and resumes the worker with
// signals (SIGTERM, SIGSTOP, SIGCONT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "end_reason.h"
#include "option_records.h"

namespace vidmorph {

struct TWorkerJob {
    TInputOptions Input;
    TOutputOptions Output;
    int LogLevel = 1;              // TLogLevel of the component
    int ProgressIntervalMs = 500;  // between progress events
    int CodecThreads = 0;          // 0: one per core
    // Write over a file of the output's name; otherwise the next free name
    // is taken when another program made one meanwhile.
    bool Overwrite = false;
    // Why the output options could not be built; the file then fails with
    // it, unless its input cannot be read (that reason comes first).
    std::string OptionsProblem{};
};

struct TWorkerEvent {
    // Output: the output file was made, under the name in Text (another
    // than the job's when that name had been taken meanwhile).
    enum TKind { Progress, Log, Output, End } Kind = Progress;
    // Progress.
    int Frame = 0, Fps = 0, Duration = 0, Total = 0;
    float Quality = 0, BitRate = 0;
    int64_t Size = 0;
    // Log.
    int Level = 0;
    std::string Text{};  // also End's message
    // End: why.
    TEndReason Reason = TEndReason::Stopped;
    bool Finished() const { return Reason == TEndReason::Done; }
    // Anything but written whole, stopped, or never started.
    bool Failed() const {
        return Reason != TEndReason::Done && Reason != TEndReason::Stopped && Reason != TEndReason::NotStarted;
    }
};

// A file's end for AReason, with the engine's words AMessage.
TWorkerEvent EndEvent(TEndReason AReason, std::string AMessage = {});

std::string JobLine(const TWorkerJob& AJob);
// Raises std::runtime_error for a line that is no job.
TWorkerJob ParseJobLine(const std::string& ALine);

std::string EventLine(const TWorkerEvent& AEvent);
// nullopt for a line that is no event (a library writing to the stream).
std::optional<TWorkerEvent> ParseEventLine(const std::string& ALine);

}  // namespace vidmorph
