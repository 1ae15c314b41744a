/*
 * Turns the choices shown in the setting lists into a named TOML file and back, and manages a
 * folder of such files. Reading goes from ReadPreset through ParsePreset, with the earlier form as
 * a second attempt, to a trial run of ApplyPreset on scratch lists; LoadPresets gathers the
 * results on a shelf. Saving, deleting and renaming load that shelf afresh, look the name up with
 * case ignored, and then write or remove that one preset's file. No shelf is kept between calls,
 * so the files are the only lasting state.
 */
#include "presets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "conversions.h"
#include "data_file.h"
#include "job_options.h"
#include "output_format.h"
#include "vector_profile_lists.h"

namespace vidmorph {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameLength = 80;
constexpr std::string_view kExtension = ".preset";

// The form in which names are compared and sorted when case is to be ignored. The lambda takes
// unsigned char because tolower is undefined for the negative values a plain char can hold.
std::string Folded(std::string_view AText) {
    std::string s(AText);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A file name for a preset name: letters and digits kept, the rest one "-".
std::string FileStem(std::string_view AName) {
    // A "-" is added only after a letter or digit, so none leads and none repeats: "My Phone (HD)"
    // gives "my-phone-hd", the "-" of the closing bracket being dropped at the end. Different
    // names can share a stem; SavePreset numbers the files apart.
    std::string stem;
    for (const unsigned char c : AName) {
        if (std::isalnum(c))
            stem += static_cast<char>(std::tolower(c));
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    return stem.empty() ? "preset" : stem;
}

// The keys of a preset file in this version, each read by ParsePreset.
bool KnownKey(std::string_view AKey) {
    // Has to agree with what ParsePreset reads. A key read there but absent here would also land
    // in IgnoredText, and PresetText would write it twice; a key listed here but not read there
    // would be lost when the preset is written again.
    for (const std::string_view key : {"name", "format", "volume", "aspect"})
        if (AKey == key) return true;
    return std::find(kPresetListKeys.begin(), kPresetListKeys.end(), AKey) != kPresetListKeys.end();
}

// A key as TOML writes it: bare when it can be.
std::string TomlKey(std::string_view AKey) {
    // The test for an empty key is needed because all_of is true of an empty range, while TOML
    // allows an empty key only in quotes.
    const bool bare = !AKey.empty() && std::all_of(AKey.begin(), AKey.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
    return bare ? std::string(AKey) : TomlQuoted(AKey);
}

// "KEY = VALUE" of a value; a table (inline or not) as an inline table.
std::string TomlLine(std::string_view AKey, const toml::node& ANode) {
    std::ostringstream value;
    // A table that had its own header is copied and marked inline, so that it fits behind "KEY =
    // ". A section [a.b] met while section a is written thus comes back as b = { ... } below [a],
    // with the parsed tree unchanged.
    if (const toml::table* table = ANode.as_table(); table && !table->is_inline()) {
        toml::table inlined = *table;
        inlined.is_inline(true);
        value << toml::toml_formatter(inlined, toml::format_flags::allow_unicode_strings);
    } else {
        value << toml::toml_formatter(ANode, toml::format_flags::allow_unicode_strings);
    }
    return TomlKey(AKey) + " = " + value.str() + "\n";
}

// The "key = value" lines presets were written in before they were TOML,
// as TOML: texts in double quotes (several make a list), bare words (whole
// numbers as numbers, the rest as texts), [section] headers. nullopt for a
// text that is not in that form either.
std::optional<std::string> EarlierPresetAsToml(std::string_view AText) {
    // The blanks removed include a carriage return, so lines ending in CR LF read like the others.
    const auto trimmed = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    // Each line read appends exactly one line here, blank and comment lines included, so a line
    // number in an error that ParsePreset raises on this text also fits the original file.
    std::string toml;
    while (!AText.empty()) {
        const std::size_t end = AText.find('\n');
        const std::string_view line = trimmed(AText.substr(0, end));
        // A last line without a newline takes the whole rest, which ends the loop.
        AText.remove_prefix(end == std::string_view::npos ? AText.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            toml += std::string(line) + "\n";
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') return std::nullopt;
            toml += "[" + TomlQuoted(trimmed(line.substr(1, line.size() - 2))) + "]\n";
            continue;
        }
        // The first "=" divides the line; later ones belong to the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if (key.empty() || value.empty()) return std::nullopt;
        std::vector<std::string> items;
        if (value.front() == '"') {
            // Each turn reads one quoted text and the comma behind it, and i ends on the next
            // opening quote or at the end of the value.
            for (std::size_t i = 0; i < value.size();) {
                if (value[i] != '"') return std::nullopt;
                std::string item;
                for (++i;; ++i) {
                    if (i >= value.size()) return std::nullopt;
                    // A backslash escapes only a quote or another backslash; before anything else
                    // it is an ordinary character and is kept. So "a\"b" reads as a"b, while the
                    // backslash in "a\b" stays.
                    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\')) {
                        item += value[++i];
                    } else if (value[i] == '"') {
                        ++i;
                        break;
                    } else {
                        item += value[i];
                    }
                }
                items.push_back(TomlQuoted(item));
                while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
                // After a closing quote only a comma or the end of the value may follow, so "a"
                // "b" is refused.
                if (i < value.size() && value[i] != ',') return std::nullopt;
                if (i < value.size()) ++i;
                while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
            }
        } else {
            for (std::size_t start = 0;;) {
                const std::size_t comma = value.find(',', start);
                // For the last word comma is npos; the count is then far too large and substr cuts
                // it to the end of the value.
                const std::string word(trimmed(value.substr(start, comma - start)));
                if (word.empty()) return std::nullopt;
                // Whole numbers stay bare because ParsePreset reads the volume as an integer: 80
                // stays 80, while 16:9 becomes "16:9".
                items.push_back(TryStrToInt(word) ? word : TomlQuoted(word));
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        }
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
        // One item is written as a plain value and several as an array: the line a = 1, b turns
        // into "a" = [1, "b"].
        toml += TomlQuoted(key) + " = " + (items.size() == 1 ? joined : "[" + joined + "]") + "\n";
    }
    return toml;
}

// Goes by the labels of the eleven volume positions, so a file can hold only a volume that can
// also be picked: 80 passes, 70 does not.
bool VolumeOffered(int AVolume) {
    for (int position = 0; position <= 10; ++position)
        if (VolumeLabel(position) == std::to_string(AVolume) + "%") return true;
    return false;
}

// Writes AText to APath through a temporary beside it, so that the file is
// whole or untouched. AExclusive: an existing APath is never replaced.
void WriteWhole(const fs::path& APath, const std::string& AText, bool AExclusive) {
    // The temporary lies in the target's own folder because neither rename nor link works across
    // file systems. Its random suffix comes after ".preset", which keeps a leftover from being
    // listed as a preset.
    std::string pattern = (APath.parent_path() / ("." + APath.filename().string() + ".XXXXXX")).string();
    // mkstemp writes the chosen name into its argument, so it needs a writable buffer that ends in
    // a null character.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error(APath.parent_path().string() + ": " + std::strerror(errno));
    const std::string temporary = name.data();
    // Takes the error as an argument because unlink may overwrite errno before the message is
    // built.
    const auto fail = [&](int AError) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(APath.string() + ": " + std::strerror(AError));
    };
    std::size_t written = 0;
    // write may take only part of the text, so the loop goes on from what was taken; a call
    // interrupted by a signal is simply repeated.
    while (written < AText.size()) {
        const ssize_t n = ::write(fd, AText.data() + written, AText.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close may change errno.
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the file gets its final name, so that a crash does not leave that
    // name on an incomplete file. The chmod that follows is needed because mkstemp creates a file
    // only its owner can read.
    if (::fsync(fd) != 0 || ::close(fd) != 0) fail(errno);
    ::chmod(temporary.c_str(), 0644);
    // link() fails on an existing name: a preset saved meanwhile is kept.
    if (AExclusive) {
        if (::link(temporary.c_str(), APath.c_str()) != 0) fail(errno);
        ::unlink(temporary.c_str());
    } else if (::rename(temporary.c_str(), APath.c_str()) != 0) {
        fail(errno);
    }
}

}  // namespace

// The order must be that of kPresetListKeys: the functions here pair list, key and
// TPreset::Choices by index alone. The pointers lead to the lists themselves, so ApplyPreset can
// select entries through them.
std::array<TSettingList*, 8> PresetLists(const TProfileLists& L) {
    return {&L.ComboVideoBitrate, &L.ComboVideoCodec, &L.ComboVideoSize,  &L.ComboVideoFramerate,
            &L.ComboAudioBitrate, &L.ComboAudioCodec, &L.ComboAudioChannels, &L.ComboSamplingRate};
}

// Format stays empty when the format list shows no row, for instance a separator, and a list
// without a selection leaves its choice empty, which ApplyPreset takes as the row's default.
TPreset PresetOf(const TProfileLists& L, std::string AName, int AVolume) {
    TPreset p;
    p.Name = std::move(AName);
    if (const TheAVCodec* row = FindAVCodec(L.ComboOutputFormat.Text())) p.Format = row->Key;
    const auto lists = PresetLists(L);
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (lists[i]->ItemIndex() >= 0) p.Choices[i] = lists[i]->Text();
    p.Volume = AVolume;
    if (L.ComboAspectRatio.ItemIndex() >= 0) p.Aspect = L.ComboAspectRatio.Text();
    return p;
}

// An unknown format returns before anything is changed; an entry that does not fit is noted and
// the remaining lists are still set. The volume is not applied here, so the caller has to take it
// from APreset.
std::string ApplyPreset(const TPreset& APreset, TProfileLists& L) {
    const TheAVCodec* row = FindAVCodecByKey(APreset.Format);
    if (!row) return "there is no format \"" + APreset.Format + "\"";
    const int index = IndexOfText(L.ComboOutputFormat, row->DisplayName);
    if (index < 0) return "the format \"" + APreset.Format + "\" is not in the list";
    L.ComboOutputFormat.SetItemIndex(index);
    // Must run after the format is selected, because it works on the entry shown, and before the
    // choices are, because it refills the lists and would undo them. Passing the present
    // DropDownCount leaves that count unchanged.
    ComboOutputFormatChange(L, L.DropDownCount);
    std::string problems;
    const auto note = [&](const std::string& AChoice, std::string_view AList) {
        problems += (problems.empty() ? "" : "; ") + ("\"" + AChoice + "\" is not an entry of the " +
                                                     std::string(AList) + " list of " + row->Key);
    };
    const auto lists = PresetLists(L);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Leaves the list on the entry that the row's own fill has just selected.
        if (APreset.Choices[i].empty()) continue;
        const int entry = IndexOfText(*lists[i], APreset.Choices[i]);
        if (entry < 0)
            note(APreset.Choices[i], kPresetListKeys[i]);
        else
            lists[i]->SetItemIndex(entry);
    }
    if (!APreset.Aspect.empty()) {
        const int entry = IndexOfText(L.ComboAspectRatio, APreset.Aspect);
        if (entry < 0)
            note(APreset.Aspect, "aspect");
        else
            L.ComboAspectRatio.SetItemIndex(entry);
    }
    return problems;
}

std::string PresetNameProblem(std::string_view AName) {
    const std::string name = Trim(AName);
    if (name.empty()) return "a preset needs a name";
    // The name is refused rather than trimmed, so that the text stored is exactly the text given.
    if (name != AName) return "a preset's name does not begin or end with blanks";
    if (name.size() > kMaxNameLength) return "a preset's name has at most " + std::to_string(kMaxNameLength) + " characters";
    // Bytes from 0x80 up pass, so names in UTF-8 are accepted.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "a preset's name has no control characters";
    if (TryStrToInt(name)) return "a number names a list entry, not a preset";
    // A format's key is compared without case, its display name exactly.
    for (const TheAVCodec& row : CatalogueRows())
        if (Folded(row.Key) == Folded(name) || row.DisplayName == name)
            return "\"" + name + "\" is a format's name already";
    return {};
}

std::string PresetText(const TPreset& p) {
    std::string text = "# A Vidmorph preset: a format and the choices of its lists.\n";
    text += "name = " + TomlQuoted(p.Name) + "\n";
    text += "format = " + TomlQuoted(p.Format) + "\n";
    // An empty choice is left out, and ParsePreset turns the absent key back into an empty choice.
    for (std::size_t i = 0; i < kPresetListKeys.size(); ++i)
        if (!p.Choices[i].empty()) text += std::string(kPresetListKeys[i]) + " = " + TomlQuoted(p.Choices[i]) + "\n";
    text += "volume = " + std::to_string(p.Volume) + "\n";
    if (!p.Aspect.empty()) text += "aspect = " + TomlQuoted(p.Aspect) + "\n";
    // IgnoredText has to come last: it may contain section headers, and in TOML any key written
    // below one would belong to that section.
    return text + p.IgnoredText;
}

TPreset ParsePreset(std::string_view AText, const std::string& APath) {
    const TDataFile file = ParseDataFile(AText, APath);
    const TDataTable s = file.Top();
    TPreset p;
    p.File = APath;
    p.Name = s.Text("name");
    if (const std::string problem = PresetNameProblem(p.Name); !problem.empty()) s.Fail(*s.Find("name"), problem);
    p.Format = s.Text("format");
    for (std::size_t i = 0; i < kPresetListKeys.size(); ++i)
        p.Choices[i] = s.OptionalText(kPresetListKeys[i]).value_or("");
    p.Volume = s.Int("volume", 100, 0, 200);
    // Find gives a node here because a missing volume became 100, which is one of the steps and
    // does not get this far.
    if (!VolumeOffered(p.Volume)) s.Fail(*s.Find("volume"), "the volume goes in steps of 20");
    p.Aspect = s.OptionalText("aspect").value_or("");
    // What this version does not know is kept, in the file's order: its
    // keys, then its sections.
    std::string sections;
    // With an unknown key tint = 3 and a section [cloud] holding id = 7, IgnoredKeys becomes
    // "tint", "[cloud] id" and IgnoredText the three lines tint = 3, [cloud], id = 7. Sections are
    // gathered apart and appended after the loop, so that no plain key ends up below a header.
    for (const std::string& key : s.Keys()) {
        if (KnownKey(key)) continue;
        const toml::node& node = *file.Root->get(key);
        if (const toml::table* section = node.as_table(); section && !section->is_inline()) {
            const TDataTable table = *s.OptionalTable(key);
            sections += "[" + TomlKey(key) + "]\n";
            // A section without keys has no inner entry to name it, so the header itself is
            // listed.
            if (section->empty()) p.IgnoredKeys.push_back("[" + key + "]");
            for (const std::string& inner : table.Keys()) {
                p.IgnoredKeys.push_back("[" + key + "] " + inner);
                sections += TomlLine(inner, *section->get(inner));
            }
        } else {
            p.IgnoredKeys.push_back(key);
            p.IgnoredText += TomlLine(key, node);
        }
    }
    // Brings the list into the order of IgnoredText, plain keys first, with the order inside both
    // groups kept.
    std::stable_partition(p.IgnoredKeys.begin(), p.IgnoredKeys.end(),
                          [](const std::string& key) { return key.front() != '['; });
    p.IgnoredText += sections;
    return p;
}

std::string IgnoredKeysNote(const TPreset& APreset) {
    if (APreset.IgnoredKeys.empty()) return {};
    std::string keys;
    for (const std::string& key : APreset.IgnoredKeys) keys += (keys.empty() ? "" : ", ") + key;
    return APreset.File + ": ignored what this version does not know: " + keys + "; the rest is used.";
}

TPreset ReadPreset(const std::string& APath, bool ARewriteEarlierForm) {
    const std::string text = ReadTextFile(APath);
    TPreset p;
    try {
        p = ParsePreset(text, APath);
    } catch (const EDataFileError&) {
        // A preset saved before presets were TOML is read once in its own
        // form and written again as TOML; a file in neither form is refused
        // with TOML's own reason.
        const std::optional<std::string> earlier = EarlierPresetAsToml(text);
        // Rethrows the error of the first ParsePreset. Once the text has been converted, errors
        // come from the second ParsePreset instead.
        if (!earlier) throw;
        p = ParsePreset(*earlier, APath);
        // This comes before the check against the catalogue, so a file is rewritten as TOML even
        // when its choices are then refused.
        if (ARewriteEarlierForm) RewriteEarlierPreset(p);
    }
    // The preset is tried out on lists made for this call, so the ones the user sees stay as they
    // are. A single choice that does not fit refuses the whole preset here, although ApplyPreset
    // itself would carry on.
    TVectorProfileLists lists;
    if (const std::string problem = ApplyPreset(p, lists.lists); !problem.empty())
        throw EDataFileError(APath + ": " + problem);
    return p;
}

void RewriteEarlierPreset(const TPreset& APreset) {
    // (A folder that cannot be written keeps the file as it is: it reads again next time.)
    try {
        // PresetText includes IgnoredText, so unknown keys survive the change of form.
        WriteWhole(APreset.File, PresetText(APreset), false);
    } catch (const std::runtime_error&) {
    }
}

std::string PresetFolder() {
    // Only an absolute path counts: /data gives /data/vidmorph/presets, while an empty or relative
    // value falls through to HOME, and without HOME to /tmp.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return (fs::path(data) / "vidmorph" / "presets").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "vidmorph" / "presets").string();
}

TPresetShelf LoadPresets(const std::string& AFolder) {
    TPresetShelf shelf;
    std::error_code error;
    std::vector<fs::path> files;
    // Errors end the listing instead of raising, which is how a missing folder yields an empty
    // shelf. The paths are collected before any file is read, because ReadPreset may replace files
    // in this folder.
    for (fs::directory_iterator it(AFolder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == kExtension) files.push_back(it->path());
    // A directory has no fixed order; sorting decides which of two files with the same preset name
    // is kept, namely the first by path.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            TPreset p = ReadPreset(file.string(), true);
            // Only presets already accepted are searched. The error raised here is caught below,
            // so the second file ends up among the problems like a broken one.
            if (FindPreset(shelf, p.Name))
                throw EDataFileError(file.string() + ": another preset file has the name \"" + p.Name + "\"");
            if (const std::string note = IgnoredKeysNote(p); !note.empty()) shelf.Problems.push_back(note);
            shelf.Presets.push_back(std::move(p));
        } catch (const EDataFileError& e) {
            shelf.Problems.push_back(std::string(e.what()) + "; the preset is skipped.");
        }
    }
    std::stable_sort(shelf.Presets.begin(), shelf.Presets.end(),
                     [](const TPreset& a, const TPreset& b) { return Folded(a.Name) < Folded(b.Name); });
    return shelf;
}

// The result points into AShelf.Presets, so it is valid only while the shelf exists and its list
// is not changed.
const TPreset* FindPreset(const TPresetShelf& AShelf, std::string_view AName) {
    for (const TPreset& p : AShelf.Presets)
        if (Folded(p.Name) == Folded(AName)) return &p;
    return nullptr;
}

std::string SavePreset(const std::string& AFolder, TPreset APreset, bool AReplace) {
    // Checked before the folder is made, so a bad name leaves nothing behind on the disk.
    if (const std::string problem = PresetNameProblem(APreset.Name); !problem.empty())
        throw std::runtime_error(problem);
    std::error_code error;
    fs::create_directories(AFolder, error);
    if (error) throw std::runtime_error(AFolder + ": " + error.message());
    const TPresetShelf shelf = LoadPresets(AFolder);
    const TPreset* existing = FindPreset(shelf, APreset.Name);
    if (existing && !AReplace) throw std::runtime_error("a preset named \"" + existing->Name + "\" exists already");
    fs::path path;
    if (existing) {
        // A replaced preset keeps its file, whatever that file is called. The content comes from
        // APreset alone, unknown keys included.
        path = existing->File;
    } else {
        const std::string stem = FileStem(APreset.Name);
        path = fs::path(AFolder) / (stem + std::string(kExtension));
        // Tries my-phone.preset, then my-phone-2.preset, my-phone-3.preset and so on. The shelf
        // does not show every taken path, since a file skipped as broken still occupies one.
        // symlink_status makes a link count as taken even when its target is gone.
        for (int n = 2; fs::exists(fs::symlink_status(path, error)); ++n)
            path = fs::path(AFolder) / (stem + "-" + std::to_string(n) + std::string(kExtension));
    }
    APreset.File = path.string();
    // A new preset is written exclusively: should another program take the path after the loop
    // above, the save fails and that file stays.
    WriteWhole(path, PresetText(APreset), !existing);
    return APreset.File;
}

bool DeletePreset(const std::string& AFolder, std::string_view AName) {
    const TPresetShelf shelf = LoadPresets(AFolder);
    const TPreset* p = FindPreset(shelf, AName);
    if (!p) return false;
    // A file that has vanished since the shelf was loaded counts as deleted.
    if (::unlink(p->File.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error(p->File + ": " + std::strerror(errno));
    return true;
}

void RenamePreset(const std::string& AFolder, std::string_view AOldName, const std::string& ANewName) {
    const TPresetShelf shelf = LoadPresets(AFolder);
    const TPreset* p = FindPreset(shelf, AOldName);
    if (!p) throw std::runtime_error("there is no preset named \"" + std::string(AOldName) + "\"");
    if (const std::string problem = PresetNameProblem(ANewName); !problem.empty()) throw std::runtime_error(problem);
    // Finding the preset itself is no conflict, which allows a change of case alone, from "phone"
    // to "Phone".
    if (const TPreset* other = FindPreset(shelf, ANewName); other && other != p)
        throw std::runtime_error("a preset named \"" + other->Name + "\" exists already");
    TPreset renamed = *p;
    renamed.Name = ANewName;
    // Only the name inside the file changes; the file keeps its path, even if that was formed from
    // the old name.
    WriteWhole(p->File, PresetText(renamed), false);
}

}  // namespace vidmorph
