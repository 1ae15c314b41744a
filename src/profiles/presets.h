// A user's own presets: a catalogue row with the choices of its eight lists,
// the volume and the aspect ratio, kept under a name as a small data file
// (one file a preset) in the user's data folder.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "data_file_error.h"
#include "profile_lists.h"

namespace vidmorph {

// The eight lists a preset keeps, by the keys of its file (and the command
// line's options): video quality, codec, size, frame rate, audio quality,
// codec, channels, sampling rate.
inline constexpr std::array<std::string_view, 8> kPresetListKeys = {
    "video-quality", "video-codec", "video-size", "frame-rate",
    "audio-quality", "audio-codec", "audio-channels", "sampling-rate"};
std::array<TSettingList*, 8> PresetLists(const TProfileLists& ALists);

struct TPreset {
    std::string Name;
    std::string Format;                  // the row's key ("android")
    std::array<std::string, 8> Choices;  // entries, by kPresetListKeys; empty: the row's default
    int Volume = 100;                    // percent: 0 to 200 in steps of 20
    std::string Aspect;                  // "Original", "4:3" or "16:9"; empty: as the list shows
    std::string File;                    // the file it was read from or saved to
    // What a newer version's file holds that this version does not know: the
    // keys ("[SECTION] KEY" inside a section), and their lines, which are
    // written back with the preset so that renaming or importing it loses
    // nothing.
    std::vector<std::string> IgnoredKeys;
    std::string IgnoredText;
};

// The row and choices ALists show, under AName.
TPreset PresetOf(const TProfileLists& ALists, std::string AName, int AVolume);
// Selects the preset's row (the selection procedure runs) and its choices.
// Empty when all applied; otherwise what did not ("\"fits in 9 MB\" is not
// an entry of the video-quality list"), the rest applied.
std::string ApplyPreset(const TPreset& APreset, TProfileLists& ALists);

// Why a text cannot name a preset (empty, too long, control characters,
// already a format's short name, display name or list index); empty when it can.
std::string PresetNameProblem(std::string_view AName);

// The file text of a preset (TOML), and the preset of a file's text AText
// (raises EDataFileError naming APath and the line; the row and entries
// are not checked here). Keys and sections this version does not know are
// ignored, not refused (a newer version's preset keeps what this version
// knows).
std::string PresetText(const TPreset& APreset);
TPreset ParsePreset(std::string_view AText, const std::string& APath);
// Writes a preset read from the "key = value" form presets had before they
// were TOML over its file, as TOML; a file that cannot be written is left.
void RewriteEarlierPreset(const TPreset& APreset);
// "PATH: ignored what this version does not know: KEY, KEY; the rest is
// used." for a preset with ignored keys; empty for one read whole.
std::string IgnoredKeysNote(const TPreset& APreset);
// ParsePreset of the file at APath, checked against the catalogue: its row
// must exist and each choice must be one of the row's entries. A file in
// the form presets had before they were TOML is read too, and with
// ARewriteEarlierForm (the user's own presets, not a file being imported)
// written again as TOML. Raises EDataFileError.
TPreset ReadPreset(const std::string& APath, bool ARewriteEarlierForm = false);

// The folder presets are kept in: $XDG_DATA_HOME/vidmorph/presets, else
// ~/.local/share/vidmorph/presets.
std::string PresetFolder();

struct TPresetShelf {
    std::vector<TPreset> Presets;       // by name, case ignored
    std::vector<std::string> Problems;  // one sentence per file skipped or read in part
};
// Every "*.preset" file in AFolder (one in the earlier form rewritten as
// TOML); a broken file (or a second file of a name already read) is named
// among the problems and skipped, a file with keys this version does not
// know is read and noted there. A missing folder holds no presets.
TPresetShelf LoadPresets(const std::string& AFolder);
// The preset of that name (case ignored) on the shelf, nullptr when none.
const TPreset* FindPreset(const TPresetShelf& AShelf, std::string_view AName);

// Writes APreset into AFolder (made when missing) as a new file, or over the
// file of the preset of the same name when AReplace; returns the file's
// path. Raises std::runtime_error with the reason (a bad name, a name taken
// without AReplace, a file that cannot be written). The file is written
// whole or not at all.
std::string SavePreset(const std::string& AFolder, TPreset APreset, bool AReplace);
// Removes the preset of that name; false when there is none. Raises
// std::runtime_error when its file cannot be removed.
bool DeletePreset(const std::string& AFolder, std::string_view AName);
// Gives the preset ANewName; raises std::runtime_error (no such preset, a bad
// or taken name, a file that cannot be written).
void RenamePreset(const std::string& AFolder, std::string_view AOldName, const std::string& ANewName);

}  // namespace vidmorph
