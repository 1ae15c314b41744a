// The output format catalogue, the format list that offers it, and the
// selection that loads a row's profile into the setting lists and applies it
// to a task's output options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "option_records.h"
#include "profile_lists.h"

namespace vidmorph {

struct TDeviceFamily;

// How a row's list choices become a task's output options (apply_rules.h).
enum class TApplyRule { Common, Apple, Phone3GP, Today };

// One catalogue row, read from its format file.
struct TheAVCodec {
    std::string DisplayName;  // the format list entry that selects the row; unique
    std::string Extension;    // upper case, without the dot ("MP4")
    int32_t Profile = -1;     // the row's number; unique
    std::string Key;          // short name for the command line ("ipod"); unique
    TApplyRule Rule = TApplyRule::Common;
    TProfileFill Fill;        // what selecting the row loads into the lists
    std::shared_ptr<const TDeviceFamily> Family;  // what its device plays; none for a plain file format
    // Today's rows: the quality entries that mean a constant quality (crf),
    // and encoder option lines ("preset=faster") every conversion gets.
    std::vector<std::pair<std::string, int>> QualityCrf{};
    // Video bits per pixel of a picture the encoder is likely to write at
    // each constant quality (measured on camera footage: bench/quality_rates.cpp).
    std::vector<std::pair<std::string, double>> QualityBits{};
    std::vector<std::string> EncoderOptions{};
    std::string File;         // the format file it was read from
};

// The rows in the order of the format list.
const std::vector<TheAVCodec>& CatalogueRows();

// The row whose DisplayName equals AText exactly (no trimming), nullptr when
// none does.
const TheAVCodec* FindAVCodec(std::string_view AText);
// The row of that short name (Key: "ipod", "android"), nullptr when none.
const TheAVCodec* FindAVCodecByKey(std::string_view AKey);

// The format list's separator entry: fourteen blanks and 41 hyphens.
extern const std::string FormatListSeparator;

// Empties the format list, adds its entries (rows grouped by separators, as
// the catalogue's list file orders them) and selects entry 0.
void FillComboOutputFormat(TProfileLists& ALists);

// Loads the lists of the row the format list shows and records its
// extension; a text that matches no row changes nothing.
void FillProfileLists(TProfileLists& ALists);

// Runs the apply rule of the row the format list shows on AOptions (which the
// caller has reset); a text that matches no row leaves AOptions as it is.
// Raises EConvertError when a quality or sampling rate text yields no number.
void ApplyProfile(const TProfileLists& ALists, TOutputOptions& AOptions);

// The selection procedure, run when an entry is picked, when the window is
// first shown and when the drop-down count changes. A separator puts the
// selection back on PreviousFormatIndex and changes nothing else (false).
// Otherwise the row's lists are filled, DropDownCount becomes ADropDownItems,
// PreviousFormatIndex the current index, and the result is true: the caller
// then shows OutputExtension in every file list row's "Output" column.
bool ComboOutputFormatChange(TProfileLists& ALists, int ADropDownItems);

// Just before the format list drops down: DropDownCount := ADropDownItems.
void ComboOutputFormatDropDown(TProfileLists& ALists, int ADropDownItems);

// The "Drop Down Items in Output Format List" value of a number field text:
// 26 to 47, a text that is not a number reading as 26.
int DropDownItemsOf(std::string_view AFieldText);

}  // namespace vidmorph
