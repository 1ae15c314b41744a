// Per-run records of the pipeline: one per input file, one per input stream
// and one per output stream. Created when a run sets up its streams and
// released when it ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "av_holders.h"
#include "picture_colour.h"
#include "picture_filter.h"

extern "C" {
#include <libavutil/fifo.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace vidmorph {

struct SwrDeleter {
    void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};
struct ByteFifoDeleter {
    void operator()(AVFifo* f) const noexcept { av_fifo_freep2(&f); }
};
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using ByteFifoPtr = std::unique_ptr<AVFifo, ByteFifoDeleter>;
using CFilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Decoder side of one input stream, made when its file is opened and opened
// by a run that decodes the stream.
struct TInputCodec {
    CodecContextPtr Codec;
    bool RateEmulation = false;
    AVRational FrameRate{0, 1};  // video: the rate as a player shows it (SourceFrameRate), {0, 1} unknown
};

// Encoder side of one output stream, made when the stream is created and
// opened by the run.
struct TOutputCodec {
    CodecContextPtr Codec;
    const AVCodec* Encoder = nullptr;  // the encoder named or guessed; none for a copy
    bool StreamCopy = false;
    float Quality = 0.0f;  // lambda of a fixed quantiser, 0 = none
    // The open encoder has been given a picture or sound / its end of stream.
    bool Fed = false, Drained = false;
    // The stream of the first input it takes (AudioSourceStreams); -1: the
    // first of its kind not yet taken.
    int SourceStream = -1;
};

struct InputFileState {
    bool EofReached = false;
    int FirstStream = 0;
    int StreamCount = 0;
};

struct OutputStreamState;

struct InputStreamState {
    int FileIndex = 0;
    int StreamIndex = 0;
    AVStream* Stream = nullptr;        // owned by the demuxer
    AVCodecContext* Codec = nullptr;  // the stream's decoder context, owned by the engine
    AVRational FrameRate{0, 1};  // video: TInputCodec::FrameRate
    TPictureTurn Turn;           // video: how its pictures are turned to stand as they display
    bool Discard = true;
    bool DecodingNeeded = false;
    int64_t ReadStart = 0;
    int FrameCount = 0;
    int64_t NextPts = 0;
    int64_t Pts = 0;
    int64_t LastDts = INT64_MIN;          // the latest packet dts, microseconds: a dts before it is a discontinuity
    int64_t LastPictureTime = INT64_MIN;  // the latest decoded picture's time, microseconds
    int64_t PictureDuration = 0;          // the latest decoded picture's duration, microseconds
    bool IsStart = true;
    float Quality = 0.0f;  // quality of the last decoded picture
    bool PictureDecoded = false;  // the decoder has given a picture in this run
    FramePtr Decoded;      // reused for every decoded frame
    // The sound path's samples, interleaved: 2 bytes (16-bit), or 4 (32-bit)
    // where a lossless output keeps a deeper source's bits.
    int SampleBytes = 2;
    AVSampleFormat PathFormat() const { return SampleBytes == 4 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16; }
    ResamplerPtr ToPath;   // decoded audio -> the path's samples, same rate and channels
    int ToPathFormat = -1, ToPathRate = 0, ToPathChannels = 0;
    int BlockRate = 0, BlockChannels = 0;  // of the last decoded audio block
    // The output streams this stream feeds, in output order (set by the
    // transcode setup once every output knows whether it encodes or copies).
    std::vector<OutputStreamState*> EncodedOutputs;
    std::vector<OutputStreamState*> CopiedOutputs;
};

struct OutputStreamState {
    int FileIndex = 0;
    int StreamIndex = 0;
    int SourceIndex = 0;
    InputStreamState* Source = nullptr;  // InputStreamTable[SourceIndex]
    // Bytes of one sample of the sound path: its source's.
    int SampleBytes() const { return Source ? Source->SampleBytes : 2; }
    AVStream* Stream = nullptr;        // owned by the muxer
    AVCodecContext* Codec = nullptr;  // the stream's encoder context, owned by the engine
    TOutputCodec* Setup = nullptr;  // owned by the engine
    bool EncodingNeeded = false;
    int FrameNumber = 0;
    InputStreamState* SyncInput = nullptr;
    int64_t SyncOpts = 0;
    // Video: encoder ticks taken off the sync input's time since its pictures'
    // timestamps jumped further than any pause (LongestPictureGap).
    int64_t SyncShift = 0;
    bool VideoResample = false;
    FramePtr TempPicture;
    ScalerPtr Scaler;
    int ScaleHeight = 0;
    // The decoded picture the video path was built for; a picture of another
    // size or format makes it rebuild the scaler.
    int SourceWidth = 0, SourceHeight = 0, SourceFormat = -1;
    int64_t LastPts = INT64_MIN;  // the last timestamp handed to the encoder
    // Video: each picture keeps its source's time (KeepSourceTiming) in the
    // encoder's fine time base; pictures closer than LeastStep ticks to the
    // last one go (faster than twice the row's highest rate).
    bool KeepsTiming = false;
    double PictureTicks = 0;  // one picture at the average rate, in the encoder's ticks
    int64_t LeastStep = 0;
    // Colour: what the encoder's pictures hold (and its stream says); the
    // source is turned into SDR first (HDR into SDR or 8 bits); the colour of
    // what reaches the scaler (after the turning and tone-mapping chain).
    TPictureColour OutputColour;
    bool ToSdr = false;
    TPictureColour PathColour;
    TPictureColour ScalerColour;  // the PathColour the scaler was made for
    bool ScalerRecoloured = false;  // the scaler converts matrix or range
    std::unique_ptr<TPictureFilter> Filter;  // none while pictures go as decoded
    bool VideoCrop = false;
    int CropTopRows = 0, CropLeftColumns = 0;
    bool VideoPad = false;
    int PadTopRows = 0, PadBottomRows = 0, PadLeftColumns = 0, PadRightColumns = 0;
    bool AudioResample = false;
    ResamplerPtr Resampler;
    int ResamplerInRate = 0, ResamplerInChannels = 0;  // what the resampler was made for
    int64_t ResamplerIn = 0, ResamplerOut = 0;          // samples it took and gave
    ByteFifoPtr SampleFifo;  // the path's interleaved samples (SampleBytes()), in bytes
    int64_t SamplesTaken = 0;  // samples per channel that went into the fifo or the encoder
    bool AudioClockSet = false;  // SyncOpts placed on the input's clock (audio sync method 0)
    CFilePtr PassLogFile;
    ResamplerPtr FromPath;   // the path's samples -> the encoder's sample format
    FramePtr EncodeFrame;    // reused frame handed to the encoder
    FramePtr CropView;       // reused view into a cropped picture
    FramePtr LastPicture;    // video: the last picture encoded, repeated up to the source's end
    double SourceEnd = -1;   // video: output time (seconds) where the source's last picture handed in ends
    bool CutAtLength = false;  // reached the run's LengthLimit (said once)
    int64_t CurrentTs = 0;   // end of the last packet written, in the stream's time base
    // Figures of the last coded frame (from the packet's quality side data).
    int CodedQuality = 0;
    int CodedPictType = 0;
    uint64_t CodedError[4] = {0, 0, 0, 0};
    // Pictures handed to the encoder whose packet has not come back yet:
    // timestamp (encoder time base) -> frame number, so that per-frame
    // statistics go to the picture a packet belongs to, whatever the
    // encoder's delay.
    std::map<int64_t, int> PicturesInEncoder;
};

}  // namespace vidmorph
