#include "media_columns.h"

#include "media_probe.h"

namespace vidmorph {

std::optional<MediaColumns> probeColumns(TAVProbe& probe, const std::string& fileName) {
    if (!probe.OpenFile(fileName, "")) return std::nullopt;
    const TMediaInfoTexts texts = MediaInfoTexts(probe);
    // The size as it displays, with the dynamic range beside it ("3840x2160 HDR10").
    const std::string size = texts.DynamicRange.empty() ? texts.VideoSize : texts.VideoSize + " " + texts.DynamicRange;
    const MediaColumns columns{size,           texts.FrameRate,  texts.Duration, texts.Channels,
                               texts.BitDepth, texts.DurationMs, texts.Tracks};
    probe.CloseFile();
    return columns;
}

}  // namespace vidmorph
