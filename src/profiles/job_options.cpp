#include "job_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "apply_rules.h"
#include "conversions.h"
#include "device_settings.h"
#include "output_format.h"
#include "vexcoder.h"
#include "profile_values.h"

namespace vidmorph {

namespace {

struct TVolumeStep {
    const char* Label;
    int Value;
};
// Slider positions top to bottom; 100% is 255, 0% is 1.
constexpr std::array<TVolumeStep, 11> kVolumeSteps = {{{"200%", 600},
                                                       {"180%", 450},
                                                       {"160%", 400},
                                                       {"140%", 350},
                                                       {"120%", 300},
                                                       {"100%", 255},
                                                       {"80%", 200},
                                                       {"60%", 150},
                                                       {"40%", 100},
                                                       {"20%", 50},
                                                       {"0%", 1}}};

// Positions outside the table are clamped to its ends, so the index is valid for any int.
const TVolumeStep& VolumeStep(int APosition) {
    return kVolumeSteps[static_cast<std::size_t>(std::clamp(APosition, 0, 10))];
}

// Position of the extension's dot in the file-name part, npos when none.
std::size_t ExtensionDot(const std::string& APath) {
    // A dot counts only after the last slash: "/a.b/clip" has no extension.
    const std::size_t slash = APath.rfind('/');
    const std::size_t dot = APath.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

// Without a dot the npos length keeps the whole path.
std::string WithoutExtension(const std::string& APath) { return APath.substr(0, ExtensionDot(APath)); }

// Any entry of that name counts: a folder named like the output is not written over either.
bool Exists(const std::string& APath) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // entry.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(APath, ec));
}

// Nearest even number, at least 2 and at most ALimit (which is even).
int Even(double AValue, int ALimit) {
    // 405 becomes 406: lround takes 202.5 away from zero to 203. The lower bound of 2 keeps a very
    // thin picture from reaching 0.
    return std::clamp(2 * static_cast<int>(std::lround(AValue / 2.0)), 2, ALimit);
}

}  // namespace

void TTakenNames::AddInput(const std::string& APath) {
    // Inputs are kept by device and inode, so the same file is recognised under another path or
    // through a link. One that can't be looked up is not recorded.
    struct stat file {};
    if (::stat(APath.c_str(), &file) == 0) inputs_.emplace(file.st_dev, file.st_ino);
}

bool TTakenNames::Taken(const std::string& AName) const {
    // Outputs are compared by their exact text, because a name given out to a waiting job may have
    // no file to look up yet.
    if (outputs_.count(AName)) return true;
    struct stat file {};
    return !inputs_.empty() && ::stat(AName.c_str(), &file) == 0 && inputs_.count({file.st_dev, file.st_ino});
}

void TTakenNames::Clear() {
    outputs_.clear();
    inputs_.clear();
}

// Joins base and suffix, shortening only the base when the file name would exceed what its
// folder's file system takes. Lengths are in bytes: with a limit of 255 and ".mp4", a 300-byte
// name keeps its first 251 bytes.
std::string FittedName(const std::string& ABase, const std::string& ASuffix) {
    const std::size_t slash = ABase.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : ABase.substr(0, slash);
    // pathconf gives -1 on failure or when there is no limit; 255 is used then.
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = most > 0 ? static_cast<std::size_t>(most) : 255;
    // A suffix that fills the limit by itself is joined uncut: nothing would be left for the base,
    // and the unsigned subtraction below could wrap.
    if (ABase.size() - start + ASuffix.size() <= limit || ASuffix.size() >= limit) return ABase + ASuffix;
    // Cut at the start of a character (UTF-8), never inside one.
    std::size_t keep = start + limit - ASuffix.size();
    while (keep > start && (static_cast<unsigned char>(ABase[keep]) & 0xC0) == 0x80) --keep;
    return ABase.substr(0, keep) + ASuffix;
}

// Tries "clip.mp4", then "clip-1.mp4", "clip-2.mp4" and so on until one is neither on disk nor
// taken. It doesn't reserve the name; the caller records it in ATaken.
std::string UniqueOutputName(const std::string& APath, const std::string& AExt, const TTakenNames* ATaken) {
    const auto free = [ATaken](const std::string& name) { return !Exists(name) && !(ATaken && ATaken->Taken(name)); };
    const std::string base = WithoutExtension(APath);
    if (const std::string name = FittedName(base, AExt); free(name)) return name;
    for (int n = 1;; ++n) {
        // The number belongs to the suffix, so shortening a long name cuts the base and leaves the
        // number whole. Otherwise the loop could try the same name forever.
        const std::string name = FittedName(base, "-" + std::to_string(n) + AExt);
        if (free(name)) return name;
    }
}

namespace {

// The input's name with AExtension in the output folder (fitted to the file
// system's name length), whatever is there.
std::string PlainOutputPath(const std::string& AInputFile, const std::string& AOutputFolder,
                            std::string_view AExtension) {
    const std::string input = Trim(AInputFile);
    std::string folder = Trim(AOutputFolder);
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::size_t slash = input.rfind('/');
    const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    // "/in/Clip.AVI" with folder "/out" and extension "MP4" gives "/out/Clip.mp4".
    return FittedName(WithoutExtension(folder + name), "." + LowerCase(AExtension));
}

}  // namespace

std::string JobOutputPath(const std::string& AInputFile, const std::string& AOutputFolder,
                          std::string_view AExtension, bool AOverwrite, const TTakenNames* ATaken) {
    const std::string plain = PlainOutputPath(AInputFile, AOutputFolder, AExtension);
    if (AOverwrite) {
        // Overwriting never means writing over the file being read, nor over
        // what an earlier file of the batch wrote; and it replaces only a
        // regular file: a pipe, a device, a link or a folder someone put at
        // the name is left alone.
        std::error_code ec;
        // The type is that of the entry itself, so a link to a regular file is not replaceable.
        const auto kind = std::filesystem::symlink_status(plain, ec).type();
        const bool replaceable =
            kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::regular;
        // When the plain name is free, equivalent reports through ec and returns false, so the
        // name is accepted.
        if (replaceable && !std::filesystem::equivalent(plain, Trim(AInputFile), ec) && !(ATaken && ATaken->Taken(plain)))
            return plain;
    }
    // Reached without overwriting, or when the plain name was turned down; the result is then a
    // numbered name beside it.
    return UniqueOutputName(plain, "." + LowerCase(AExtension), ATaken);
}

std::optional<std::string> PassedOverNote(const TJobRequest& AJob, const std::string& AOutput) {
    const std::size_t dot = ExtensionDot(AOutput);
    if (!AJob.Overwrite || dot == std::string::npos) return std::nullopt;
    // Rebuilds the name the job would have had from the output's own extension; if it differs from
    // AOutput, something stood in the way, and the switch names it.
    const std::string plain = PlainOutputPath(AJob.InputFile, AJob.OutputFolder, AOutput.substr(dot + 1));
    if (plain == AOutput) return std::nullopt;
    std::error_code ec;
    const char* kind = nullptr;
    switch (std::filesystem::symlink_status(plain, ec).type()) {
        case std::filesystem::file_type::fifo: kind = "a FIFO"; break;
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::block: kind = "a device"; break;
        case std::filesystem::file_type::symlink: kind = "a link"; break;
        case std::filesystem::file_type::directory: kind = "a folder"; break;
        case std::filesystem::file_type::socket: kind = "a socket"; break;
        default: return std::nullopt;  // free, a regular file (the input, or an earlier file's), unknown
    }
    return plain + " is " + kind + ", not a regular file: left as it is, written to " + AOutput;
}

bool AddJobOutput(TCustomVexcoder& AVexcoder, int ATask, const TJobRequest& AJob, TOutputOptions& AOptions) {
    if (AJob.Overwrite) return AVexcoder.AddOutput(ATask, AOptions.FileName, &AOptions);
    AOptions.Options.insert(AOptions.Options.begin(), {"n", "", TOptionOrigin::Run});
    TOutputOptions retry = AOptions;
    for (int attempt = 0;; ++attempt) {
        if (AVexcoder.AddOutput(ATask, AOptions.FileName, attempt == 0 ? &AOptions : &retry)) return true;
        if (attempt >= 100 || AVexcoder.LastErrorReason() != TEndReason::OutputExists || !Exists(AOptions.FileName))
            return false;
        // The hook libraries were added by the first attempt: once is enough.
        std::erase_if(retry.Options, [](const TJobOption& AOption) { return AOption.Key == "vhook"; });
        const std::size_t dot = ExtensionDot(AOptions.FileName);
        const std::string extension = dot == std::string::npos ? "" : AOptions.FileName.substr(dot + 1);
        AOptions.FileName = JobOutputPath(AJob.InputFile, AJob.OutputFolder, extension, false, AJob.Taken);
        retry.FileName = AOptions.FileName;
        if (AJob.Taken) AJob.Taken->AddOutput(AOptions.FileName);
    }
}

int CodecThreadShare(int ACores, int AFilesTogether, std::optional<int64_t> ADurationMs) {
    // A single file, an unknown length or a long file gets 0, no share. The first test also keeps
    // the division below from dividing by zero.
    if (AFilesTogether <= 1 || !ADurationMs || *ADurationMs >= kLongFileMs) return 0;
    // 8 cores and 3 files give 2 threads each; 2 cores and 4 files give 1, never 0.
    return std::max(1, ACores / AFilesTogether);
}

std::optional<std::string> RefusedInput(const std::string& APath) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(APath, ec);
    // Links are followed, so a link to a regular file passes. A missing or unreadable path is not
    // refused here either; nullopt means only that no wrong kind of entry was found.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return std::nullopt;
    if (std::filesystem::is_directory(status)) return "a folder, not a media file";
    return "not a regular file (a pipe, socket or device); nothing was read from it";
}

