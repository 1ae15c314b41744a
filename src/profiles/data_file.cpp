/*
 * Turns a small text file into sections of entries, then checks the values as a caller asks for
 * them. ReadTextFile loads the bytes, ParseDataFile cuts them into lines and puts each entry under
 * the latest section header, and the typed reads of TDataSection convert an entry's texts. Errors
 * of form surface while parsing, errors of type or range only at the read. Reads leave a mark on
 * their key, so RefuseUnread has to come after the last of them.
 */
#include "data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vidmorph {

namespace {

// 1 MiB: a file of exactly 1048576 bytes still passes, since only larger ones are refused.
constexpr std::size_t kMaxDataFileBytes = 1 << 20;

// Returns a view into the caller's text, valid only as long as that text. '\r' counts as a blank,
// so lines ending in CRLF read like those ending in LF.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Where(const std::string& APath, int ALine) { return APath + ", line " + std::to_string(ALine) + ": "; }

// The quoted texts of a value, separated by commas.
std::vector<std::string> QuotedItems(std::string_view v, const std::string& APath, int ALine) {
    std::vector<std::string> items;
    std::size_t i = 0;
    // Each turn reads one text and what follows it. After a trailing comma the next turn finds no
    // opening quote and throws, so a returned list holds at least one item.
    while (true) {
        if (i >= v.size() || v[i] != '"') throw EDataFileError(Where(APath, ALine) + "a text in double quotes expected");
        std::string item;
        for (++i;; ++i) {
            if (i >= v.size()) throw EDataFileError(Where(APath, ALine) + "a text without its closing quote");
            if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) {
                item += v[++i];
            } else if (v[i] == '"') {
                ++i;
                break;
            } else {
                item += v[i];
            }
        }
        items.push_back(std::move(item));
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i == v.size()) return items;
        if (v[i] != ',') throw EDataFileError(Where(APath, ALine) + "a comma or the end of the line expected");
        ++i;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    }
}

}  // namespace

void TDataSection::Add(TDataEntry AEntry) {
    // Find marks a key only when it is there, so adding a new key leaves it unread.
    if (Find(AEntry.Key)) Fail(AEntry.Line, "\"" + AEntry.Key + "\" is given twice");
    entries_.push_back(std::move(AEntry));
}

void TDataSection::Fail(int ALine, const std::string& AWhat) const { throw EDataFileError(Where(path_, ALine) + AWhat); }

// The pointer goes into entries_ and may dangle after the next Add. Marking changes read_ although
// the method is const, so two threads must not read the same section at once.
const TDataEntry* TDataSection::Find(std::string_view AKey) const {
    for (const TDataEntry& e : entries_)
        if (e.Key == AKey) {
            read_.emplace_back(AKey);
            return &e;
        }
    return nullptr;
}

std::optional<std::string> TDataSection::OptionalText(std::string_view AKey) const {
    const TDataEntry* e = Find(AKey);
    if (!e) return std::nullopt;
    if (e->Items.size() != 1) Fail(e->Line, "\"" + e->Key + "\" takes one value");
    return e->Items.front();
}

std::string TDataSection::Text(std::string_view AKey) const {
    if (auto text = OptionalText(AKey)) return *text;
    Fail(line_, "\"" + std::string(AKey) + "\" is missing");
}

std::optional<std::vector<std::string>> TDataSection::OptionalList(std::string_view AKey) const {
    const TDataEntry* e = Find(AKey);
    if (!e) return std::nullopt;
    return e->Items;
}

// ADefault is returned without a range check, so a caller can pass a value outside AMin to AMax to
// recognise a missing key.
int TDataSection::Int(std::string_view AKey, int ADefault, int AMin, int AMax) const {
    const TDataEntry* e = Find(AKey);
    if (!e) return ADefault;
    const std::string& text = e->Items.front();
    int value = 0;
    std::size_t used = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // Text that is no number or overflows int ends here. A bare word is never empty, so used =
        // 0 differs from its size and the check below refuses it.
        used = 0;
    }
    // Comparing used with the length catches trailing characters: "12k" converts to 12 with used =
    // 2, but the text has 3.
    if (e->Items.size() != 1 || e->Quoted || used != text.size() || value < AMin || value > AMax)
        Fail(e->Line, "\"" + e->Key + "\" takes a whole number from " + std::to_string(AMin) + " to " +
                          std::to_string(AMax));
    return value;
}

