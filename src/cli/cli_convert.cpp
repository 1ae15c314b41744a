#include "cli_convert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "job_options.h"
#include "media_info_text.h"
#include "media_probe.h"
#include "output_check.h"

namespace vidmorph::cli {

std::atomic<bool> InterruptRequested{false};
std::atomic<int> InterruptSignal{0};

namespace {

using Clock = std::chrono::steady_clock;

// One file on its way: its own component and what its events reported.
struct TRunningFile {
    int Order = 0;  // its place among the files given
    std::string Input, Output;
    std::unique_ptr<TVexcoder> Vexcoder;
    Clock::time_point Started = Clock::now();
    // Written on the task's thread, read on the main thread under the batch lock.
    int Frames = 0, Fps = 0, Duration = 0, Total = -1;
    int64_t Size = 0;
    bool Terminated = false, Finished = false, Failed = false;
    std::string Message;
};

std::string Seconds(double s) {
    char text[32];
    const int t = static_cast<int>(s + 0.5);
    std::snprintf(text, sizeof text, "%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return text;
}

std::string LiveLine(const TRunningFile& f) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - f.Started).count();
    const double fraction = f.Total > 0 ? std::min(1.0, double(f.Duration) / f.Total) : 0.0;
    char line[512];
    std::snprintf(line, sizeof line, "%5.1f%%  frame %6d  %4d fps  %8.0f kB  %s elapsed  %s left  %s", fraction * 100,
                  std::max(f.Frames, 0), std::max(f.Fps, 0), f.Size / 1024.0, Seconds(elapsed).c_str(),
                  fraction > 0.001 ? Seconds(elapsed * (1 - fraction) / fraction).c_str() : "-:--:--", f.Input.c_str());
    return line;
}

// The record's fields are applied after the option lines: a field the
// user's own line sets is left unset, so the line wins (--option s=320x240
// was silently overridden by the format's size).
void LeaveToOptionLine(TOutputOptions& o, const std::string& AKey) {
    if (AKey == "s") o.FrameSize.clear();
    if (AKey == "r") o.FrameRate.clear();
    if (AKey == "aspect") o.AspectRatio.clear();
    if (AKey == "vcodec") o.VideoCodec.clear();
    if (AKey == "acodec") o.AudioCodec.clear();
    if (AKey == "b" || AKey == "vb") o.VideoBitrate = -1;
    if (AKey == "ab") o.AudioBitrate = -1;
    if (AKey == "ar") o.AudioSampleRate = -1;
    if (AKey == "ac") o.AudioChannels = -1;
    if (AKey == "vol") o.AudioVolume = -1;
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

TConvertResult ConvertFiles(const TVectorProfileLists& ALists, const TConvertSettings& S, std::ostream& out,
                            std::ostream& err) {
    TConvertResult result;
    std::mutex m;
    std::condition_variable changed;
    std::deque<std::pair<int, std::string>> waiting;  // (place among the files given, name)
    for (std::size_t i = 0; i < S.Files.size(); ++i) waiting.emplace_back(static_cast<int>(i), S.Files[i]);
    // Result lines come out in the order the files were given: a line waits
    // here until the lines of the files before it are out.
    std::map<int, std::string> resultLines;
    int nextLine = 0;
    std::vector<std::unique_ptr<TRunningFile>> running;
    TTakenNames outputNames;  // never two files of the batch into one output, nor an output onto an input
    for (const std::string& file : S.Files) outputNames.AddInput(file);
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
        for (const auto& f : running) out << LiveLine(*f) << "\n";
        liveShown = static_cast<int>(running.size());
        out << std::flush;
    };
    const auto report = [&](const std::string& line) {
        clearLive();
        out << line << "\n" << std::flush;
    };
    // The one line a file ends with: text, or a JSON object for scripts.
    // AOrder is the file's place among those given; AOutput is empty when no
    // output was named; AMediaMs is the output time reached, AStarted when
    // the file was handed over.
    const auto finish = [&](int AOrder, const std::string& AInput, const std::string& AOutput, const char* AResult,
                            const std::string& AMessage, int AMediaMs, Clock::time_point AStarted) {
        const std::string kind = AResult;
        (kind == "Done" ? result.Done : kind == "Fail" ? result.Failed : result.Aborted) += 1;
        std::vector<std::string> findings;
        if (S.VerifyRow && kind == "Done" && !AOutput.empty()) findings = CheckOutput(*S.VerifyRow, AOutput, AInput);
        std::string line;
        if (S.JsonLines) {
            const double taken = std::chrono::duration<double>(Clock::now() - AStarted).count();
            nlohmann::json object{{"input", AInput},
                                  {"output", AOutput.empty() ? nlohmann::json() : nlohmann::json(AOutput)},
                                  {"result", kind},
                                  {"message", AMessage},
                                  {"duration", std::max(AMediaMs, 0) / 1000.0},
                                  {"seconds", std::round(taken * 1000) / 1000}};
            if (S.VerifyRow) object["findings"] = findings;
            line = object.dump();
        } else if (kind == "Fail") {
            line = AInput + ": Fail: " + AMessage;
        } else {
            line = AInput + (AOutput.empty() ? "" : " -> " + AOutput) + ": " + kind + FindingLines(findings);
        }
        resultLines[AOrder] = line;
        for (auto next = resultLines.find(nextLine); next != resultLines.end(); next = resultLines.find(++nextLine)) {
            report(next->second);
            resultLines.erase(next);
        }
    };

    // Job submission of one file, as the desktop app does it.
    const auto submit = [&](int order, const std::string& input) {
        const Clock::time_point started = Clock::now();
        if (const auto refused = RefusedInput(input)) {
            finish(order, input, "", "Fail", *refused, 0, started);
            return;
        }
        auto file = std::make_unique<TRunningFile>();
        file->Order = order;
        file->Input = input;
        TJobRequest job;
        job.InputFile = input;
        job.OutputFolder = S.OutputFolder;
        job.Overwrite = S.Overwrite;
        job.VolumePosition = S.VolumePosition;
        job.Taken = &outputNames;
        std::optional<int64_t> durationMs;
        {
            TAVProbe probe;
            if (probe.OpenFile(input, "")) {
                const TMediaInfoTexts texts = MediaInfoTexts(probe);
                job.SourceWidth = texts.Width;
                job.SourceHeight = texts.Height;
                job.SourceChannels = texts.Channels;
                job.SourceBitDepth = texts.BitDepth;
                TProbeFileInfo info{};
                probe.ReadFileInfo(info);
                if (info.Duration > 0) durationMs = info.Duration / 1000;
                job.SourceDurationMs = durationMs.value_or(0);
            }
        }
        file->Vexcoder = std::make_unique<TVexcoder>();
        TVexcoder& v = *file->Vexcoder;
        v.SetLogLevel(S.LogLevel);
        // The cores follow the files converting: this one, those running and
        // those waiting for a place.
        int together = 1 + static_cast<int>(waiting.size());
        {
            std::lock_guard lock(m);
            together += static_cast<int>(running.size());
        }
        v.CodecThreads = CodecThreadShare(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                                          std::min(together, std::max(1, S.Jobs)), durationMs);
        TRunningFile* f = file.get();
        v.OnProgress = [&, f](int, int frame, int fps, int duration, float, float, int64_t size, int total) {
            std::lock_guard lock(m);
            f->Frames = frame;
            f->Fps = fps;
            f->Duration = duration;
            f->Size = size;
            f->Total = total;
            changed.notify_all();
        };
        v.OnTerminate = [&, f](int index, bool finished, bool exception, const std::string& message) {
            if (index < 0) return;
            std::lock_guard lock(m);
            f->Terminated = true;
            f->Finished = finished;
            f->Failed = exception;
            f->Message = message;
            changed.notify_all();
        };
        if (S.Verbose)
            v.OnLog = [&, input](int index, TLogLevel, const std::string& text) {
                if (index < 0) return;  // not this file's task (another file's, or nobody's)
                std::lock_guard lock(m);
                err << input << ": " << text << "\n";
            };
        TInputOptions in;
        InitInputOptions(in);
        in.FileName = input;
        in.StartTime = 0;
        // The input first: a file that cannot be read fails with its own reason.
        const int task = v.AddInput(input, &in);
        if (task < 0) {
            finish(order, input, "", "Fail", v.LastError(), 0, started);
            return;
        }
        TOutputOptions output;
        try {
            file->Output = FillJobOutputOptions(ALists.lists, job, output);
        } catch (const std::exception& e) {
            finish(order, input, "", "Fail", e.what(), 0, started);
            v.DeleteTask(task);
            return;
        }
        for (const std::string& line : S.ExtraOptions) {
            output.ExtraOptions += line + "\n";
            LeaveToOptionLine(output, line.substr(0, line.find('=')));
        }
        const bool added = AddJobOutput(v, task, job, output);
        file->Output = output.FileName;  // another program may have taken the name meanwhile
        if (!added) {
            finish(order, input, "", "Fail", v.LastError(), 0, started);
            v.DeleteTask(task);
            return;
        }
        {
            std::lock_guard lock(m);
            running.push_back(std::move(file));
        }
        try {
            v.StartTasks(1);
        } catch (const std::exception& e) {
            // Nothing was started: the file fails with the reason, the batch goes on.
            v.StopTasks();
            std::lock_guard lock(m);
            if (!f->Terminated) {
                f->Terminated = f->Failed = true;
                f->Message = e.what();
            }
        }
    };

    bool stopping = false;
    for (;;) {
        if (InterruptRequested && !stopping) {
            stopping = true;
            result.Interrupted = true;
            for (const auto& f : running) f->Vexcoder->StopTasks();
            for (const auto& [order, input] : waiting) finish(order, input, "", "Abort", "", 0, Clock::now());
            waiting.clear();
        }
        while (!stopping && !waiting.empty() && static_cast<int>(running.size()) < std::max(1, S.Jobs)) {
            const auto [order, input] = waiting.front();
            waiting.pop_front();
            submit(order, input);
        }
        // Collect the files that ended, in the order they were started.
        std::vector<std::unique_ptr<TRunningFile>> ended;
        {
            std::unique_lock lock(m);
            if (running.empty() && (waiting.empty() || stopping)) break;
            // Woken by a file's end (the wake-up may have come while this
            // thread was submitting: the predicate sees it) or, for the
            // live lines and Ctrl-C, after a fifth of a second.
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] {
                return InterruptRequested.load() ||
                       std::any_of(running.begin(), running.end(), [](const auto& f) { return f->Terminated; });
            });
            for (auto it = running.begin(); it != running.end();) {
                if ((*it)->Terminated) {
                    ended.push_back(std::move(*it));
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& f : ended) {
            f->Vexcoder.reset();  // waits until its thread has left
            const char* kind = f->Failed ? "Fail" : f->Finished ? "Done" : "Abort";
            // A file stopped before anything was written leaves no output to name.
            std::error_code ec;
            const bool written = !f->Failed && std::filesystem::exists(f->Output, ec);
            finish(f->Order, f->Input, written ? f->Output : "", kind, f->Message, f->Duration, f->Started);
        }
        std::lock_guard lock(m);
        drawLive();
    }
    clearLive();
    if (!S.JsonLines)
        out << result.Done << " done, " << result.Failed << " failed, " << result.Aborted << " aborted\n" << std::flush;
    return result;
}

}  // namespace vidmorph::cli
