// Two passes for a task whose video aims at a bit rate over the whole file:
// a first run reads the input as the task will and writes only the encoder's
// statistics (into a private folder), the task's own run reads them back and spends the bits
// where the pictures need them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ffmpeg_task.h"
#include "pass_folders.h"

extern "C" {
#include <libavutil/time.h>
}

namespace vidmorph {

namespace {

// The share of a task's progress the first pass shows: it reads the same
// pictures, but the encoder's first pass is a fast analysis.
constexpr double kFirstShare = 0.3;

bool IsX264(std::string AName) {
    std::transform(AName.begin(), AName.end(), AName.begin(), [](unsigned char c) { return std::tolower(c); });
    return AName == "libx264";
}

std::string PassLines(const std::string& AFolder, const std::string& AVideoCodec, int APass) {
    std::string lines = "\npass=" + std::to_string(APass) + "\npasslogfile=" + AFolder + "/pass";
    // x264 keeps its statistics in a file of its own, by default in the working folder.
    if (IsX264(AVideoCodec)) lines += "\nstats=" + AFolder + "/x264.log";
    return lines + "\n";
}

}  // namespace

TFFmpeg::~TFFmpeg() {
    AbortAndWait();
    if (passFolder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(passFolder_, ignored);
}

std::string TFFmpeg::BeginTwoPass(const std::string& AVideoCodec) {
    if (passFolder_.empty()) passFolder_ = MakePassFolder();
    return PassLines(passFolder_, AVideoCodec, 2);
}

void TFFmpeg::Transcode() {
    if (passFolder_.empty()) {
        TCustomFFmpeg::Transcode();
        return;
    }
    RunFirstPass();
    if (StopRequested) return;  // stopped while analysing: nothing was written
    // The second pass's progress follows the first's on one scale.
    const TProgressHandler own = ProgressHandler;
    struct Restore {
        TProgressHandler& handler;
        TProgressHandler saved;
        ~Restore() { handler = saved; }
    } const restore{ProgressHandler, own};
    ProgressHandler = [own](TCustomFFmpeg& s, int frame, int fps, int duration, float quality, float rate,
                            int64_t size, int total) {
        const int shown = total > 0 ? static_cast<int>(total * kFirstShare + duration * (1 - kFirstShare)) : duration;
        if (own) own(s, frame, fps, shown, quality, rate, size, total);
    };
    TCustomFFmpeg::Transcode();
}

void TFFmpeg::RunFirstPass() {
    TCustomFFmpeg first;
    first.Prepare();
    first.ThreadCount = ThreadCount;
    first.SetVerbosity(Verbosity);
    TInputOptions input = InputOptions;
    ApplyInputOptions(first, input);
    if (!first.OpenInputFile(InputOptions.FileName)) throw FFMpegException(first.OpenError(), first.OpenReason());
    // The task's own run into no file, its sound included: sound that lasts
    // past the last picture keeps that picture on screen longer, so without
    // it the first pass would code fewer pictures than the second, whose
    // encoder then refuses the statistics.
    TOutputOptions analysis = OutputOptions;
    analysis.DisableSubtitle = true;
    analysis.ForceFormat = "null";
    analysis.CustomHook = analysis.BeforeHook = false;
    analysis.HookRanges.clear();
    analysis.ExtraOptions += PassLines(passFolder_, OutputOptions.VideoCodec, 1);
    ApplyOutputOptions(first, analysis);
    if (!first.OpenOutputFile(passFolder_ + "/analysis"))
        throw FFMpegException(first.OpenError(), first.OpenReason());

    // Its lines are the task's; its progress is the first part of the task's,
    // and where the task's stop and pause are obeyed.
    first.LogHandler = [this](TCustomFFmpeg&, int level, const std::string& text) { Log(level, text); };
    const int64_t interval = ReportInterval;
    int64_t lastShown = 0;
    first.SetReportInterval(std::min<int64_t>(interval, 100000));
    first.ProgressHandler = [&, this](TCustomFFmpeg& s, int frame, int fps, int duration, float quality, float rate,
                                      int64_t, int total) {
        CheckPaused();
        if (StopRequested) s.Abort();
        const int64_t now = av_gettime();
        if (ProgressHandler && now - lastShown >= interval) {
            lastShown = now;
            ProgressHandler(*this, frame, fps, static_cast<int>(duration * kFirstShare), quality, rate, 0, total);
        }
    };
    first.Start(false, tpNormal);
    if (const TRunOutcome outcome = first.Outcome(); outcome.Failed && !StopRequested)
        throw FFMpegException("The first pass failed: " + outcome.FailureMessage, outcome.FailureReason);
}

}  // namespace vidmorph
