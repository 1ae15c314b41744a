// Converting files from the command line: each file goes through job
// submission as the desktop app does, each file in a worker process of its
// own (or in process), up to `Jobs` files at once.
#pragma once

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "output_format.h"
#include "trim.h"
#include "vector_profile_lists.h"
#include "conversion_queue.h"
#include "track_choice.h"
#include "file_runner.h"
#include "vexcoder.h"

namespace vidmorph::cli {

struct TConvertSettings {
    std::vector<std::string> Files;
    std::string OutputFolder;
    bool Overwrite = false;
    TTrim Trim{};  // the part of every file to convert
    int VolumePosition = 5;
    TAudioChoice Audio{};  // the audio tracks each file keeps
    TSubtitleChoice Subtitles{};  // and its subtitle tracks
    std::vector<std::string> ExtraOptions;  // engine option lines
    int Jobs = 1;
    TLogLevel LogLevel = llError;
    bool Verbose = false;   // library and engine log lines to the error stream
    bool LiveLines = false;  // a live line per running file (terminals only)
    // Each file ends with one JSON object on a line of its own (input,
    // output, result, message, duration, seconds); no summary line.
    bool JsonLines = false;
    // With a row: each file that converted is read back and checked against
    // the row's device; every finding follows the file's result line (in
    // JSON, a "findings" array). Findings do not make a file fail.
    const TheAVCodec* VerifyRow = nullptr;
    // The worker program each file converts in; empty: in this process.
    std::string WorkerPath{};
    TWorkerHost* Host = nullptr;  // forks the workers; started early by the caller
    TWorkerLimits Limits{};  // the workers' bounds (no progress, memory)
};

// One file's job as the batch builds it when the file's turn comes
// (AFilesTogether: the files converting side by side then), its output
// name added to ATaken.
TQueuedFile FileJob(const TVectorProfileLists& ALists, const TConvertSettings& S, const std::string& AInput,
                    int AFilesTogether, TTakenNames& ATaken);
// --dry-run: each file's job (or why it would fail) as a JSON line
// {"input": ..., "job": {...}} or {"input": ..., "fail": ...}; nothing is converted.
void PrintJobs(const TVectorProfileLists& ALists, const TConvertSettings& S, std::ostream& out);

struct TConvertResult {
    int Done = 0, Failed = 0, Aborted = 0;
    bool Interrupted = false;
};
// How long an interrupted batch in this process waits for its files to
// stop before the process ends without them (std::_Exit, 128 + the
// signal); a worker that has not stopped is killed after its own grace.
inline constexpr std::chrono::seconds kStopWait{4};

// Set by the interrupt handler: running files stop, nothing further starts.
extern std::atomic<bool> InterruptRequested;
// The signal that asked for it (SIGINT, SIGTERM, SIGHUP), for the exit status.
extern std::atomic<int> InterruptSignal;
// The interrupt handler's work, async-signal-safe: records the signal (the
// first decides the exit status) and wakes a running ConvertFiles at once,
// so that a file still converting when the signal came ends "Abort".
void RequestInterrupt(int ASignal);

// Checks existing files against the row's device: each file's name and "ok",
// or its findings, one per line (JSON lines with --json). True when no file
// has a finding.
bool VerifyFiles(const TheAVCodec& ARow, const std::vector<std::string>& AFiles, bool AJson, std::ostream& out);

TConvertResult ConvertFiles(const TVectorProfileLists& ALists, const TConvertSettings& ASettings, std::ostream& out,
                            std::ostream& err);

}  // namespace vidmorph::cli
