#include "encoder_close.h"

#include <string_view>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "av_holders.h"

namespace vidmorph {

namespace {

// Encoders whose threads, given no picture, never see an end.
bool WaitsForAPicture(const AVCodecContext& c) {
    return c.codec && c.codec_type == AVMEDIA_TYPE_VIDEO && std::string_view(c.codec->name) == "libsvtav1";
}

// One black picture of the encoder's size, then the end of stream; what it
// codes is thrown away. False when the encoder took neither.
bool CodeABlankPicture(AVCodecContext& c) {
    const FramePtr blank(av_frame_alloc());
    if (!blank) return false;
    blank->format = c.pix_fmt;
    blank->width = c.width;
    blank->height = c.height;
    blank->pts = 0;
    if (av_frame_get_buffer(blank.get(), 0) < 0) return false;
    ptrdiff_t lines[4] = {};
    for (int i = 0; i < 4; ++i) lines[i] = blank->linesize[i];
    av_image_fill_black(blank->data, lines, c.pix_fmt, c.color_range, c.width, c.height);
    if (avcodec_send_frame(&c, blank.get()) < 0 || avcodec_send_frame(&c, nullptr) < 0) return false;
    const PacketPtr packet(av_packet_alloc());
    while (packet && avcodec_receive_packet(&c, packet.get()) >= 0) av_packet_unref(packet.get());
    return true;
}

}  // namespace

void CloseEncoder(TOutputCodec& encoder) {
    if (!encoder.Codec) return;
    if (!encoder.Fed && WaitsForAPicture(*encoder.Codec) && !CodeABlankPicture(*encoder.Codec)) {
        // Closing it would never return: its memory is left to the process.
        (void)encoder.Codec.release();
    }
    if (encoder.Codec) av_freep(&encoder.Codec->stats_in);
    encoder.Codec.reset();
    encoder.Fed = encoder.Drained = false;
}

}  // namespace vidmorph
