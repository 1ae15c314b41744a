#include "job_builder.h"

#include <exception>

#include "job_estimates.h"

namespace vidmorph {

namespace {

// The record's fields are applied after the option lines: a field the
// user's own line sets is left unset, so that the line wins (an option
// line's size was silently overridden by the format's).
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
    if (AKey == "audio_streams") o.AudioStreams.clear();
    if (AKey == "subtitle_streams") o.SubtitleStreams.clear();
}

}  // namespace

TBuiltJob BuildJob(const TProfileLists& ALists, const TJobRequest& AJob, const TJobSettings& ASettings) {
    TBuiltJob built;
    // A pipe or a device would block the reader.
    if (const auto refused = RefusedInput(AJob.InputFile)) {
        built.Refusal = *refused;
        return built;
    }
    TWorkerJob& w = built.Job;
    FillJobInputOptions(AJob, w.Input);
    w.LogLevel = ASettings.LogLevel;
    w.ProgressIntervalMs = ASettings.ProgressIntervalMs;
    w.CodecThreads = ASettings.CodecThreads;
    w.Overwrite = AJob.Overwrite;
    // The output's name, the profile's options, the volume and the aspect
    // ratio. Options that cannot be built fail the file with their reason
    // (unless its input cannot be read); no box holds up the batch.
    try {
        FillJobOutputOptions(ALists, AJob, w.Output, &built.Notes);
        if (auto note = PassedOverNote(AJob, w.Output.FileName)) built.Notes.push_back(std::move(*note));
        built.MemoryNeed = ExpectedMemoryBytes(w.Output, AJob.SourceWidth, AJob.SourceHeight);
    } catch (const std::exception& error) {
        w.OptionsProblem = ASettings.OptionsFailure;
        if (*error.what()) w.OptionsProblem += (w.OptionsProblem.empty() ? "" : "\n") + std::string(error.what());
    }
    for (const std::string& line : ASettings.OptionLines) {
        w.Output.Options.push_back(OptionOfLine(line, TOptionOrigin::User));
        LeaveToOptionLine(w.Output, w.Output.Options.back().Key);
    }
    return built;
}

}  // namespace vidmorph
