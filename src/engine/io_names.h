// The names the engine hands to FFmpeg's I/O. A local path is always a file,
// whatever characters it holds: FFmpeg would read "pipe:clip.mov" from
// standard input and "file:a.mov" as "a.mov". Only a name of the form
// "scheme://..." that names nothing on the local disk (neither it nor its
// folder exists) is a network address, opened as FFmpeg opens URLs.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph {

bool IsNetworkAddress(const std::string& AName);

// What to open for AName: "file:" followed by AName for a local path,
// AName itself for a network address.
std::string IoUrl(const std::string& AName);

// An input opened through IoUrl keeps the name it was given as its url, for
// messages and for opening it again.
void KeepNameAsGiven(AVFormatContext& AContext, const std::string& AName);

}  // namespace vidmorph
