// The file list's media columns of a file: what the probe finds, as the
// "Video Size", "Frame Rate" and "Duration" texts. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_info_text.h"  // FormatDuration, DurationText, FrameRateText

namespace vidmorph {

class TAVProbe;

struct MediaColumns {
    std::string VideoSize;  // "640x480", "1080x1920 HLG", or a single blank without video
    std::string FrameRate;  // "29.97", or a single blank without video
    std::string Duration;   // "01:02:05", or "Unknown"
    int AudioChannels = 0;  // of the first audio stream, 0 without one
    int VideoBitDepth = 0;  // bits of the first video stream's pictures, 0 unknown
    int64_t DurationMs = 0;  // 0 unknown
    std::vector<TTrackInfo> Tracks;  // its audio and subtitle tracks: the row's tooltip and job
};

// Opens AFileName with AProbe (format detected) and reads the three
// columns; nullopt when the probe cannot open it. Leaves the probe closed.
// Raises what the probe raises (libraries not bound).
std::optional<MediaColumns> probeColumns(TAVProbe& probe, const std::string& fileName);

}  // namespace vidmorph
