// vidmorph-cli: the output catalogue, the probe and conversions from a terminal.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "catalogue.h"
#include "conversions.h"
#include "cli_convert.h"
#include "cli_reports.h"
#include "format_choice.h"
#include "job_options.h"
#include "library_binding.h"
#include "log_levels.h"
#include "log_routing.h"
#include "presets.h"
#include "vexcoder.h"
#include "worker_host.h"
#include "worker_location.h"
#include "worker_run.h"

namespace {

using namespace vidmorph;
using namespace vidmorph::cli;

// Exit status for a wrong command line. 1 stands for a run that failed, and 128 plus the signal
// number for one that was interrupted.
constexpr int kUsageError = 2;

// Runs as a signal handler, so it may do nothing that is not async-signal-safe; it only passes the
// number on, and main reads the outcome once ConvertFiles has returned.
void OnInterrupt(int signal) { RequestInterrupt(signal); }

// A usage error: the message and the exit status 2.
struct UsageError {
    // Complete text for the user; main puts the program name before it when it catches the error.
    std::string Message;
};

// Every --option line is one the engine takes, with a value it takes (a key
// nobody knows was ignored without a word): else a usage error naming it.
// Hook libraries are not loaded here.
void CheckOptionLines(const std::vector<std::string>& ALines) {
    // A scratch engine: the lines are tried on it and it is thrown away. The conversions get the
    // same lines again through the settings.
    TCustomFFmpeg engine;
    engine.Prepare();
    std::string refused;
    engine.LogHandler = [&refused](TCustomFFmpeg&, int level, const std::string& text) {
        if (level <= 0) refused = text;
    };
    for (const std::string& line : ALines) {
        // The split is at the first '=', so a value may hold further ones: "a=b=c" gives key "a"
        // and value "b=c". main has refused lines without '=' before the call; the value taken
        // here relies on that.
        const std::string key = line.substr(0, line.find('=')), value = line.substr(line.find('=') + 1);
        if (key == "vhook") continue;
        refused.clear();
        try {
            engine.ApplyOption(key, value);
            // A line can be refused in three ways: by a message at level 0 or below, by the reason
            // the engine leaves here, or by an exception. The reason and the exception text
            // replace a logged message, and the first refused line ends the check.
            if (!engine.IgnoredOptionReason.empty()) refused = engine.IgnoredOptionReason;
        } catch (const std::exception& e) {
            refused = e.what();
        }
        if (!refused.empty()) throw UsageError{"--option " + line + ": " + refused};
    }
}

// The separator travels with the opening quote of every entry but the first, so entries A and B
// come out as "A", "B" with no trailing comma.
std::string Quoted(const TSettingList& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += (i ? ", \"" : "\"") + list.Item(i) + "\"";
    return s.empty() ? "(none)" : s;
}

// The user's presets, read on first use; files that cannot be read are said
// once on the error stream.
const TPresetShelf& Presets() {
    // The initialiser of a function-local static runs once, which keeps both the reading and the
    // messages to one time. The shelf is a snapshot: a preset saved later in the run does not
    // appear in it.
    static const TPresetShelf shelf = [] {
        TPresetShelf s = LoadPresets(PresetFolder());
        for (const std::string& problem : s.Problems) std::cerr << "vidmorph-cli: " << problem << "\n";
        return s;
    }();
    return shelf;
}

// Selects the format an argument names, or the row and choices of the
// preset it names (returned; nullptr for a format).
const TPreset* SelectFormat(TVectorProfileLists& L, const std::string& argument) {
    // Formats are tried before presets, so a preset whose name also matches a format is not
    // reached by that name.
    if (const auto index = FindFormat(L.format, argument)) {
        L.format.SetItemIndex(*index);
        ComboOutputFormatChange(L.lists, L.lists.DropDownCount);
        return nullptr;
    }
    // An argument that matches no format is the first thing here that makes the preset files be
    // read. ApplyPreset reports by text, and an empty one means that the preset was applied.
    if (const TPreset* preset = FindPreset(Presets(), argument)) {
        if (const std::string problem = ApplyPreset(*preset, L.lists); !problem.empty())
            throw UsageError{"preset \"" + preset->Name + "\": " + problem};
        return preset;
    }
    std::string names;
    for (const TShortName& s : ShortNames()) names += (names.empty() ? "" : ", ") + std::string(s.Name);
    throw UsageError{"unknown format \"" + argument + "\"; use a short name (" + names +
                     "), a list index, a display name or a preset's name (see --list-formats)"};
}

// Sets one list to the entry the user asked for. An empty choice means the option was not given
// and leaves the list as SelectFormat set it, so a default or a preset's choice stays in force.
// Option is the name without its dashes, used only for the message.
void Choose(TSettingList& list, const std::string& option, const std::string& choice) {
    if (choice.empty()) return;
    const auto index = MatchEntry(list, choice);
    if (!index) throw UsageError{"--" + option + " \"" + choice + "\" is not offered; choose one of " + Quoted(list)};
    list.SetItemIndex(*index);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output (`| head -1`) must not end a batch: writes
    // fail instead, and the stream stops printing.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"vidmorph-cli: convert audio and video files for portable players and phones"};
    bool listFormats = false, showFormat = false, probe = false, json = false, overwrite = false, version = false;
    std::string format, folder;
    std::vector<std::string> files, extraOptions;
    std::string videoQuality, videoCodec, videoSize, frameRate, audioQuality, audioCodec, audioChannels, samplingRate;
    std::string aspect;
    int volume = 100, jobs = 1;
    int quiet = 0, verbose = 0;

    app.add_flag("--list-formats", listFormats, "List the output formats");
    // Flags take no value, so they may stand anywhere: the format of
    // --show-format and the files of --probe are the command's operands.
    app.add_flag("--show-format", showFormat, "Show the lists and default choices of the format named (FORMAT)");
    app.add_flag("--probe", probe, "Show what the file list shows for the files named, with the probe's figures");
    app.add_flag("--json", json,
                 "JSON output: one document with --list-formats, --show-format, --probe; "
                 "one object per line per finished file when converting");
    app.add_option("-f,--format", format, "Output format: short name, list index, display name or a preset's name");
    app.add_option("-o,--output", folder, "Output folder (must exist)");
    app.add_option("--video-quality", videoQuality, "An entry of the format's video quality list");
    app.add_option("--video-codec", videoCodec, "An entry of the format's video codec list");
    app.add_option("--video-size", videoSize, "An entry of the format's video size list");
    app.add_option("--frame-rate", frameRate, "An entry of the format's frame rate list");
    app.add_option("--audio-quality", audioQuality, "An entry of the format's audio quality list");
    app.add_option("--audio-codec", audioCodec, "An entry of the format's audio codec list");
    app.add_option("--audio-channels", audioChannels, "An entry of the format's channel list");
    app.add_option("--sampling-rate", samplingRate, "An entry of the format's sampling rate list");
    // The option object is kept because the value alone cannot tell a given --volume 100 from the
    // default 100, and a preset's volume may replace only the default.
    const CLI::Option* volumeGiven =
        app.add_option("--volume", volume, "Volume in percent: 0 to 200 in steps of 20")->default_val(100);
    app.add_option("--aspect", aspect, "Aspect ratio: Original, 4:3 or 16:9");
    app.add_flag("--overwrite", overwrite, "Overwrite existing files with the same name (and a preset saved under a taken name)");
    std::string savePreset, deletePreset;
    app.add_option("--save-preset", savePreset,
                   "Save the format (-f) and the choices given with it as a preset of this name, then end");
    app.add_option("--delete-preset", deletePreset, "Delete the preset of this name, then end");
    // Without allow_extra_args(false) a vector option would go on taking the arguments behind its
    // value, so in "--option a=1 clip.avi" the file would be read as a second option line. The
    // same holds for --hook.
    app.add_option("--option", extraOptions, "Engine option KEY=VALUE (repeatable)")->allow_extra_args(false);
    bool deinterlace = false;
    std::vector<std::string> hooks;
    bool noDeinterlace = false;
    app.add_flag("--deinterlace", deinterlace, "Deinterlace every decoded picture");
    // The excluded option is looked up by name as this line runs, so --deinterlace has to be
    // registered before it.
    app.add_flag("--no-deinterlace", noDeinterlace,
                 "Leave interlaced pictures as they are (today's formats deinterlace pictures flagged interlaced)")
        ->excludes("--deinterlace");
    std::string hdr;
    app.add_option("--hdr", hdr,
                   "HDR sources (HDR10, HLG): keep them HDR where the format writes 10 bits (keep, the default), "
                   "or tone map them to SDR (sdr)")
        ->check(CLI::IsMember({"keep", "sdr"}));
    bool keepLocation = false;
    app.add_flag("--keep-location", keepLocation,
                 "Keep where a clip was shot (its location tag) in the converted files; left out by default");
    app.add_option("--hook", hooks, "Video hook library LIBRARY[|ARGS] run on every picture (repeatable)")
        ->allow_extra_args(false);
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1. The
    // value must be set before capture_default_str, which copies it into the help text.
    jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    app.add_option("-j,--jobs", jobs, "Files converted at once (default: one per core)")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    std::string startText, endText;
    app.add_option("--start", startText,
                   "Convert each file from this time: seconds, or [[HH:]MM:]SS[.mmm] (a start past a file's end fails "
                   "it)");
    app.add_option("--end", endText, "Convert each file up to this time (past its end: to its end)");
    std::string audioText, audioLanguages;
    app.add_option("--audio", audioText,
                   "Audio tracks to keep: default (the source's default one), first, all, or stream numbers 1,3 "
                   "(--probe lists them); formats whose device plays one track keep the first");
    app.add_option("--audio-lang", audioLanguages,
                   "Preferred audio languages in order (eng,deu): the first track found of them, or with --audio all "
                   "every track of them; a file with none keeps its default track");
    std::string subtitlesText;
    app.add_option("--subtitles", subtitlesText,
                   "Subtitle tracks to keep: default (the text ones, where the format holds them), none, all, "
                   "languages eng,deu, or stream numbers 4,5; MKV keeps them as they are, MP4 and MOV as timed text, "
                   "WebM as WebVTT");
    bool inProcess = false;
    int noProgressLimit = 120, workerMemory = 0;
    app.add_flag("--in-process", inProcess,
                 "Convert in this process instead of a worker process per file (a crash then ends the batch)");
    app.add_option("--no-progress-limit", noProgressLimit,
                   "Seconds a worker may go without progress before its file fails")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    // The variable stays 0 when the option is absent. The range starts at 16, so 0 cannot be given
    // and is free to mean "use the default".
    app.add_option("--worker-memory", workerMemory,
                   "Megabytes of memory each worker may take (default: three times its file's expected need, at least 2 GiB, at most three quarters of the machine's memory)")
        ->check(CLI::Range(16, 1 << 20));
    // Quiet and verbose are integers, so CLI11 counts the repeats: -vv leaves 2 in verbose, which
    // is what the tests for 2 further down rely on.
    app.add_flag("-q,--quiet", quiet, "Only result lines");
    app.add_flag("-v,--verbose", verbose, "Log lines on the error stream (twice: debug)");
    app.add_flag("--version", version, "Print the version");
    bool check = false, verify = false, dryRun = false;
    app.add_flag("--dry-run", dryRun,
                 "Print the job each file would convert with (a JSON line each), or why it would fail; convert "
                 "nothing");
    app.add_flag("--check", check, "Check the codec libraries and what the catalogue needs from them");
    app.add_flag("--verify", verify,
                 "Check each converted file against what the format's device plays; without -o, check the files "
                 "named (already converted) instead");
    app.add_option("files", files, "Files to convert or probe (the format to show with --show-format)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other parse error is a usage error.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }

    // A conversion's worker host starts now, before anything else runs a
    // thread.
    const bool converting = !files.empty() && !folder.empty() && !probe && !showFormat && !listFormats &&
                            savePreset.empty() && deletePreset.empty() && !version && !check;
    // Empty in three cases: nothing is to be converted, --in-process was given, or no worker was
    // found. The warning further down tells the last case from the others.
    const std::string workerPath = converting && !inProcess ? FindWorker() : "";
    // Declared outside the try block because the settings borrow a raw pointer to it for the whole
    // of ConvertFiles. Null means that there is no host.
    std::unique_ptr<TWorkerHost> host;
    if (!workerPath.empty()) {
        // A fork of this process while it has one thread is ready at once;
        // else the worker program is the host.
        host = std::make_unique<TWorkerHost>(workerPath);
        std::string error;
        // The fork is tried first and Prepare only when it fails. The order against the code below
        // matters too: a forked child has only the thread that called fork, so a lock held by any
        // other thread at that moment would stay locked in it.
        if (!StartForkedHost(*host, error) && !host->Prepare(error)) host.reset();  // each worker then starts on its own
    }

    // From here on errors travel as exceptions to the two handlers at the end. When several
    // commands are given, the first one tested wins: --list-formats together with --probe only
    // lists. Version, check, list, delete, show and probe come before everything that needs -f.
    try {
        // Answered before the codec libraries are loaded, so the version can be printed on a
        // machine where they are missing.
        if (version) {
            std::cout << "vidmorph-cli " << VIDMORPH_VERSION << " (conversion component " << TVexcoder::Version()
                      << ")\n";
            return 0;
        }
        // Format files that could not be read: said once, their rows left out.
        for (const std::string& problem : Catalogue().Problems) std::cerr << "vidmorph-cli: " << problem << "\n";
        TVexcoder loader;
        if (check) {
            // An unusable set of libraries does not cut the report short: the support lines are
            // still printed, and only the exit status becomes 1.
            const bool usable = loader.LoadCodecLibraries("", true);
            std::cout << "codec libraries: " << (usable ? "usable" : loader.LastError()) << "\n";
            for (const std::string& line : DescribeCodecSupport()) std::cout << line << "\n";
            return usable ? 0 : 1;
        }
        // Every command below stops here when the libraries cannot be loaded, including those that
        // only deal with presets.
        if (!loader.LoadCodecLibraries("", true)) {
            std::cerr << "vidmorph-cli: " << loader.LastError() << "\n";
            return 1;
        }
        // Three or more -v count as two; 2 is the highest level handed on.
        SetProcessLogLevel(verbose >= 2 ? 2 : verbose ? 1 : 0);

        TVectorProfileLists lists;
        if (listFormats) {
            ListFormats(lists, Presets().Presets, json, std::cout);
            return 0;
        }
        if (!deletePreset.empty()) {
            if (!DeletePreset(PresetFolder(), deletePreset)) {
                std::cerr << "vidmorph-cli: there is no preset named \"" << deletePreset << "\"\n";
                return 1;
            }
            // With --json a successful deletion prints nothing, so that no plain text gets into
            // output meant for a parser; the exit status tells the result.
            if (!json) std::cout << "Deleted preset \"" << deletePreset << "\"\n";
            return 0;
        }
        if (showFormat) {
            // The format's name arrives in the list of files, as the command's one operand.
            // SelectFormat also takes a preset's name, and the lists are then shown with that
            // preset's choices.
            if (files.size() != 1) throw UsageError{"--show-format takes one format name (see --list-formats)"};
            SelectFormat(lists, files.front());
            ShowFormat(lists, json, std::cout);
            return 0;
        }
        if (probe) {
            if (files.empty()) throw UsageError{"--probe needs the files to probe"};
            return ProbeFiles(files, json, std::cout) ? 0 : 1;
        }

        // Conversion: everything is checked before anything converts.
        if (format.empty()) throw UsageError{"no output format: give -f FORMAT (see --list-formats)"};
        // Checking files that are already converted needs only the format's row, so this path
        // returns before the output folder, the volume and the single choices are looked at. With
        // -o given, --verify falls through and is applied to each converted file instead.
        if (verify && folder.empty()) {
            if (files.empty()) throw UsageError{"--verify needs the files to check"};
            SelectFormat(lists, format);
            return VerifyFiles(SelectedRow(lists.format), files, json, std::cout) ? 0 : 1;
        }
        // Saving a preset and converting have opposite needs: the first refuses files and folder,
        // the second requires both. Past this block an empty savePreset therefore means that
        // folder and files are present.
        if (!savePreset.empty()) {
            if (!files.empty() || !folder.empty())
                throw UsageError{"--save-preset saves the choices only: give no files and no -o"};
        } else {
            if (folder.empty()) throw UsageError{"no output folder: give -o FOLDER"};
            if (files.empty()) throw UsageError{"no files to convert"};
        }
        std::error_code ec;
        // The overload with an error code does not throw: a path that cannot be examined gives
        // false and is reported like a missing folder.
        if (savePreset.empty() && !std::filesystem::is_directory(folder, ec))
            throw UsageError{"output folder \"" + folder + "\" does not exist"};
        if (const auto problem = savePreset.empty() ? UnwritableFolder(folder) : std::nullopt)
            throw UsageError{"output folder \"" + folder + "\" cannot be written: " + *problem};
        // The order sets the precedence: first the format's defaults or the preset's choices, then
        // each option given on top. With a preset of volume 140, no --volume gives 140 and
        // --volume 100 gives 100.
        const TPreset* preset = SelectFormat(lists, format);
        if (preset && volumeGiven->count() == 0) volume = preset->Volume;
        Choose(lists.videoBitrate, "video-quality", videoQuality);
        Choose(lists.videoCodec, "video-codec", videoCodec);
        Choose(lists.videoSize, "video-size", videoSize);
        Choose(lists.videoFramerate, "frame-rate", frameRate);
        Choose(lists.audioBitrate, "audio-quality", audioQuality);
        Choose(lists.audioCodec, "audio-codec", audioCodec);
        Choose(lists.audioChannels, "audio-channels", audioChannels);
        Choose(lists.samplingRate, "sampling-rate", samplingRate);
        Choose(lists.aspectRatio, "aspect", aspect);
        TConvertSettings settings;
        settings.VolumePosition = -1;
        // Finds the slider position by comparing labels, so the offered volumes are defined by
        // VolumeLabel alone. 140 looks for "140%"; 130 matches none of the eleven labels, leaves
        // -1 and is refused below.
        for (int position = 0; position <= 10; ++position)
            if (VolumeLabel(position) == std::to_string(volume) + "%") settings.VolumePosition = position;
        if (settings.VolumePosition < 0)
            throw UsageError{"--volume " + std::to_string(volume) + " is not offered; choose 0 to 200 in steps of 20"};
        // Comes after the choices and the volume have been checked, so a preset is only saved with
        // values that are on offer. Options a preset cannot hold are refused rather than dropped
        // without a word.
        if (!savePreset.empty()) {
            if (!extraOptions.empty() || !hooks.empty() || deinterlace || !startText.empty() || !endText.empty())
                throw UsageError{"a preset keeps the format's choices, volume and aspect; not --option, --hook, "
                                 "--deinterlace, --start or --end"};
            try {
                const std::string file = SavePreset(PresetFolder(), PresetOf(lists.lists, savePreset, volume), overwrite);
                if (!json) std::cout << "Saved preset \"" << savePreset << "\" (" << file << ")\n";
            } catch (const std::runtime_error& e) {
                // The presets are read from the folder again, since the cached shelf may be older
                // than what is there now. The pointer from FindPreset is only tested, never kept:
                // the shelf it was found in is a temporary that dies with this statement.
                throw UsageError{"preset \"" + savePreset + "\" not saved: " + e.what() +
                                 (FindPreset(LoadPresets(PresetFolder()), savePreset) && !overwrite
                                      ? " (--overwrite replaces it)"
                                      : "")};
            }
            return 0;
        }
        // All lines are tested for '=' before the first one is tried, because CheckOptionLines
        // splits them without looking.
        for (const std::string& option : extraOptions)
            if (option.find('=') == std::string::npos) throw UsageError{"--option \"" + option + "\" is not KEY=VALUE"};
        CheckOptionLines(extraOptions);
        // The part of every file to convert.
        TTrim trim;
        // Both flags share one parser. The assignment at the end of the loop picks its target by
        // the flag's name, and emplace() runs for --end only, so EndMs stays empty without it,
        // which differs from an end at 0. For example --start 1:30 sets StartMs to 90000.
        for (const auto& [flag, text] : {std::pair{"--start", &startText}, std::pair{"--end", &endText}}) {
            if (text->empty()) continue;
            const auto ms = ParseTimeText(*text);
            if (!ms) throw UsageError{std::string(flag) + " \"" + *text + "\" is not a time: give seconds or [[HH:]MM:]SS[.mmm]"};
            (std::string_view(flag) == "--start" ? trim.StartMs : trim.EndMs.emplace()) = *ms;
        }
        // A contradictory part is refused here once for the whole batch, before any file is
        // opened.
        if (const auto problem = TrimProblem(trim, 0)) throw UsageError{*problem};

        // Which audio tracks each file keeps.
        std::optional<TAudioChoice> audio = AudioChoiceOf(audioText.empty() ? "default" : audioText);
        if (!audio)
            throw UsageError{"--audio \"" + audioText + "\" is not default, first, all or stream numbers (1,3)"};
        // Cuts the text at commas. min turns "not found" into the text's length, so the last piece
        // needs no case of its own: "eng, deu" gives "eng", then " deu" trimmed to "deu", and
        // start becomes 9, past the length of 8. One trailing comma is accepted, but an empty
        // piece between two commas is refused.
        for (std::size_t start = 0; start < audioLanguages.size();) {
            const std::size_t comma = std::min(audioLanguages.find(',', start), audioLanguages.size());
            const std::string language = Trim(audioLanguages.substr(start, comma - start));
            // Only the form is checked, three lower-case letters: "ENG" and "en" are refused,
            // while a code that no language has passes.
            if (language.size() != 3 || !std::all_of(language.begin(), language.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                throw UsageError{"--audio-lang \"" + audioLanguages + "\": languages are ISO 639-2 codes (eng, deu, fra), comma separated"};
            audio->Languages.push_back(language);
            start = comma + 1;
        }
        if (audio->Mode == TAudioChoice::Indexes && !audio->Languages.empty())
            throw UsageError{"--audio-lang chooses among the tracks; with stream numbers in --audio it has nothing to choose"};

        const std::optional<TSubtitleChoice> subtitles =
            SubtitleChoiceOf(subtitlesText.empty() ? "default" : subtitlesText);
        if (!subtitles)
            throw UsageError{"--subtitles \"" + subtitlesText +
                             "\" is not default, none, all, languages (eng,deu) or stream numbers (4,5)"};

        settings.Files = files;
        settings.Audio = *audio;
        settings.Subtitles = *subtitles;
        settings.OutputFolder = folder;
        settings.Overwrite = overwrite;
        settings.Trim = trim;
        settings.ExtraOptions = extraOptions;
        // The switches become engine option lines, placed behind the user's own --option lines.
        // CheckOptionLines has already run, so it does not see them.
        if (deinterlace) settings.ExtraOptions.push_back("deinterlace");
        if (noDeinterlace) settings.ExtraOptions.push_back("deinterlace_auto=0");
        // "keep" adds no line, exactly as when --hdr is absent.
        if (hdr == "sdr") settings.ExtraOptions.push_back("hdr=sdr");
        if (keepLocation) settings.ExtraOptions.push_back("keep_location=1");
        for (const std::string& hook : hooks) settings.ExtraOptions.push_back("vhook=" + hook);
        settings.Jobs = jobs;
        // Verbose wins over quiet: -q -v logs at llInfo. Quiet matters only when there is no -v.
        settings.LogLevel = verbose >= 2 ? llDebug : verbose ? llInfo : quiet ? llQuiet : llError;
        settings.Verbose = verbose > 0;
        settings.JsonLines = json;
        // A borrowed pointer: the row has to stay in place until ConvertFiles returns.
        if (verify) settings.VerifyRow = &SelectedRow(lists.format);
        // Live lines are for a terminal only; output sent to a pipe or a file, and JSON lines,
        // stay free of them.
        settings.LiveLines = !quiet && !json && isatty(STDOUT_FILENO);
        settings.WorkerPath = workerPath;
        settings.Host = host.get();
        // This point is reached only by a conversion, so an empty path without --in-process can
        // only mean that FindWorker found nothing.
        if (!inProcess && workerPath.empty())
            std::cerr << "vidmorph-cli: vidmorph-worker was not found; converting in this process\n";
        settings.Limits.NoProgress = std::chrono::seconds(noProgressLimit);
        // Megabytes to bytes. The value is widened before the shift, since 2048 << 20 is
        // 2147483648 and no longer fits an int. 0 stays 0.
        settings.Limits.MemoryBytes = int64_t{workerMemory} << 20;

        // Placed after all checks, so a dry run refuses the same command lines as a real one. Its
        // status is 0 even when some files would fail.
        if (dryRun) {
            PrintJobs(lists, settings, std::cout);
            return 0;
        }
        // Ctrl-C, and the stops of schedulers and closed terminals: running
        // files end "Abort" with their result lines, nothing further starts.
        struct sigaction action {};
        // The structure was zeroed, so SA_RESTART is not set and a blocking system call returns
        // with EINTR when a signal arrives. Until these handlers are installed, the three signals
        // keep the action the process started with.
        action.sa_handler = OnInterrupt;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
        const TConvertResult result = ConvertFiles(lists, settings, std::cout, std::cerr);
        // The shell's convention for a run ended by a signal: SIGINT (2) gives 130, SIGTERM (15)
        // gives 143. It is tested first, so an interrupted batch reports this even if some files
        // had failed before.
        if (result.Interrupted) return 128 + InterruptSignal.load();
        return result.Failed > 0 ? 1 : result.Aborted > 0 ? 1 : 0;
    } catch (const UsageError& e) {
        std::cerr << "vidmorph-cli: " << e.Message << "\n";
        return kUsageError;
    } catch (const std::exception& e) {
        std::cerr << "vidmorph-cli: " << e.what() << "\n";
        return 1;
    }
}
