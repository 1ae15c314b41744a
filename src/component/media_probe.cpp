/*
 * Opens a media file far enough to describe it, without decoding it for output, and copies its
 * properties into plain records. OpenFile picks the demuxer, opens the file, probes its streams
 * and then counts them; the Read methods take their values from the format context this leaves
 * open. That context is the shared state: without it the counts and first-stream indexes are -1
 * and the Read methods fill in their "unknown" values. Failures to open or probe return false with
 * the reason in LastError, while missing libraries raise an exception.
 */
#include "format_probe.h"
#include "media_probe.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

#include "engine.h"
#include "frame_rate.h"
#include "io_names.h"
#include "library_binding.h"
#include "log_levels.h"

namespace vidmorph {

namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& to, const char* from) {
    // Clearing the whole array leaves the last byte zero, so text of N characters or more is cut
    // to N - 1 and still ends properly. A null source gives empty text.
    to.fill('\0');
    if (from) std::strncpy(to.data(), from, N - 1);
}

// The returned text belongs to the dictionary and is valid only as long as the entry is. Keys
// match without regard to case.
const char* Tag(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// The leading number of a tag ("2026-12-11" -> 2026, "3/12" -> 3), 0 when none.
int TagNumber(const AVDictionary* dict, const char* key) {
    const char* text = Tag(dict, key);
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace

TAVProbe::TAVProbe() = default;

TAVProbe::~TAVProbe() { CloseFile(); }

// Raises with the message of the first library found missing; it runs before OpenFile makes any
// library call.
void TAVProbe::CheckLibraries() {
    const std::pair<TCodecLibrary, const char*> libraries[] = {{TCodecLibrary::Codec, "LibAVCodec not loaded."},
                                                               {TCodecLibrary::Format, "LibAVFormat not loaded."},
                                                               {TCodecLibrary::Utility, "LibAVUtil not loaded."},
                                                               {TCodecLibrary::Scaling, "LibSwScale not loaded."}};
    for (const auto& [library, message] : libraries)
        if (!LibraryBound(library)) throw Exception(message);
}

// The previous file is closed first, so after a failed call no file is open. An empty format name
// asks for detection; a given one bypasses it.
bool TAVProbe::OpenFile(const std::string& AFileName, const std::string& AFormatName) {
    CheckLibraries();
    CloseFile();
    const AVInputFormat* format = nullptr;
    // A format named by the caller keeps this maximum, as no detection runs to replace it.
    int score = AVPROBE_SCORE_MAX;  // how sure the demuxer's choice is
    if (!AFormatName.empty()) {
        format = av_find_input_format(AFormatName.c_str());
        if (!format) {
            LastError = "Unknown input format: " + AFormatName;
            return false;
        }
    } else if (score = DetectInputFormat(AFileName, format); score < 0) {
        LastError = TCustomFFmpeg::ErrorText(AFileName, score);
        return false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    // Has to be set before opening, because reading the header can already create streams. This is
    // why the context is allocated here and not by avformat_open_input.
    raw->max_streams = kMaxStreamsOfAFile;
    const int opened = avformat_open_input(&raw, IoUrl(AFileName).c_str(), format, nullptr);  // frees raw on failure
    if (opened < 0) {
        LastError = OpenFailureText(AFileName, opened);
        CloseFile();
        return false;
    }
    // Ownership passes to the member only after a successful open; from here on CloseFile is
    // enough to release it.
    formatContext_.reset(raw);
    KeepNameAsGiven(*raw, AFileName);
    int probed;
    {
        // The limit object lives only in this block, around the probing call.
        const TStreamLimit limit(*raw);  // the first streams of each kind are the ones a conversion reads
        probed = avformat_find_stream_info(raw, nullptr);
    }
    if (probed < 0) {
        // The message reads the context, so it must be built before CloseFile releases it. A
        // detection score of 0 is replaced by the score the library recorded.
        LastError = NoCodecParametersText(AFileName, *raw, score > 0 ? score : raw->probe_score);
        CloseFile();
        return false;
    }
    // Counted after probing, since some formats reveal their streams only when packets are read.
    CountStreams();
    FormatName = AFormatName;
    return true;
}

void TAVProbe::CloseFile() {
    FormatName.clear();
    formatContext_.reset();
    // With the context gone this sets the counts and indexes back to -1.
    CountStreams();
}

void TAVProbe::CountStreams() {
    // -1 means no file is open, while a count of 0 means an open file has no such stream. The
    // first-stream indexes stay -1 in both cases.
    StreamCount = ProgramCount = AudioStreamCount = VideoStreamCount = SubtitleStreamCount = -1;
    FirstAudioStream = FirstVideoStream = FirstSubtitleStream = -1;
    if (!formatContext_) return;
    StreamCount = static_cast<int>(formatContext_->nb_streams);
    ProgramCount = static_cast<int>(formatContext_->nb_programs);
    AudioStreamCount = VideoStreamCount = SubtitleStreamCount = 0;
    // An audio file with a cover picture as its second stream gives StreamCount 2,
    // AudioStreamCount 1 and VideoStreamCount 0, so the counts by kind need not add up to the
    // total.
    for (int i = 0; i < StreamCount; ++i) {
        const AVStream* stream = formatContext_->streams[i];
        switch (stream->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                // A cover picture travels as a video stream but is no video.
                if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) break;
                ++VideoStreamCount;
                if (FirstVideoStream < 0) FirstVideoStream = i;
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++AudioStreamCount;
                if (FirstAudioStream < 0) FirstAudioStream = i;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++SubtitleStreamCount;
                if (FirstSubtitleStream < 0) FirstSubtitleStream = i;
                break;
            default:
                break;
        }
    }
}

void TAVProbe::ReadFileInfo(TProbeFileInfo& AInfo) const {
    if (!formatContext_) {
        AInfo.StartTime = AInfo.Duration = AInfo.Timestamp = -1;
        AInfo.BitRate = AInfo.Year = AInfo.Track = -1;
        for (auto* t : {&AInfo.Title, &AInfo.Author, &AInfo.Copyright, &AInfo.Comment, &AInfo.Album}) t->fill('\0');
        AInfo.Genre.fill('\0');
        av_log(nullptr, AV_LOG_INFO, "file not loaded.\n");
        return;
    }
    const AVFormatContext& f = *formatContext_;
    const AVDictionary* meta = f.metadata;
    // Start time and duration are in microseconds and are passed on as the library has them,
    // including AV_NOPTS_VALUE when unknown.
    AInfo.StartTime = f.start_time;
    AInfo.Duration = f.duration;
    // The library's value has 64 bits; 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    AInfo.BitRate = f.bit_rate > INT32_MAX ? INT32_MAX : static_cast<int>(f.bit_rate);
    // Stays 0 when the tag is missing or cannot be parsed; -1 is used only when no file is open.
    AInfo.Timestamp = 0;
    if (const char* created = Tag(meta, "creation_time")) {
        int64_t us = 0;
        // Parsed as microseconds since 1970 and stored as seconds: 60000000 becomes 60.
        if (av_parse_time(&us, created, 0) >= 0) AInfo.Timestamp = us / 1000000;
    }
    CopyText(AInfo.Title, Tag(meta, "title"));
    CopyText(AInfo.Author, Tag(meta, "artist") ? Tag(meta, "artist") : Tag(meta, "author"));
    CopyText(AInfo.Copyright, Tag(meta, "copyright"));
    CopyText(AInfo.Comment, Tag(meta, "comment"));
    CopyText(AInfo.Album, Tag(meta, "album"));
    // The "date" tag wins whenever it exists, even if it starts with no number and gives 0.
    AInfo.Year = Tag(meta, "date") ? TagNumber(meta, "date") : TagNumber(meta, "year");
    AInfo.Track = TagNumber(meta, "track");
    CopyText(AInfo.Genre, Tag(meta, "genre"));
}

void TAVProbe::ReadVideoInfo(int AIndex, TProbeVideoInfo& AInfo) const {
    // Everything is reset first, so each early return below leaves a complete record of "unknown"
    // values.
    AInfo.Language.fill('\0');
    AInfo.CodecName.fill('\0');
    AInfo.StartTime = AInfo.StartTimeUs = AInfo.Duration = AInfo.DurationUs = -1;
    AInfo.BitRate = AInfo.Height = AInfo.Width = AInfo.PixelFormat = AInfo.FrameRateNum = AInfo.FrameRateDen = -1;
    AInfo.DisplayAspect = -1.0f;
    if (!formatContext_) {
        av_log(nullptr, AV_LOG_INFO, "file not loaded.\n");
        return;
    }
    // A negative index selects the first real video stream. A cover picture can be read only by
    // giving its index, as its codec type is video too.
    if (AIndex < 0) {
        AIndex = FirstVideoStream;
        if (AIndex < 0) {
            av_log(nullptr, AV_LOG_ERROR, "no video stream.\n");
            return;
        }
    } else if (AIndex >= StreamCount) {
        av_log(nullptr, AV_LOG_ERROR, "stream index #%d is invalid.\n", AIndex);
        return;
    }
    const AVStream& st = *formatContext_->streams[AIndex];
    const AVCodecParameters& par = *st.codecpar;
    if (par.codec_type != AVMEDIA_TYPE_VIDEO) {
        av_log(nullptr, AV_LOG_ERROR, "stream #%d is not video stream.\n", AIndex);
        return;
    }
    CopyText(AInfo.Language, Tag(st.metadata, "language"));
    CopyText(AInfo.CodecName, avcodec_get_name(par.codec_id));
    AInfo.StartTime = st.start_time;
    // Ticks become microseconds: 180000 with a time base of 1/90000 gives 2000000. When the time
    // is unknown, StartTime holds AV_NOPTS_VALUE but StartTimeUs stays -1; the duration works the
    // same way.
    if (st.start_time != AV_NOPTS_VALUE) AInfo.StartTimeUs = av_rescale_q(st.start_time, st.time_base, AV_TIME_BASE_Q);
    AInfo.Duration = st.duration;
    if (st.duration != AV_NOPTS_VALUE) AInfo.DurationUs = av_rescale_q(st.duration, st.time_base, AV_TIME_BASE_Q);
    AInfo.BitRate = par.bit_rate > INT32_MAX ? INT32_MAX : static_cast<int>(par.bit_rate);
    AInfo.Height = par.height;
    AInfo.Width = par.width;
    // An unset pixel shape is taken as square. For 720x576 with 16:15 pixels the result is 720 *
    // 16 / 15 / 576, about 1.333.
    const AVRational sar = par.sample_aspect_ratio.num > 0 ? par.sample_aspect_ratio : AVRational{1, 1};
    AInfo.DisplayAspect = par.height > 0 ? static_cast<float>(par.width * av_q2d(sar) / par.height) : -1.0f;
    AInfo.PixelFormat = par.format;
    // The rate a player shows, by the engine's rule (also the "Auto" rate).
    const AVRational rate = SourceFrameRate(*formatContext_, AIndex);
    // Without a usable rate both parts keep -1, so a caller should test the numerator before
    // dividing.
    if (rate.num > 0) {
        AInfo.FrameRateNum = rate.num;
        AInfo.FrameRateDen = rate.den;
    }
}

}  // namespace vidmorph