bool TDataSection::Bool(std::string_view AKey) const {
    const TDataEntry* e = Find(AKey);
    if (!e) return false;
    if (e->Items.size() == 1 && !e->Quoted && (e->Items.front() == "yes" || e->Items.front() == "no"))
        return e->Items.front() == "yes";
    Fail(e->Line, "\"" + e->Key + "\" takes yes or no");
}

// Catches misspelt keys: a key that no read asked for counts as unknown, so a reader must ask for
// its optional keys too, even where their value is not needed.
void TDataSection::RefuseUnread() const {
    for (const TDataEntry& e : entries_)
        if (std::find(read_.begin(), read_.end(), e.Key) == read_.end())
            Fail(e.Line, "unknown key \"" + e.Key + "\"" + (name_.empty() ? "" : " in [" + name_ + "]"));
}

TDataFile ParseDataFile(std::string_view AText, const std::string& APath) {
    // The nameless section exists from the start, so Sections.back() is valid for entries before
    // any header and Sections.front() for an empty file.
    TDataFile file{APath, {TDataSection(APath, "", 1)}};
    int lineNumber = 0;
    while (!AText.empty()) {
        const std::size_t end = AText.find('\n');
        const std::string_view line = Trimmed(AText.substr(0, end));
        // A last line without '\n' takes the whole rest. There end + 1 would wrap to 0, remove
        // nothing and repeat the line forever.
        AText.remove_prefix(end == std::string_view::npos ? AText.size() : end + 1);
        ++lineNumber;
        // "#" starts a comment only at the start of a line; after a value it is part of the value.
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A lone "[" fails here as well, so size() - 2 below cannot wrap.
            if (line.back() != ']') throw EDataFileError(Where(APath, lineNumber) + "a section header without its ]");
            file.Sections.emplace_back(APath, std::string(Trimmed(line.substr(1, line.size() - 2))), lineNumber);
            continue;
        }
        // The first "=" splits the line; later ones stay in the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) throw EDataFileError(Where(APath, lineNumber) + "\"key = value\" expected");
        TDataEntry entry;
        entry.Key = std::string(Trimmed(line.substr(0, equals)));
        entry.Line = lineNumber;
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (entry.Key.empty()) throw EDataFileError(Where(APath, lineNumber) + "a value without its key");
        if (!value.empty() && value.front() == '"') {
            entry.Items = QuotedItems(value, APath, lineNumber);
            entry.Quoted = true;
        } else {
            if (value.empty()) throw EDataFileError(Where(APath, lineNumber) + "\"" + entry.Key + "\" without a value");
            // A bare list ("aac, mp3"): words separated by commas.
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = value.find(',', start);
                // Without a further comma the count is huge and substr stops at the end. For "aac,
                // mp3" the words are "aac" and, from position 4, " mp3" trimmed to "mp3".
                const std::string_view word = Trimmed(value.substr(start, comma - start));
                if (word.empty()) throw EDataFileError(Where(APath, lineNumber) + "an empty item in \"" + entry.Key + "\"");
                entry.Items.emplace_back(word);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        }
        file.Sections.back().Add(std::move(entry));
    }
    return file;
}

std::string ReadTextFile(const std::string& APath) {
    std::error_code error;
    const auto status = std::filesystem::status(APath, error);
    if (error) throw EDataFileError(APath + ": " + error.message());
    // Checked before opening, because a directory or a pipe has no usable size and reading a pipe
    // could block.
    if (!std::filesystem::is_regular_file(status)) throw EDataFileError(APath + ": not a file");
    const auto size = std::filesystem::file_size(APath, error);
    if (error) throw EDataFileError(APath + ": " + error.message());
    if (size > kMaxDataFileBytes) throw EDataFileError(APath + ": larger than a data file can be");
    std::ifstream in(APath, std::ios::binary);
    if (!in) throw EDataFileError(APath + ": " + std::strerror(errno));
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since its size was taken; only the bytes really read are kept.
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.find('\0') != std::string::npos) throw EDataFileError(APath + ": not a text file");
    return data;
}

// The text is a temporary that lives until ParseDataFile returns; the result holds strings of its
// own, not views into it.
TDataFile ReadDataFile(const std::string& APath) { return ParseDataFile(ReadTextFile(APath), APath); }

}  // namespace vidmorph
