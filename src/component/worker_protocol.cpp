/*
 * Turns jobs and events into single lines of JSON and back, so that parent and worker can talk
 * over the worker's standard input and output. TWorkerProcess::Hand writes what JobLine returns,
 * and TWorkerProcess::Read passes each line it gets to ParseEventLine; ParseJobLine and EventLine
 * are the other halves of the two pairs. Field lists kept as macros drive both the writing and the
 * reading of a job, so the two directions name the same keys. Bad input is treated differently on
 * the two paths: a job that cannot be read throws std::runtime_error, an event that cannot be read
 * gives nullopt. No state is kept between calls.
 */
#include "worker_protocol.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vidmorph {

namespace {

using nlohmann::json;

// The job's JSON form, version 2: one section for each part of the
// conversion (where the field lives, its name there, the record's field).
constexpr int kJobVersion = 2;
// Each entry is expanded twice with a different X: X("video", "bit_rate", Output.VideoBitrate)
// becomes j["video"]["bit_rate"] = AJob.Output.VideoBitrate in JobLine and
// j.at("video").at("bit_rate").get_to(job.Output.VideoBitrate) in ParseJobLine. The reader uses
// at(), so every entry is mandatory: after an entry is added or its name changed, a line written
// with the former list is refused.
#define VM_JOB_FIELDS(X)                                                                                             \
    X("source", "file", Input.FileName) X("source", "format", Input.ForceFormat)                                    \
    X("source", "start_ms", Input.StartTime) X("source", "program", Input.ProgramID)                                \
    X("source", "options", Input.ExtraOptions)                                                                      \
    X("video", "encoder", Output.VideoCodec) X("video", "disabled", Output.DisableVideo)                            \
    X("video", "bit_rate", Output.VideoBitrate) X("video", "max_rate", Output.VideoMaxRate)                         \
    X("video", "min_rate", Output.VideoMinRate) X("video", "bit_rate_tolerance", Output.VideoBitrateTolerance)      \
    X("video", "buffer_size", Output.VideoBufferSize) X("video", "passes", Output.Passes)                          \
    X("video", "size", Output.FrameSize) X("video", "rate", Output.FrameRate) X("video", "aspect", Output.AspectRatio) \
    X("video", "gop", Output.GopSize) X("video", "sync", Output.VideoSyncMethod) X("video", "tag", Output.VideoTag)   \
    X("video", "crop_top", Output.CropTop) X("video", "crop_bottom", Output.CropBottom)                             \
    X("video", "crop_left", Output.CropLeft) X("video", "crop_right", Output.CropRight)                             \
    X("video", "pad_top", Output.PadTop) X("video", "pad_bottom", Output.PadBottom)                                 \
    X("video", "pad_left", Output.PadLeft) X("video", "pad_right", Output.PadRight)                                 \
    X("video", "pad_color", Output.PadColor) X("video", "hook", Output.CustomHook)                                 \
    X("video", "hook_before", Output.BeforeHook) X("video", "hook_ranges", Output.HookRanges)                      \
    X("audio", "encoder", Output.AudioCodec) X("audio", "disabled", Output.DisableAudio)                            \
    X("audio", "bit_rate", Output.AudioBitrate) X("audio", "bit_rate_tolerance", Output.AudioBitrateTolerance)      \
    X("audio", "sample_rate", Output.AudioSampleRate) X("audio", "channels", Output.AudioChannels)                 \
    X("audio", "volume", Output.AudioVolume) X("audio", "language", Output.AudioLanguage)                          \
    X("audio", "sync", Output.AudioSyncMethod) X("audio", "tag", Output.AudioTag)                                   \
    X("audio", "tracks", Output.AudioStreams)                                                                       \
    X("subtitles", "disabled", Output.DisableSubtitle) X("subtitles", "language", Output.SubtitleLanguage)          \
    X("subtitles", "tracks", Output.SubtitleStreams)                                                                \
    X("container", "file", Output.FileName) X("container", "format", Output.ForceFormat)                            \
    X("container", "packet_size", Output.PacketSize) X("container", "mux_rate", Output.MuxRate)                     \
    X("container", "mux_delay", Output.MuxDelay) X("container", "mux_preload", Output.MuxPreload)                   \
    X("container", "recording_ms", Output.RecordingTime) X("container", "copy_timestamps", Output.CopyTimestamps)   \
    X("container", "timestamp", Output.Timestamp) X("container", "target", Output.Target)                          \
    X("container", "target_norm", Output.TargetNorm) X("container", "fallback_norm", Output.FallbackNorm)           \
    X("container", "options", Output.ExtraOptions)                                                                  \
    X("metadata", "year", Output.Year) X("metadata", "track", Output.Track)                                         \
    X("run", "log_level", LogLevel) X("run", "progress_interval_ms", ProgressIntervalMs)                            \
    X("run", "codec_threads", CodecThreads) X("run", "overwrite", Overwrite)
// Kept apart from the list above because these fields go through MetaText and SetMetaText instead
// of being assigned directly. The first name is the key in the "metadata" section of the current
// form; the first form uses the field's own name as key, so Title is "title" in one and "Title" in
// the other.
#define VM_META_FIELDS(X)                                                                                            \
    X("title", Title) X("author", Author) X("copyright", Copyright) X("comment", Comment) X("album", Album)          \
    X("genre", Genre)

// The options become an array and not an object, so their order and repeated keys survive the
// trip. Starting from json::array() makes an empty list come out as [] and not null.
json OptionsJson(const TJobOptions& AOptions) {
    json list = json::array();
    for (const TJobOption& o : AOptions)
        list.push_back({{"key", o.Key}, {"value", o.Value}, {"from", OptionOriginName(o.Origin)}});
    return list;
}

TJobOptions OptionsOf(const json& AList) {
    TJobOptions options;
    for (const json& o : AList) {
        const auto origin = OptionOriginOfName(o.at("from").get<std::string>());
        // An origin name that is not known refuses the whole job. This is a runtime_error and not
        // a json::exception, so it passes the handler in ParseJobLine with its text unchanged.
        if (!origin) throw std::runtime_error("not a conversion job: an option from \"" + o.at("from").get<std::string>() + "\"");
        options.push_back({o.at("key").get<std::string>(), o.at("value").get<std::string>(), *origin});
    }
    return options;
}

// The first form (before the version field): the two records flat, the
// options in their text.
#define VM_V1_INPUT_FIELDS(X) X(FileName) X(ForceFormat) X(StartTime) X(ProgramID) X(ExtraOptions)
// The member names here are also the JSON keys, since FirstFormJob turns them into strings:
// X(Year) reads out.at("Year") into job.Output.Year. Renaming a member of the record would
// therefore change the key looked for in lines of the first form.
#define VM_V1_OUTPUT_FIELDS(X)                                                                                       \
    X(FileName) X(ForceFormat) X(PacketSize) X(MuxRate) X(MuxDelay) X(MuxPreload) X(AudioCodec) X(DisableAudio)       \
    X(AudioVolume) X(AudioChannels) X(AudioSampleRate) X(AudioBitrate) X(AudioBitrateTolerance) X(AudioLanguage)     \
    X(AudioSyncMethod) X(AudioTag) X(VideoCodec) X(DisableVideo) X(FrameRate) X(FrameSize) X(AspectRatio)           \
    X(CropTop) X(CropBottom) X(CropLeft) X(CropRight) X(PadTop) X(PadBottom) X(PadLeft) X(PadRight) X(PadColor)     \
    X(GopSize) X(VideoBitrate) X(VideoMaxRate) X(VideoMinRate) X(VideoBitrateTolerance) X(VideoBufferSize)          \
    X(VideoSyncMethod) X(VideoTag) X(DisableSubtitle) X(SubtitleLanguage) X(CopyTimestamps) X(RecordingTime)        \
    X(Timestamp) X(Year) X(Track) X(Target) X(TargetNorm) X(FallbackNorm) X(CustomHook) X(BeforeHook)               \
    X(HookRanges) X(ExtraOptions) X(Passes)

// Reads the flat form into the same record as the current one. Output.Options is not filled from
// the line, as this form carries options only as ExtraOptions text. A missing key or wrong type
// throws a json::exception, which ParseJobLine, the caller, turns into its own error.
TWorkerJob FirstFormJob(const json& j) {
    TWorkerJob job;
    InitInputOptions(job.Input);
    InitOutputOptions(job.Output);
    const json& in = j.at("input");
    const json& out = j.at("output");
#define X(f) in.at(#f).get_to(job.Input.f);
    VM_V1_INPUT_FIELDS(X)
#undef X
#define X(f) out.at(#f).get_to(job.Output.f);
    VM_V1_OUTPUT_FIELDS(X)
#undef X
#define X(name, field) SetMetaText(job.Output.field, out.at(#field).get<std::string>());
    VM_META_FIELDS(X)
#undef X
    job.LogLevel = j.at("log_level").get<int>();
    job.ProgressIntervalMs = j.at("progress_interval_ms").get<int>();
    job.CodecThreads = j.at("codec_threads").get<int>();
    job.Overwrite = j.at("overwrite").get<bool>();
    job.OptionsProblem = j.at("options_problem").get<std::string>();
    return job;
}

}  // namespace

