/*
 * Opens a file, seeks to a key picture before the wanted time and decodes forward, holding on to
 * the latest picture until one lies past the target. That picture is then scaled and converted to
 * packed RGB in one step. Failures to open, decode or convert give nullopt, while a failed packet
 * or frame allocation throws. Nothing is kept between calls.
 */
#include "picture_grab.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "av_holders.h"
#include "engine.h"
#include "io_names.h"

namespace vidmorph {

std::optional<TPicture> GrabPicture(const std::string& AFileName, int64_t AMilliseconds, int AMaxWidth,
                                    int AMaxHeight) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, IoUrl(AFileName).c_str(), nullptr, nullptr) < 0) return std::nullopt;
    // Takes ownership only after a successful open; on failure avformat_open_input has already
    // freed the context.
    const InputFormatPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return std::nullopt;
    const AVStream* stream = raw->streams[index];
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return std::nullopt;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;
    const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // Stream times need not begin at 0. With a time base of 1/90000 and a start_time of 126000,
    // 2000 ms becomes 126000 + 180000 = 306000.
    const int64_t target = origin + av_rescale_q(std::max<int64_t>(0, AMilliseconds), {1, 1000}, stream->time_base);
    if (AMilliseconds > 0) av_seek_frame(raw, index, target, AVSEEK_FLAG_BACKWARD);

    // Decodes from the key picture the seek landed on up to the target; at
    // most a few hundred pictures (a failed seek, pictures without times),
    // so that the caller never waits long.
    constexpr int kMostPictures = 600;
    int pictures = 0;
    const PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc()), kept(av_frame_alloc());
    if (!packet || !frame || !kept) throw std::bad_alloc();
    bool flushing = false;
    for (int packets = 0; packets < 100000;) {
        // Pictures are taken out before more data goes in, so the decoder has room for the next
        // packet.
        const int got = avcodec_receive_frame(decoder.get(), frame.get());
        if (got == 0) {
            const bool past = (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->best_effort_timestamp > target) ||
                              ++pictures > kMostPictures;
            // With pictures at 0, 40 and 80 ms and a target of 60, the one at 80 ends the loop and
            // 40 stays kept. If nothing is kept yet, the late picture itself is used.
            if (kept->data[0] && past) break;
            // av_frame_move_ref does not release what its destination holds, so kept must be
            // emptied first.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            if (past) break;
            continue;
        }
        // EAGAIN asks for more input; once flushing there is none to give, so it ends the loop
        // like an error or the end of the stream.
        if (got != AVERROR(EAGAIN) || flushing) break;
        if (av_read_frame(raw, packet.get()) < 0) {
            flushing = true;
            // A null packet makes the decoder hand out the pictures it still holds back, which is
            // how the last ones of a file are reached.
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
            ++packets;
        }
        av_packet_unref(packet.get());
    }
    if (!kept->data[0] || kept->width <= 0 || kept->height <= 0) return std::nullopt;

    // The shape the viewer sees (sample aspect applied), within the bounds.
    const AVRational sar = kept->sample_aspect_ratio.num > 0 ? kept->sample_aspect_ratio : AVRational{1, 1};
    const double shownWidth = kept->width * av_q2d(sar), shownHeight = kept->height;
    // A 720 × 576 picture with 16:15 samples is shown as 768 × 576; bounds of 384 × 384 give a
    // scale of 0.5 and 384 × 288. The 1.0 prevents enlarging.
    const double scale = std::min({1.0, AMaxWidth / shownWidth, AMaxHeight / shownHeight});
    TPicture picture;
    picture.Width = std::max(1, static_cast<int>(shownWidth * scale));
    picture.Height = std::max(1, static_cast<int>(shownHeight * scale));
    const ScalerPtr scaler(sws_getContext(kept->width, kept->height, static_cast<AVPixelFormat>(kept->format),
                                          picture.Width, picture.Height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr));
    if (!scaler) return std::nullopt;
    picture.Rgb.resize(static_cast<std::size_t>(picture.Width) * picture.Height * 3);
    uint8_t* planes[4] = {picture.Rgb.data(), nullptr, nullptr, nullptr};
    // Rows follow one another without padding, as TPicture's users expect.
    const int strides[4] = {picture.Width * 3, 0, 0, 0};
    sws_scale(scaler.get(), kept->data, kept->linesize, 0, kept->height, planes, strides);
    return picture;
}

}  // namespace vidmorph
