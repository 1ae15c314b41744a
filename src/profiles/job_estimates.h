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

namespace vidmorph {

// Seconds of a "Duration" column text ("01:02:05"); nullopt for "Unknown"
// or anything else that does not read as hours, minutes and seconds.
std::optional<double> DurationSeconds(std::string_view AText);

// Bytes an output of ASeconds will take with the options a row gives:
// the video bit rate when the row writes video and the source has a picture,
// the audio bit rate (uncompressed PCM: rate × channels × 16 bits), plus the
// container's share. 0 for a duration of 0 or less.
int64_t EstimateOutputBytes(const TOutputOptions& AOptions, double ASeconds, bool ASourceHasVideo);

// Milliseconds a batch has left: the media still to convert at the rate
// converted so far (media per wall-clock time, all files together, so files
// running side by side count). nullopt before anything has been measured.
std::optional<int64_t> BatchTimeLeftMs(int64_t ATotalMediaMs, int64_t ADoneMediaMs, int64_t AElapsedMs);

// "950 KB", "48 MB", "1.2 GB".
std::string SizeText(int64_t ABytes);

}  // namespace vidmorph
