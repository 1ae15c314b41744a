/*
 * Reads libavcodec's codec descriptors, stream parameters and encoder format lists to tell how
 * deep a sound is and which sample format can carry it, keeping no state between calls.
 */
#include "sample_depth.h"

#include <algorithm>

namespace vidmorph {

bool LosslessAudioCodec(AVCodecID ACodec) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(ACodec);
    // A codec with both lossy and lossless modes carries both properties and counts as lossy; an
    // id without a descriptor gives false.
    return d && d->type == AVMEDIA_TYPE_AUDIO && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

int StoredSampleBits(const AVCodecParameters& AParams) {
    if (AParams.codec_type != AVMEDIA_TYPE_AUDIO || !LosslessAudioCodec(AParams.codec_id)) return 0;
    if (AParams.bits_per_raw_sample > 0) return AParams.bits_per_raw_sample;
    // Planar formats are folded into their packed twins, so S16P also gives 16.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(AParams.format))) {
        case AV_SAMPLE_FMT_U8: return 8;
        case AV_SAMPLE_FMT_S16: return 16;
        case AV_SAMPLE_FMT_FLT: return 24;  // a float's mantissa
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_DBL: return 32;
        default: return std::max(AParams.bits_per_coded_sample, 0);  // PCM in WAV: the demuxer knows only this
    }
}

AVSampleFormat DeepSampleFormat(const AVCodec& AEncoder) {
    AVSampleFormat planar = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = AEncoder.sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_S32) return *f;
        // Only remembered, as a packed S32 later in the list still wins: {S32P, S32} gives S32.
        if (*f == AV_SAMPLE_FMT_S32P) planar = *f;
    }
    return planar;
}

AVSampleFormat PreciseSampleFormat(const AVCodec& AEncoder) {
    for (const AVSampleFormat* f = AEncoder.sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (av_get_bytes_per_sample(*f) > 2) return *f;
    return AV_SAMPLE_FMT_NONE;
}

// Shallow or unknown depths are raised too: 0 and 8 give 16, 20 stays 20, 32 gives 24.
int KeptSampleBits(int ASourceBits) { return std::clamp(ASourceBits, 16, 24); }

}  // namespace vidmorph
