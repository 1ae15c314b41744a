// One clip converted by one row of the catalogue at one of its qualities,
// through the conversion component as the window runs it (the row's job,
// its encoder options included; the sound left out): what the quality
// benchmarks measure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "output_format.h"

namespace vidmorph::bench {

struct TRowClip {
    std::string Source;  // a video file
    int Width = 0, Height = 0;
    double Seconds = 0;
};

// Converts AClip by ARow at AQuality (an entry of its quality list) into
// AFolder; ACrf > 0 puts that constant quality in place of the entry's.
// The output's path, or nullopt with AError set.
std::optional<std::string> ConvertByRow(const TheAVCodec& ARow, const std::string& AQuality, const TRowClip& AClip,
                                        const std::filesystem::path& AFolder, int ACrf, std::string& AError);

// Video bits per pixel of a picture of AOutput (0 when it cannot be read).
double BitsPerPixel(const std::string& AOutput);

}  // namespace vidmorph::bench
