/*
 * Resolves what a user typed to a position in a setting list or to a catalogue row. FindFormat
 * translates a short name to its display name and looks that up in the list, then falls back to a
 * list index. MatchEntry compares normalized texts, first whole and then by their beginnings. Both
 * return an empty optional when nothing fits and leave the selection alone; setting it is the
 * caller's step.
 */
#include "format_choice.h"

#include <stdexcept>

#include <cctype>

#include "conversions.h"
#include "output_format.h"

namespace vidmorph::cli {

namespace {

// Drops blanks everywhere, not just at the ends: "320 X 240" and "320x240" both become "320x240".
std::string Normalized(std::string_view text) {
    std::string s;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsNumber(std::string_view text) {
    bool digit = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c != '.')
            return false;
    }
    return digit;
}

}  // namespace

const std::vector<TShortName>& ShortNames() {
    // Built on the first call and kept; the names are views, so they rely on the catalogue's rows
    // staying in place.
    static const std::vector<TShortName> names = [] {
        std::vector<TShortName> n;
        for (const TheAVCodec& row : CatalogueRows()) n.push_back({row.Key, row.DisplayName});
        return n;
    }();
    return names;
}

std::string_view ShortNameOf(std::string_view ADisplayName) {
    for (const TShortName& s : ShortNames())
        if (s.DisplayName == ADisplayName) return s.Name;
    return {};
}

const TheAVCodec& SelectedRow(const TSettingList& AFormatList) {
    const TheAVCodec* row = FindAVCodec(AFormatList.Text());
    if (!row) throw std::runtime_error("no catalogue row for \"" + AFormatList.Text() + "\"");
    return *row;
}

std::optional<int> FindFormat(const TSettingList& AFormatList, std::string_view AArgument) {
    std::string_view display = AArgument;
    for (const TShortName& s : ShortNames())
        if (s.Name == AArgument) display = s.DisplayName;
    if (const int index = IndexOfText(AFormatList, display); index >= 0 && FindAVCodec(display)) return index;
    // The index is tried last, so an entry whose name is a number wins over a position.
    if (const auto index = TryStrToInt(AArgument);
        index && *index >= 0 && *index < AFormatList.Count() && FindAVCodec(AFormatList.Item(*index)))
        return *index;
    return std::nullopt;
}

std::optional<int> MatchEntry(const TSettingList& AList, std::string_view AChoice) {
    const std::string choice = Normalized(AChoice);
    if (choice.empty()) return std::nullopt;
    for (int i = 0; i < AList.Count(); ++i)
        if (Normalized(AList.Item(i)) == choice) return i;
    // A number names the entry it starts ("768" -> "768 Kbps"); any text
    // names an entry it starts before a bracket ("320x240" -> "320 x 240 (VGA)").
    const bool number = IsNumber(choice);
    // The first entry that fits wins. The character after the match decides: "32" does not name
    // "320 Kbps", since a digit follows, and "29" does not name "29.97", since a point does.
    for (int i = 0; i < AList.Count(); ++i) {
        const std::string entry = Normalized(AList.Item(i));
        if (entry.size() <= choice.size() || entry.compare(0, choice.size(), choice) != 0) continue;
        const char next = entry[choice.size()];
        if (next == '(' || next == '[' || (number && !std::isdigit(static_cast<unsigned char>(next)) && next != '.'))
            return i;
    }
    return std::nullopt;
}

}  // namespace vidmorph::cli
