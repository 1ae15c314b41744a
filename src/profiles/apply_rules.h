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

// Today's rows: each chosen entry's value as ARow's format file gives it
// beside the label (no label is read): the encoders, the size (none: the
// source's), a constant quality (bit rate 0 and crf) or a bit rate, a size
// target left to the job (it needs the source's length), the frame rate,
// the audio rate and sample rate (none: the source's); channels from the
// list; no video list entries mean no video; ARow's encoder options are added.
void SetCodecToday(const TheAVCodec& ARow, const TProfileLists& ALists, TOutputOptions& AOptions);

// True for the extensions (any case) whose files carry no video.
bool IsAudioOnlyExtension(std::string_view AExtension);

}  // namespace vidmorph