// Creates and removes a real file, which also shows a read-only file system or a missing folder
// that permission bits alone would not.
std::optional<std::string> UnwritableFolder(const std::string& AFolder) {
    std::string name = (std::filesystem::path(AFolder) / ".vidmorph-write-check-XXXXXX").string();
    // mkstemp writes the chosen letters over the X's, so it needs the string's own writable
    // buffer.
    const int fd = ::mkstemp(name.data());
    // errno is read straight away, before another call can change it.
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(name.c_str());
    return std::nullopt;
}

std::string VideoSizeText(int AWidth, int AHeight) {
    // The blank text is what AspectRatioOf treats as an empty size, so an unknown source ends up
    // as 640x480 there.
    if (AWidth <= 0 || AHeight <= 0) return " ";
    return std::to_string(AWidth) + "x" + std::to_string(AHeight);
}

std::optional<std::pair<int, int>> ReadVideoSize(std::string_view AVideoSize) {
    std::string size;
    // Spaces are dropped first, so "1280 x 720" reads like "1280x720"; a word such as "Auto" has
    // no x and gives nullopt.
    for (char c : AVideoSize)
        if (c != ' ') size += c;
    const std::size_t x = size.find('x');
    const std::optional<int32_t> w = TryStrToInt(size.substr(0, x));
    const std::optional<int32_t> h = x == std::string::npos ? std::nullopt : TryStrToInt(size.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return std::pair<int, int>(*w, *h);
}

std::string AspectRatioOf(int AAspectIndex, std::string_view AVideoSize) {
    if (AAspectIndex == 1) return "4:3";
    if (AAspectIndex == 2) return "16:9";
    // An empty size counts as 640x480.
    const bool empty = AVideoSize.find_first_not_of(' ') == std::string_view::npos;
    const std::optional<std::pair<int, int>> size = ReadVideoSize(empty ? "640x480" : AVideoSize);
    if (!size) return "1.3333";
    const auto [w, h] = *size;

    // W / H in ten-thousandths, halves to even.
    const int64_t scaled = int64_t{w} * 10000;
    // Whole-number arithmetic keeps the rounding exact. For 1920x1080 the quotient is 17777 with
    // 840 left over; twice 840 exceeds 1080, so it rounds up to 17778, and the text is "1.7778".
    int64_t q = scaled / h;
    const int64_t twice = 2 * (scaled % h);
    if (twice > h || (twice == h && q % 2 != 0)) ++q;

    std::string text = std::to_string(q / 10000);
    // Adding 10000 and dropping the first digit keeps leading zeros: 500 becomes "0500", then "05"
    // once the trailing zeros go.
    std::string fraction = std::to_string(10000 + q % 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

int VolumeValue(int APosition) { return VolumeStep(APosition).Value; }

std::string VolumeLabel(int APosition) { return VolumeStep(APosition).Label; }

// Fits a picture within 720 × 480 in its own shape and never enlarges it. 1920 × 1080 is scaled by
// 0.375 to 720 × 405 and written as "720x406"; 641 × 361 already fits and becomes "640x360". An
// unknown size gives an empty text.
std::string AutoFrameSize(int AWidth, int AHeight) {
    constexpr int kMaxWidth = 720, kMaxHeight = 480;
    if (AWidth <= 0 || AHeight <= 0) return {};
    double w = AWidth, h = AHeight;
    if (AWidth > kMaxWidth || AHeight > kMaxHeight) {
        // The smaller of the two scales is the one that keeps both sides inside the box.
        const double scale = std::min(double{kMaxWidth} / AWidth, double{kMaxHeight} / AHeight);
        w *= scale;
        h *= scale;
    } else {
        // Odd sizes lose their last column or row.
        w = AWidth & ~1;
        h = AHeight & ~1;
    }
    return std::to_string(Even(w, kMaxWidth)) + "x" + std::to_string(Even(h, kMaxHeight));
}

// Spreads the bits of the wanted size over the duration and takes the sound off, keeping 1.5%
// back. 100 MB (decimal) over 600 seconds with 128000 of audio gives 788000000 / 600 - 128000,
// about 1185333 bits a second.
int SizeTargetVideoBitrate(int AMegabytes, int64_t ADurationMs, int AAudioBitrate) {
    constexpr double kShare = 0.985;
    constexpr int kLeast = 50000;
    if (ADurationMs <= 0) return kLeast;
    const double bits = AMegabytes * 1.0e6 * 8 * kShare;
    const double video = bits / (ADurationMs / 1000.0) - std::max(0, AAudioBitrate);
    // The lower bound means a very long file can come out larger than asked; the upper one keeps
    // the value within an int.
    return static_cast<int>(std::clamp(video, double{kLeast}, 1.0e9));
}

void FillJobInputOptions(const TJobRequest& AJob, TInputOptions& AOptions) {
    InitInputOptions(AOptions);
    AOptions.FileName = AJob.InputFile;
    // The start is in milliseconds and held to what an int can take; a negative one becomes 0.
    AOptions.StartTime = static_cast<int>(std::clamp<int64_t>(AJob.Trim.StartMs, 0, INT32_MAX));
}

std::string FillJobOutputOptions(const TProfileLists& L, const TJobRequest& AJob, TOutputOptions& o,
                                 std::vector<std::string>* ANotes) {
    if (const auto problem = TrimProblem(AJob.Trim, AJob.SourceDurationMs)) throw EConvertError(*problem);
    const int64_t lengthMs =
        AJob.Trim.Whole() ? AJob.SourceDurationMs : TrimmedLengthMs(AJob.Trim, AJob.SourceDurationMs);
    const std::string output =
        JobOutputPath(AJob.InputFile, AJob.OutputFolder, L.OutputExtension, AJob.Overwrite, AJob.Taken);
    InitOutputOptions(o);
    ApplyProfile(L, o);
    o.AudioVolume = VolumeValue(AJob.VolumePosition);
    o.AspectRatio = AspectRatioOf(L.ComboAspectRatio.ItemIndex(), VideoSizeText(AJob.SourceWidth, AJob.SourceHeight));
    if (o.FrameSize == "Auto") o.FrameSize = AutoFrameSize(AJob.SourceWidth, AJob.SourceHeight);
    // A size is aimed at through the pictures' rate: a source without a
    // picture (no size probed) writes its sound alone, well within it.
    const bool pictures = AJob.SourceWidth > 0 && AJob.SourceHeight > 0;
    const TheAVCodec* row = FindAVCodec(L.ComboOutputFormat.Text());
    const TChoiceValue* quality = row ? ChosenValue(row->Fill.VideoBitrate, L.ComboVideoBitrate) : nullptr;
    if (const int megabytes = quality ? quality->Megabytes : 0; megabytes > 0 && !o.DisableVideo && pictures) {
        if (lengthMs <= 0)
            throw EConvertError("The length of the file is not known, so no size can be aimed at: choose another "
                                "video quality");
        o.VideoBitrate = SizeTargetVideoBitrate(megabytes, lengthMs, o.AudioBitrate);
        o.Passes = 2;  // the rate is met over the whole file, not its every second
        // x264 lets the second pass drift from the planned rate by its whole
        // rate by default; a tenth keeps the file within a percent or two.
        if (LowerCase(o.VideoCodec) == "libx264") o.Options.push_back({"x264-params", "ratetol=0.1", TOptionOrigin::Row});
    }
    if (row) {
        ApplyDeviceSettings(*row, {AJob.SourceWidth, AJob.SourceHeight, AJob.SourceChannels, AJob.SourceBitDepth}, o);
        // On today's rows "100%" leaves the sound as it is (the classic rows'
        // 100% is 255/256 of it): a lossless row then keeps every sample.
        if (row->Rule == TApplyRule::Today && AJob.VolumePosition == kUnchangedVolumePosition) o.AudioVolume = -1;
    }
    // Several audio tracks where the container holds them and a device
    // plays them (today's video rows); one otherwise. The engine takes the
    // first on its own: only another choice is written down.
    if (!o.DisableAudio) {
        const bool many = row && row->Rule == TApplyRule::Today && !o.DisableVideo &&
                          (o.ForceFormat == "mp4" || o.ForceFormat == "mov" || o.ForceFormat == "matroska" ||
                           o.ForceFormat == "webm");
        const std::vector<int> chosen = ChooseAudioTracks(AJob.SourceTracks, AJob.Audio, !many);
        const auto first = std::find_if(AJob.SourceTracks.begin(), AJob.SourceTracks.end(),
                                        [](const TTrackInfo& t) { return t.Kind == TTrackKind::Audio; });
        if (first != AJob.SourceTracks.end() && chosen != std::vector<int>{first->Index}) o.AudioStreams = chosen;
        // "The source's channels" of a file of several tracks are those of
        // the track kept (the engine would take the last track's it opened),
        // within what the device plays.
        const auto audioTracks = std::count_if(AJob.SourceTracks.begin(), AJob.SourceTracks.end(),
                                               [](const TTrackInfo& t) { return t.Kind == TTrackKind::Audio; });
        if (o.AudioChannels <= 0 && audioTracks > 1 && !chosen.empty()) {
            const auto kept = std::find_if(AJob.SourceTracks.begin(), AJob.SourceTracks.end(),
                                           [&](const TTrackInfo& t) { return t.Index == chosen.front(); });
            const int most = row && row->Family ? row->Family->Audio.MaxChannels : 0;
            if (kept != AJob.SourceTracks.end() && kept->Channels > 0)
                o.AudioChannels = most > 0 ? std::min(kept->Channels, most) : kept->Channels;
        }
    }
    // Today's video rows keep the subtitles their container holds, in its
    // own codec; the rest is said. (The classic rows: as the engine does.)
    if (row && row->Rule == TApplyRule::Today && !o.DisableVideo) {
        const TSubtitlePlan plan = PlanSubtitles(AJob.SourceTracks, AJob.Subtitles, o.ForceFormat);
        if (plan.Streams.empty()) {
            o.DisableSubtitle = true;
        } else {
            o.SubtitleStreams = plan.Streams;
            o.Options.push_back({"scodec", plan.Codec, TOptionOrigin::Row});
        }
        if (ANotes && !plan.LeftOut.empty()) ANotes->push_back(plan.LeftOut);
    }
    if (AJob.Trim.EndMs)
        o.RecordingTime = static_cast<int>(std::clamp<int64_t>(*AJob.Trim.EndMs - AJob.Trim.StartMs, 1, INT32_MAX));
    o.FileName = output;
    if (AJob.Taken) AJob.Taken->AddOutput(output);
    return output;
}

}  // namespace vidmorph
