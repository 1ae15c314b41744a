// The part of a file to convert: a start and an end within it. Both front
// ends read and show times the same way and fail a start past the file's end
// before anything is written. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vidmorph {

struct TTrim {
    int64_t StartMs = 0;
    std::optional<int64_t> EndMs{};  // nullopt: to the file's end
    bool Whole() const { return StartMs <= 0 && !EndMs; }
};

// Milliseconds of a time text: seconds ("90", "90.5") or
// "[[HH:]MM:]SS[.mmm]" ("1:30", "01:01:30.250"); nullopt for anything else
// (negative, minutes or seconds of 60 and more after a colon, more than three
// decimals).
std::optional<int64_t> ParseTimeText(std::string_view AText);

// "1:30" or "1:01:30", with ".250" when the milliseconds are not zero.
std::string TimeText(int64_t AMilliseconds);

// Why ATrim cannot be converted from a file of ADurationMs (0: unknown), or
// nullopt: an end at or before the start, a start at or past the file's end.
std::optional<std::string> TrimProblem(const TTrim& ATrim, int64_t ADurationMs);

// The output's length: from the start to the end or the file's end,
// whichever comes first; 0 when that is not known.
int64_t TrimmedLengthMs(const TTrim& ATrim, int64_t ADurationMs);

}  // namespace vidmorph
