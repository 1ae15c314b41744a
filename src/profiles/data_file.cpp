/*
 * A file's text is read whole, checked and parsed into a toml++ table, which TDataTable objects
 * then point into while sharing its ownership. The typed reads go through Find, which records the
 * key, so that RefuseUnread can name the keys left over once the reading is done. Wrong values,
 * syntax errors and unreadable files alike are raised as EDataFileError, so a caller needs a
 * single handler.
 */
#include "data_file.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vidmorph {

namespace {

// 1048576 bytes; a file of exactly this size is still accepted.
constexpr std::size_t kMaxDataFileBytes = 1 << 20;

std::string Where(const std::string& APath, int ALine) { return APath + ", line " + std::to_string(ALine) + ": "; }

std::string Quoted(std::string_view AKey) { return "\"" + std::string(AKey) + "\""; }

// %g keeps the limits short in messages: 1e-06 and 9.999, where std::to_string would write six
// decimals. Its longest result is far below 32 characters.
std::string NumberText(double AValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", AValue);
    return text;
}

}  // namespace

// root_ keeps the parsed file alive for as long as any table into it exists; table_ is a plain
// pointer and relies on that. The record of read keys starts empty for every new object.
TDataTable::TDataTable(std::shared_ptr<const toml::table> ARoot, const toml::table& ATable, std::string APath,
                       std::string AName)
    : root_(std::move(ARoot)), table_(&ATable), path_(std::move(APath)), name_(std::move(AName)) {}

int TDataTable::Line() const { return std::max(1, static_cast<int>(table_->source().begin.line)); }

// A node without a position falls back to the line of the table it is read from.
int TDataTable::LineOf(const toml::node& ANode) const {
    const int line = static_cast<int>(ANode.source().begin.line);
    return line > 0 ? line : Line();
}

void TDataTable::Fail(int ALine, const std::string& AWhat) const { throw EDataFileError(Where(path_, ALine) + AWhat); }

void TDataTable::Fail(const toml::node& ANode, const std::string& AWhat) const { Fail(LineOf(ANode), AWhat); }

// toml++ keeps a table's keys sorted by name, so file order is rebuilt from the source positions.
// The column settles keys on one line, as in { label = "A", crf = 20 }.
std::vector<std::string> TDataTable::Keys() const {
    std::vector<std::pair<std::pair<int, int>, std::string>> keys;
    for (const auto& [key, node] : *table_)
        keys.push_back({{static_cast<int>(key.source().begin.line), static_cast<int>(key.source().begin.column)},
                        std::string(key.str())});
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> names;
    for (auto& key : keys) names.push_back(std::move(key.second));
    return names;
}

// The key is marked on being found, whatever its value. read_ is mutable, so even const reads
// change the object, and one object must not be read from two threads at once.
const toml::node* TDataTable::Find(std::string_view AKey) const {
    const toml::node* node = table_->get(AKey);
    if (node) read_.emplace_back(AKey);
    return node;
}

std::optional<std::string> TDataTable::OptionalText(std::string_view AKey) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    // A key of the wrong type raises instead of counting as missing; the other optional reads do
    // the same.
    if (!node->is_string()) Fail(*node, Quoted(AKey) + " takes a text in double quotes");
    return node->as_string()->get();
}

// Raises for a missing key but returns an empty text as it is, so a caller that needs content
// tests for that itself.
std::string TDataTable::Text(std::string_view AKey) const {
    if (auto text = OptionalText(AKey)) return *text;
    Fail(Line(), Quoted(AKey) + " is missing");
}

std::optional<std::vector<std::string>> TDataTable::OptionalTexts(std::string_view AKey) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    const toml::array* array = node->as_array();
    // The test for empty is needed because is_homogeneous() is false for an empty array, and [] is
    // a valid list here.
    if (!array || (!array->empty() && !array->is_homogeneous(toml::node_type::string)))
        Fail(*node, Quoted(AKey) + " takes a list of texts in double quotes: [\"a\", \"b\"]");
    std::vector<std::string> texts;
    for (const toml::node& item : *array) texts.push_back(item.as_string()->get());
    return texts;
}

