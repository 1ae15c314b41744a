#include "worker_protocol.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vidmorph {

namespace {

using nlohmann::json;

// Every field of the two records, by name, both ways.
#define VM_INPUT_FIELDS(X) X(FileName) X(ForceFormat) X(StartTime) X(ProgramID) X(ExtraOptions)
#define VM_OUTPUT_FIELDS(X)                                                                                          \
    X(FileName) X(ForceFormat) X(PacketSize) X(MuxRate) X(MuxDelay) X(MuxPreload) X(AudioCodec) X(DisableAudio)       \
    X(AudioVolume) X(AudioChannels) X(AudioSampleRate) X(AudioBitrate) X(AudioBitrateTolerance) X(AudioLanguage)     \
    X(AudioSyncMethod) X(AudioTag) X(VideoCodec) X(DisableVideo) X(FrameRate) X(FrameSize) X(AspectRatio)           \
    X(CropTop) X(CropBottom) X(CropLeft) X(CropRight) X(PadTop) X(PadBottom) X(PadLeft) X(PadRight) X(PadColor)     \
    X(GopSize) X(VideoBitrate) X(VideoMaxRate) X(VideoMinRate) X(VideoBitrateTolerance) X(VideoBufferSize)          \
    X(VideoSyncMethod) X(VideoTag) X(DisableSubtitle) X(SubtitleLanguage) X(CopyTimestamps) X(RecordingTime)        \
    X(Timestamp) X(Year) X(Track) X(Target) X(TargetNorm) X(FallbackNorm) X(CustomHook) X(BeforeHook)               \
    X(HookRanges) X(ExtraOptions) X(Passes)
#define VM_META_FIELDS(X) X(Title) X(Author) X(Copyright) X(Comment) X(Album) X(Genre)

json InputJson(const TInputOptions& r) {
    json j;
#define X(f) j[#f] = r.f;
    VM_INPUT_FIELDS(X)
#undef X
    return j;
}

json OutputJson(const TOutputOptions& r) {
    json j;
#define X(f) j[#f] = r.f;
    VM_OUTPUT_FIELDS(X)
#undef X
#define X(f) j[#f] = MetaText(r.f);
    VM_META_FIELDS(X)
#undef X
    return j;
}

TInputOptions InputOf(const json& j) {
    TInputOptions r;
    InitInputOptions(r);
#define X(f) j.at(#f).get_to(r.f);
    VM_INPUT_FIELDS(X)
#undef X
    return r;
}

TOutputOptions OutputOf(const json& j) {
    TOutputOptions r;
    InitOutputOptions(r);
#define X(f) j.at(#f).get_to(r.f);
    VM_OUTPUT_FIELDS(X)
#undef X
#define X(f) SetMetaText(r.f, j.at(#f).get<std::string>());
    VM_META_FIELDS(X)
#undef X
    return r;
}

}  // namespace

std::string JobLine(const TWorkerJob& AJob) {
    const json j{{"input", InputJson(AJob.Input)},
                 {"output", OutputJson(AJob.Output)},
                 {"log_level", AJob.LogLevel},
                 {"progress_interval_ms", AJob.ProgressIntervalMs},
                 {"codec_threads", AJob.CodecThreads},
                 {"overwrite", AJob.Overwrite},
                 {"options_problem", AJob.OptionsProblem}};
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

TWorkerJob ParseJobLine(const std::string& ALine) {
    try {
        const json j = json::parse(ALine);
        TWorkerJob job;
        job.Input = InputOf(j.at("input"));
        job.Output = OutputOf(j.at("output"));
        job.LogLevel = j.at("log_level").get<int>();
        job.ProgressIntervalMs = j.at("progress_interval_ms").get<int>();
        job.CodecThreads = j.at("codec_threads").get<int>();
        job.Overwrite = j.at("overwrite").get<bool>();
        job.OptionsProblem = j.at("options_problem").get<std::string>();
        return job;
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("not a conversion job: ") + e.what());
    }
}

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
            j = {{"event", "end"},
                 {"finished", e.Finished()},
                 {"failed", e.Failed()},
                 {"reason", std::string(EndReasonName(e.Reason))},
                 {"message", e.Text}};
            break;
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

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
