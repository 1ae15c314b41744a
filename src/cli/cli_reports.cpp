/*
 * Builds the format list, one format's settings and the probe of media files as JSON objects
 * first, then either dumps them whole or walks the same data to print plain text. In the format
 * list and the probe, the text branch reads its values back out of the JSON, so a key renamed or
 * left out where the object is built must change in the printing loop too. Keys that only some
 * entries have are tested with contains() before they are read. Nothing is kept between calls; the
 * results go to the stream the caller passes, and probing also returns whether every file could be
 * read.
 */
#include "cli_reports.h"

#include "device_settings.h"

#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include "format_choice.h"
#include "frame_rate.h"
#include "job_options.h"
#include "media_info_text.h"
#include "media_tracks.h"
#include "media_probe.h"
#include "picture_colour.h"

namespace vidmorph::cli {

namespace {

using nlohmann::json;

// The list is held by reference, so an entry is good only as long as the profile lists it was made
// from.
struct TNamedList {
    const char* Name;
    const TSettingList& List;
};

// The names serve twice: as keys of the "lists" object in JSON and, with "--" put before them, as
// the headings of the text report. The order here is the order of the text lines.
std::vector<TNamedList> EightLists(const TVectorProfileLists& L) {
    return {{"video-quality", L.videoBitrate}, {"video-codec", L.videoCodec},    {"video-size", L.videoSize},
            {"frame-rate", L.videoFramerate},  {"audio-quality", L.audioBitrate}, {"audio-codec", L.audioCodec},
            {"audio-channels", L.audioChannels}, {"sampling-rate", L.samplingRate}};
}

// Keeps the exact ratio instead of a rounded decimal: 30000 over 1001 gives "30000/1001". A zero
// denominator does no harm, as nothing is divided.
std::string Fraction(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// One stream's facts. Which keys exist depends on the kind of stream: width and height mean video,
// sample_rate means audio, title and the flags mean audio or subtitle. ProbeFiles tells the kinds
// apart by these keys when it prints.
json StreamJson(const AVFormatContext& file, int index) {
    const AVStream& st = *file.streams[index];
    const AVCodecParameters& p = *st.codecpar;
    // FFmpeg returns a null pointer for a media type it has no name for, and a JSON string cannot
    // be made from null, hence the test before use.
    json s{{"index", st.index}, {"kind", av_get_media_type_string(p.codec_type) ? av_get_media_type_string(p.codec_type) : "unknown"},
           {"codec", avcodec_get_name(p.codec_id)}};
    if (p.codec_type == AVMEDIA_TYPE_VIDEO) {
        s["width"] = p.width;
        s["height"] = p.height;
        if (st.disposition & AV_DISPOSITION_ATTACHED_PIC)
            s["cover_picture"] = true;  // no moving picture, no frame rate
        else {
            // Rotation and mirroring are written only when present, so a missing key means an
            // upright picture. Three quarter turns become 270.
            const TPictureTurn turn = TurnOfStream(st);
            if (turn.Quarters != 0) s["rotation"] = turn.Quarters * 90;  // clockwise, as it displays
            if (turn.Mirrored) s["mirrored"] = true;
            if (const std::string range = DynamicRangeText(st); !range.empty()) s["dynamic_range"] = range;
            // The rate a player shows (the file list's and "Auto"'s), and the container's own.
            const AVRational rate = SourceFrameRate(file, index);
            s["frame_rate"] = rate.num > 0 ? Fraction(rate) : "unknown";
            s["container_rate"] = Fraction(st.r_frame_rate);
        }
    } else if (p.codec_type == AVMEDIA_TYPE_AUDIO) {
        s["sample_rate"] = p.sample_rate;
        s["channels"] = p.ch_layout.nb_channels;
    }
    // The key is set even without a language tag, to an empty string, because the text report
    // reads it for every stream without a contains() test.
    const AVDictionaryEntry* language = av_dict_get(st.metadata, "language", nullptr, 0);
    s["language"] = language ? language->value : "";
    if (p.codec_type == AVMEDIA_TYPE_AUDIO || p.codec_type == AVMEDIA_TYPE_SUBTITLE) {
        const TTrackInfo track = TrackOf(st);
        s["codec_label"] = track.CodecLabel;
        if (!track.Layout.empty()) s["layout"] = track.Layout;
        s["title"] = track.Title;
        s["default"] = track.Default;
        s["forced"] = track.Forced;
        s["hearing_impaired"] = track.HearingImpaired;
        s["commentary"] = track.Commentary;
        if (track.Kind == TTrackKind::Subtitle) s["bitmap"] = track.Bitmap;
    }
    return s;
}

}  // namespace

// Rows and presets go into one array, and both output forms are made from it.
void ListFormats(const TVectorProfileLists& L, const std::vector<TPreset>& APresets, bool AJson, std::ostream& out) {
    json formats = json::array();
    for (int i = 0; i < L.format.Count(); ++i) {
        const TheAVCodec* row = FindAVCodec(L.format.Item(i));
        // An entry that is no catalogue row is skipped, but the index stays its position in the
        // list, so the numbers shown may have gaps and still name the right entry.
        if (!row) continue;
        formats.push_back({{"index", i},
                           {"name", std::string(ShortNameOf(row->DisplayName))},
                           {"display_name", std::string(row->DisplayName)},
                           {"extension", std::string(row->Extension)},
                           {"group", row->Rule == TApplyRule::Today ? "today" : "catalogue"}});
    }
    // The user's presets after the catalogue, by name.
    for (const TPreset& p : APresets) {
        const TheAVCodec* row = FindAVCodecByKey(p.Format);
        // A preset whose format key matches no catalogue row is left out, since its extension and
        // display name come from that row.
        if (!row) continue;
        formats.push_back({{"name", p.Name},
                           {"display_name", "preset of " + row->DisplayName},
                           {"extension", std::string(row->Extension)},
                           {"group", "preset"},
                           {"format", p.Format}});
    }
    if (AJson) {
        out << json{{"formats", formats}}.dump(2) << "\n";
        return;
    }
    for (const json& f : formats) {
        // Presets carry no index; the empty string still fills the two-character column, so the
        // names stay aligned.
        const std::string index = f.contains("index") ? std::to_string(f["index"].get<int>()) : "";
        char line[320];
        // A line longer than the buffer is cut off, not overrun. The temporary strings behind the
        // c_str() calls live until the call is finished.
        std::snprintf(line, sizeof line, "%2s  %-17s %-4s %s", index.c_str(), f["name"].get<std::string>().c_str(),
                      f["extension"].get<std::string>().c_str(), f["display_name"].get<std::string>().c_str());
        out << line << "\n";
    }
}

void ShowFormat(const TVectorProfileLists& L, bool AJson, std::ostream& out) {
    const std::string display = L.format.Text();
    json lists = json::object();
    for (const TNamedList& l : EightLists(L)) {
        json entries = json::array();
        for (int i = 0; i < l.List.Count(); ++i) entries.push_back(l.List.Item(i));
        // A negative item index means that nothing is selected, which JSON shows as null, distinct
        // from an entry with empty text.
        lists[l.Name] = {{"entries", entries}, {"selected", l.List.ItemIndex() >= 0 ? json(l.List.Text()) : json()}};
    }
    // SelectedRow raises when the selected entry is no catalogue row. As this comes before the
    // first write to the stream, no half report is left behind.
    const std::string device = DeviceLimitsText(SelectedRow(L.format));
    if (AJson) {
        out << json{{"format", display}, {"name", std::string(ShortNameOf(display))}, {"extension", L.lists.OutputExtension},
                    {"device", device}, {"lists", lists}}
                   .dump(2)
            << "\n";
        return;
    }
    out << display << " (" << ShortNameOf(display) << ", ." << L.lists.OutputExtension << ")\n";
    if (!device.empty()) out << "  device: " << device << "\n";
    for (const TNamedList& l : EightLists(L)) {
        out << "  --" << l.Name << ":";
        if (l.List.Count() == 0) out << " (none)";
        // The selected entry stands in square brackets and the others in quotes: with the first of
        // two selected, [768 Kbps], "1024 Kbps".
        for (int i = 0; i < l.List.Count(); ++i)
            out << (i ? ", " : " ") << (i == l.List.ItemIndex() ? "[" + l.List.Item(i) + "]" : "\"" + l.List.Item(i) + "\"");
        out << "\n";
    }
}

// A file that fails gets an entry with its error and the loop goes on, so one bad file costs the
// others nothing but turns the return value false.
bool ProbeFiles(const std::vector<std::string>& AFiles, bool AJson, std::ostream& out) {
    bool allRead = true;
    json files = json::array();
    TAVProbe probe;
    for (const std::string& file : AFiles) {
        json f{{"file", file}};
        const std::optional<std::string> refused = RefusedInput(file);
        // The refusal is tested first, and the short circuit then keeps the file from being opened
        // at all: opening a pipe or a device could block.
        if (refused || !probe.OpenFile(file, "")) {
            allRead = false;
            f["progress"] = "Error";
            f["error"] = refused ? *refused : probe.LastError;
        } else {
            const TMediaInfoTexts texts = MediaInfoTexts(probe);
            TProbeFileInfo info;
            probe.ReadFileInfo(info);
            // The context belongs to the probe, which the next file reuses. What is needed from it
            // is copied into the JSON object within this turn of the loop.
            const AVFormatContext& ctx = *probe.FormatContext();
            f["video_size"] = texts.VideoSize;
            if (!texts.DynamicRange.empty()) f["dynamic_range"] = texts.DynamicRange;
            f["frame_rate"] = texts.FrameRate;
            f["duration"] = texts.Duration;
            f["container"] = ctx.iformat->name;
            // FFmpeg marks an unknown duration with a huge negative number; it becomes null here
            // so that no reader takes it for a time.
            f["duration_us"] = info.Duration == AV_NOPTS_VALUE ? json() : json(info.Duration);
            f["bit_rate"] = info.BitRate;
            f["tracks"] = TracksText(texts.Tracks);
            json streams = json::array();
            for (unsigned i = 0; i < ctx.nb_streams; ++i) streams.push_back(StreamJson(ctx, static_cast<int>(i)));
            f["streams"] = streams;
        }
        files.push_back(f);
    }
    if (AJson) {
        out << json{{"files", files}}.dump(2) << "\n";
        return allRead;
    }
    for (const json& f : files) {
        out << f["file"].get<std::string>() << "\n";
        // The "error" key marks a failed file. Its entry has none of the keys read below, and
        // reading a missing key of a const JSON object is undefined, so the loop must move on
        // here.
        if (f.contains("error")) {
            out << "  Error: " << f["error"].get<std::string>() << "\n";
            continue;
        }
        out << "  Video Size: " << f["video_size"].get<std::string>()
            << (f.contains("dynamic_range") ? " " + f["dynamic_range"].get<std::string>() : "") << "   Frame Rate: "
            << f["frame_rate"].get<std::string>() << "   Duration: " << f["duration"].get<std::string>() << "\n";
        out << "  container " << f["container"].get<std::string>() << ", duration "
            << (f["duration_us"].is_null() ? std::string("unknown") : std::to_string(f["duration_us"].get<int64_t>()) + " us")
            << ", bit rate " << f["bit_rate"].get<int>() << "\n";
        for (const json& s : f["streams"]) {
            out << "  #" << s["index"].get<int>() << " " << s["kind"].get<std::string>() << " "
                << s["codec"].get<std::string>();
            // A cover picture has no "frame_rate" key; the conditional reads that key only for
            // moving pictures.
            if (s.contains("width"))
                out << " " << s["width"].get<int>() << "x" << s["height"].get<int>()
                    << (s.contains("cover_picture") ? " cover picture" : " " + s["frame_rate"].get<std::string>() + " fps")
                    << (s.contains("dynamic_range") ? " " + s["dynamic_range"].get<std::string>() : "")
                    << (s.contains("rotation") ? " turned " + std::to_string(s["rotation"].get<int>()) + "°" : "")
                    << (s.contains("mirrored") ? " mirrored" : "");
            if (s.contains("sample_rate"))
                out << " " << s["sample_rate"].get<int>() << " Hz " << s["channels"].get<int>() << " ch";
            if (!s["language"].get<std::string>().empty()) out << " (" << s["language"].get<std::string>() << ")";
            if (s.contains("title") && !s["title"].get<std::string>().empty())
                out << " \"" << s["title"].get<std::string>() << "\"";
            // The flag names are the JSON keys themselves. Video streams do not have them, hence
            // contains() before the value is read.
            for (const char* flag : {"default", "forced", "hearing_impaired", "commentary"})
                if (s.contains(flag) && s[flag].get<bool>()) out << " [" << flag << "]";
            out << "\n";
        }
        if (!f["tracks"].get<std::string>().empty()) out << "  tracks: " << f["tracks"].get<std::string>() << "\n";
    }
    return allRead;
}

}  // namespace vidmorph::cli
