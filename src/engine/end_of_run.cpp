// The end of a run, a phase of its own: the decoders give what they hold,
// then each output path finishes (the resampler's rest, the last picture or
// silence up to the source's end, the sample fifo), then the encoders give
// what they hold; trailers, the final report and the codecs closed.
#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/opt.h>
}

#include "encoder_close.h"
#include "engine.h"
#include "text_format.h"

namespace vidmorph {

namespace {

// Whether an MP4/MOV muxer will move its index to the front at the end
// ("movflags" holding "faststart").
bool MovesIndexToFront(const AVFormatContext& AOutput) {
    void* muxer = AOutput.priv_data;
    const AVOption* flags = muxer ? av_opt_find(muxer, "movflags", nullptr, 0, 0) : nullptr;
    int faststart = 0;
    int64_t set = 0;
    return flags && av_opt_eval_flags(muxer, flags, "faststart", &faststart) >= 0 &&
           av_opt_get_int(muxer, "movflags", 0, &set) >= 0 && (set & faststart) != 0;
}

}  // namespace

double TCustomFFmpeg::SourceEndTime() const {
    if (StopRequested || Shortest) return -1;
    for (const InputFileState& file : InputFileTable)
        if (!file.EofReached) return -1;  // ended by a limit, not by the input's end
    // On the output's clock: where each stream's source ran out (video: the
    // last picture plus its duration; audio: the samples taken).
    double end = -1;
    for (const auto& ost : OutputStreamTable) {
        if (!ost->EncodingNeeded) continue;
        if (ost->Codec->codec_type == AVMEDIA_TYPE_VIDEO) end = std::max(end, ost->SourceEnd);
        if (const double sound = SoundSeconds(*ost); sound > 0) end = std::max(end, sound);
    }
    return end < 0 ? -1 : std::min(end, RecordingTime / 1000000.0);
}

double TCustomFFmpeg::StatedLength() const {
    double longest = -1;
    for (int f = 0; f < InputFileCount; ++f) {
        const AVFormatContext& file = *InputFiles[f];
        // A length guessed from the bit rate (an MP3 without a header saying
        // it, an MPEG stream) may be far off: no limit then.
        if (file.duration <= 0 || file.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1;
        // Its end on the output's clock (a trim's start and an offset included).
        const int64_t start = file.start_time != AV_NOPTS_VALUE ? file.start_time : 0;
        longest = std::max(longest, double(file.duration + start + InputFileTsOffsets[f] - StartTime) / 1e6);
    }
    // Encoder delays and rounding stay well within the margin.
    return longest > 0 ? longest + std::max(0.25, longest * 0.02) : -1;
}

int64_t TCustomFFmpeg::WithinLength(OutputStreamState& ost, int64_t written, int64_t wanted, double perSecond) {
    if (wanted <= 0) return wanted;
    // A part's end holds too: the packet loop stops reading at it, but the
    // decoders still give what they hold (a picture a frame thread), and the
    // sound read beside those pictures, up to half a second on many cores.
    const double part = RecordingTime == std::numeric_limits<int64_t>::max() ? -1 : RecordingTime / 1e6;
    const bool stated = LengthLimit > 0 && (part < 0 || LengthLimit < part);
    const double limit = stated ? LengthLimit : part;
    if (limit < 0) return wanted;
    const int64_t room = std::max<int64_t>(0, std::llrint(limit * perSecond) - written);
    if (wanted <= room) return wanted;
    if (stated && !ost.CutAtLength) {
        ost.CutAtLength = true;
        const InputStreamState& ist = *ost.Source;
        Log(1, Printf("Stream #%d.%d holds more %s than its file's length (%.2f s) says: cut at %.2f s",
                      ist.FileIndex, ist.StreamIndex,
                      ost.Codec->codec_type == AVMEDIA_TYPE_AUDIO ? "sound" : "pictures",
                      InputFiles[ist.FileIndex]->duration / 1e6, LengthLimit));
    }
    return room;
}

void TCustomFFmpeg::EndOfRun() {
    // 1. Decoders: the pictures and sound they still hold go down the paths.
    for (const auto& ist : InputStreamTable)
        if (ist->DecodingNeeded) OutputPacket(*ist, nullptr);

    // 2. Paths: every stream of the output lasts as long as the longest of the source.
    for (const auto& ost : OutputStreamTable)
        if (ost->EncodingNeeded && ost->Resampler) DrainResampler(*ost);
    const double end = SourceEndTime();
    for (const auto& ost : OutputStreamTable) {
        if (!ost->EncodingNeeded) continue;
        if (ost->Codec->codec_type == AVMEDIA_TYPE_AUDIO) FinishAudioPath(*ost, end);
        if (ost->Codec->codec_type == AVMEDIA_TYPE_VIDEO) FinishVideoPath(*ost, end);
    }

    // 3. Encoders: the packets they hold back (one given nothing holds
    // nothing, and SVT-AV1 would wait forever for it).
    for (const auto& ost : OutputStreamTable) {
        if (!ost->EncodingNeeded || !ost->Setup->Fed) continue;
        const AVMediaType kind = ost->Codec->codec_type;
        if (kind == AVMEDIA_TYPE_AUDIO && ost->Codec->ch_layout.nb_channels > 0)
            EncodeAndWrite(*ost, nullptr, AudioBytes);
        if (kind == AVMEDIA_TYPE_VIDEO) EncodeAndWrite(*ost, nullptr, VideoBytes);
    }

    // Video read to its end without a single picture (damaged beyond the
    // decoder) makes no file, not a file without pictures.
    for (const auto& ost : OutputStreamTable) {
        const InputStreamState& ist = *ost->Source;
        if (ost->EncodingNeeded && ost->Codec->codec_type == AVMEDIA_TYPE_VIDEO && !ist.PictureDecoded &&
            InputFileTable[ist.FileIndex].EofReached && !StopRequested)
            throw FFMpegException("No picture could be decoded from input stream #" + std::to_string(ist.FileIndex) +
                                  "." + std::to_string(ist.StreamIndex));
    }
    for (int f = 0; f < OutputFileCount; ++f) {
        AVFormatContext& output = *OutputFiles[f];
        // The muxer may read its file back and write it again (an MP4's
        // index moved to the front takes as long as copying the file): the
        // reads it opens call this callback, which keeps the progress alive.
        output.interrupt_callback = {[](void* engine) {
                                         static_cast<TCustomFFmpeg*>(engine)->Heartbeat();
                                         return 0;  // a file half rewritten would be lost: never cut short
                                     },
                                     this};
        if (MovesIndexToFront(output)) Log(1, "Moving the index to the front of " + std::string(output.url ? output.url : ""));
        int written = av_write_trailer(&output);
        if (written >= 0 && output.pb) written = output.pb->error;
        if (written < 0)
            throw FFMpegException(OutputErrorText(output.url ? output.url : "", written), OutputErrorReason(written));
    }
    Report(true);
    for (const auto& ost : OutputStreamTable) {
        if (!ost->EncodingNeeded || !ost->Setup->Codec) continue;
        CloseEncoder(*ost->Setup);
        ost->Codec = nullptr;
        OpenEncoders.remove(ost->Setup);
    }
    for (const auto& ist : InputStreamTable) {
        if (!ist->DecodingNeeded) continue;
        CodecContextPtr& holder = InputCodecs[ist->FileIndex][ist->StreamIndex].Codec;
        holder.reset();
        ist->Codec = nullptr;
        OpenDecoders.remove(&holder);
    }
    Finished = !StopRequested;
    ReleaseStreamTables();
}

void TCustomFFmpeg::FinishVideoPath(OutputStreamState& ost, double endSeconds) {
    // The last picture: kept by reference, or still in the run's own picture.
    const AVFrame* last = ost.LastPicture && ost.LastPicture->buf[0] ? ost.LastPicture.get()
                          : ost.FrameNumber > 0 && ost.TempPicture ? ost.TempPicture.get()
                                                                   : nullptr;
    if (endSeconds < 0 || !last || (!ost.KeepsTiming && !VideoSyncActive(*ost.Codec))) return;
    // It stays on screen until the source ends.
    const double timeBase = av_q2d(ost.Codec->time_base);
    const int64_t end = std::llrint(endSeconds / timeBase);
    if (ost.KeepsTiming) {
        // Pictures keeping their times: one copy a picture before the end
        // holds the last one there, where a player still shows it.
        const int64_t frame = std::llrint(ost.PictureTicks);
        const int64_t at = end - frame;
        if (ost.LastPts == INT64_MIN || at - ost.LastPts < frame || ost.FrameNumber >= MaxFrames[fkVideo] ||
            (at - ost.LastPts) * timeBase > LongestPictureGap(*ost.Source))
            return;
        ost.SyncOpts = at;
        EncodePicture(ost, *ost.Source, *last, *last, 1);
        return;
    }
    const int64_t missing = std::min<int64_t>(end - ost.SyncOpts, MaxFrames[fkVideo] - ost.FrameNumber);
    // (Never more than any pause: a longer gap is a fault of the timestamps.)
    if (missing > 0 && missing * av_q2d(ost.Codec->time_base) <= LongestPictureGap(*ost.Source))
        EncodePicture(ost, *ost.Source, *last, *last, static_cast<int>(missing));
}

}  // namespace vidmorph
