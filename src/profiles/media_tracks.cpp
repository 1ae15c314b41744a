/*
 * Describes the audio and subtitle streams of an open file as plain records, and turns those
 * records into a JSON line and back or into readable text. TracksOf picks the streams and TrackOf
 * fills one record from codec parameters, metadata and disposition flags. TracksLine and
 * TracksOfLine share one field list, so that what one writes the other can read. TrackText words a
 * single track, and TracksText joins those texts by kind. The records own their strings and do not
 * depend on the file staying open.
 */
#include "media_tracks.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace vidmorph {

namespace {

// Keys are matched whole against libavcodec's names, except "pcm", which stands for the whole
// family. The array size has to grow with the list, or the extra entry does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kCodecLabels = {{
    {"aac", "AAC"},         {"ac3", "AC-3"},         {"eac3", "E-AC-3"},     {"dts", "DTS"},
    {"truehd", "TrueHD"},   {"mp3", "MP3"},          {"mp2", "MP2"},         {"opus", "Opus"},
    {"vorbis", "Vorbis"},   {"flac", "FLAC"},        {"alac", "ALAC"},       {"amr_nb", "AMR-NB"},
    {"amr_wb", "AMR-WB"},   {"wmav1", "WMA"},        {"wmav2", "WMA"},       {"wmapro", "WMA Pro"},
    {"subrip", "SRT"},      {"srt", "SRT"},          {"ass", "ASS"},         {"ssa", "SSA"},
    {"mov_text", "Timed Text"}, {"webvtt", "WebVTT"}, {"hdmv_pgs_subtitle", "PGS"}, {"dvd_subtitle", "DVD"},
    {"dvb_subtitle", "DVB"}, {"dvb_teletext", "Teletext"}, {"eia_608", "CEA-608"}, {"text", "Text"},
    {"pcm", "PCM"},
}};

std::string CodecLabelOf(std::string_view ACodec) {
    // The many raw sample formats share one label: "pcm_s16le" and "pcm_f32le" both give "PCM".
    const std::string_view family = ACodec.substr(0, 4) == "pcm_" ? "pcm" : ACodec;
    for (const auto& [codec, label] : kCodecLabels)
        if (codec == family) return std::string(label);
    // A codec missing from the table shows its own name in capitals, "tta" as "TTA". Only ASCII
    // letters change, whatever the locale.
    std::string upper(ACodec);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string Tag(const AVStream& AStream, const char* AKey) {
    // With no flags, av_dict_get compares the whole key and ignores case, so "LANGUAGE" is found
    // too.
    const AVDictionaryEntry* e = av_dict_get(AStream.metadata, AKey, nullptr, 0);
    return e && e->value ? e->value : "";
}

// "2.0", "5.1": the channels beside the low-frequency one, and it.
std::string LayoutText(const AVChannelLayout& ALayout) {
    const int n = ALayout.nb_channels;
    if (n <= 0) return {};
    // A layout of unspecified order cannot be asked for its channels, so 6 and 8 are taken as 5.1
    // and 7.1. A known layout of six full channels has no low-frequency one and gives "6.0".
    const bool lfe = av_channel_layout_index_from_channel(&ALayout, AV_CHAN_LOW_FREQUENCY) >= 0 ||
                     (ALayout.order == AV_CHANNEL_ORDER_UNSPEC && (n == 6 || n == 8));
    if (n > 8 && !lfe) return std::to_string(n) + " ch";
    return lfe ? std::to_string(n - 1) + ".1" : std::to_string(n) + ".0";
}

}  // namespace

TTrackInfo TrackOf(const AVStream& AStream) {
    const AVCodecParameters& p = *AStream.codecpar;
    TTrackInfo t;
    t.Index = AStream.index;
    // Whatever is not a subtitle counts as audio, so callers have to pass one of the two kinds, as
    // TracksOf does.
    t.Kind = p.codec_type == AVMEDIA_TYPE_SUBTITLE ? TTrackKind::Subtitle : TTrackKind::Audio;
    t.Codec = avcodec_get_name(p.codec_id);
    t.CodecLabel = CodecLabelOf(t.Codec);
    t.Language = Tag(AStream, "language");
    // "und" is the code for an undetermined language. Cleared, it reads the same as a missing tag
    // for TrackText and for comparisons of languages.
    if (t.Language == "und") t.Language.clear();
    t.Title = Tag(AStream, "title");
    if (t.Kind == TTrackKind::Audio) {
        t.Channels = p.ch_layout.nb_channels;
        t.Layout = LayoutText(p.ch_layout);
    }
    t.Default = AStream.disposition & AV_DISPOSITION_DEFAULT;
    t.Forced = AStream.disposition & AV_DISPOSITION_FORCED;
    t.HearingImpaired = AStream.disposition & AV_DISPOSITION_HEARING_IMPAIRED;
    t.Commentary = AStream.disposition & AV_DISPOSITION_COMMENT;
    const AVCodecDescriptor* d = avcodec_descriptor_get(p.codec_id);
    // An unknown codec has no descriptor and counts as not bitmap.
    t.Bitmap = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
    return t;
}

