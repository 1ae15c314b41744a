/*
 * Reads, prints and checks the times of a trim, all in whole milliseconds. ParseTimeText answers
 * unusable text with nullopt, while TrimProblem answers with a message when something is wrong and
 * nullopt when nothing is. A duration of 0 or less counts as unknown, so only the checks that need
 * no file length still apply.
 */
#include "trim.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vidmorph {

namespace {

// Digits only, as a number; nullopt when empty or not all digits.
std::optional<int64_t> Digits(std::string_view AText) {
    // Twelve digits keep the later arithmetic in range: 999999999999 hours come to about 3.6e18
    // ms, below the int64_t limit of about 9.2e18.
    if (AText.empty() || AText.size() > 12) return std::nullopt;
    for (const char c : AText)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    if (error != std::errc() || end != AText.data() + AText.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> ParseTimeText(std::string_view AText) {
    while (!AText.empty() && AText.front() == ' ') AText.remove_prefix(1);
    while (!AText.empty() && AText.back() == ' ') AText.remove_suffix(1);
    // The fraction of a second, after the last field.
    int64_t fractionMs = 0;
    if (const auto dot = AText.find('.'); dot != std::string_view::npos) {
        const std::string_view fraction = AText.substr(dot + 1);
        const auto digits = Digits(fraction);
        // Digits also refuses an empty fraction and a second dot, so "90." and "1.5.2" both fail.
        if (!digits || fraction.size() > 3) return std::nullopt;
        fractionMs = *digits;
        // Scales by the number of digits written: ".5" becomes 500 and ".05" becomes 50.
        for (std::size_t i = fraction.size(); i < 3; ++i) fractionMs *= 10;
        AText = AText.substr(0, dot);
    }
    std::vector<int64_t> fields;
    for (;;) {
        const auto colon = AText.find(':');
        // With no colon left, substr takes the rest of the text. An empty field, as in "1:" or
        // ":30", is refused by Digits.
        const auto field = Digits(AText.substr(0, colon));
        if (!field) return std::nullopt;
        fields.push_back(*field);
        if (colon == std::string_view::npos) break;
        AText.remove_prefix(colon + 1);
    }
    if (fields.size() > 3) return std::nullopt;
    // After a colon, minutes and seconds stay below 60; a lone number is seconds.
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (fields[i] >= 60) return std::nullopt;
    int64_t seconds = 0;
    // "1:01:30" runs 1, 61, 3690 seconds; a lone "90" stays 90.
    for (const int64_t field : fields) seconds = seconds * 60 + field;
    return seconds * 1000 + fractionMs;
}

std::string TimeText(int64_t AMilliseconds) {
    const int64_t ms = std::max<int64_t>(0, AMilliseconds);
    const int64_t s = ms / 1000;
    char text[48];
    // Hours appear only from 3600 seconds on: 3599 prints "59:59" and 3600 prints "1:00:00".
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    std::string result = text;
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms % 1000));
        result += text;
    }
    return result;
}

// An end past the file's end is not reported as a problem; TrimmedLengthMs caps it at the
// duration.
std::optional<std::string> TrimProblem(const TTrim& ATrim, int64_t ADurationMs) {
    if (ATrim.EndMs && *ATrim.EndMs <= ATrim.StartMs)
        return "The end (" + TimeText(*ATrim.EndMs) + ") is not after the start (" + TimeText(ATrim.StartMs) + ")";
    if (ADurationMs > 0 && ATrim.StartMs >= ADurationMs)
        return "The start (" + TimeText(ATrim.StartMs) + ") is at or past the end of the file (" +
               TimeText(ADurationMs) + ")";
    return std::nullopt;
}

int64_t TrimmedLengthMs(const TTrim& ATrim, int64_t ADurationMs) {
    int64_t end = ADurationMs;
    // With an unknown duration the trim's end alone sets the length.
    if (ATrim.EndMs && (end <= 0 || *ATrim.EndMs < end)) end = *ATrim.EndMs;
    // A start of 10000 and an end of 40000 in a 30000 ms file give 20000. A negative start counts
    // as 0, and a start beyond the end gives 0 rather than a negative length.
    return end > 0 ? std::max<int64_t>(0, end - std::max<int64_t>(0, ATrim.StartMs)) : 0;
}

}  // namespace vidmorph
