/*
 * Loads a catalogue row's entries and defaults into the setting lists and finds the value behind
 * the entry a list shows. ApplyFill works on lists that still hold the previous row's state, so
 * whatever a row leaves unset carries over. FillFixedLists gives the channel and aspect lists
 * their starting entries.
 */
#include "profile_lists.h"

#include <algorithm>

namespace vidmorph {

void FillList(TSettingList& AList, const TEntries& AItems, std::string_view ADefault) {
    AList.Clear();
    for (const std::string& item : AItems) AList.Add(item);
    SelectText(AList, ADefault);
}

// The result points into AFill, which must outlive it. It is null when the row has no entries for
// the list, nothing is selected or the text shown matches no label.
const TChoiceValue* ChosenValue(const std::optional<TListFill>& AFill, const TSettingList& AList) {
    if (!AFill || !AFill->Items || AList.ItemIndex() < 0) return nullptr;
    const std::string shown = AList.Text();
    for (const TChoice& choice : *AFill->Items)
        if (choice.Label == shown) return &choice.Value;
    return nullptr;
}

namespace {

// Without a fill the list stays untouched; a fill without Items only moves the selection among the
// present entries.
void Fill(TSettingList& AList, const std::optional<TListFill>& AFill) {
    if (!AFill) return;
    if (AFill->Items) {
        AList.Clear();
        for (const TChoice& choice : *AFill->Items) AList.Add(choice.Label);
        SelectText(AList, AFill->Default);
    } else
        SelectText(AList, AFill->Default);
}

}  // namespace

void ApplyFill(TProfileLists& L, const TProfileFill& AFill) {
    Fill(L.ComboVideoCodec, AFill.VideoCodec);
    Fill(L.ComboVideoSize, AFill.VideoSize);
    Fill(L.ComboVideoBitrate, AFill.VideoBitrate);
    Fill(L.ComboVideoFramerate, AFill.VideoFramerate);
    Fill(L.ComboAudioCodec, AFill.AudioCodec);
    Fill(L.ComboAudioBitrate, AFill.AudioBitrate);
    Fill(L.ComboSamplingRate, AFill.SamplingRate);
    // The channel entries change only where a row has its own; the choice
    // stays where the new entries hold it.
    static const TEntries kChannels{"Stereo", "Mono"};
    const TEntries& channels = AFill.ChannelList ? *AFill.ChannelList : kChannels;
    // With "Mono" shown, new entries that contain "Mono" keep it selected; otherwise the first new
    // entry is.
    if (Entries(L.ComboAudioChannels) != channels) {
        const std::string kept = L.ComboAudioChannels.Text();
        FillList(L.ComboAudioChannels, channels,
                 std::find(channels.begin(), channels.end(), kept) != channels.end() ? kept : channels.front());
    }
    if (!AFill.Channels.empty()) SelectText(L.ComboAudioChannels, AFill.Channels);
    if (!AFill.Aspect.empty()) SelectText(L.ComboAspectRatio, AFill.Aspect);
}

void FillFixedLists(TProfileLists& L) {
    FillList(L.ComboAudioChannels, {"Stereo", "Mono"}, "Stereo");
    FillList(L.ComboAspectRatio, {"Original", "4:3", "16:9"}, "Original");
}

}  // namespace vidmorph
