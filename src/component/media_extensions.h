// The file name extensions of the media files the linked FFmpeg libraries
// read: what the open dialog's "All Media Files" entry and a dropped folder
// go by.
#pragma once

#include <string>
#include <vector>

namespace vidmorph {

// Lower case, without the dot, sorted, each once: the extensions the linked
// demuxers declare, and the usual ones of the demuxers that declare none
// (MPEG transport streams, Ogg's Opus and video files, ...). Demuxers of
// subtitles, captions and text pictures are left out: their files (".txt",
// ".srt", ".sub") carry no sound or picture to convert.
std::vector<std::string> MediaFileExtensions();

}  // namespace vidmorph
