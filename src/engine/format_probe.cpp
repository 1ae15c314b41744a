/*
 * Identifies a regular file's demuxer from its content, limits which streams of an opened file are
 * examined, and words the failures of both stages. The probe's score feeds the choice of message
 * in NoCodecParametersText. A TStreamLimit must be destroyed before its context is closed, since
 * its destructor writes through the reference it holds.
 */
#include "format_probe.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "engine.h"
#include "io_names.h"

namespace vidmorph {

int DetectInputFormat(const std::string& AFileName, const AVInputFormat*& AFormat) {
    AFormat = nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(AFileName, ec)) return 0;
    AVIOContext* raw = nullptr;
    const int opened = avio_open(&raw, IoUrl(AFileName).c_str(), AVIO_FLAG_READ);
    if (opened < 0) return opened;
    const std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> io(raw, [](AVIOContext* c) { avio_closep(&c); });
    const int score = av_probe_input_buffer2(io.get(), &AFormat, AFileName.c_str(), nullptr, 0, 0);
    if (score == AVERROR_INVALIDDATA) return AVERROR(EILSEQ);  // nothing matched
    // Zero already means the file was not read, so a match returns at least 1.
    return score < 0 ? score : std::max(score, 1);
}

TStreamLimit::TStreamLimit(AVFormatContext& AContext) : context_(AContext) {
    std::map<AVMediaType, int> seen;
    for (unsigned i = 0; i < AContext.nb_streams; ++i) {
        AVStream& st = *AContext.streams[i];
        // The count rises before the comparison: the eighth video stream passes, the ninth is
        // hidden, whatever other kinds lie between.
        if (++seen[st.codecpar->codec_type] <= kMaxStreamsOfAKind) continue;
        st.discard = AVDISCARD_ALL;
        // Saved before the codec is overwritten, as the destructor restores it from here.
        hidden_.emplace_back(i, st.codecpar->codec_id);
        st.codecpar->codec_id = AV_CODEC_ID_NONE;
    }
}

TStreamLimit::~TStreamLimit() {
    for (const auto& [index, codec] : hidden_)
        if (index < context_.nb_streams) context_.streams[index]->codecpar->codec_id = codec;
}

std::string OpenFailureText(const std::string& AFileName, int ACode) {
    if (ACode == AVERROR(ENOMEM))
        return AFileName + ": more than " + std::to_string(kMaxStreamsOfAFile) +
               " streams, or not enough memory to open it";
    return TCustomFFmpeg::ErrorText(AFileName, ACode);
}

std::string NoCodecParametersText(const std::string& AFileName, const AVFormatContext& AContext, int AScore) {
    bool anyCodec = false;
    for (unsigned i = 0; i < AContext.nb_streams; ++i)
        anyCodec = anyCodec || AContext.streams[i]->codecpar->codec_id != AV_CODEC_ID_NONE;
    // Both conditions must hold: a score of 1 with one identified codec still gets the other
    // message.
    if (AScore <= AVPROBE_SCORE_RETRY && !anyCodec) return AFileName + ": Unknown format";
    return AFileName + ": could not find codec parameters";
}

}  // namespace vidmorph
