#include "format_probe.h"

#include <filesystem>
#include <memory>

namespace vidmorph {

int DetectInputFormat(const std::string& AFileName, const AVInputFormat*& AFormat) {
    AFormat = nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(AFileName, ec)) return 0;
    AVIOContext* raw = nullptr;
    const int opened = avio_open(&raw, AFileName.c_str(), AVIO_FLAG_READ);
    if (opened < 0) return opened;
    const std::unique_ptr<AVIOContext, void (*)(AVIOContext*)> io(raw, [](AVIOContext* c) { avio_closep(&c); });
    const int score = av_probe_input_buffer2(io.get(), &AFormat, AFileName.c_str(), nullptr, 0, 0);
    if (score == AVERROR_INVALIDDATA) return AVERROR(EILSEQ);  // nothing matched
    return score < 0 ? score : 0;
}

}  // namespace vidmorph
