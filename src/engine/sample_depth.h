// How deep a sound is stored. The sound path works on 16-bit samples, or on
// 32-bit ones where an output would otherwise lose what a deeper lossless
// source holds (24-bit FLAC or WAV into FLAC, or into AAC's floats).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vidmorph {

// The codec keeps every sample as it was given (FLAC, ALAC, PCM, ...).
bool LosslessAudioCodec(AVCodecID ACodec);

// The bits each sample of a losslessly stored sound holds (16, 24, 32);
// 0 for a lossy sound, whose depth is the decoder's choice, or an unknown one.
int StoredSampleBits(const AVCodecParameters& AParams);

// The 32-bit integer sample format an encoder takes (packed before planar),
// AV_SAMPLE_FMT_NONE when it takes none.
AVSampleFormat DeepSampleFormat(const AVCodec& AEncoder);

// The first sample format an encoder takes that holds more than 16 bits
// (float, 32-bit, double), AV_SAMPLE_FMT_NONE when it takes none: what a
// lossy encoder gets of a deep source.
AVSampleFormat PreciseSampleFormat(const AVCodec& AEncoder);

// The bits a lossless output keeps of a source of ASourceBits: all of them,
// up to the 24 that 32-bit encoder input carries at most (FLAC's limit).
int KeptSampleBits(int ASourceBits);

}  // namespace vidmorph
