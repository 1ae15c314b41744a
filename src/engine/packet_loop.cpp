// The second phase of a run: the packet loop, the decode/copy of each packet,
// encoding and writing (the end of the run is in end_of_run.cpp).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <type_traits>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/time.h>
}

#include "engine.h"

namespace vidmorph {

namespace {

bool Valid(int64_t ts) { return ts != AV_NOPTS_VALUE; }

// Slot of MaxFrames for a stream kind.
int FrameSlot(AVMediaType kind) {
    switch (kind) {
        case AVMEDIA_TYPE_VIDEO: return fkVideo;
        case AVMEDIA_TYPE_AUDIO: return fkAudio;
        case AVMEDIA_TYPE_SUBTITLE: return fkSubtitle;
        default: return fkData;
    }
}

// Output position of a stream in seconds: frames sent to an encoded video
// stream, the end of the last written packet for every other stream.
double OutputTime(const OutputStreamState& ost) {
    if (ost.EncodingNeeded && ost.Codec->codec_type == AVMEDIA_TYPE_VIDEO)
        return ost.SyncOpts * av_q2d(ost.Codec->time_base);
    return ost.CurrentTs * av_q2d(ost.Stream->time_base);
}

// The rate of a video stream as a player shows it, 25 when it cannot be told.
AVRational RateOf(const InputStreamState& ist) {
    return ist.FrameRate.num > 0 && ist.FrameRate.den > 0 ? ist.FrameRate : AVRational{25, 1};
}

// Expected duration in microseconds of a video frame of the stream.
int64_t FrameDuration(const InputStreamState& ist) { return av_rescale_q(1, av_inv_q(RateOf(ist)), AV_TIME_BASE_Q); }

}  // namespace

void TCustomFFmpeg::Transcode() {
    TranscodeSetup();
    PacketLoop();
    EndOfRun();
}

void TCustomFFmpeg::PacketLoop() {
    const PacketPtr pkt(av_packet_alloc());
    if (!pkt) throw std::bad_alloc();
    while (!StopRequested) {
        CheckPaused();
        if (StopRequested) break;

        // The input whose output lags most, and the end conditions.
        int file = -1;
        double inputMin = 1e100, outputMin = 1e100;
        for (const auto& ost : OutputStreamTable) {
            const InputStreamState& ist = *ost->Source;
            const double outputTime = OutputTime(*ost);
            const double inputTime = static_cast<double>(ist.Pts);
            if (!InputFileTable[ist.FileIndex].EofReached) {
                if (inputTime < inputMin) {
                    inputMin = inputTime;
                    if (InputSync) file = ist.FileIndex;
                }
                if (outputTime < outputMin) {
                    outputMin = outputTime;
                    if (!InputSync) file = ist.FileIndex;
                }
            }
            if (ost->FrameNumber >= MaxFrames[FrameSlot(ost->Codec->codec_type)]) {
                file = -1;
                break;
            }
        }
        if (file < 0) break;
        if (RecordingTime / 1000000.0 <= outputMin) break;
        if (LimitFileSize != 0 && OutputFiles[0]->pb &&
            static_cast<uint64_t>(avio_tell(OutputFiles[0]->pb)) > LimitFileSize)
            break;

        // Read a packet of a stream that feeds something.
        AVFormatContext* input = InputFiles[file].get();
        if (av_read_frame(input, pkt.get()) < 0) {
            InputFileTable[file].EofReached = true;
            if (Shortest) break;
            continue;
        }
        if (PacketDump) av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt.get(), HexDump, input->streams[pkt->stream_index]);
        const int index = pkt->stream_index;
        if (index >= InputFileTable[file].StreamCount ||
            InputStreamTable[InputFileTable[file].FirstStream + index]->Discard) {
            av_packet_unref(pkt.get());
            continue;
        }
        InputStreamState& ist = *InputStreamTable[InputFileTable[file].FirstStream + index];
        const AVRational tb = ist.Stream->time_base;

        // Offset, scale and discontinuity of the timestamps.
        const int64_t offset = av_rescale_q(InputFileTsOffsets[file], AV_TIME_BASE_Q, tb);
        if (Valid(pkt->dts)) pkt->dts += offset;
        if (Valid(pkt->pts)) pkt->pts += offset;
        if (index < MAX_STREAMS && InputFileTsScales[file][index] != 0.0) {
            const double scale = InputFileTsScales[file][index];
            if (Valid(pkt->pts)) pkt->pts = std::llrint(pkt->pts * scale);
            if (Valid(pkt->dts)) pkt->dts = std::llrint(pkt->dts * scale);
        }
        if (Valid(pkt->dts) && Valid(ist.NextPts) && !CopyTimestamps) {
            // A jump beyond the threshold, or a dts before the last one (not
            // before the last picture's time: pictures come in display order,
            // and a picture without a timestamp of its own only has a guess).
            const int64_t dtsUs = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
            const int64_t delta = dtsUs - ist.NextPts;
            if (std::llabs(delta) > static_cast<int64_t>(DtsDeltaThreshold * 1000000.0) ||
                (Valid(ist.LastDts) && dtsUs + 1 < ist.LastDts)) {
                InputFileTsOffsets[file] -= delta;
                if (Verbosity > 2)
                    Log(1, "timestamp discontinuity " + std::to_string(delta) +
                               ", new offset= " + std::to_string(InputFileTsOffsets[file]));
                const int64_t shift = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
                pkt->dts -= shift;
                if (Valid(pkt->pts)) pkt->pts -= shift;
            }
        }
        if (Valid(pkt->dts)) ist.LastDts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);

