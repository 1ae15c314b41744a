/*
 * Builds the catalogue of output formats from text files in a data directory. LoadCatalogue reads
 * the list file, then the device files, then each listed format file, which ReadRow checks and
 * turns into a row. Errors in the files are thrown as EDataFileError and collected as problem
 * texts, so one bad format is left out while the others load; only an unusable list file leaves
 * the catalogue empty. FormatList keeps the display order as indexes into Rows, with -1 for a
 * separator. Catalogue does all this once, on the folder that DataDirectory finds.
 */
#include "catalogue.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "data_file.h"
#include "data_file_options.h"

namespace vidmorph {

namespace {

namespace fs = std::filesystem;

constexpr const char* kListFile = "formats/formats.list";

// The eight lists of a format file: "NAME = entries" and "NAME-default = entry".
std::optional<TListFill> ListFill(const TDataSection& S, const std::string& AName) {
    // Unset and empty differ: unset means the file does not mention the list, empty means it says
    // none and the list is to have no entries.
    std::optional<TEntries> items;
    if (const TDataEntry* e = S.Find(AName)) {
        if (!e->Quoted && !(e->Items.size() == 1 && e->Items.front() == "none"))
            S.Fail(e->Line, "\"" + AName + "\" takes entries in double quotes, or none");
        items = e->Quoted ? e->Items : TEntries{};
    }
    const TDataEntry* selected = S.Find(AName + "-default");
    if (selected && (!selected->Quoted || selected->Items.size() != 1))
        S.Fail(selected->Line, "\"" + selected->Key + "\" takes one entry in double quotes");
    // A default alone is enough for a fill: its Items stay unset and only the selected entry is
    // given.
    if (!items && !selected) return std::nullopt;
    return TListFill{std::move(items), selected ? selected->Items.front() : ""};
}

TApplyRule RuleOf(const TDataSection& S) {
    const std::string rule = S.Text("rule");
    if (rule == "common") return TApplyRule::Common;
    if (rule == "apple") return TApplyRule::Apple;
    if (rule == "3gp") return TApplyRule::Phone3GP;
    if (rule == "today") return TApplyRule::Today;
    // No return follows, so this function relies on Fail not coming back.
    S.Fail(S.Find("rule")->Line, "unknown rule \"" + rule + "\" (common, apple, 3gp or today)");
}

// Any broken rule ends the reading through Fail, so a row is returned only when the whole file
// passed. ADevicesFolder serves the error text alone; the device itself comes from the map.
TheAVCodec ReadRow(const TDataFile& AFile, const std::map<std::string, std::shared_ptr<const TDeviceFamily>>& ADevices,
                   const std::string& ADevicesFolder) {
    const TDataSection& s = AFile.Sections.front();
    if (AFile.Sections.size() > 1) s.Fail(AFile.Sections[1].Line(), "a format file has no sections");
    TheAVCodec row;
    row.File = AFile.Path;
    row.DisplayName = s.Text("name");
    row.Key = s.Text("key");
    // The default of -1 lies outside the accepted range from 0 to 1 << 30, so the next line can
    // tell a missing number from a given one.
    row.Profile = s.Int("profile", -1, 0, 1 << 30);
    if (row.Profile < 0) s.Fail(s.Line(), "\"profile\" is missing");
    row.Extension = s.Text("extension");
    if (row.DisplayName.empty() || row.Key.empty() || row.Extension.empty())
        s.Fail(s.Line(), "the name, key and extension must not be empty");
    // Key and extension are checked as one joined text, since the same characters are allowed in
    // both. A dot is refused, so the extension is written without one.
    for (const char c : row.Key + row.Extension)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            s.Fail(s.Line(), "a key and an extension hold letters, digits and hyphens only");
    row.Rule = RuleOf(s);
    if (const auto device = s.OptionalText("device")) {
        const auto found = ADevices.find(*device);
        if (found == ADevices.end())
            s.Fail(s.Find("device")->Line, "its device file " + ADevicesFolder + "/" + *device +
                                               ".device is missing or cannot be read");
        // Formats that name the same device share one family object.
        row.Family = found->second;
    }
    row.Fill = {.VideoCodec = ListFill(s, "video-codec"),
                .VideoSize = ListFill(s, "video-size"),
                .VideoBitrate = ListFill(s, "video-quality"),
                .VideoFramerate = ListFill(s, "frame-rate"),
                .AudioCodec = ListFill(s, "audio-codec"),
                .AudioBitrate = ListFill(s, "audio-quality"),
                .SamplingRate = ListFill(s, "sampling-rate"),
                .Channels = s.OptionalText("channels").value_or(""),
                .Aspect = s.OptionalText("aspect").value_or("")};
    if (const TDataEntry* list = s.Find("channel-list")) {
        if (!list->Quoted) s.Fail(list->Line, "\"channel-list\" takes entries in double quotes");
        row.Fill.ChannelList = list->Items;
    }
    if (const TDataEntry* crf = s.Find("quality-crf")) {
        // The conditional yields a temporary copy, which the const reference keeps alive to the
        // end of this block. Without a video quality list it is empty, and then no entry can
        // match.
        const TEntries& qualities = row.Fill.VideoBitrate && row.Fill.VideoBitrate->Items ? *row.Fill.VideoBitrate->Items
                                                                                          : TEntries{};
        for (const std::string& item : crf->Items) {
            // The last equals sign splits the text, so an entry may contain one itself. "High=20"
            // gives the entry "High" and the value 20.
            const std::size_t equals = item.rfind('=');
            const std::string entry = item.substr(0, equals == std::string::npos ? 0 : equals);
            int value = -1;
            try {
                std::size_t used = 0;
                value = std::stoi(item.substr(equals + 1), &used);
                // stoi stops at the first character that is no digit, so the count of used
                // characters must cover all that follows the equals sign. For "High=20" that is 7
                // - 4 - 1 = 2; "High=20x" uses 2 of 3 and is refused.
                if (used != item.size() - equals - 1) value = -1;
            } catch (const std::exception&) {
            }
            if (!crf->Quoted || equals == std::string::npos || value < 0 || value > 63 ||
                std::find(qualities.begin(), qualities.end(), entry) == qualities.end())
                s.Fail(crf->Line, "\"quality-crf\" takes \"ENTRY=NUMBER\" texts, ENTRY one of the video qualities and "
                                  "NUMBER from 0 to 63");
            row.QualityCrf.emplace_back(entry, value);
        }
    }
    // Must stay after the quality-crf block, because each entry here has to be one already stored
    // in QualityCrf.
    if (const TDataEntry* bits = s.Find("quality-bits")) {
        for (const std::string& item : bits->Items) {
            const std::size_t equals = item.rfind('=');
            const std::string entry = item.substr(0, equals == std::string::npos ? 0 : equals);
            // (from_chars: a point whatever the locale says.)
            double value = -1;
            // Without an equals sign the range is empty, from_chars reports an error and the value
            // stays refused.
            const char* first = item.data() + (equals == std::string::npos ? item.size() : equals + 1);
            const char* last = item.data() + item.size();
            if (const auto [end, error] = std::from_chars(first, last, value); error != std::errc() || end != last)
                value = -1;
            const bool crf = std::any_of(row.QualityCrf.begin(), row.QualityCrf.end(),
                                         [&entry](const auto& q) { return q.first == entry; });
            // The range test is written as a negation so that "nan", which from_chars accepts,
            // fails it too.
            if (!bits->Quoted || equals == std::string::npos || !(value > 0 && value < 10) || !crf)
                s.Fail(bits->Line, "\"quality-bits\" takes \"ENTRY=NUMBER\" texts, ENTRY one of \"quality-crf\"'s and "
                                   "NUMBER the bits per pixel, above 0 and below 10");
            row.QualityBits.emplace_back(entry, value);
        }
    }
    if (const TDataEntry* options = s.Find("encoder-options")) {
        for (const std::string& line : options->Items) {
            // A line break is refused because SetCodecToday joins these texts with newlines, and
            // one text would turn into two options.
            if (!options->Quoted || line.find('=') == std::string::npos || line.find('\n') != std::string::npos)
                s.Fail(options->Line, "\"encoder-options\" takes \"KEY=VALUE\" texts");
            if (const auto refused = RefusedDataFileOption(line))
                s.Fail(options->Line, "\"encoder-options\": \"" + line + "\": " + *refused);
        }
        row.EncoderOptions = options->Items;
    }
    // Stays behind all the lookups above: an entry first looked up after this call would still
    // count as unread.
    s.RefuseUnread();
    return row;
}

// The device files that read, by file name without ".device".
std::map<std::string, std::shared_ptr<const TDeviceFamily>> ReadDevices(const fs::path& AFolder,
                                                                         std::vector<std::string>& AProblems) {
    std::map<std::string, std::shared_ptr<const TDeviceFamily>> devices;
    // With the error code the iterator does not throw. A missing folder simply gives an empty map,
    // and formats that name a device then fail in ReadRow with their own message.
    std::error_code error;
    for (fs::directory_iterator it(AFolder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".device") continue;
        try {
            devices[it->path().stem().string()] =
                std::make_shared<const TDeviceFamily>(ReadDeviceFamily(ReadDataFile(it->path().string())));
        } catch (const EDataFileError& e) {
            // An unreadable device file is reported and skipped, so the formats that do not use it
            // still load.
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
    // Blank lines and comments are counted as well, so the number in the error text matches the
    // file.
    for (int line = 1; start < text.size(); ++line) {
        // For a last line without a newline find gives npos, and min turns that into the end of
        // the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string name = text.substr(start, end - start);
        start = end + 1;
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
        if (name.empty() || name.front() == '#') continue;
        // Refusing a slash keeps each name directly inside the formats folder. A bare ".format" is
        // refused too, because a path treats it as a name without an extension.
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
        // Thrown here so that a missing directory takes the same path as an unreadable list: one
        // problem text and an empty catalogue.
        if (ADataDirectory.empty()) throw EDataFileError(std::string(kListFile) + ": not found beside the program");
        names = ListLines((root / kListFile).string());
    } catch (const EDataFileError& e) {
        c.Problems.push_back(std::string(e.what()) + "; no output format can be offered. Please re-install this software.");
        return c;
    }
    // Devices come before the formats because ReadRow resolves each device name against this map.
    const auto devices = ReadDevices(root / "devices", c.Problems);
    std::set<std::string> displayNames, keys;
    std::set<int32_t> profiles;
    for (const std::string& name : names) {
        if (name == "-") {
            // A separator is added only after a format, so leading and doubled ones vanish; the
            // loop at the end drops trailing ones. The lines "-", a good format, "-", "-" and a
            // broken format leave just index 0.
            if (!c.FormatList.empty() && c.FormatList.back() != -1) c.FormatList.push_back(-1);
            continue;
        }
        const std::string path = (root / "formats" / name).string();
        try {
            TheAVCodec row = ReadRow(ReadDataFile(path), devices, (root / "devices").string());
            // All three values are checked before any is recorded, so a rejected format does not
            // block its name, key or number for a later one. Among duplicates the first in list
            // order stays.
            if (displayNames.count(row.DisplayName) || keys.count(row.Key) || profiles.count(row.Profile))
                throw EDataFileError(path + ": its name, key or profile number is another format's");
            displayNames.insert(row.DisplayName);
            keys.insert(row.Key);
            profiles.insert(row.Profile);
            // The size before the push is the index the new row will get, so these two lines must
            // keep their order.
            c.FormatList.push_back(static_cast<int>(c.Rows.size()));
            c.Rows.push_back(std::move(row));
        } catch (const EDataFileError& e) {
            c.Problems.push_back(std::string(e.what()) + "; the format is left out.");
        }
    }
    while (!c.FormatList.empty() && c.FormatList.back() == -1) c.FormatList.pop_back();
    return c;
}

// Looks for the data folder and returns an empty string when there is none, which LoadCatalogue
// reports as a problem. A non-empty environment variable is taken as it is, without looking for
// the list file in it.
std::string DataDirectory() {
    if (const char* dir = std::getenv("VIDMORPH_DATA_DIR"); dir && *dir) return dir;
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return {};
    // Tries the program's own folder and up to three above it. For a program in /opt/app/bin that
    // is /opt/app/bin/share/vidmorph, then /opt/app/share/vidmorph, and so on.
    for (int up = 0; up <= 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
        const fs::path candidate = folder / "share" / "vidmorph";
        if (fs::is_regular_file(candidate / kListFile, error)) return candidate.string();
        // The parent of the root is the root itself, so going on would only test the same folder
        // again.
        if (folder == folder.root_path()) break;
    }
    return {};
}

const TCatalogue& Catalogue() {
    // Loaded on the first call, and the language makes concurrent first calls wait for that one
    // load. Later changes to the files or the environment variable have no effect until the
    // program restarts.
    static const TCatalogue catalogue = LoadCatalogue(DataDirectory());
    return catalogue;
}

}  // namespace vidmorph
