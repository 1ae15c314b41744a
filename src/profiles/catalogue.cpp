/*
 * Loading runs in a fixed order: the list file gives the names, the device files are read into a
 * map, and then each named format file becomes a row that shares its family from that map. The
 * reading helpers raise EDataFileError, and the loops around them turn it into an entry of
 * Problems, so a bad device or format file does not stop the others. A list file that cannot be
 * read ends the load with no rows at all. Catalogue() keeps one loaded result for the life of the
 * process.
 */
#include "catalogue.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <set>

#include "data_file.h"
#include "data_file_options.h"

namespace vidmorph {

namespace {

namespace fs = std::filesystem;

// Besides being the file read first, this path is how DataDirectory recognises a data folder.
constexpr const char* kListFile = "formats/formats.list";

// What an entry of each list may say beside its label.
enum class TListKind { Codec, Size, Quality, Rate, AudioQuality, SamplingRate };

// Reads one table entry of a list. The defaults passed to the typed reads lie outside the ranges
// they accept, so a default in the result means the key was not written.
TChoice ReadChoice(const TDataTable& T, TListKind AKind, const std::string& AList) {
    TChoice c{T.Text("label"), {}};
    TChoiceValue& v = c.Value;
    const std::string of = " of \"" + AList + "\" entry \"" + c.Label + "\"";
    switch (AKind) {
        case TListKind::Codec:
            v.Encoder = T.Text("encoder");
            // Text() has already raised for a missing key, so Find() cannot return nullptr here.
            if (v.Encoder.empty()) T.Fail(*T.Find("encoder"), "the encoder" + of + " is empty");
            break;
        case TListKind::Size:
            // 0 is below the minimum of 2, so it stands for "not written"; a file that writes
            // width = 0 is refused.
            v.Width = T.Int("width", 0, 2, 16384);
            v.Height = T.Int("height", 0, 2, 16384);
            v.AutoSize = T.Bool("auto");
            // Width and height come together or not at all, and auto excludes both. With width =
            // 1280 alone the first test compares true with false and the entry is refused.
            if ((v.Width > 0) != (v.Height > 0) || (v.AutoSize && v.Width > 0))
                T.Fail(T.LineOf(*T.Find("label")), "a size" + of + " has a width and a height, or auto = true, or neither");
            break;
        case TListKind::Quality:
            v.BitRate = T.Int("bit-rate", 0, 1000, 1000000000);
            // The default is -1 and not 0, because 0 is a valid crf.
            v.Crf = T.Int("crf", -1, 0, 63);
            v.BitsPerPixel = T.OptionalNumber("bits-per-pixel", 1e-6, 9.999).value_or(0);
            v.Megabytes = T.Int("megabytes", 0, 1, 1000000);
            // The three tests add up as 0 or 1 each, and exactly one must hold. crf = 20 gives 0 +
            // 1 + 0 and passes; bit-rate = 2000000 with megabytes = 700 gives 2 and is refused.
            // The last test refuses bits-per-pixel without a crf beside it.
            if ((v.BitRate > 0) + (v.Crf >= 0) + (v.Megabytes > 0) != 1 || (v.BitsPerPixel > 0 && v.Crf < 0))
                T.Fail(T.LineOf(*T.Find("label")), "a quality" + of +
                                                       " is a bit-rate, a crf (with its bits-per-pixel) or megabytes");
            break;
        case TListKind::Rate:
            // rate = [30000, 1001] gives RateNum 30000 and RateDen 1001. The minimum of 1 keeps a
            // zero denominator out.
            if (const auto rate = T.OptionalPair("rate", 1, 1000000, "a rate written [NUMERATOR, DENOMINATOR]"))
                std::tie(v.RateNum, v.RateDen) = *rate;
            break;
        case TListKind::AudioQuality: v.BitRate = T.Int("bit-rate", 0, 1, 100000000); break;
        case TListKind::SamplingRate: v.Hz = T.Int("hz", 0, 1, 1000000); break;
    }
    // Each case reads just its own kind's keys, so a key of another kind, such as crf in a size
    // entry, is refused here as unknown.
    T.RefuseUnread();
    return c;
}

// The seven lists of a format file: "NAME = [entries]" and "NAME-default =
// entry". The classic rules read their entries' labels ("512 Kbps"), so
// their entries are texts; today's entries say their values beside their
// labels ({ label = "High", crf = 20 }), a text being a label that stands
// for the source's own ("Auto", "Original").
std::optional<TListFill> ListFill(const TDataTable& S, const std::string& AName, TListKind AKind, TApplyRule ARule) {
    // Stays unset when the key is missing, which differs from a list written as [] (set, with no
    // entries).
    std::optional<TChoices> items;
    if (const toml::node* node = S.Find(AName)) {
        const toml::array* array = node->as_array();
        if (!array) S.Fail(*node, "\"" + AName + "\" takes a list of entries: [...]");
        items.emplace();
        for (const toml::node& item : *array) {
            if (const auto* label = item.as_string()) {
                // A bare label carries no value, and under this rule a codec or a quality cannot
                // do without one. For the other kinds it is accepted and keeps the default value.
                if (ARule == TApplyRule::Today && (AKind == TListKind::Codec || AKind == TListKind::Quality))
                    S.Fail(item, "\"" + AName + "\" entries say what they stand for: { label = \"" + label->get() +
                                     (AKind == TListKind::Codec ? "\", encoder = \"...\" }"
                                                                : "\", bit-rate = ... } (or crf, or megabytes)"));
                items->push_back({label->get(), {}});
            } else if (const toml::table* table = item.as_table(); table && ARule == TApplyRule::Today) {
                // Within() starts a new record of read keys, so ReadChoice checks this entry's
                // keys apart from those of the file's top table.
                items->push_back(ReadChoice(S.Within(*table), AKind, AName));
            } else {
                S.Fail(item, ARule == TApplyRule::Today
                                 ? "\"" + AName + "\" takes labels and { label = ..., VALUE = ... } entries"
                                 : "\"" + AName + "\" takes entries in double quotes (its rule reads their labels)");
            }
        }
    }
    const std::optional<std::string> selected = S.OptionalText(AName + "-default");
    // A default without a list is still a fill: Items stays unset and the selected text is given.
    // Code that uses Items must test it first.
    if (!items && !selected) return std::nullopt;
    return TListFill{std::move(items), selected.value_or("")};
}

// Fail() does not return, so an unknown rule leaves by the exception and not by the end of the
// function.
TApplyRule RuleOf(const TDataTable& S) {
    const std::string rule = S.Text("rule");
    if (rule == "common") return TApplyRule::Common;
    if (rule == "apple") return TApplyRule::Apple;
    if (rule == "3gp") return TApplyRule::Phone3GP;
    if (rule == "today") return TApplyRule::Today;
    S.Fail(*S.Find("rule"), "unknown rule \"" + rule + "\" (common, apple, 3gp or today)");
}

// Turns one format file into a row, or raises at the first thing wrong with it, so the caller
// never gets a half-filled row.
TheAVCodec ReadRow(const TDataFile& AFile, const std::map<std::string, std::shared_ptr<const TDeviceFamily>>& ADevices,
                   const std::string& ADevicesFolder) {
    const TDataTable s = AFile.Top();
    TheAVCodec row;
    row.File = AFile.Path;
    row.DisplayName = s.Text("name");
    row.Key = s.Text("key");
    // 0 is a valid profile number, so -1 marks the missing key.
    row.Profile = s.Int("profile", -1, 0, 1 << 30);
    if (row.Profile < 0) s.Fail(s.Line(), "\"profile\" is missing");
    row.Extension = s.Text("extension");
    if (row.DisplayName.empty() || row.Key.empty() || row.Extension.empty())
        s.Fail(s.Line(), "the name, key and extension must not be empty");
    // Joining the two texts checks both in one pass: "mp4" passes, "tar.gz" stops at the dot. The
    // cast is needed because isalnum is undefined for negative char values.
    for (const char c : row.Key + row.Extension)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            s.Fail(s.Line(), "a key and an extension hold letters, digits and hyphens only");
    // Must come before the ListFill calls below, which choose by row.Rule which forms of entry
    // they accept.
    row.Rule = RuleOf(s);
    if (const auto device = s.OptionalText("device")) {
        // A device file that failed to read is not in the map either, so it costs each format that
        // names it. Rows naming the same device share one family object.
        const auto found = ADevices.find(*device);
        if (found == ADevices.end())
            s.Fail(*s.Find("device"), "its device file " + ADevicesFolder + "/" + *device +
                                          ".device is missing or cannot be read");
        row.Family = found->second;
    }
    row.Fill = {.VideoCodec = ListFill(s, "video-codec", TListKind::Codec, row.Rule),
                .VideoSize = ListFill(s, "video-size", TListKind::Size, row.Rule),
                .VideoBitrate = ListFill(s, "video-quality", TListKind::Quality, row.Rule),
                .VideoFramerate = ListFill(s, "frame-rate", TListKind::Rate, row.Rule),
                .AudioCodec = ListFill(s, "audio-codec", TListKind::Codec, row.Rule),
                .AudioBitrate = ListFill(s, "audio-quality", TListKind::AudioQuality, row.Rule),
                .SamplingRate = ListFill(s, "sampling-rate", TListKind::SamplingRate, row.Rule),
                .Channels = s.OptionalText("channels").value_or(""),
                .ChannelList = s.OptionalTexts("channel-list"),
                .Aspect = s.OptionalText("aspect").value_or("")};
    // Items is unset when the file gives just a default, hence the second test.
    if (row.Fill.VideoBitrate && row.Fill.VideoBitrate->Items)
        for (const TChoice& c : *row.Fill.VideoBitrate->Items) {
            // An entry { label = "High", crf = 20, bits-per-pixel = 0.1 } adds ("High", 20) here
            // and ("High", 0.1) to QualityBits below.
            if (c.Value.Crf >= 0) row.QualityCrf.emplace_back(c.Label, c.Value.Crf);
            if (c.Value.BitsPerPixel > 0) row.QualityBits.emplace_back(c.Label, c.Value.BitsPerPixel);
        }
    if (const auto options = s.OptionalTexts("encoder-options")) {
        for (const std::string& line : *options) {
            if (line.find('=') == std::string::npos || line.find('\n') != std::string::npos)
                s.Fail(*s.Find("encoder-options"), "\"encoder-options\" takes \"KEY=VALUE\" texts");
            // A returned text is the reason for refusing the option; no value means it may be
            // used.
            if (const auto refused = RefusedDataFileOption(line))
                s.Fail(*s.Find("encoder-options"), "\"encoder-options\": \"" + line + "\": " + *refused);
        }
        row.EncoderOptions = *options;
    }
    // Must stay after the last read of s: a key read later than this would be reported as unknown.
    s.RefuseUnread();
    return row;
}

// The device files that read, by file name without ".device".
std::map<std::string, std::shared_ptr<const TDeviceFamily>> ReadDevices(const fs::path& AFolder,
                                                                         std::vector<std::string>& AProblems) {
    std::map<std::string, std::shared_ptr<const TDeviceFamily>> devices;
    std::error_code error;
    // A folder that cannot be opened, or an error while stepping on, ends the loop with what was
    // read so far. Formats naming a device that is not in the map then report it themselves.
    for (fs::directory_iterator it(AFolder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".device") continue;
        try {
            // The right side of an assignment is evaluated first, so a file that raises leaves no
            // null entry under its name.
            devices[it->path().stem().string()] =
                std::make_shared<const TDeviceFamily>(ReadDeviceFamily(ReadDataFile(it->path().string())));
        } catch (const EDataFileError& e) {
            AProblems.push_back(std::string(e.what()) + ".");
        }
    }
    return devices;
}

// The list file: a format file name a line, "-" for a separator.
std::vector<std::string> ListLines(const std::string& APath) {
    const std::string text = ReadTextFile(APath);
    std::vector<std::string> names;
    std::size_t start = 0;
    // The count goes up for blank and comment lines too, so the number in the message matches the
    // one an editor shows.
    for (int line = 1; start < text.size(); ++line) {
        // find() gives npos, the largest value, when the last line has no line break; min() turns
        // that into the end of the text. start then becomes size + 1 and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string name = text.substr(start, end - start);
        start = end + 1;
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
        // Runs after the trimming, so an indented # still begins a comment, and a line ending in a
        // carriage return counts as blank if nothing else is on it.
        if (name.empty() || name.front() == '#') continue;
        // Refusing "/" keeps the names directly inside formats/. A bare ".format" is refused as
        // well, since a path treats it as a name without an extension.
        if (name != "-" && (name.find('/') != std::string::npos || fs::path(name).extension() != ".format"))
            throw EDataFileError(APath + ", line " + std::to_string(line) + ": \"" + name +
                                 "\" is neither a format file's name (NAME.format) nor \"-\"");
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

TCatalogue LoadCatalogue(const std::string& ADataDirectory) {
    TCatalogue c;
    const fs::path root(ADataDirectory);
    std::vector<std::string> names;
    try {
        // An empty root would make the paths relative and look in the current directory instead.
        if (ADataDirectory.empty()) throw EDataFileError(std::string(kListFile) + ": not found beside the program");
        names = ListLines((root / kListFile).string());
    } catch (const EDataFileError& e) {
        c.Problems.push_back(std::string(e.what()) + "; no output format can be offered. Please re-install this software.");
        return c;
    }
    // Comes before the formats, because ReadRow looks its device up in this map.
    const auto devices = ReadDevices(root / "devices", c.Problems);
    std::set<std::string> displayNames, keys;
    std::set<int32_t> profiles;
    for (const std::string& name : names) {
        if (name == "-") {
            // Drops a separator at the start or right after another, also where the formats
            // between them failed to load. The lines "-", a, "-", "-", b give 0, -1, 1.
            if (!c.FormatList.empty() && c.FormatList.back() != -1) c.FormatList.push_back(-1);
            continue;
        }
        const std::string path = (root / "formats" / name).string();
        try {
            TheAVCodec row = ReadRow(ReadDataFile(path), devices, (root / "devices").string());
            // Tested before anything is inserted, so a refused format reserves none of its values.
            // Of two formats that clash, the one listed first stays.
            if (displayNames.count(row.DisplayName) || keys.count(row.Key) || profiles.count(row.Profile))
                throw EDataFileError(path + ": its name, key or profile number is another format's");
            displayNames.insert(row.DisplayName);
            keys.insert(row.Key);
            profiles.insert(row.Profile);
            // The size before the push is the index the row is about to get, so this line must
            // precede the next.
            c.FormatList.push_back(static_cast<int>(c.Rows.size()));
            c.Rows.push_back(std::move(row));
        } catch (const EDataFileError& e) {
            c.Problems.push_back(std::string(e.what()) + "; the format is left out.");
        }
    }
    while (!c.FormatList.empty() && c.FormatList.back() == -1) c.FormatList.pop_back();
    return c;
}

std::string DataDirectory() {
    // The variable's folder is taken as it stands, without looking for the list file in it; an
    // empty value counts as not set.
    if (const char* dir = std::getenv("VIDMORPH_DATA_DIR"); dir && *dir) return dir;
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return {};
    // For /opt/app/bin/vidmorph this tries /opt/app/bin, /opt/app, /opt and then /, each with
    // share/vidmorph added.
    for (int up = 0; up <= 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
        const fs::path candidate = folder / "share" / "vidmorph";
        if (fs::is_regular_file(candidate / kListFile, error)) return candidate.string();
        // The root is its own parent, so without this the same folder would be tried again.
        if (folder == folder.root_path()) break;
    }
    return {};
}

// The static is initialised once, even when several threads make the first call. Changes to the
// files or the environment after that have no effect until a restart.
const TCatalogue& Catalogue() {
    static const TCatalogue catalogue = LoadCatalogue(DataDirectory());
    return catalogue;
}

}  // namespace vidmorph