std::vector<TTrackInfo> TracksOf(const AVFormatContext& AFile) {
    std::vector<TTrackInfo> tracks;
    // The position in the result is not the stream index: with video at 0 and audio at 1, the
    // first record has Index 1.
    for (unsigned i = 0; i < AFile.nb_streams; ++i) {
        const AVMediaType kind = AFile.streams[i]->codecpar->codec_type;
        if (kind == AVMEDIA_TYPE_AUDIO || kind == AVMEDIA_TYPE_SUBTITLE) tracks.push_back(TrackOf(*AFile.streams[i]));
    }
    return tracks;
}

// Written and read through this one list. The quoted names are the stored keys: after adding or
// renaming one, lines stored earlier lack that key and TracksOfLine returns nothing for them. Kind
// is left out because it is stored as a word.
#define VM_TRACK_FIELDS(X)                                                                                           \
    X(Index, "index") X(Codec, "codec") X(CodecLabel, "label") X(Language, "language") X(Title, "title")            \
    X(Channels, "channels") X(Layout, "layout") X(Default, "default") X(Forced, "forced")                           \
    X(HearingImpaired, "hearing_impaired") X(Commentary, "commentary") X(Bitmap, "bitmap")

std::string TracksLine(const std::vector<TTrackInfo>& ATracks) {
    nlohmann::json list = nlohmann::json::array();
    for (const TTrackInfo& t : ATracks) {
        nlohmann::json j{{"kind", t.Kind == TTrackKind::Audio ? "audio" : "subtitle"}};
#define X(field, name) j[name] = t.field;
        VM_TRACK_FIELDS(X)
#undef X
        list.push_back(std::move(j));
    }
    // Tags can hold bytes that are not valid UTF-8, on which dump would throw by default; here
    // they become the replacement character. An indent of -1 keeps the text on one line.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<TTrackInfo> TracksOfLine(const std::string& ALine) {
    std::vector<TTrackInfo> tracks;
    try {
        for (const nlohmann::json& j : nlohmann::json::parse(ALine)) {
            TTrackInfo t;
            t.Kind = j.at("kind") == "audio" ? TTrackKind::Audio : TTrackKind::Subtitle;
// at() throws on a missing key and get_to on a value of the wrong type; both end in the catch
// below.
#define X(field, name) j.at(name).get_to(t.field);
            VM_TRACK_FIELDS(X)
#undef X
            tracks.push_back(std::move(t));
        }
    } catch (const nlohmann::json::exception&) {
        // One bad entry discards the tracks already read, so a caller gets the full list or none.
        return {};
    }
    return tracks;
}

std::string TrackText(const TTrackInfo& t) {
    std::string text = t.Language;
    const auto add = [&text](const std::string& part) {
        // The space goes in only between parts that have text, so a track without a language
        // starts with its codec label.
        if (!part.empty()) text += (text.empty() ? "" : " ") + part;
    };
    add(t.CodecLabel);
    add(t.Layout);
    // Tested here because the added quotes would make an empty title look like text to add.
    if (!t.Title.empty()) add("\"" + t.Title + "\"");
    std::string flags;
    for (const auto& [on, word] : {std::pair{t.Default, "default"}, std::pair{t.Forced, "forced"},
                                   std::pair{t.HearingImpaired, "hearing impaired"}, std::pair{t.Commentary, "commentary"}})
        if (on) flags += (flags.empty() ? "" : ", ") + std::string(word);
    if (!flags.empty()) add("(" + flags + ")");
    return text;
}

std::string TracksText(const std::vector<TTrackInfo>& ATracks) {
    std::string text;
    // Audio is listed before subtitles whatever the stream order, and a kind without tracks leaves
    // no heading.
    for (const auto& [kind, name] : {std::pair{TTrackKind::Audio, "audio"}, std::pair{TTrackKind::Subtitle, "subtitles"}}) {
        std::string list;
        int count = 0;
        for (const TTrackInfo& t : ATracks)
            if (t.Kind == kind) {
                list += (list.empty() ? "" : ", ") + TrackText(t);
                ++count;
            }
        if (count > 0) text += (text.empty() ? "" : "; ") + std::string(name) + " " + std::to_string(count) + " — " + list;
    }
    return text;
}

}  // namespace vidmorph
