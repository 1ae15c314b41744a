// The texts the file list shows for a probed file, shared by the desktop app
// and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media_tracks.h"

struct AVStream;

namespace vidmorph {

class TAVProbe;

// "25" for 25/1, "29.97" for 30000/1001, "23.98" for 24000/1001 (the rate
// rounded to hundredths, halves to even, shortest text); " " without a rate.
std::string FrameRateText(int ANum, int ADen);

// Whole seconds as hours, minutes and seconds with at least two digits each,
// joined by ASeparator: 3725 -> "01:02:05", 400000 -> "111:06:40".
std::string FormatDuration(int64_t ASeconds, const std::string& ASeparator);

// The "Duration" text of a container duration in microseconds (the fraction
// of a second dropped); "Unknown" without one or for a negative one.
std::string DurationText(int64_t ADurationUs);

// The three column texts of an open probe: "Video Size", "Frame Rate", "Duration".
struct TMediaInfoTexts {
    std::string VideoSize, FrameRate, Duration;
    int Width = 0, Height = 0;  // of the first video stream as it displays (turned by its matrix), 0 without one
    // The first video stream's dynamic range when it is not SDR: "HDR10",
    // "HLG", "Dolby Vision 8.4" (profile and base compatibility); "" for SDR.
    std::string DynamicRange;
    int Channels = 0;           // of the first audio stream, 0 without one
    int BitDepth = 0;           // bits of the first video stream's pictures, 0 unknown
    int64_t DurationMs = 0;     // the file's length, 0 unknown
    std::vector<TTrackInfo> Tracks;  // its audio and subtitle tracks (TracksOf)
};
TMediaInfoTexts MediaInfoTexts(const TAVProbe& AProbe);

// TMediaInfoTexts::DynamicRange of a video stream.
std::string DynamicRangeText(const AVStream& AStream);

}  // namespace vidmorph