// ADefault is not held against the range, so callers can pass a value outside it to detect a
// missing key. Int("crf", -1, 0, 63) gives -1 without the key, 0 for crf = 0, and raises for 64 or
// for 20.0.
int TDataTable::Int(std::string_view AKey, int ADefault, int AMin, int AMax) const {
    const toml::node* node = Find(AKey);
    if (!node) return ADefault;
    const auto value = node->is_integer() ? std::optional<int64_t>(node->as_integer()->get()) : std::nullopt;
    // Compared as 64-bit numbers before the cast, so 4294967297 is refused and cannot wrap round
    // to 1.
    if (!value || *value < AMin || *value > AMax)
        Fail(*node, Quoted(AKey) + " takes a whole number from " + std::to_string(AMin) + " to " + std::to_string(AMax));
    return static_cast<int>(*value);
}

std::optional<double> TDataTable::OptionalNumber(std::string_view AKey, double AMin, double AMax) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    const std::optional<double> value = node->is_number() ? node->value<double>() : std::nullopt;
    // Written as a negated "within" because TOML allows nan: each comparison with it is false, so
    // this form refuses it where value < AMin || value > AMax would let it pass.
    if (!value || !(*value >= AMin && *value <= AMax))
        Fail(*node, Quoted(AKey) + " takes a number from " + NumberText(AMin) + " to " + NumberText(AMax));
    return value;
}

bool TDataTable::Bool(std::string_view AKey) const {
    const toml::node* node = Find(AKey);
    if (!node) return false;
    if (!node->is_boolean()) Fail(*node, Quoted(AKey) + " takes true or false");
    return node->as_boolean()->get();
}

namespace {

// Gives nullopt instead of raising, so each caller can name the node at fault in its own words.
// [30, 1] is a pair; [30] and [29.97, 1] are not.
std::optional<std::pair<int, int>> PairOf(const toml::node& ANode, int AMin, int AMax) {
    const toml::array* array = ANode.as_array();
    if (!array || array->size() != 2 || !array->is_homogeneous(toml::node_type::integer)) return std::nullopt;
    const int64_t a = array->get(0)->as_integer()->get(), b = array->get(1)->as_integer()->get();
    if (a < AMin || a > AMax || b < AMin || b > AMax) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(a), static_cast<int>(b));
}

}  // namespace

std::optional<std::pair<int, int>> TDataTable::OptionalPair(std::string_view AKey, int AMin, int AMax,
                                                            std::string_view AWhat) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    const auto pair = PairOf(*node, AMin, AMax);
    if (!pair) Fail(*node, Quoted(AKey) + " takes " + std::string(AWhat));
    return pair;
}

std::vector<std::pair<int, int>> TDataTable::Pairs(std::string_view AKey, int AMin, int AMax,
                                                   std::string_view AWhat) const {
    std::vector<std::pair<int, int>> pairs;
    const toml::node* node = Find(AKey);
    // A missing key and an empty list give the same result here, unlike in the optional reads.
    if (!node) return pairs;
    const toml::array* array = node->as_array();
    if (!array) Fail(*node, Quoted(AKey) + " takes a list of " + std::string(AWhat));
    for (const toml::node& item : *array) {
        const auto pair = PairOf(item, AMin, AMax);
        // Fails on the item and not on the list, so the message names the line of the bad pair in
        // a list written over several lines.
        if (!pair) Fail(item, Quoted(AKey) + " takes a list of " + std::string(AWhat));
        pairs.push_back(*pair);
    }
    return pairs;
}

std::optional<std::vector<TDataTable>> TDataTable::OptionalTables(std::string_view AKey) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    const toml::array* array = node->as_array();
    if (!array || (!array->empty() && !array->is_homogeneous(toml::node_type::table)))
        Fail(*node, Quoted(AKey) + " takes a list of entries: [{ label = \"...\", ... }, ...]");
    std::vector<TDataTable> tables;
    // Each entry has its own record of read keys. RefuseUnread on this table does not look inside
    // the entries, so the caller has to call it on each of them.
    for (const toml::node& item : *array) tables.emplace_back(root_, *item.as_table(), path_, name_);
    return tables;
}

