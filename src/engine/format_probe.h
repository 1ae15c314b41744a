// Which demuxer reads a file, asked before the file is opened, so that a
// file no demuxer recognises is told apart from one whose header is damaged.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// Streams of one kind (video, audio, subtitle, ...) a file is read with:
// the first ones. A file of hundreds of tracks (999 copies of one 1080p
// track) then costs what a few cost: probing opens a parser and a decoder
// for every stream it sees, and decodes pictures of each.
constexpr int kMaxStreamsOfAKind = 8;

// While it lives (around avformat_find_stream_info), the streams of a file
// beyond the first kMaxStreamsOfAKind of their kind are discarded and their
// codec hidden, so the probe opens nothing for them; they stay discarded
// afterwards, with their codec back.
class TStreamLimit {
public:
    explicit TStreamLimit(AVFormatContext& AContext);
    ~TStreamLimit();
    TStreamLimit(const TStreamLimit&) = delete;
    TStreamLimit& operator=(const TStreamLimit&) = delete;
    // How many streams are left out.
    int LeftOut() const { return static_cast<int>(hidden_.size()); }

private:
    AVFormatContext& context_;
    std::vector<std::pair<unsigned, AVCodecID>> hidden_;  // stream, its codec
};

// Streams a file may have at all: a demuxer finding more stops opening it
// (AVFormatContext::max_streams) with the code of a memory shortage.
constexpr int kMaxStreamsOfAFile = 1000;

// The failure text of a file that could not be opened (avformat_open_input's
// code): ErrorText, but a memory shortage says it may be the stream count.
std::string OpenFailureText(const std::string& AFileName, int ACode);

// The failure text of an opened file whose streams gave no parameters.
// AScore is the confidence its demuxer was found with (AVPROBE_SCORE_MAX
// when it was named): a reader found by a low-confidence guess (a text file
// taken for raw data by a demuxer that takes almost anything) and no stream
// with a codec is "%s: Unknown format"; otherwise "%s: could not find codec
// parameters".
std::string NoCodecParametersText(const std::string& AFileName, const AVFormatContext& AContext, int AScore);

}  // namespace vidmorph
