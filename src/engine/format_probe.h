// Which demuxer reads a file, asked before the file is opened, so that a
// file no demuxer recognises is told apart from one whose header is damaged.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph {

// For a regular file: its demuxer in AFormat and 0, or AVERROR(EILSEQ) when
// no demuxer recognises its content (other read errors as they come). Any
// other name (a pipe, a device, a URL) is not read here: 0 and AFormat
// nullptr, so that opening it probes it once.
int DetectInputFormat(const std::string& AFileName, const AVInputFormat*& AFormat);

}  // namespace vidmorph
