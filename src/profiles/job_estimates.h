// Estimates the window shows before and during a batch: the size of an
// output from its duration and the chosen bit rates, and the time a batch
// has left from the media still to convert and the speed measured so far.
// No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "option_records.h"
#include "output_format.h"

namespace vidmorph {

// Seconds of a "Duration" column text ("01:02:05"); nullopt for "Unknown"
// or anything else that does not read as hours, minutes and seconds.
std::optional<double> DurationSeconds(std::string_view AText);

// Bytes an output of ASeconds will take with the options a row gives:
// the video bit rate when the row writes video and the source has a picture,
// the audio bit rate (uncompressed PCM: rate × channels × 16 bits), plus the
// container's share. 0 for a duration of 0 or less.
int64_t EstimateOutputBytes(const TOutputOptions& AOptions, double ASeconds, bool ASourceHasVideo);

// What a constant-quality choice writes, in video bits a second: likely
// (the row's measured bits per pixel), and at most (the device's ceiling;
// without one, three times the likely rate, as busy footage takes).
struct TQualityRate {
    int64_t Likely = 0, Most = 0;
};

// The rates of an output of AOptions (filled for ARow: the apply rule, then
// ApplyDeviceSettings with the source's size) at the constant quality
// AQuality, from a source of ASourceWidth x ASourceHeight pictures at
// ASourceFps a second (0: not known). nullopt when AQuality is not a
// constant quality of the row with a figure, or no picture size is known.
std::optional<TQualityRate> ConstantQualityRate(const TheAVCodec& ARow, std::string_view AQuality,
                                                const TOutputOptions& AOptions, int ASourceWidth, int ASourceHeight,
                                                double ASourceFps);

// Milliseconds a batch has left: the media still to convert at the rate
// converted so far (media per wall-clock time, all files together, so files
// running side by side count). nullopt before anything has been measured.
std::optional<int64_t> BatchTimeLeftMs(int64_t ATotalMediaMs, int64_t ADoneMediaMs, int64_t AElapsedMs);

// The memory a conversion with AOptions (filled by FillJobOutputOptions) is
// expected to take at its peak, from a source of ASourceWidth x
// ASourceHeight pictures (0: no picture or not known): the process and its
// libraries, the decoder's pictures, and the encoder's, which keep many
// pictures of the output's size (look-ahead, references, frame threads):
// measured on 2 cores (bench/memory-need), with room for more cores.
int64_t ExpectedMemoryBytes(const TOutputOptions& AOptions, int ASourceWidth, int ASourceHeight);

// "950 KB", "48 MB", "1.2 GB".
std::string SizeText(int64_t ABytes);

}  // namespace vidmorph
