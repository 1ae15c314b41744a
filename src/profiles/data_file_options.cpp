#include "data_file_options.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "engine.h"
#include "private_options.h"

namespace vidmorph {

namespace {

// Options of the encoders and muxers that read or write a file of their own
// (statistics, analysis, zones, playlists), by their exact names; any name
// with "file", "path" or "url" in it counts too.
constexpr std::array<std::string_view, 16> kFileOptions{
    "stats",  "csv",       "analysis-save", "analysis-load", "qpfile",       "zonefile",     "recon",    "dump-yuv",
    "dolby-vision-rpu", "scaling-list", "lambda-file", "fgs-table", "segment_list", "master_pl_name", "passlogfile",
    "input"};

bool NamesFile(std::string_view AKey) {
    return std::find(kFileOptions.begin(), kFileOptions.end(), AKey) != kFileOptions.end() ||
           AKey.find("file") != std::string_view::npos || AKey.find("path") != std::string_view::npos ||
           AKey.find("url") != std::string_view::npos;
}

// An option some encoder or muxer takes when writing (the codec and format
// contexts' own, or a private one).
bool EncoderOrMuxerOption(const std::string& AKey) {
    const auto takes = [&AKey](const AVClass* cls) {
        const AVOption* o = cls ? av_opt_find(&cls, AKey.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) : nullptr;
        return o && (o->flags & AV_OPT_FLAG_ENCODING_PARAM);
    };
    return takes(avcodec_get_class()) || takes(avformat_get_class()) ||
           IsPrivateOption(AKey, AV_OPT_FLAG_ENCODING_PARAM);
}

}  // namespace

std::optional<std::string> RefusedDataFileOption(std::string_view ALine) {
    const std::size_t equals = ALine.find('=');
    const std::string key(ALine.substr(0, equals));
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : ALine.substr(equals + 1);
    if (key.empty() || equals == std::string_view::npos) return "an option is \"KEY=VALUE\"";
    if (IsEngineKeyword(key))
        return "\"" + key + "\" is an engine keyword, not an encoder's or muxer's option (the only options a data "
                            "file may set)";
    if (!EncoderOrMuxerOption(key)) return "no encoder or muxer has an option \"" + key + "\"";
    if (NamesFile(key)) return "\"" + key + "\" names a file: a data file may not read or write files";
    // The encoders' own parameter lists ("x265-params=log-level=error:…")
    // hold options of the library's, one of which may name a file.
    if (key.ends_with("-params") || key == "x264opts") {
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t end = std::min(value.find(':', start), value.size());
            const std::string_view item = value.substr(start, end - start);
            if (const std::string_view inner = item.substr(0, item.find('=')); NamesFile(inner))
                return "\"" + std::string(inner) + "\" in \"" + key + "\" names a file: a data file may not read or "
                                                                       "write files";
            start = end + 1;
        }
    }
    // The first pass's flag makes an encoder write its statistics file.
    if (key == "flags" && value.find("pass") != std::string_view::npos)
        return "\"flags\" with a pass makes the encoder write a statistics file: a data file may not write files";
    return std::nullopt;
}

}  // namespace vidmorph
