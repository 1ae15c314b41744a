// The text files the format catalogue is read from: "key = value" lines,
// "#" comment lines, "[section]" headers. A value is either texts in double
// quotes separated by commas (blanks inside quotes count; \" and \\ escape)
// or a bare word, trimmed. Every reading error names the file and line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vidmorph {

// A file that cannot be read as data; what() is "PATH, line N: reason".
class EDataFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TDataEntry {
    std::string Key;
    std::vector<std::string> Items;  // one for a bare word
    bool Quoted = false;
    int Line = 0;
};

// One section: its header's text ("" for the lines before the first header).
class TDataSection {
public:
    TDataSection(std::string APath, std::string AName, int ALine)
        : path_(std::move(APath)), name_(std::move(AName)), line_(ALine) {}

    const std::string& Name() const { return name_; }
    int Line() const { return line_; }
    const std::vector<TDataEntry>& Entries() const { return entries_; }
    void Add(TDataEntry AEntry);

    // Typed reads; each raises EDataFileError naming the line when the value
    // has the wrong form, and the required ones when the key is missing.
    // Every key read is marked; RefuseUnread names a key nobody read.
    const TDataEntry* Find(std::string_view AKey) const;
    std::string Text(std::string_view AKey) const;  // a quoted text or a bare word
    std::optional<std::string> OptionalText(std::string_view AKey) const;
    std::optional<std::vector<std::string>> OptionalList(std::string_view AKey) const;
    int Int(std::string_view AKey, int ADefault, int AMin, int AMax) const;
    bool Bool(std::string_view AKey) const;  // "yes" or "no"; missing: no
    void RefuseUnread() const;

    // "PATH, line N: AWhat".
    [[noreturn]] void Fail(int ALine, const std::string& AWhat) const;

private:
    std::string path_, name_;
    int line_;
    std::vector<TDataEntry> entries_;
    mutable std::vector<std::string> read_;
};

struct TDataFile {
    std::string Path;
    std::vector<TDataSection> Sections;  // the first has the name ""
};

// Reads AText (the file at APath); raises EDataFileError.
TDataFile ParseDataFile(std::string_view AText, const std::string& APath);
// The text of the file at APath; raises EDataFileError when it cannot be
// read (with the system's reason), is no text or larger than a data file can be.
std::string ReadTextFile(const std::string& APath);
// ParseDataFile of ReadTextFile.
TDataFile ReadDataFile(const std::string& APath);

}  // namespace vidmorph
