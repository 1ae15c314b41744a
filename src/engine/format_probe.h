// Which demuxer reads a file, asked before the file is opened, so that a
// file no demuxer recognises is told apart from one whose header is damaged.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph {

// For a regular file: its demuxer in AFormat and the probe's confidence
// (1 to AVPROBE_SCORE_MAX), or AVERROR(EILSEQ) when no demuxer recognises
// its content (other read errors as they come). Any other name (a pipe, a
// device, a URL) is not read here: 0 and AFormat nullptr, so that opening it
// probes it once.
int DetectInputFormat(const std::string& AFileName, const AVInputFormat*& AFormat);

// The failure text of an opened file whose streams gave no parameters.
// AScore is the confidence its demuxer was found with (AVPROBE_SCORE_MAX
// when it was named): a reader found by a low-confidence guess (a text file
// taken for raw data by a demuxer that takes almost anything) and no stream
// with a codec is "%s: Unknown format"; otherwise "%s: could not find codec
// parameters".
std::string NoCodecParametersText(const std::string& AFileName, const AVFormatContext& AContext, int AScore);

}  // namespace vidmorph
