#include "cli_convert.h"

#include "media_tracks.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <cstdlib>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "job_builder.h"
#include "job_estimates.h"
#include "job_options.h"
#include "media_info_text.h"
#include "batch_tally.h"
#include "conversion_queue.h"
#include "media_probe.h"
#include "output_check.h"

namespace vidmorph::cli {

std::atomic<bool> InterruptRequested{false};
std::atomic<int> InterruptSignal{0};

namespace {

// The batch's loop sleeps on a pipe: a file's thread or the interrupt
// handler writes a byte to wake it (write is async-signal-safe, a condition
// variable is not). Made once and kept for the process's life, so that a
// handler running on another thread never writes to a closed descriptor.
class TWakePipe {
public:
    static TWakePipe& Get() {
        static TWakePipe pipe;
        return pipe;
    }
    void Wake() const {
        const char byte = 1;
        // A full pipe wakes the loop all the same.
        if (ends_[1] >= 0 && ::write(ends_[1], &byte, 1) < 0) return;
    }
    // Until woken or AMilliseconds have passed; every wake-up so far is taken.
    void Wait(int AMilliseconds) const {
        pollfd readable{.fd = ends_[0], .events = POLLIN, .revents = 0};
        if (ends_[0] < 0 || ::poll(&readable, 1, AMilliseconds) <= 0) return;
        std::array<char, 256> drained{};
        while (::read(ends_[0], drained.data(), drained.size()) > 0) {
        }
    }

private:
    TWakePipe() {
        if (::pipe2(ends_, O_NONBLOCK | O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    int ends_[2]{-1, -1};
};

}  // namespace

void RequestInterrupt(int ASignal) {
    int none = 0;
    InterruptSignal.compare_exchange_strong(none, ASignal);
    InterruptRequested = true;
    TWakePipe::Get().Wake();
}

namespace {

using Clock = std::chrono::steady_clock;

// A file on its way, for its live line (its clocks are the batch tally's).
struct TRunningFile {
    std::string Input;
    int Frames = 0, Fps = 0, Duration = 0, Total = -1;
    int64_t Size = 0;
};

std::string Seconds(double s) {
    char text[32];
    const int t = static_cast<int>(s + 0.5);
    std::snprintf(text, sizeof text, "%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return text;
}

std::string LiveLine(const TRunningFile& f, int AOrder, const TBatchTally& ATally) {
    const double fraction = f.Total > 0 ? std::min(1.0, double(f.Duration) / f.Total) : 0.0;
    const std::optional<int64_t> left = fraction > 0.001 ? ATally.FileLeftMs(AOrder) : std::nullopt;
    char line[512];
    std::snprintf(line, sizeof line, "%5.1f%%  frame %6d  %4d fps  %8.0f kB  %s elapsed  %s left  %s", fraction * 100,
                  std::max(f.Frames, 0), std::max(f.Fps, 0), f.Size / 1024.0,
                  Seconds(ATally.FileElapsedMs(AOrder) / 1000.0).c_str(),
                  left ? Seconds(*left / 1000.0).c_str() : "-:--:--", f.Input.c_str());
    return line;
}

// A file's findings as lines under its result line.
std::string FindingLines(const std::vector<std::string>& AFindings) {
    std::string lines;
    for (const std::string& finding : AFindings) lines += "\n  verify: " + finding;
    return lines;
}

}  // namespace

bool VerifyFiles(const TheAVCodec& ARow, const std::vector<std::string>& AFiles, bool AJson, std::ostream& out) {
    bool clean = true;
    for (const std::string& file : AFiles) {
        const std::vector<std::string> findings = CheckOutput(ARow, file);
        clean = clean && findings.empty();
        if (AJson)
            out << nlohmann::json{{"file", file}, {"findings", findings}}.dump() << "\n";
        else
            out << file << ": " << (findings.empty() ? "ok" : std::to_string(findings.size()) + " finding(s)")
                << FindingLines(findings) << "\n";
    }
    out << std::flush;
    return clean;
}

TQueuedFile FileJob(const TVectorProfileLists& ALists, const TConvertSettings& S, const std::string& AInput,
                    int AFilesTogether, TTakenNames& ATaken) {
    // (Before the probe: a pipe or a device would block it.)
    if (auto refused = RefusedInput(AInput)) return QueuedFileOf(TBuiltJob{.Refusal = std::move(*refused)});
    TJobRequest job;
    job.InputFile = AInput;
    job.OutputFolder = S.OutputFolder;
    job.Overwrite = S.Overwrite;
    job.VolumePosition = S.VolumePosition;
    job.Trim = S.Trim;
    job.Audio = S.Audio;
    job.Subtitles = S.Subtitles;
    job.Taken = &ATaken;
    std::optional<int64_t> durationMs;
    {
        TAVProbe probe;
        if (probe.OpenFile(AInput, "")) {
            const TMediaInfoTexts texts = MediaInfoTexts(probe);
            job.SourceWidth = texts.Width;
            job.SourceHeight = texts.Height;
            job.SourceChannels = texts.Channels;
            job.SourceBitDepth = texts.BitDepth;
            if (texts.DurationMs > 0) durationMs = TrimmedLengthMs(S.Trim, texts.DurationMs);
            job.SourceDurationMs = texts.DurationMs;
            job.SourceTracks = texts.Tracks;
        }
    }
    // The cores follow the files converting side by side; the job the one
    // builder the window uses too makes.
    return QueuedFileOf(
        BuildJob(ALists.lists, job,
                 {.LogLevel = S.LogLevel,
                  .CodecThreads = CodecThreadShare(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                                                   AFilesTogether, durationMs),
                  .OptionLines = S.ExtraOptions}));
}

void PrintJobs(const TVectorProfileLists& ALists, const TConvertSettings& S, std::ostream& out) {
    TTakenNames names;
    for (const std::string& file : S.Files) names.AddInput(file);
    for (const std::string& input : S.Files) {
        const TQueuedFile file = FileJob(ALists, S, input, 1, names);
        nlohmann::json line{{"input", input}};
        if (file.Kind == TQueuedFile::Fail)
            line["fail"] = file.Reason;
        else
            line["job"] = nlohmann::json::parse(JobLine(file.Job));
        out << line.dump() << "\n";
    }
    out << std::flush;
}

TConvertResult ConvertFiles(const TVectorProfileLists& ALists, const TConvertSettings& S, std::ostream& out,
                            std::ostream& err) {
    TConvertResult result;
    const TWakePipe& wake = TWakePipe::Get();
    TTakenNames outputNames;  // never two files of the batch into one output, nor an output onto an input
    for (const std::string& file : S.Files) outputNames.AddInput(file);
    std::map<int, TRunningFile> running;  // by place among the files given
    TBatchTally tally;
    tally.Start(0);
    int liveShown = 0;

    const auto clearLive = [&] {
        if (!S.LiveLines || liveShown == 0) return;
        out << "\x1b[" << liveShown << "A";
        for (int i = 0; i < liveShown; ++i) out << "\x1b[2K\n";
        out << "\x1b[" << liveShown << "A" << std::flush;
        liveShown = 0;
    };
    const auto drawLive = [&] {
        if (!S.LiveLines) return;
        clearLive();
        for (const auto& [order, f] : running) out << LiveLine(f, order, tally) << "\n";
        liveShown = static_cast<int>(running.size());
        out << std::flush;
    };

    TConversionQueue queue;
    queue.Handlers.Wake = [&wake] { wake.Wake(); };
    // Job submission of one file, as the desktop app does it.
    // Each file's output record, for the check of its tracks.
    std::map<int, TOutputOptions> jobs;
    queue.Handlers.Prepare = [&](int order, int together) {
        TQueuedFile file = FileJob(ALists, S, S.Files[static_cast<std::size_t>(order)], together, outputNames);
        if (S.VerifyRow && file.Kind == TQueuedFile::Convert) jobs[order] = file.Job.Output;
        return file;
    };
    // (A file may wait for memory between its preparation and its start.)
    queue.Handlers.OnStarted = [&](int order) {
        running[order] = TRunningFile{.Input = S.Files[static_cast<std::size_t>(order)]};
        tally.FileStarted(order, 0);
    };
    queue.Handlers.OnProgress = [&](int order, const TWorkerEvent& e) {
        TRunningFile& f = running[order];
        f.Frames = e.Frame;
        f.Fps = e.Fps;
        f.Duration = e.Duration;
        f.Size = e.Size;
        f.Total = e.Total;
        tally.FileProgress(order, e.Duration, e.Total);
    };
    queue.Handlers.OnLog = [&](int order, int, const std::string& text) {
        if (S.Verbose) err << S.Files[static_cast<std::size_t>(order)] << ": " << text << "\n";
    };
    // The one line a file ends with (in the order the files were given):
    // text, or a JSON object for scripts.
    queue.Handlers.OnEnded = [&](int order, const TFileEnd& end) {
        running.erase(order);
        tally.FileEnded(order, end.Result);
        const std::string& input = S.Files[static_cast<std::size_t>(order)];
        // (A file a stop kept from starting is aborted too.)
        const std::string kind = end.Result == TFileResult::Done ? "Done" : end.Result == TFileResult::Fail ? "Fail"
                                                                                                         : "Abort";
        // A file stopped before anything was written leaves no output to name.
        std::error_code ec;
        const std::string output =
            kind != "Fail" && !end.Output.empty() && std::filesystem::exists(end.Output, ec) ? end.Output : "";
        std::vector<std::string> findings;
        // A part of a file is shorter than its source: no length to compare.
        if (S.VerifyRow && kind == "Done" && !output.empty()) {
            findings = CheckOutput(*S.VerifyRow, output, S.Trim.Whole() ? input : std::string());
            if (const auto job = jobs.find(order); job != jobs.end())
                for (std::string& finding : CheckTracks(job->second, input, output)) findings.push_back(std::move(finding));
        }
        std::string line;
        if (S.JsonLines) {
            const double taken = std::chrono::duration<double>(Clock::now() - end.Started).count();
            nlohmann::json object{{"input", input},
                                  {"output", output.empty() ? nlohmann::json() : nlohmann::json(output)},
                                  {"result", kind},
                                  {"reason", std::string(EndReasonName(end.Reason))},
                                  {"message", end.Message},
                                  {"duration", std::max(end.MediaMs, 0) / 1000.0},
                                  {"seconds", std::round(taken * 1000) / 1000}};
            if (S.VerifyRow) object["findings"] = findings;
            if (!end.Notes.empty()) object["notes"] = end.Notes;
            line = object.dump();
        } else if (kind == "Fail") {
            line = input + ": Fail: " + end.Message;
        } else {
            line = input + (output.empty() ? "" : " -> " + output) + ": " + kind + FindingLines(findings);
        }
        if (!S.JsonLines)
            for (const std::string& note : end.Notes) line += "\n  note: " + note;
        clearLive();
        out << line << "\n" << std::flush;
    };

    TQueueSettings settings;
    settings.FilesAtOnce = S.Jobs;
    settings.WorkerPath = S.WorkerPath;
    settings.Host = S.Host;
    settings.Limits = S.Limits;
    settings.ResultsInOrder = true;
    settings.Taken = &outputNames;
    queue.Start(static_cast<int>(S.Files.size()), settings);
    std::optional<Clock::time_point> stopAsked;
    while (queue.Active()) {
        // Woken by a file's event or a signal; the live lines after a fifth of a second.
        if (!(InterruptRequested && !queue.Stopping())) wake.Wait(200);
        if (InterruptRequested && !queue.Stopping()) {
            result.Interrupted = true;
            queue.Stop();
            stopAsked = Clock::now();
        }
        // A worker that does not stop is killed; a file converting in this
        // process cannot be, and the queue would wait for it as it goes: the
        // process ends here, without it.
        if (stopAsked && S.WorkerPath.empty() && Clock::now() - *stopAsked > kStopWait) {
            clearLive();
            err << "vidmorph-cli: " << running.size() << " file(s) did not stop within "
                << std::chrono::duration_cast<std::chrono::seconds>(kStopWait).count() << " s\n";
            out.flush();
            err.flush();
            std::_Exit(128 + InterruptSignal.load());
        }
        queue.Pump();
        drawLive();
    }
    clearLive();
    result.Done = tally.Done();
    result.Failed = tally.Failed();
    result.Aborted = tally.Aborted() + tally.NotStarted();
    if (!S.JsonLines)
        out << result.Done << " done, " << result.Failed << " failed, " << result.Aborted << " aborted\n" << std::flush;
    return result;
}

}  // namespace vidmorph::cli
