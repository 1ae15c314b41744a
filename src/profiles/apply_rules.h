// The apply rules: turn the profile lists' current texts into a task's output
// options. Each writes only its own fields; every other field keeps what the
// caller set. Every rule also passes the frame-rate choice on (FrameRateOf:
// "Auto" leaves FrameRate unset). The number conversions raise EConvertError for a quality or
// sampling rate text that yields no number.
#pragma once

#include <string_view>

#include "option_records.h"
#include "output_format.h"
#include "profile_lists.h"

namespace vidmorph {

// The common rule: codecs by the full label tables, the size (unless
// "Original Video Size"), channels (always 1 for "3GP" and "3G2"), the rates,
// and DisableVideo for audio-only extensions.
void SetCodec(const TProfileLists& ALists, TOutputOptions& AOptions);
// iPod, iPod touch and Apple TV: the audio encoder is always "libfaac" and the
// audio quality always in Kbps; the channel list has no say (the source's
// channels, within what the device plays: ApplyDeviceSettings).
void SetCodecApple(const TProfileLists& ALists, TOutputOptions& AOptions);
// 3GP and 3G2: the audio encoder is always "libamr_nb", the audio quality in
// bits per second, one channel.
void SetCodec3GP(const TProfileLists& ALists, TOutputOptions& AOptions);

// Today's rows: codec labels by their own table ("H.264", "HEVC", "VP9",
// "AAC", "Opus", "FLAC", "Vorbis"), sizes as chosen ("Original Video Size"
// unset), channels from the list, a quality named in ARow.QualityCrf as a
// constant quality (bit rate 0 and crf), one in Kbps as a bit rate, a size
// target ("fits in N MB") left to the job (it needs the source's length);
// "Lossless" and "Original" leave the audio rate and sample rate unset; no
// video list entries mean no video; ARow's encoder options are added.
void SetCodecToday(const TheAVCodec& ARow, const TProfileLists& ALists, TOutputOptions& AOptions);

// The megabytes of a size-target quality ("fits in 25 MB" gives 25); 0 for
// any other text.
int TargetMegabytesOf(std::string_view AQuality);

// True for the extensions (any case) whose files carry no video.
bool IsAudioOnlyExtension(std::string_view AExtension);

}  // namespace vidmorph