std::optional<TDataTable> TDataTable::OptionalTable(std::string_view AKey) const {
    const toml::node* node = Find(AKey);
    if (!node) return std::nullopt;
    if (!node->is_table()) Fail(*node, Quoted(AKey) + " is a section: [" + std::string(AKey) + "]");
    // Builds the names used in messages: "video" below the top, then "video h264" for h264 below
    // that.
    const std::string name = name_.empty() ? std::string(AKey) : name_ + " " + std::string(AKey);
    return TDataTable(root_, *node->as_table(), path_, name);
}

std::vector<TDataTable> TDataTable::TablesBelow(std::string_view AKey) const {
    std::vector<TDataTable> tables;
    const std::optional<TDataTable> above = OptionalTable(AKey);
    if (!above) return tables;
    // Goes through Keys() because iterating the table itself would give name order and not file
    // order.
    for (const std::string& key : above->Keys())
        if (const toml::table* table = above->table_->get(key)->as_table(); table && !table->is_inline())
            tables.emplace_back(root_, *table, path_, above->name_ + " " + key);
    // The loop above skips values and inline tables; this one refuses them, so that a stray key in
    // the parent section does not pass unnoticed. No RefuseUnread is made on the parent, whose
    // keys are reached here without Find.
    for (const auto& [key, node] : *above->table_)
        if (!node.is_table() || node.as_table()->is_inline())
            Fail(node, "[" + above->name_ + "] holds sections only: [" + above->name_ + "." + std::string(key.str()) +
                           "]");
    return tables;
}

// Call it after the last read, on the same object that did the reading: a second TDataTable for
// the same table, such as another Top(), has its own record. It stops at the first unread key in
// file order.
void TDataTable::RefuseUnread() const {
    for (const std::string& key : Keys())
        if (std::find(read_.begin(), read_.end(), key) == read_.end())
            Fail(*table_->get(key), "unknown key " + Quoted(key) + (name_.empty() ? "" : " in [" + name_ + "]"));
}

TDataFile ParseDataFile(std::string_view AText, const std::string& APath) {
    try {
        return TDataFile{APath, std::make_shared<const toml::table>(toml::parse(AText, APath))};
    } catch (const toml::parse_error& e) {
        // Gives syntax errors the same "PATH, line N" form as the errors in values.
        throw EDataFileError(Where(APath, static_cast<int>(e.source().begin.line)) + std::string(e.description()));
    }
}

std::string ReadTextFile(const std::string& APath) {
    std::error_code error;
    const auto status = std::filesystem::status(APath, error);
    if (error) throw EDataFileError(APath + ": " + error.message());
    // Tested before opening, because a directory or a pipe has no usable size, and opening a pipe
    // could wait for a writer.
    if (!std::filesystem::is_regular_file(status)) throw EDataFileError(APath + ": not a file");
    const auto size = std::filesystem::file_size(APath, error);
    if (error) throw EDataFileError(APath + ": " + error.message());
    if (size > kMaxDataFileBytes) throw EDataFileError(APath + ": larger than a data file can be");
    // Binary mode leaves line breaks untranslated, so the bytes read match the size measured
    // above.
    std::ifstream in(APath, std::ios::binary);
    if (!in) throw EDataFileError(APath + ": " + std::strerror(errno));
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    // If the file became shorter since it was measured, this cuts off the unfilled zero bytes;
    // otherwise the next test would take them for a file that is not text.
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.find('\0') != std::string::npos) throw EDataFileError(APath + ": not a text file");
    return data;
}

TDataFile ReadDataFile(const std::string& APath) { return ParseDataFile(ReadTextFile(APath), APath); }

std::string TomlQuoted(std::string_view AText) {
    std::string s = "\"";
    for (const char c : AText) {
        // char may be signed; without the cast the bytes of UTF-8 letters would be negative, fall
        // below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            s += escape;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

}  // namespace vidmorph
