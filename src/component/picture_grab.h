// One picture of a media file at a time, as a small RGB image: what the
// window shows while a user picks where to trim. Opens the file on its own,
// apart from any task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vidmorph {

struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;  // 3 bytes a pixel, row after row
};

// The picture on screen at AMilliseconds of AFileName's first video stream
// (the last one shown at or before it; the last picture past the end; the
// last of a few hundred decoded when the time cannot be reached sooner),
// scaled to fit within AMaxWidth × AMaxHeight with its shape kept. nullopt
// when the file cannot be read or holds no picture.
std::optional<TPicture> GrabPicture(const std::string& AFileName, int64_t AMilliseconds, int AMaxWidth,
                                    int AMaxHeight);

}  // namespace vidmorph
