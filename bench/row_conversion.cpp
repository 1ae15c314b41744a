/*
 * Runs one clip through the conversion component with the job options of a catalogue row, and
 * works out the bits per pixel of the result. ConvertByRow makes its choices in a set of lists,
 * has the job options filled from them and hands these to Convert, which blocks until the
 * component reports that it has ended. Failures travel back as text, so an empty string from
 * Convert stands for success.
 */
#include "row_conversion.h"

#include <condition_variable>
#include <mutex>

#include "job_options.h"
#include "media_check.h"
#include "output_format.h"
#include "vector_profile_lists.h"
#include "vexcoder.h"

namespace vidmorph::bench {

namespace {

// One task through the component; empty or the reason it failed.
std::string Convert(const std::string& AInput, const TInputOptions& AIn, TOutputOptions AOut) {
    TVexcoder vexcoder;
    if (!vexcoder.LoadCodecLibraries("", true)) return vexcoder.LastError();
    std::mutex m;
    std::condition_variable ended;
    bool done = false, finished = false;
    std::string message;
    // A call with an index of 0 or more carries one task's result, which is only stored; a
    // negative index marks the end and releases the wait below.
    vexcoder.OnTerminate = [&](int index, bool taskFinished, bool, const std::string& text, TEndReason) {
        std::lock_guard lock(m);
        if (index >= 0) {
            finished = taskFinished;
            message = text;
            return;
        }
        done = true;
        ended.notify_all();
    };
    TInputOptions in = AIn;
    const int task = vexcoder.AddInput(AInput, &in);
    if (task < 0) return vexcoder.LastError();
    if (!vexcoder.AddOutput(task, AOut.FileName, &AOut)) return vexcoder.LastError();
    vexcoder.StartTasks(1);
    std::unique_lock lock(m);
    // The predicate also covers an end reported before this wait begins, when the notification has
    // already gone by.
    ended.wait(lock, [&] { return done; });
    // A failure without a message becomes "stopped", since an empty string would read as success.
    return finished ? "" : message.empty() ? "stopped" : message;
}

}  // namespace

std::optional<std::string> ConvertByRow(const TheAVCodec& ARow, const std::string& AQuality, const TRowClip& AClip,
                                        const std::filesystem::path& AFolder, int ACrf, std::string& AError) {
    TVectorProfileLists l;
    l.format.SetItemIndex(IndexOfText(l.format, ARow.DisplayName));
    ComboOutputFormatChange(l.lists, 27);
    SelectText(l.videoBitrate, AQuality);
    SelectText(l.videoSize, "Original Video Size");
    std::filesystem::create_directories(AFolder);
    const TJobRequest job{.InputFile = AClip.Source, .OutputFolder = AFolder.string(), .Overwrite = true,
                          .SourceWidth = AClip.Width, .SourceHeight = AClip.Height,
                          .SourceDurationMs = static_cast<int64_t>(AClip.Seconds * 1000)};
    TInputOptions in;
    TOutputOptions o;
    FillJobInputOptions(job, in);
    FillJobOutputOptions(l.lists, job, o);
    // BitsPerPixel divides the size of the whole file, so sound would be counted as picture bits.
    o.DisableAudio = true;
    // (A later line of the options wins.)
    if (ACrf > 0) o.ExtraOptions += "\ncrf=" + std::to_string(ACrf) + "\n";
    if (std::string failed = Convert(AClip.Source, in, o); !failed.empty()) {
        AError = ARow.Key + " " + AQuality + " " + AClip.Source + ": " + failed;
        return std::nullopt;
    }
    return o.FileName;
}

// For example, 180 pictures of 1280x720 are 165,888,000 pixels, and a file of 2,073,600 bytes then
// gives 0.1. The container's own bytes are counted too. No video stream, or no frames, gives 0
// instead of a division by zero.
double BitsPerPixel(const std::string& AOutput) {
    const auto info = fixtures::ProbeMediaFile(AOutput);
    const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
    const double pixels = video ? double(video->width) * video->height * video->frames : 0;
    return pixels > 0 ? std::filesystem::file_size(AOutput) * 8.0 / pixels : 0;
}

}  // namespace vidmorph::bench
