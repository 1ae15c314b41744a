// Which of a source's audio tracks a job keeps: the user's choice (the
// command line's --audio and --audio-lang; presets and the window later)
// applied to the tracks the probe found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media_tracks.h"

namespace vidmorph {

struct TAudioChoice {
    // Nothing chosen: the source's default track (else the first). First:
    // the first track. All: every track. Indexes: those streams.
    enum TMode { Default, First, All, Indexes } Mode = Default;
    // Languages preferred, in order ("eng", "deu"): Default and First take
    // the first track of the first language found, All every track of the
    // languages (by preference, then as the file orders them); a source
    // with none of them falls back to its default track.
    std::vector<std::string> Languages{};
    std::vector<int> Streams{};  // Indexes: stream numbers of the input
    bool operator==(const TAudioChoice&) const = default;
};

struct TSubtitleChoice {
    // Nothing chosen: every text track where the container holds text
    // (bitmaps only when chosen). None: no subtitles. All: every track the
    // container holds. Indexes: those streams.
    enum TMode { Default, None, All, Indexes } Mode = Default;
    std::vector<std::string> Languages{};  // with Default or All: the tracks of these languages only
    std::vector<int> Streams{};
    bool operator==(const TSubtitleChoice&) const = default;
};

// What an output does with the subtitles chosen: the streams it keeps and
// the codec it writes them in ("copy": as they are), and what it leaves out.
struct TSubtitlePlan {
    std::vector<int> Streams{};
    std::string Codec{};
    std::string LeftOut{};  // "2 subtitle tracks left out: PGS cannot go into MP4"; empty when none
};

// The plan for ATracks in an output of muxer AMuxer ("matroska" keeps text
// and bitmaps as they are, "mp4"/"mov" take text as mov_text, "webm" as
// WebVTT; other muxers none). Raises EConvertError naming a chosen stream
// that is no subtitle track.
TSubtitlePlan PlanSubtitles(const std::vector<TTrackInfo>& ATracks, const TSubtitleChoice& AChoice,
                            const std::string& AMuxer);

// The choice of a --subtitles text: "none", "all", stream numbers "4,5" or
// languages "eng,deu"; nullopt for another text.
std::optional<TSubtitleChoice> SubtitleChoiceOf(const std::string& AText);

// The choice of a --audio text: "default", "first", "all" or stream
// numbers "1,3"; nullopt for another text.
std::optional<TAudioChoice> AudioChoiceOf(const std::string& AText);

// The audio streams the job keeps from ATracks, in output order (the first
// becomes the output's default); at most one when AOneTrack (a device that
// plays one track, an audio file). Raises EConvertError naming a chosen
// stream that is no audio track.
std::vector<int> ChooseAudioTracks(const std::vector<TTrackInfo>& ATracks, const TAudioChoice& AChoice,
                                   bool AOneTrack);

}  // namespace vidmorph
