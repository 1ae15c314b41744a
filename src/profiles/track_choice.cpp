/*
 * Turns the audio and subtitle option texts into choices, and applies a choice to the probed
 * tracks to get the stream numbers an output keeps. Both parsers read numbers through the same
 * helper and answer nullopt for a text they cannot read, while the two selections can raise
 * EConvertError for a chosen stream of the wrong kind. Nothing is kept between calls.
 */
#include "track_choice.h"

#include <algorithm>

#include "conversions.h"
#include "exceptions.h"

namespace vidmorph {


namespace {

// Stream numbers "1,3"; nullopt for another text.
std::optional<std::vector<int>> StreamNumbersOf(const std::string& AText) {
    std::vector<int> streams;
    // A start equal to the size still runs, so an empty text or the end of "1," gives an empty
    // piece instead of being skipped. For "1,3" start goes 0, 2, 4, and 4 ends the loop.
    for (std::size_t start = 0; start <= AText.size();) {
        const std::size_t comma = std::min(AText.find(',', start), AText.size());
        const std::optional<int32_t> index = TryStrToInt(Trim(AText.substr(start, comma - start)));
        // One bad piece refuses the whole text. Repeated numbers stay in; the selections below
        // drop them.
        if (!index || *index < 0) return std::nullopt;
        streams.push_back(*index);
        start = comma + 1;
    }
    return streams;
}

}  // namespace

std::optional<TAudioChoice> AudioChoiceOf(const std::string& AText) {
    if (AText == "default") return TAudioChoice{};
    if (AText == "first") return TAudioChoice{.Mode = TAudioChoice::First};
    if (AText == "all") return TAudioChoice{.Mode = TAudioChoice::All};
    const std::optional<std::vector<int>> streams = StreamNumbersOf(AText);
    if (!streams) return std::nullopt;
    return TAudioChoice{.Mode = TAudioChoice::Indexes, .Streams = *streams};
}

std::optional<TSubtitleChoice> SubtitleChoiceOf(const std::string& AText) {
    if (AText == "none") return TSubtitleChoice{.Mode = TSubtitleChoice::None};
    // The words are compared before the language parse: "all" is three lower-case letters and
    // would pass as a language.
    if (AText == "all") return TSubtitleChoice{.Mode = TSubtitleChoice::All};
    if (AText == "default") return TSubtitleChoice{};
    if (auto streams = StreamNumbersOf(AText)) return TSubtitleChoice{.Mode = TSubtitleChoice::Indexes, .Streams = *streams};
    // All rather than Default, so that bitmap tracks of the named languages are wanted too.
    TSubtitleChoice choice{.Mode = TSubtitleChoice::All};
    for (std::size_t start = 0; start <= AText.size();) {
        const std::size_t comma = std::min(AText.find(',', start), AText.size());
        const std::string language = Trim(AText.substr(start, comma - start));
        // Only the form is checked: "xyz" passes, while "en", "ENG" or the empty piece after
        // "eng," refuses the whole text.
        if (language.size() != 3 || !std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            return std::nullopt;
        choice.Languages.push_back(language);
        start = comma + 1;
    }
    return choice;
}

TSubtitlePlan PlanSubtitles(const std::vector<TTrackInfo>& ATracks, const TSubtitleChoice& AChoice,
                            const std::string& AMuxer) {
    TSubtitlePlan plan;
    const bool text = AMuxer == "matroska" || AMuxer == "mp4" || AMuxer == "mov" || AMuxer == "webm";
    const bool bitmaps = AMuxer == "matroska";
    // Other muxers get "mov_text" here too, but they keep no stream, and the codec is cleared at
    // the end.
    plan.Codec = AMuxer == "matroska" ? "copy" : AMuxer == "webm" ? "webvtt" : "mov_text";
    std::vector<const TTrackInfo*> wanted;
    for (const TTrackInfo& t : ATracks) {
        if (t.Kind != TTrackKind::Subtitle) continue;
        const bool language = AChoice.Languages.empty() ||
                              std::find(AChoice.Languages.begin(), AChoice.Languages.end(), t.Language) !=
                                  AChoice.Languages.end();
        // Default passes over bitmap tracks here, so they do not show up in LeftOut; All wants
        // them, and they are reported when the container cannot hold them.
        if ((AChoice.Mode == TSubtitleChoice::Default && !t.Bitmap && language) ||
            (AChoice.Mode == TSubtitleChoice::All && language))
            wanted.push_back(&t);
    }
    if (AChoice.Mode == TSubtitleChoice::Indexes)
        for (const int index : AChoice.Streams) {
            const auto found = std::find_if(ATracks.begin(), ATracks.end(), [index](const TTrackInfo& t) {
                return t.Index == index && t.Kind == TTrackKind::Subtitle;
            });
            // Checked before the container is looked at: a wrong number raises even where the
            // muxer takes no subtitles.
            if (found == ATracks.end())
                throw EConvertError("stream " + std::to_string(index) + " is no subtitle track of the file");
            if (std::find(wanted.begin(), wanted.end(), &*found) == wanted.end()) wanted.push_back(&*found);
        }
    int leftOut = 0;
    std::string kinds;
    for (const TTrackInfo* t : wanted) {
        if (text && (!t->Bitmap || bitmaps)) {
            plan.Streams.push_back(t->Index);
            continue;
        }
        ++leftOut;
        if (kinds.find(t->CodecLabel) == std::string::npos) kinds += (kinds.empty() ? "" : "/") + t->CodecLabel;
    }
    if (leftOut > 0) {
        std::string container = AMuxer;
        for (char& c : container)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        plan.LeftOut = std::to_string(leftOut) + " subtitle track" + (leftOut > 1 ? "s" : "") + " left out: " + kinds +
                       " cannot go into " + (text ? container : "this format");
    }
    if (plan.Streams.empty()) plan.Codec.clear();
    return plan;
}

std::vector<int> ChooseAudioTracks(const std::vector<TTrackInfo>& ATracks, const TAudioChoice& AChoice,
                                   bool AOneTrack) {
    std::vector<const TTrackInfo*> audio;
    for (const TTrackInfo& t : ATracks)
        if (t.Kind == TTrackKind::Audio) audio.push_back(&t);
    std::vector<int> chosen;
    // Without audio tracks the result is empty and chosen stream numbers are not checked. Past
    // this line audio has a front, which byDefault relies on.
    if (audio.empty()) return chosen;
    const auto byDefault = [&] {
        const auto found = std::find_if(audio.begin(), audio.end(), [](const TTrackInfo* t) { return t->Default; });
        return (found == audio.end() ? audio.front() : *found)->Index;
    };
    switch (AChoice.Mode) {
        case TAudioChoice::Indexes:
            for (const int index : AChoice.Streams) {
                if (std::none_of(audio.begin(), audio.end(), [index](const TTrackInfo* t) { return t->Index == index; }))
                    throw EConvertError("stream " + std::to_string(index) + " is no audio track of the file");
                if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) chosen.push_back(index);
            }
            break;
        case TAudioChoice::All:
            if (AChoice.Languages.empty()) {
                // The default one first: it stays the default.
                chosen.push_back(byDefault());
                for (const TTrackInfo* t : audio)
                    if (t->Index != chosen.front()) chosen.push_back(t->Index);
            } else {
                // The languages form the outer loop, so preference outranks file order: "deu",
                // "eng" over tracks 1 eng, 2 deu, 3 eng gives 2, 1, 3. The search in chosen keeps
                // a language named twice from adding its tracks twice.
                for (const std::string& language : AChoice.Languages)
                    for (const TTrackInfo* t : audio)
                        if (t->Language == language && std::find(chosen.begin(), chosen.end(), t->Index) == chosen.end())
                            chosen.push_back(t->Index);
            }
            break;
        case TAudioChoice::Default:
        case TAudioChoice::First:
            for (const std::string& language : AChoice.Languages) {
                const auto found = std::find_if(audio.begin(), audio.end(),
                                                [&](const TTrackInfo* t) { return t->Language == language; });
                if (found != audio.end()) {
                    chosen.push_back((*found)->Index);
                    break;
                }
            }
            // First with no language found takes the first audio track even if another is flagged
            // default; Default leaves chosen empty for the fallback below.
            if (chosen.empty() && AChoice.Mode == TAudioChoice::First) chosen.push_back(audio.front()->Index);
            break;
    }
    // Also reached when All finds none of its languages or Indexes holds no streams.
    if (chosen.empty()) chosen.push_back(byDefault());
    // By now chosen holds at least one entry, so this can only shorten it; on an empty vector it
    // would add a stream 0.
    if (AOneTrack) chosen.resize(1);
    return chosen;
}

}  // namespace vidmorph
