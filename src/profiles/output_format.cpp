/*
 * Links the text shown in the format list to a catalogue row, loads that row's setting lists and
 * turns the choices made in them into output options. The shown text is the link to the row, so
 * the format list has to be filled before a row can be found. ComboOutputFormatChange then fills
 * the other lists, and ApplyProfile later reads them by the row's rule.
 */
#include "output_format.h"

#include <algorithm>

#include "apply_rules.h"
#include "catalogue.h"
#include "conversions.h"

namespace vidmorph {

const std::string FormatListSeparator = std::string(14, ' ') + std::string(41, '-');

namespace {

void Apply(const TheAVCodec& ARow, const TProfileLists& L, TOutputOptions& AOptions) {
    switch (ARow.Rule) {
        case TApplyRule::Common: SetCodec(L, AOptions); break;
        case TApplyRule::Apple: SetCodecApple(L, AOptions); break;
        case TApplyRule::Phone3GP: SetCodec3GP(L, AOptions); break;
        case TApplyRule::Today: SetCodecToday(ARow, L, AOptions); break;
    }
}

}  // namespace

const std::vector<TheAVCodec>& CatalogueRows() { return Catalogue().Rows; }

const TheAVCodec* FindAVCodec(std::string_view AText) {
    for (const TheAVCodec& row : CatalogueRows())
        if (row.DisplayName == AText) return &row;
    return nullptr;
}

const TheAVCodec* FindAVCodecByKey(std::string_view AKey) {
    for (const TheAVCodec& row : CatalogueRows())
        if (row.Key == AKey) return &row;
    return nullptr;
}

void FillComboOutputFormat(TProfileLists& L) {
    L.ComboOutputFormat.Clear();
    const std::vector<TheAVCodec>& rows = CatalogueRows();
    // A negative entry in FormatList stands for a separator; any other is an index into Rows.
    for (const int row : Catalogue().FormatList)
        L.ComboOutputFormat.Add(row < 0 ? FormatListSeparator : rows[static_cast<std::size_t>(row)].DisplayName);
    L.ComboOutputFormat.SetItemIndex(0);
}

void FillProfileLists(TProfileLists& L) {
    const TheAVCodec* row = FindAVCodec(L.ComboOutputFormat.Text());
    if (!row) return;
    L.OutputExtension = row->Extension;
    ApplyFill(L, row->Fill);
}

void ApplyProfile(const TProfileLists& L, TOutputOptions& AOptions) {
    if (const TheAVCodec* row = FindAVCodec(L.ComboOutputFormat.Text())) Apply(*row, L, AOptions);
}

bool ComboOutputFormatChange(TProfileLists& L, int ADropDownItems) {
    // The blanks and four hyphens are enough to tell a separator, so a row's DisplayName must not
    // contain that run.
    if (L.ComboOutputFormat.Text().find(std::string(14, ' ') + "----") != std::string::npos) {
        L.ComboOutputFormat.SetItemIndex(L.PreviousFormatIndex);
        return false;
    }
    FillProfileLists(L);
    L.DropDownCount = ADropDownItems;
    L.PreviousFormatIndex = L.ComboOutputFormat.ItemIndex();
    return true;
}

void ComboOutputFormatDropDown(TProfileLists& L, int ADropDownItems) { L.DropDownCount = ADropDownItems; }

int DropDownItemsOf(std::string_view AFieldText) {
    // "30" gives 30, "12" gives 26, "60" gives 47 and "abc" gives 26.
    constexpr int kMin = 26, kMax = 47;
    return std::clamp(TryStrToInt(Trim(AFieldText)).value_or(kMin), kMin, kMax);
}

}  // namespace vidmorph
