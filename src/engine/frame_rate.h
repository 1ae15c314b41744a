// Frame rates: the rate of a source as a player shows it, and the output rate
// an encoder can take. The probe, the file list and the engine's "Auto" rate
// all read a source's rate through SourceFrameRate.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vidmorph {

// The rates taken as real picture rates. Above them a stated rate is a
// timestamp resolution (FLV, WebM and ASF state 1000 for a 1 fps clip); below,
// an average over a damaged clock (a picture stamped an hour late).
constexpr AVRational kLeastPlausibleFrameRate{1, 2};
constexpr AVRational kMostPlausibleFrameRate{240, 1};

// The rule on the stream's two stated rates: the container's rate
// (`containerRate`, r_frame_rate) unless it is missing, implausible (outside
// the rates above), or more than a tenth away from the average
// (`averageRate`, avg_frame_rate, when that is plausible); the average then.
// Without a plausible average the container's rate stands unless it is just
// the tick of `timeBase`. {0, 1} when neither rate can be taken.
AVRational ChooseFrameRate(AVRational containerRate, AVRational averageRate, AVRational timeBase);

// The rate of video stream `index` of an open input, as a player shows it:
// ChooseFrameRate, with the rate of the typical step between the stream's
// first pictures (the median step of their timestamps, read through a
// second opening of the same file; nothing for inputs that are not regular
// files) as the average when the stated one is missing or more than a tenth
// away from the container's rate. {0, 1} when the rate cannot be told.
AVRational SourceFrameRate(const AVFormatContext& file, int index);

// Whether the pictures of video stream `index` of an open input come at
// varying steps (a phone's variable rate, a gap where pictures were left
// out): the steps between all pictures where the file holds an index of
// them (MP4, MOV), else between its first pictures, differ by more than a
// twentieth (or the rounding to the clock's ticks). False when it cannot be
// told.
bool TimingVaries(const AVFormatContext& file, int index);

// A rate that `encoder` (of codec `id`) can write, as close to `rate` as
// possible: the rate itself where the encoder takes it; the nearest rate of
// the encoder's own list (AVCodec::supported_framerates), a standard one
// (24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001, 60) where the list has
// them; for MPEG-4 Visual, whose time base denominator has 16 bits, the
// nearest standard rate within 1 %, else the nearest fraction of at most
// 16-bit terms.
// `rate` divided by the smallest whole number that brings it to `most` or
// below (60 fps within 30 gives 30, 50 within 30 gives 25): whole pictures
// are dropped in a steady pattern. A rate up to a hundredth above `most`
// (30.01 within 30) gives `most`. `rate` itself when it is within, or when
// `most` is unset ({0, x}).
AVRational WithinFrameRate(AVRational rate, AVRational most);

AVRational EncoderFrameRate(const AVCodec* encoder, AVCodecID id, AVRational rate);

}  // namespace vidmorph