std::string JobLine(const TWorkerJob& AJob) {
    // The single pair in double braces makes an object; the sections need no setup, because
    // j[section][name] creates a section when its first field is written.
    json j{{"version", kJobVersion}};
#define X(section, name, field) j[section][name] = AJob.field;
    VM_JOB_FIELDS(X)
#undef X
#define X(name, field) j["metadata"][name] = MetaText(AJob.Output.field);
    VM_META_FIELDS(X)
#undef X
    j["options"] = OptionsJson(AJob.Output.Options);
    j["options_problem"] = AJob.OptionsProblem;
    // An indent of -1 gives compact output, and a line break inside a string is written as an
    // escape, so the newline added here is the only one and marks the end of the message. With the
    // replace handler, bytes that are not valid UTF-8 become the replacement character; the
    // default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

TWorkerJob ParseJobLine(const std::string& ALine) {
    try {
        const json j = json::parse(ALine);
        // Must come before the version is read, since at("version") would throw for a line of the
        // first form.
        if (!j.contains("version")) return FirstFormJob(j);
        // Only a higher number is refused: 3 throws here, while 2 goes on to the sections below.
        if (j.at("version").get<int>() > kJobVersion)
            throw std::runtime_error("not a conversion job of this version: version " +
                                     std::to_string(j.at("version").get<int>()) + " is newer");
        TWorkerJob job;
        // Defaults go in first, so a record field that has no entry in the lists keeps what these
        // calls gave it.
        InitInputOptions(job.Input);
        InitOutputOptions(job.Output);
#define X(section, name, field) j.at(section).at(name).get_to(job.field);
        VM_JOB_FIELDS(X)
#undef X
#define X(name, field) SetMetaText(job.Output.field, j.at("metadata").at(name).get<std::string>());
        VM_META_FIELDS(X)
#undef X
        job.Output.Options = OptionsOf(j.at("options"));
        job.OptionsProblem = j.at("options_problem").get<std::string>();
        return job;
    } catch (const json::exception& e) {
        // Syntax errors, missing keys and wrong types all arrive here and leave as runtime_error,
        // so a caller has one type to catch for a bad job.
        throw std::runtime_error(std::string("not a conversion job: ") + e.what());
    }
}

// Shared by ParseEventLine, for ends the worker reports, and TWorkerProcess::Read, for ends it has
// to make up when the worker died; fields other than these three keep their defaults.
TWorkerEvent EndEvent(TEndReason AReason, std::string AMessage) {
    TWorkerEvent end;
    end.Kind = TWorkerEvent::End;
    end.Reason = AReason;
    end.Text = std::move(AMessage);
    return end;
}

std::string EventLine(const TWorkerEvent& e) {
    json j;
    switch (e.Kind) {
        case TWorkerEvent::Progress:
            j = {{"event", "progress"}, {"frame", e.Frame}, {"fps", e.Fps},         {"duration", e.Duration},
                 {"total", e.Total},    {"quality", e.Quality}, {"bitrate", e.BitRate}, {"size", e.Size}};
            break;
        case TWorkerEvent::Log: j = {{"event", "log"}, {"level", e.Level}, {"text", e.Text}}; break;
        case TWorkerEvent::Output: j = {{"event", "output"}, {"file", e.Text}}; break;
        case TWorkerEvent::End:
            // The two flags are sent beside the reason, and ParseEventLine requires them even when
            // the reason is there, so neither may be dropped.
            j = {{"event", "end"},
                 {"finished", e.Finished()},
                 {"failed", e.Failed()},
                 {"reason", std::string(EndReasonName(e.Reason))},
                 {"message", e.Text}};
            break;
    }
    // Same settings as in JobLine: a log text of several lines still travels as one line, which
    // matters because the parent splits its input at each newline.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Text that is not JSON, a missing field, a wrong type or an unknown kind all give nullopt, and
// TWorkerProcess::Read skips such a line and goes on with the next.
std::optional<TWorkerEvent> ParseEventLine(const std::string& ALine) {
    try {
        const json j = json::parse(ALine);
        TWorkerEvent e;
        const std::string kind = j.at("event").get<std::string>();
        if (kind == "progress") {
            e.Kind = TWorkerEvent::Progress;
            e.Frame = j.at("frame").get<int>();
            e.Fps = j.at("fps").get<int>();
            e.Duration = j.at("duration").get<int>();
            e.Total = j.at("total").get<int>();
            e.Quality = j.at("quality").get<float>();
            e.BitRate = j.at("bitrate").get<float>();
            // Read as 64 bits because a size such as 3000000000 is past the 2147483647 an int
            // holds.
            e.Size = j.at("size").get<int64_t>();
        } else if (kind == "log") {
            e.Kind = TWorkerEvent::Log;
            e.Level = j.at("level").get<int>();
            e.Text = j.at("text").get<std::string>();
        } else if (kind == "output") {
            e.Kind = TWorkerEvent::Output;
            e.Text = j.at("file").get<std::string>();
        } else if (kind == "end") {
            const bool finished = j.at("finished").get<bool>(), failed = j.at("failed").get<bool>();
            // (A worker of before the reasons says only finished and failed.)
            const std::optional<TEndReason> reason =
                j.contains("reason") ? EndReasonOfName(j.at("reason").get<std::string>()) : std::nullopt;
            // A recognised reason wins over the flags. Without one, finished is tested before
            // failed: finished false and failed true gives Failed, both false gives Stopped.
            e = EndEvent(reason         ? *reason
                         : finished     ? TEndReason::Done
                         : failed       ? TEndReason::Failed
                                        : TEndReason::Stopped,
                         j.at("message").get<std::string>());
        } else {
            return std::nullopt;
        }
        return e;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace vidmorph