        // Decode or copy, then progress.
        if (OutputPacket(ist, pkt.get()) < 0) {
            if (Verbosity >= 0)
                Log(1, "Error while decoding stream #" + std::to_string(ist.FileIndex) + "." +
                           std::to_string(ist.StreamIndex));
            av_packet_unref(pkt.get());
            continue;
        }
        av_packet_unref(pkt.get());
        const int64_t now = av_gettime();
        if (now - LastReportTime > ReportInterval) {
            LastReportTime = now;
            Report(false);
        }
    }
}

// Reading at the input's own pace: wait while the stream is ahead of the clock.
static void EmulateRate(InputStreamState& ist) {
    const AVRational period = av_inv_q(RateOf(ist));
    const int64_t target = av_rescale(int64_t(ist.FrameCount) * period.num, 1000000, period.den);
    const int64_t ahead = target - (av_gettime() - ist.ReadStart);
    if (ahead > 50000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    ++ist.FrameCount;
}

int TCustomFFmpeg::OutputPacket(InputStreamState& ist, AVPacket* pkt) {
    if (!Valid(ist.NextPts)) ist.NextPts = ist.Pts;
    if (pkt && Valid(pkt->dts)) ist.Pts = ist.NextPts = av_rescale_q(pkt->dts, ist.Stream->time_base, AV_TIME_BASE_Q);
    const AVMediaType kind = ist.Stream->codecpar->codec_type;
    const bool rateEmulation = InputCodecs[ist.FileIndex][ist.StreamIndex].RateEmulation;

    if (pkt) {
        // Copied outputs take the packet as it is.
        if (!ist.CopiedOutputs.empty() || !ist.DecodingNeeded) {
            if (!ist.DecodingNeeded) {
                ist.Pts = ist.NextPts;
                const AVCodecParameters& par = *ist.Stream->codecpar;
                if (pkt->duration > 0)
                    ist.NextPts += av_rescale_q(pkt->duration, ist.Stream->time_base, AV_TIME_BASE_Q);
                else if (kind == AVMEDIA_TYPE_AUDIO && par.sample_rate > 0)
                    ist.NextPts += int64_t(1000000) * par.frame_size / par.sample_rate;
                else if (kind == AVMEDIA_TYPE_VIDEO)
                    ist.NextPts += FrameDuration(ist);
                if (rateEmulation) EmulateRate(ist);
            }
            if (StartTime == 0 || ist.Pts >= StartTime) {
                for (OutputStreamState* ost : ist.CopiedOutputs) CopyPacket(*ost, ist, *pkt);
            }
        }
    }
    if (!ist.DecodingNeeded) return 0;

    switch (kind) {
        case AVMEDIA_TYPE_AUDIO:
        case AVMEDIA_TYPE_VIDEO: {
            if (!ist.Decoded) ist.Decoded.reset(av_frame_alloc());
            if (!ist.Decoded) throw std::bad_alloc();
            int sent = avcodec_send_packet(ist.Codec, pkt);
            if (sent < 0 && sent != AVERROR_EOF) return -1;
            int frames = 0;
            for (;;) {
                const int got = avcodec_receive_frame(ist.Codec, ist.Decoded.get());
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
                if (got < 0) return -1;
                if (pkt && frames++ > 0 && Verbosity > 0)
                    Log(0, "Multiple frames in a packet from stream " + std::to_string(pkt->stream_index));
                if (kind == AVMEDIA_TYPE_AUDIO)
                    HandleDecodedAudio(ist, *ist.Decoded);
                else
                    HandleDecodedVideo(ist, *ist.Decoded);
                av_frame_unref(ist.Decoded.get());
            }
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE: {
            if (!pkt) break;
            AVSubtitle sub{};
            int got = 0;
            if (avcodec_decode_subtitle2(ist.Codec, &sub, &got, pkt) < 0) return -1;
            if (!got) break;
            ist.Pts = ist.NextPts;
            if (StartTime == 0 || ist.Pts >= StartTime) {
                for (OutputStreamState* ost : ist.EncodedOutputs) {
                    try {
                        SubtitleOut(*ost, ist, sub, pkt->pts);
                    } catch (...) {
                        avsubtitle_free(&sub);
                        throw;
                    }
                }
            }
            avsubtitle_free(&sub);
            break;
        }
        default:
            return -1;
    }

    return 0;
}

void TCustomFFmpeg::HandleDecodedAudio(InputStreamState& ist, AVFrame& frame) {
    ist.Pts = ist.NextPts;
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0 || frame.sample_rate <= 0 || frame.nb_samples <= 0) return;
    ist.BlockChannels = channels;
    ist.BlockRate = frame.sample_rate;

    // The audio path works on interleaved samples of 16 (or 32) bits.
    const AVSampleFormat pathFormat = ist.PathFormat();
    const int bytes = ist.SampleBytes;
    const uint8_t* data = frame.data[0];
    int size = frame.nb_samples * channels * bytes;
    if (frame.format != pathFormat) {
        if (!ist.ToPath || ist.ToPathFormat != frame.format || ist.ToPathRate != frame.sample_rate ||
            ist.ToPathChannels != channels) {
            SwrContext* swr = nullptr;
            if (swr_alloc_set_opts2(&swr, &frame.ch_layout, pathFormat, frame.sample_rate, &frame.ch_layout,
                                    static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                throw FFMpegException("Can not convert the decoded audio of stream #" + std::to_string(ist.FileIndex) +
                                      "." + std::to_string(ist.StreamIndex));
            }
            ist.ToPath.reset(swr);
            ist.ToPathFormat = frame.format;
            ist.ToPathRate = frame.sample_rate;
            ist.ToPathChannels = channels;
        }
        const int capacity = swr_get_out_samples(ist.ToPath.get(), frame.nb_samples);
        const std::size_t needed = std::max<std::size_t>(192000, std::size_t(capacity) * channels * bytes);
        if (DecodeBuffer.size() < needed) DecodeBuffer.resize(needed);
        uint8_t* out = DecodeBuffer.data();
        const int n = swr_convert(ist.ToPath.get(), &out, capacity, const_cast<const uint8_t**>(frame.extended_data),
                                  frame.nb_samples);
        if (n < 0) return;
        data = DecodeBuffer.data();
        size = n * channels * bytes;
    } else if (AudioVolume != 256) {
        // The volume changes the samples: work on a copy, not the decoder's frame.
        if (DecodeBuffer.size() < static_cast<std::size_t>(size)) DecodeBuffer.resize(std::max(size, 192000));
        std::memcpy(DecodeBuffer.data(), frame.data[0], static_cast<std::size_t>(size));
        data = DecodeBuffer.data();
    }
    ist.NextPts += int64_t(1000000) * size / (int64_t(frame.sample_rate) * channels * bytes);

    if (AudioVolume != 256) {
        const auto scale = [this](auto* samples, int count, int64_t least, int64_t most) {
            for (int i = 0; i < count; ++i)
                samples[i] = static_cast<std::remove_reference_t<decltype(samples[i])>>(
                    std::clamp((int64_t{samples[i]} * AudioVolume + 128) >> 8, least, most));
        };
        uint8_t* samples = const_cast<uint8_t*>(data);
        if (bytes == 4)
            scale(reinterpret_cast<int32_t*>(samples), size / 4, INT32_MIN, INT32_MAX);
        else
            scale(reinterpret_cast<int16_t*>(samples), size / 2, -32768, 32767);
    }
    if (InputCodecs[ist.FileIndex][ist.StreamIndex].RateEmulation) EmulateRate(ist);
    if (StartTime != 0 && ist.Pts < StartTime) return;
    if (InputCutAtStart[ist.FileIndex] && ist.Pts < 0) {
        // Opened at a start time: only the samples from it on (a block that
        // spans it keeps its tail).
        if (ist.NextPts <= 0) return;
        const int64_t skipped = -ist.Pts * frame.sample_rate / 1000000;
        const int skip = static_cast<int>(std::min<int64_t>(size, skipped * channels * bytes));
        data += skip;
        size -= skip;
        ist.Pts = 0;
        if (size <= 0) return;
    }
    for (OutputStreamState* ost : ist.EncodedOutputs) AudioOut(*ost, ist, data, size);
}

void TCustomFFmpeg::HandleDecodedVideo(InputStreamState& ist, AVFrame& frame) {
    ist.PictureDecoded = true;
    const int64_t duration = frame.pkt_duration > 0
                                 ? av_rescale_q(frame.pkt_duration, ist.Stream->time_base, AV_TIME_BASE_Q)
                                 : FrameDuration(ist);
    if (Valid(frame.best_effort_timestamp)) {
        // The picture's own timestamp where the decoder knows it.
        ist.Pts = av_rescale_q(frame.best_effort_timestamp, ist.Stream->time_base, AV_TIME_BASE_Q);
        ist.NextPts = ist.Pts + duration;
    } else {
        // Without one: a frame after the previous picture, at the stream's
        // rate. The guess places this picture only; the stream's clock
        // (NextPts) stays where the packets put it.
        ist.Pts = Valid(ist.LastPictureTime) ? ist.LastPictureTime + FrameDuration(ist) : ist.NextPts;
    }
    ist.LastPictureTime = ist.Pts;
    ist.PictureDuration = duration;
    ist.Quality = static_cast<float>(frame.quality);
    if (InputCodecs[ist.FileIndex][ist.StreamIndex].RateEmulation) EmulateRate(ist);
    // The road of a picture: pre-processing once for the stream (the hooks
    // see every decoded picture, also those before an output's start time),
    // then sync, format and encode for every output it feeds.
    PreprocessPicture(ist, frame);
    if (StartTime != 0 && ist.Pts < StartTime) return;
    // Opened at a start time: pictures shown only before it are left out;
    // the one on screen at the start time is the first, shown from it.
    if (InputCutAtStart[ist.FileIndex] && ist.Pts < 0) {
        if (ist.Pts + duration <= 0) return;
        ist.Pts = 0;
    }
    for (OutputStreamState* ost : ist.EncodedOutputs) VideoOut(*ost, ist, frame);
}

void TCustomFFmpeg::CopyPacket(OutputStreamState& ost, InputStreamState& ist, const AVPacket& pkt) {
    if (ost.FrameNumber == 0 && !(pkt.flags & AV_PKT_FLAG_KEY)) return;  // start at a key frame
    const AVMediaType kind = ost.Codec->codec_type;
    if (kind == AVMEDIA_TYPE_AUDIO) AudioBytes += pkt.size;
    if (kind == AVMEDIA_TYPE_VIDEO) {
        VideoBytes += pkt.size;
        ++ost.SyncOpts;
    }
    if (!CopiedPacket) CopiedPacket.reset(av_packet_alloc());
    if (!CopiedPacket || av_packet_ref(CopiedPacket.get(), &pkt) < 0) throw std::bad_alloc();
    AVPacket* out = CopiedPacket.get();
    const AVRational from = ist.Stream->time_base, to = ost.Stream->time_base;
    out->stream_index = ost.StreamIndex;
    out->pts = Valid(pkt.pts) ? av_rescale_q(pkt.pts, from, to) : AV_NOPTS_VALUE;
    out->dts = Valid(pkt.dts) ? av_rescale_q(pkt.dts, from, to) : av_rescale_q(ist.Pts, AV_TIME_BASE_Q, to);
    out->duration = av_rescale_q(pkt.duration, from, to);
    out->pos = -1;
    if (kind == AVMEDIA_TYPE_SUBTITLE && !SubtitleWithinPart(out->pts, out->duration, to)) {
        av_packet_unref(out);
        return;
    }
    WritePacket(ost, *out);  // the muxer takes the reference
    ++ost.FrameNumber;
}

void TCustomFFmpeg::WritePacket(OutputStreamState& ost, AVPacket& pkt) {
    const int64_t start = Valid(pkt.dts) ? pkt.dts : pkt.pts;
    if (Valid(start)) ost.CurrentTs = std::max(ost.CurrentTs, start + std::max<int64_t>(pkt.duration, 0));
    const int written = av_interleaved_write_frame(OutputFiles[ost.FileIndex].get(), &pkt);
    if (written < 0)
        throw FFMpegException(OutputErrorText("av_interleaved_write_frame()", written), OutputErrorReason(written));
    if (const AVMediaType kind = ost.Stream->codecpar->codec_type; kind == AVMEDIA_TYPE_AUDIO || kind == AVMEDIA_TYPE_VIDEO)
        ++MediaPackets[ost.FileIndex];
}

bool TCustomFFmpeg::SubtitleWithinPart(int64_t AStart, int64_t& ADuration, AVRational ATimeBase) const {
    return SubtitleWithinPart(AStart, ADuration, ATimeBase, ATimeBase);
}

bool TCustomFFmpeg::SubtitleWithinPart(int64_t AStart, int64_t& ADuration, AVRational AStartBase,
                                       AVRational ADurationBase) const {
    if (RecordingTime == std::numeric_limits<int64_t>::max() || !Valid(AStart)) return true;
    const int64_t startUs = av_rescale_q(AStart, AStartBase, AV_TIME_BASE_Q);
    if (startUs >= RecordingTime) return false;
    const int64_t mostUs = RecordingTime - startUs;
    if (av_rescale_q(ADuration, ADurationBase, AV_TIME_BASE_Q) > mostUs)
        ADuration = av_rescale_q(mostUs, AV_TIME_BASE_Q, ADurationBase);
    return true;
}

void TCustomFFmpeg::SubtitleOut(OutputStreamState& ost, InputStreamState& ist, const AVSubtitle& sub, int64_t pts) {
    if (!Valid(pts)) {
        Log(0, "Subtitle packets must have a pts");
        return;
    }
    if (SubtitleBuffer.size() < 1024 * 1024) SubtitleBuffer.resize(1024 * 1024);
    const bool dvb = ost.Codec->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    const AVRational ms{1, 1000}, tb = ost.Stream->time_base;
    // Encoders take subtitles that start at their own timestamp. The caller's
    // subtitle may feed further outputs: the timing changes on a copy (sharing
    // the rectangles, which encoders only read).
    AVSubtitle timed = sub;
    const int64_t startMs = sub.start_display_time;
    timed.end_display_time -= static_cast<uint32_t>(startMs);
    timed.start_display_time = 0;
    const int64_t basePts = av_rescale_q(pts, ist.Stream->time_base, tb) + av_rescale_q(startMs, ms, tb);
    timed.pts = av_rescale_q(pts, ist.Stream->time_base, AV_TIME_BASE_Q) + startMs * 1000;
    int64_t shownMs = timed.end_display_time;
    if (!SubtitleWithinPart(timed.pts, shownMs, AV_TIME_BASE_Q, ms)) return;
    timed.end_display_time = static_cast<uint32_t>(shownMs);
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
        const int size = avcodec_encode_subtitle(ost.Codec, SubtitleBuffer.data(),
                                                 static_cast<int>(SubtitleBuffer.size()), &timed);
        if (size < 0) {
            // One subtitle the encoder cannot take (a picture for a text
            // encoder, say) is left out; the conversion goes on.
            Log(0, "Subtitle encoding failed");
            return;
        }
        const PacketPtr out(av_packet_alloc());
        if (!out || av_new_packet(out.get(), size) < 0) throw std::bad_alloc();
        std::memcpy(out->data, SubtitleBuffer.data(), static_cast<std::size_t>(size));
        out->stream_index = ost.StreamIndex;
        out->pts = out->dts = basePts;
        // DVB: one packet shows the subtitle, a second one clears it.
        if (dvb)
            out->pts = out->dts =
                basePts + av_rescale_q(i == 0 ? timed.start_display_time : timed.end_display_time, ms, tb);
        out->duration = av_rescale_q(timed.end_display_time - timed.start_display_time, ms, tb);
        WritePacket(ost, *out);
    }
}

void TCustomFFmpeg::EncodeAndWrite(OutputStreamState& ost, const AVFrame* frame, int64_t& bytes) {
    AVCodecContext& enc = *ost.Codec;
    const bool video = enc.codec_type == AVMEDIA_TYPE_VIDEO;
    const bool frameStats = video && VstatsFileName.IsSet();
    if (frameStats && frame) ost.PicturesInEncoder[frame->pts] = ost.FrameNumber + 1;
    const int sent = avcodec_send_frame(&enc, frame);
    if (sent < 0 && sent != AVERROR_EOF)
        throw FFMpegException(video ? "Video encoding failed" : "Audio encoding failed", TEndReason::EncoderFailed);
    (frame ? ost.Setup->Fed : ost.Setup->Drained) = true;
    if (!EncodedPacket) EncodedPacket.reset(av_packet_alloc());
    if (!EncodedPacket) throw std::bad_alloc();
    AVPacket* pkt = EncodedPacket.get();
    for (;;) {
        const int got = avcodec_receive_packet(&enc, pkt);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0)
            throw FFMpegException(video ? "Video encoding failed" : "Audio encoding failed", TEndReason::EncoderFailed);
        std::size_t sideSize = 0;
        if (const uint8_t* stats = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sideSize);
            stats && sideSize >= 8) {
            ost.CodedQuality = static_cast<int>(AV_RL32(stats));
            ost.CodedPictType = stats[4];
            const int errors = std::min<int>(stats[5], 4);
            for (int i = 0; i < errors && sideSize >= std::size_t(8 + 8 * (i + 1)); ++i)
                ost.CodedError[i] = AV_RL64(stats + 8 + 8 * i);
        }
        const int64_t codedPts = pkt->pts;  // in the encoder's time base
        if (!video) pkt->flags |= AV_PKT_FLAG_KEY;
        // Video encoders leave the duration out; a video encoder's time base
        // is one frame, so the stream's end (and the last report) is not a
        // frame short.
        if (video && pkt->duration <= 0) pkt->duration = 1;
        pkt->stream_index = ost.StreamIndex;
        av_packet_rescale_ts(pkt, enc.time_base, ost.Stream->time_base);
        bytes += pkt->size;
        if (frameStats) {
            // The statistics go to the picture this packet codes, which with
            // an encoder's delay is not the one just sent.
            const auto picture = ost.PicturesInEncoder.find(codedPts);
            const int number = picture != ost.PicturesInEncoder.end() ? picture->second : ost.FrameNumber;
            if (picture != ost.PicturesInEncoder.end()) ost.PicturesInEncoder.erase(picture);
            WriteVideoStats(ost, pkt->size, number, codedPts);
        }
        if (ost.PassLogFile && enc.stats_out) std::fprintf(ost.PassLogFile.get(), "%s", enc.stats_out);
        WritePacket(ost, *pkt);
        av_packet_unref(pkt);
    }
}

}  // namespace vidmorph
