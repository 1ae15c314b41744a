#include "media_columns.h"

#include "media_probe.h"

namespace vidmorph {

std::optional<MediaColumns> probeColumns(TAVProbe& probe, const std::string& fileName) {
    if (!probe.OpenFile(fileName, "")) return std::nullopt;
    const TMediaInfoTexts texts = MediaInfoTexts(probe);
    const MediaColumns columns{texts.VideoSize, texts.FrameRate, texts.Duration, texts.Channels, texts.BitDepth,
                                texts.DurationMs};
    probe.CloseFile();
    return columns;
}

}  // namespace vidmorph
