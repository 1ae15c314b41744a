#include "track_choice.h"

#include <algorithm>

#include "conversions.h"
#include "exceptions.h"

namespace vidmorph {

std::optional<TAudioChoice> AudioChoiceOf(const std::string& AText) {
    if (AText == "default") return TAudioChoice{};
    if (AText == "first") return TAudioChoice{.Mode = TAudioChoice::First};
    if (AText == "all") return TAudioChoice{.Mode = TAudioChoice::All};
    TAudioChoice choice{.Mode = TAudioChoice::Indexes};
    for (std::size_t start = 0; start <= AText.size();) {
        const std::size_t comma = std::min(AText.find(',', start), AText.size());
        const std::optional<int32_t> index = TryStrToInt(Trim(AText.substr(start, comma - start)));
        if (!index || *index < 0) return std::nullopt;
        choice.Streams.push_back(*index);
        start = comma + 1;
    }
    return choice;
}

std::vector<int> ChooseAudioTracks(const std::vector<TTrackInfo>& ATracks, const TAudioChoice& AChoice,
                                   bool AOneTrack) {
    std::vector<const TTrackInfo*> audio;
    for (const TTrackInfo& t : ATracks)
        if (t.Kind == TTrackKind::Audio) audio.push_back(&t);
    std::vector<int> chosen;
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
            if (chosen.empty() && AChoice.Mode == TAudioChoice::First) chosen.push_back(audio.front()->Index);
            break;
    }
    if (chosen.empty()) chosen.push_back(byDefault());
    if (AOneTrack) chosen.resize(1);
    return chosen;
}

}  // namespace vidmorph
