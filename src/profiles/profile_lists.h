// The main window's output format list and profile setting lists, the state
// the selection keeps beside them, and what a format loads into them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setting_list.h"

namespace vidmorph {

// The lists and selection state of the main window as the profiles see them.
// The lists are owned by the window (or the command line); this only refers
// to them.
struct TProfileLists {
    TSettingList& ComboOutputFormat;
    TSettingList& ComboVideoBitrate;
    TSettingList& ComboVideoCodec;
    TSettingList& ComboVideoSize;
    TSettingList& ComboVideoFramerate;
    TSettingList& ComboAudioBitrate;
    TSettingList& ComboAudioCodec;
    TSettingList& ComboAudioChannels;
    TSettingList& ComboSamplingRate;
    // Hidden: mirrors the Additional Options' aspect ratio choice.
    TSettingList& ComboAspectRatio;

    // Upper-case extension of the catalogue row selected last; empty before
    // the first selection.
    std::string OutputExtension{};
    // Format list index of the last selected entry that is not a separator.
    int PreviousFormatIndex = 0;
    // Entries the format list shows when dropped down (25 when the window is
    // created; the selection procedure and the drop-down set it afterwards).
    int DropDownCount = 25;
};

using TEntries = std::vector<std::string>;

// What an entry of a format's list stands for, as its format file says
// beside its label; a field a list does not use stays at its "none".
struct TChoiceValue {
    std::string Encoder{};      // codec lists: the encoder ("libx264")
    int Width = 0, Height = 0;  // sizes; 0: the source's size
    bool AutoSize = false;      // the size "Auto" (AutoFrameSize)
    int BitRate = 0;            // qualities, bit/s; 0: none (a constant quality, "Lossless")
    int Crf = -1;               // a constant quality; -1: none
    double BitsPerPixel = 0;    // what that quality writes of camera footage (estimates); 0: not measured
    int Megabytes = 0;          // a size to fit in ("fits in 25 MB"); 0: none
    int RateNum = 0, RateDen = 0;  // frame rates; 0: "Auto" (the source's)
    int Hz = 0;                 // sampling rates; 0: the source's
};

struct TChoice {
    std::string Label;
    TChoiceValue Value{};
};
using TChoices = std::vector<TChoice>;

// What a format does to one list.
struct TListFill {
    // The entries the list gets (an empty list empties it); none keeps the
    // entries the list already holds and only selects the default.
    std::optional<TChoices> Items;
    // The entry selected; one that is not among the entries selects nothing.
    std::string Default;
};

// The value of the entry AList shows in AFill's entries; nullptr when the
// list shows nothing or an entry the fill does not hold.
const TChoiceValue* ChosenValue(const std::optional<TListFill>& AFill, const TSettingList& AList);

// What a format does to all lists; a list without a fill keeps its entries
// and selection.
struct TProfileFill {
    std::optional<TListFill> VideoCodec{}, VideoSize{}, VideoBitrate{}, VideoFramerate{};
    std::optional<TListFill> AudioCodec{}, AudioBitrate{}, SamplingRate{};
    std::string Channels{};  // "Stereo", "Mono", or empty to keep the selection
    // The row's own channel entries ("Original", "Stereo", "Mono" for a
    // lossless row); none: "Stereo", "Mono".
    std::optional<TEntries> ChannelList{};
    std::string Aspect{};    // the hidden aspect list's entry ("Original"), or empty to keep it
};

// Empties a list, adds the entries in order and selects the default.
void FillList(TSettingList& AList, const TEntries& AItems, std::string_view ADefault);
void ApplyFill(TProfileLists& ALists, const TProfileFill& AFill);

// The entries no profile changes: "Stereo", "Mono" in the channel list and
// "Original", "4:3", "16:9" in the hidden aspect list, the first of each
// selected, as the window starts.
void FillFixedLists(TProfileLists& ALists);

}  // namespace vidmorph
