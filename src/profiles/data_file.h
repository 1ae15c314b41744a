// The data files the catalogue and the presets are read from: TOML, read
// with toml++. A table of a file is read through TDataTable, whose typed
// reads name the file and line of a value of the wrong form, and which
// knows which keys were read, so that a key nobody reads (a typing error)
// is refused instead of silently ignored.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "data_file_error.h"

namespace vidmorph {

class TDataTable {
public:
    // ATable lives as long as ARoot, the file's whole table.
    TDataTable(std::shared_ptr<const toml::table> ARoot, const toml::table& ATable, std::string APath,
               std::string AName);

    // "" for the file's top, "audio", "video h264" for [video.h264].
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    int Line() const;  // of the table's header (1 for the top)
    // The keys in the order the file writes them.
    std::vector<std::string> Keys() const;
    // The value of AKey, marked read; nullptr when the key is missing.
    const toml::node* Find(std::string_view AKey) const;
    int LineOf(const toml::node& ANode) const;

    // Typed reads; each raises EDataFileError naming the line when the value
    // has the wrong form, and the required ones when the key is missing.
    std::string Text(std::string_view AKey) const;
    std::optional<std::string> OptionalText(std::string_view AKey) const;
    std::optional<std::vector<std::string>> OptionalTexts(std::string_view AKey) const;
    int Int(std::string_view AKey, int ADefault, int AMin, int AMax) const;
    std::optional<double> OptionalNumber(std::string_view AKey, double AMin, double AMax) const;
    bool Bool(std::string_view AKey) const;  // true or false; missing: false
    // [A, B], each from AMin to AMax ("WxH" sizes, "N/D" rates).
    std::optional<std::pair<int, int>> OptionalPair(std::string_view AKey, int AMin, int AMax,
                                                    std::string_view AWhat) const;
    std::vector<std::pair<int, int>> Pairs(std::string_view AKey, int AMin, int AMax, std::string_view AWhat) const;
    // An array of tables ([{ label = ... }, ...]); nullopt when missing.
    std::optional<std::vector<TDataTable>> OptionalTables(std::string_view AKey) const;
    // A table below this one ([audio]), or nullopt when missing.
    std::optional<TDataTable> OptionalTable(std::string_view AKey) const;
    // The tables below AKey's ([video.h264], [video.mpeg4]), in file order.
    std::vector<TDataTable> TablesBelow(std::string_view AKey) const;
    // ATable, a table among this one's values (an entry of a list), read
    // as this one is.
    TDataTable Within(const toml::table& ATable) const { return TDataTable(root_, ATable, path_, name_); }
    // Raises for a key nobody read.
    void RefuseUnread() const;

    // "PATH, line N: AWhat".
    [[noreturn]] void Fail(int ALine, const std::string& AWhat) const;
    [[noreturn]] void Fail(const toml::node& ANode, const std::string& AWhat) const;

private:
    std::shared_ptr<const toml::table> root_;
    const toml::table* table_;
    std::string path_, name_;
    mutable std::vector<std::string> read_;
};

struct TDataFile {
    std::string Path;
    std::shared_ptr<const toml::table> Root;
    TDataTable Top() const { return TDataTable(Root, *Root, Path, ""); }
};

// Reads AText (the file at APath) as TOML; raises EDataFileError.
TDataFile ParseDataFile(std::string_view AText, const std::string& APath);
// The text of the file at APath; raises EDataFileError when it cannot be
// read (with the system's reason), is no text or larger than a data file can be.
std::string ReadTextFile(const std::string& APath);
// ParseDataFile of ReadTextFile.
TDataFile ReadDataFile(const std::string& APath);
// AText in TOML's double quotes, escaped.
std::string TomlQuoted(std::string_view AText);

}  // namespace vidmorph
