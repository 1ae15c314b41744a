// The part of job submission both front ends share: the output file name and
// the task's output options for one input file, from the selected output
// format, the profile lists, the volume slider and the source's frame size.
// No component calls: the caller hands the result to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "option_records.h"
#include "profile_lists.h"
#include "track_choice.h"
#include "trim.h"

namespace vidmorph {

class TCustomVexcoder;

// The names one batch never writes: the output files named so far (a name
// given to an earlier file is never given again, overwriting or not:
// overwriting applies to files that existed before the batch) and the
// batch's inputs, known by the file they are, whatever name reaches them
// (a symbolic link, "./a/../a").
class TTakenNames {
public:
    // An input of the batch: no output may be it.
    void AddInput(const std::string& APath);
    void AddOutput(const std::string& AName) { outputs_.insert(AName); }
    // AName goes back: the file it was planned for ended before writing it.
    void RemoveOutput(const std::string& AName) { outputs_.erase(AName); }
    // AName was given to an output of the batch, or names (through links)
    // one of its inputs.
    bool Taken(const std::string& AName) const;
    void Clear();

private:
    std::set<std::string> outputs_;
    std::set<std::pair<uint64_t, uint64_t>> inputs_;  // device and inode
};

// The volume slider's "100%".
constexpr int kUnchangedVolumePosition = 5;

// One file to submit and the settings that hold for it.
struct TJobRequest {
    std::string InputFile{};   // the file list row's caption (trimmed here)
    std::string OutputFolder{};  // the output folder text (trimmed here)
    bool Overwrite = false;    // "Overwrite Existing File With The Same Name"
    int VolumePosition = kUnchangedVolumePosition;  // volume slider, 0 (top) to 10 (bottom)
    // Frame size of the source's first video stream; 0 when it has none.
    int SourceWidth = 0;
    int SourceHeight = 0;
    // Channels of the source's first audio stream; 0 when unknown or none.
    int SourceChannels = 0;
    int SourceBitDepth = 0;  // bits of the source's pictures; 0 unknown
    // The source's length in milliseconds; 0 when unknown. A size target
    // ("fits in 25 MB") needs it.
    int64_t SourceDurationMs = 0;
    // The part of the file to convert (the whole file by default).
    TTrim Trim{};
    // The source's audio and subtitle tracks (TracksOf), and which audio
    // tracks the user chose (nothing chosen: the default one).
    std::vector<TTrackInfo> SourceTracks{};
    TAudioChoice Audio{};
    TSubtitleChoice Subtitles{};  // which subtitle tracks (nothing chosen: the text ones)
    // The batch's names so far (the new name is added); nullptr: a file on its own.
    TTakenNames* Taken = nullptr;
};

// Resets AOptions to the input AJob names, from the trim's start.
void FillJobInputOptions(const TJobRequest& AJob, TInputOptions& AOptions);

// Resets AOptions and fills it through ApplyProfile, with the volume, the
// aspect ratio, the size "Auto" resolved, the row's device settings
// (ApplyDeviceSettings) and FileName set to the output file
// name, which it returns (and adds to AJob.Taken). A size target becomes
// the video rate that fills it (SizeTargetVideoBitrate), in two passes; a
// trim's end sets the recording time, and its length is the one a size is
// aimed at. Raises what ApplyProfile raises, and EConvertError for a size
// target without a length or a trim the file cannot give (TrimProblem).
// What the job leaves out of the source ("2 subtitle tracks left out: PGS
// cannot go into MP4") goes to ANotes when given.
std::string FillJobOutputOptions(const TProfileLists& ALists, const TJobRequest& AJob, TOutputOptions& AOptions,
                                 std::vector<std::string>* ANotes = nullptr);

// Hands the output AOptions names (filled by FillJobOutputOptions) to task
// ATask of AVexcoder. Without overwriting, the file is created exclusively
// (engine keyword "n"): when another program made a file of the chosen name
// since it was chosen, that file keeps its bytes and the next free name is
// taken (AOptions.FileName and AJob.Taken follow). False with
// AVexcoder.LastError() set.
bool AddJobOutput(TCustomVexcoder& AVexcoder, int ATask, const TJobRequest& AJob, TOutputOptions& AOptions);

// The video bit rate (bit/s) that brings a file of ADurationMs with audio at
// AAudioBitrate (bit/s) to AMegabytes × 10^6 bytes: 98.5 % of it, the rest
// left to the container and the encoder's swing; never below 50 kbit/s.
int SizeTargetVideoBitrate(int AMegabytes, int64_t ADurationMs, int AAudioBitrate);

// The output file: the input's name with the extension of the selected row
// (AExtension, any case) in the output folder; with AOverwrite the plain
// name unless that names the input file itself, is taken in ATaken or is
// something else than a regular file (a FIFO, a device, a link), else
// UniqueOutputName (which also passes over the names taken in ATaken).
std::string JobOutputPath(const std::string& AInputFile, const std::string& AOutputFolder,
                          std::string_view AExtension, bool AOverwrite, const TTakenNames* ATaken = nullptr);

// What a result says of its output's name when overwriting was asked for
// but the plain name (the input's name with AOutput's extension) is not a
// regular file and so was left alone: "out/clip.mp4 is a FIFO, not a
// regular file: left as it is, written to out/clip-1.mp4". nullopt
// otherwise (no overwriting, or the plain name was free or written over).
std::optional<std::string> PassedOverNote(const TJobRequest& AJob, const std::string& AOutput);

// Files at least this long get every core even beside other files: their
// codec threads pay for themselves, while a short clip spends most of its
// time opening and closing, where threads only compete (bench/batch-throughput).
constexpr int64_t kLongFileMs = 10000;

// The codec threads (TVexcoder::CodecThreads; 0 = one per core) for a file
// about to start. AFilesTogether counts the files converting side by side
// once it starts: itself, those running, and those waiting for a free place
// (at most the files converted at once). A file alone, and a file of at least
// kLongFileMs or of unknown length (ADurationMs empty), gets every core; a
// shorter one beside others an equal share of them, at least one.
int CodecThreadShare(int ACores, int AFilesTogether, std::optional<int64_t> ADurationMs);

// APath without its last extension, followed by AExt (with its dot), when no
// such file exists (and it is not in ATaken); else the first of Base-1,
// Base-2, ... with AExt that is neither. A name longer than its folder's
// file system allows (255 bytes) is shortened before the suffix (FittedName).
std::string UniqueOutputName(const std::string& APath, const std::string& AExt, const TTakenNames* ATaken = nullptr);

// ABase followed by ASuffix ("-2.mp4"), ABase's last part cut (at a
// character's start) so that the file name fits its folder's limit.
std::string FittedName(const std::string& ABase, const std::string& ASuffix);

// Why APath cannot be an input, or nullopt: a regular file (through links)
// or a name that does not exist (the reader's own message says so). A pipe,
// a device or a folder would block a reader or make no sense as media.
std::optional<std::string> RefusedInput(const std::string& APath);

// Why no file can be made in AFolder ("Permission denied", "Read-only file
// system", ...), or nullopt when one can: a hidden empty file is made there
// and removed again, so the answer is the file system's own.
std::optional<std::string> UnwritableFolder(const std::string& AFolder);

// The "Video Size" text of a source: "640x480", or a single blank when it has
// no video.
std::string VideoSizeText(int AWidth, int AHeight);

// Width and height of a "Video Size" text ("640x480", blanks ignored);
// nullopt unless it reads as two positive numbers.
std::optional<std::pair<int, int>> ReadVideoSize(std::string_view AVideoSize);

// The aspect ratio option of the hidden aspect list's index: "4:3" at 1,
// "16:9" at 2, otherwise width / height of AVideoSize rounded to four
// decimals ("1.3333", "1.7778", "2"); an empty size counts as 640x480, one
// that does not read as two positive numbers gives "1.3333".
std::string AspectRatioOf(int AAspectIndex, std::string_view AVideoSize);

// The audio gain and the label of a volume slider position (0 to 10).
int VolumeValue(int APosition);
std::string VolumeLabel(int APosition);

// The frame size the size "Auto" stands for: the source's own when it fits
// within 720 x 480, else scaled down to fit with its aspect kept; even
// dimensions either way. Empty (size unset) for a source without video.
std::string AutoFrameSize(int AWidth, int AHeight);

}  // namespace vidmorph
