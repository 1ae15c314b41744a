// The audio and subtitle tracks of a probed file, as the file list's
// tooltip and `vidmorph-cli --probe` show them: language, codec, channels,
// title and flags. Shared by the desktop app and the command line.
#pragma once

#include <string>
#include <vector>

struct AVFormatContext;
struct AVStream;

namespace vidmorph {

enum class TTrackKind { Audio, Subtitle };

struct TTrackInfo {
    int Index = -1;  // the stream's index in its file
    TTrackKind Kind = TTrackKind::Audio;
    std::string Codec{};       // libavcodec's name ("aac", "subrip", "hdmv_pgs_subtitle")
    std::string CodecLabel{};  // what people call it ("AAC", "AC-3", "SRT", "PGS")
    std::string Language{};    // ISO 639-2 ("eng"); empty when the file does not say ("und")
    std::string Title{};
    int Channels = 0;          // audio
    std::string Layout{};      // audio: "2.0", "5.1", "7.1", "1.0"; "3 ch" for others
    bool Default = false, Forced = false, HearingImpaired = false, Commentary = false;
    bool Bitmap = false;     // subtitles drawn as pictures (PGS, DVD, DVB), not text
    bool operator==(const TTrackInfo&) const = default;
};

// The audio and subtitle streams of AFile in their order (cover pictures,
// video, data and attachments left out).
std::vector<TTrackInfo> TracksOf(const AVFormatContext& AFile);
TTrackInfo TrackOf(const AVStream& AStream);

// The tracks as one JSON text (a file list row keeps them so), and back;
// a text that is no such list gives none.
std::string TracksLine(const std::vector<TTrackInfo>& ATracks);
std::vector<TTrackInfo> TracksOfLine(const std::string& ALine);

// One track: "eng AAC 2.0 (default)", "deu PGS (forced)", "AC-3 5.1
// \"Director's comments\" (commentary)".
std::string TrackText(const TTrackInfo& ATrack);
// All of them: "audio 2 — eng AAC 2.0 (default), deu AC-3 5.1; subtitles 2
// — eng SRT, deu PGS (forced)"; empty for a file with neither.
std::string TracksText(const std::vector<TTrackInfo>& ATracks);

}  // namespace vidmorph
