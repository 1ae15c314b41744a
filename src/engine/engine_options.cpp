// The option keywords: dispatch table and the handlers with their checks and
// messages. The generic path (keywords the libraries know) is in
// generic_options.cpp.
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_map>

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "conversions.h"
#include "engine.h"
#include "log_levels.h"
#include "text_format.h"

namespace vidmorph {

namespace {

using Handler = void (*)(TCustomFFmpeg&, const std::string&);

// Rounds a / b to the nearest integer, halves to even.
int64_t DivRoundHalfEven(int64_t a, int64_t b) {
    // b must be positive. C++ division truncates toward zero, so a negative a leaves a negative
    // remainder. The next step moves it into 0..b-1 and lowers q to match, and only then can the
    // remainder be compared with half of b.
    int64_t q = a / b, r = a % b;
    if (r < 0) r += b, --q;  // floor division
    const int64_t twice = 2 * r;
    // An exact half goes up only when q is odd. 2500000 / 1000000 gives q 2 and stays 2, while
    // 3500000 / 1000000 gives q 3 and becomes 4. For -2500000 the floor step gives q -3 with
    // remainder 500000, and the tie then moves it to -2.
    if (twice > b || (twice == b && (q & 1))) ++q;
    return q;
}

}  // namespace

// Keyword -> handler, in the order the keywords are checked. Keywords are
// distinct, so the first equal one is the only one.
struct OptionTable {
    static const std::unordered_map<std::string_view, Handler>& Get();
};

// The table is built on the first call and shared by every engine object, so the handlers capture
// nothing and get the engine as an argument. The keys are views of string literals, which live as
// long as the program; a key made from a temporary string would dangle.
const std::unordered_map<std::string_view, Handler>& OptionTable::Get() {
// A switch ignores its value: the keyword alone sets the field to 1, even when the text passed
// with it is "0". Keywords that must be able to switch something off use INTEGER instead.
#define SWITCH(field) [](TCustomFFmpeg& e, const std::string&) { e.field = 1; }
#define INTEGER(field) [](TCustomFFmpeg& e, const std::string& v) { e.field = StrToInt(v); }
#define SINGLE(field) [](TCustomFFmpeg& e, const std::string& v) { e.field = static_cast<float>(StrToFloat(v)); }
    // These two empty handlers only make their keywords known, so that IsEngineKeyword accepts
    // them and ApplyOption does not pass them to the generic path. ApplyOption deals with both
    // groups by name before it would call a handler, so the log line and the exception come from
    // there.
    static const Handler doNothing = [](TCustomFFmpeg&, const std::string&) {};
    static const Handler refused = [](TCustomFFmpeg&, const std::string&) {};
    static const std::unordered_map<std::string_view, Handler> table = {
        {"L", doNothing},
        {"h", doNothing},
        {"version", doNothing},
        {"formats", doNothing},
        {"f", [](TCustomFFmpeg& e, const std::string& v) { e.SetFormat(v); }},
        {"i", doNothing},
        {"y", doNothing},
        {"n", SWITCH(NoOverwrite)},
        {"map", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyMap(v); }},
        {"map_meta_data", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyMetadataMap(v); }},
        {"t",
         [](TCustomFFmpeg& e, const std::string& v) {
             // The parser gives microseconds and the setter takes milliseconds. The division drops
             // the rest, so 1500999 becomes 1500, and a duration below one millisecond becomes 0,
             // which SetRecordingTimeMs ignores.
             int64_t us = 0;
             e.ParseDurationOrDate("t", v, true, us);
             e.SetRecordingTimeMs(us / 1000);
         }},
        {"fs", [](TCustomFFmpeg& e, const std::string& v) { e.LimitFileSize = static_cast<uint64_t>(StrToInt64(v)); }},
        {"ss",
         [](TCustomFFmpeg& e, const std::string& v) {
             // Parsing goes into a local variable so that StartTime keeps its former value when
             // the text is malformed or the time is negative.
             int64_t us = 0;
             e.ParseDurationOrDate("ss", v, true, us);
             // Before the input's start there is nothing: a negative start
             // made the output longer than the source.
             if (us < 0) throw FFMpegException("Invalid start time for ss: " + v + " (it cannot be negative)");
             e.StartTime = us;
         }},
        {"itsoffset",
         [](TCustomFFmpeg& e, const std::string& v) { e.ParseDurationOrDate("itsoffset", v, true, e.InputTsOffset); }},
        {"itsscale", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyTsScale(v); }},
        {"title", [](TCustomFFmpeg& e, const std::string& v) { e.SetTitle(v); }},
        {"timestamp",
         [](TCustomFFmpeg& e, const std::string& v) {
             // Here the text is read as a date, not a duration. The result is in microseconds
             // since the epoch, and RecordTimestamp takes whole seconds, rounded to the nearest
             // with halves to even.
             int64_t us = 0;
             e.ParseDurationOrDate("timestamp", v, false, us);
             e.RecordTimestamp = DivRoundHalfEven(us, 1000000);
         }},
        {"author", [](TCustomFFmpeg& e, const std::string& v) { e.SetAuthor(v); }},
        {"copyright", [](TCustomFFmpeg& e, const std::string& v) { e.SetCopyright(v); }},
        {"comment", [](TCustomFFmpeg& e, const std::string& v) { e.SetComment(v); }},
        {"genre", [](TCustomFFmpeg& e, const std::string& v) { e.SetGenre(v); }},
        {"album", [](TCustomFFmpeg& e, const std::string& v) { e.SetAlbum(v); }},
        {"dframes", [](TCustomFFmpeg& e, const std::string& v) { e.MaxFrames[fkData] = StrToInt(v); }},
        {"benchmark", doNothing},
        {"dump", SWITCH(PacketDump)},
        {"hex", SWITCH(HexDump)},
        {"re", SWITCH(RateEmulation)},
        {"loop_input", SWITCH(LoopInput)},
        {"loop_output", INTEGER(LoopOutput)},
        {"v", [](TCustomFFmpeg& e, const std::string& v) { e.SetVerbosity(StrToInt(v)); }},
        {"target", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyTargetKeyword(v); }},
        {"threads", refused},
        {"vsync", INTEGER(VideoSyncMethod)},
        {"async", INTEGER(AudioSyncMethod)},
        {"adrift_threshold", SINGLE(AudioDriftThreshold)},
        {"vglobal", INTEGER(VideoGlobalHeader)},
        {"copyts", [](TCustomFFmpeg& e, const std::string&) { e.CopyTimestamps = true; }},
        {"shortest", SWITCH(Shortest)},
        {"dts_delta_threshold", SINGLE(DtsDeltaThreshold)},
        {"programid", INTEGER(ProgramID)},
        {"b", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyBitrate("b", v); }},
        {"vb", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyBitrate("vb", v); }},
        {"vframes", [](TCustomFFmpeg& e, const std::string& v) { e.MaxFrames[fkVideo] = StrToInt(v); }},
        {"r", [](TCustomFFmpeg& e, const std::string& v) { e.SetFrameRate(v); }},
        {"fpsmax", [](TCustomFFmpeg& e, const std::string& v) { e.SetMaxFrameRate(v); }},
        {"s", [](TCustomFFmpeg& e, const std::string& v) { e.SetFrameSize(v); }},
        {"aspect", [](TCustomFFmpeg& e, const std::string& v) { e.SetFrameAspectRatio(v); }},
        {"pix_fmt", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyPixelFormat(v); }},
        {"croptop", [](TCustomFFmpeg& e, const std::string& v) { e.SetCropTop(StrToInt(v)); }},
        {"cropbottom", [](TCustomFFmpeg& e, const std::string& v) { e.SetCropBottom(StrToInt(v)); }},
        {"cropleft", [](TCustomFFmpeg& e, const std::string& v) { e.SetCropLeft(StrToInt(v)); }},
        {"cropright", [](TCustomFFmpeg& e, const std::string& v) { e.SetCropRight(StrToInt(v)); }},
        {"padtop", [](TCustomFFmpeg& e, const std::string& v) { e.SetPadTop(StrToInt(v)); }},
        {"padbottom", [](TCustomFFmpeg& e, const std::string& v) { e.SetPadBottom(StrToInt(v)); }},
        {"padleft", [](TCustomFFmpeg& e, const std::string& v) { e.SetPadLeft(StrToInt(v)); }},
        {"padright", [](TCustomFFmpeg& e, const std::string& v) { e.SetPadRight(StrToInt(v)); }},
        {"padcolor", [](TCustomFFmpeg& e, const std::string& v) { e.SetPadColor(StrToInt(v)); }},
        {"intra", SWITCH(IntraOnly)},
        {"vn", SWITCH(VideoDisable)},
        {"vdt", INTEGER(VideoDiscard)},
        {"qscale", [](TCustomFFmpeg& e, const std::string& v) { e.SetQScale(StrToFloat(v)); }},
        {"rc_override", [](TCustomFFmpeg& e, const std::string& v) { e.RcOverride.Assign(v); }},
        {"vcodec", [](TCustomFFmpeg& e, const std::string& v) { e.SetVideoCodec(v); }},
        {"me_threshold", INTEGER(MeThreshold)},
        {"sameq", SWITCH(SameQuality)},
        {"pass", [](TCustomFFmpeg& e, const std::string& v) { e.SetPassNumber(StrToInt(v)); }},
        {"passlogfile", [](TCustomFFmpeg& e, const std::string& v) { e.PassLogFileName = v; }},
        {"deinterlace", SWITCH(Deinterlace)},
        {"autorotate", INTEGER(AutoRotate)},
        {"deinterlace_auto", INTEGER(DeinterlaceAuto)},
        {"field_order", INTEGER(KeepFieldOrder)},
        {"keep_location", INTEGER(KeepLocation)},
        {"audio_streams", [](TCustomFFmpeg& e, const std::string& v) { e.AudioSourceStreams = e.StreamNumbers("audio_streams", v); }},
        {"subtitle_streams",
         [](TCustomFFmpeg& e, const std::string& v) { e.SubtitleSourceStreams = e.StreamNumbers("subtitle_streams", v); }},
        {"keep_timing", INTEGER(KeepSourceTiming)},
        {"hdr", [](TCustomFFmpeg& e, const std::string& v) { e.SetHdrOutput(v); }},
        {"psnr", SWITCH(Psnr)},
        {"vstats", [](TCustomFFmpeg& e, const std::string&) { e.ApplyVstats(); }},
        {"vstats_file",
         [](TCustomFFmpeg& e, const std::string& v) {
             // The earlier name, perhaps one made by ApplyVstats, is released before the new one
             // is assigned. When both vstats and vstats_file are given, the later one decides the
             // file name.
             e.VstatsFileName.Release();
             e.VstatsFileName.Assign(v);
         }},
        {"vhook", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyVhook(v); }},
        {"intra_matrix", [](TCustomFFmpeg& e, const std::string& v) { e.ParseMatrix(v, e.IntraMatrix); }},
        {"inter_matrix", [](TCustomFFmpeg& e, const std::string& v) { e.ParseMatrix(v, e.InterMatrix); }},
        {"top", INTEGER(TopFieldFirst)},
        {"dc", INTEGER(IntraDcPrecision)},
        {"vtag", [](TCustomFFmpeg& e, const std::string& v) { e.SetVideoTag(v); }},
        {"newvideo", [](TCustomFFmpeg& e, const std::string&) { e.NewStream("newvideo"); }},
        {"qphist", SWITCH(QpHistogram)},
        {"ab", [](TCustomFFmpeg& e, const std::string& v) { e.ApplyBitrate("ab", v); }},
        {"aframes", [](TCustomFFmpeg& e, const std::string& v) { e.MaxFrames[fkAudio] = StrToInt(v); }},
        {"aq", SINGLE(AudioQScale)},
        {"ar", [](TCustomFFmpeg& e, const std::string& v) { e.SetAudioSampleRate(StrToInt(v)); }},
        {"ac", [](TCustomFFmpeg& e, const std::string& v) { e.SetAudioChannels(StrToInt(v)); }},
        {"an", SWITCH(AudioDisable)},
        {"acodec", [](TCustomFFmpeg& e, const std::string& v) { e.SetAudioCodec(v); }},
        {"atag", [](TCustomFFmpeg& e, const std::string& v) { e.SetAudioTag(v); }},
        {"vol", INTEGER(AudioVolume)},
        {"newaudio", [](TCustomFFmpeg& e, const std::string&) { e.NewStream("newaudio"); }},
        {"alang", [](TCustomFFmpeg& e, const std::string& v) { e.AudioLanguage = v; }},
        {"sn", SWITCH(SubtitleDisable)},
        {"scodec", [](TCustomFFmpeg& e, const std::string& v) { e.SetSubtitleCodec(v); }},
        {"newsubtitle", [](TCustomFFmpeg& e, const std::string&) { e.NewStream("newsubtitle"); }},
        {"slang", [](TCustomFFmpeg& e, const std::string& v) { e.SubtitleLanguage = v; }},
        {"vc", INTEGER(VideoChannel)},
        {"tvstd", [](TCustomFFmpeg& e, const std::string& v) { e.VideoStandard.Assign(v); }},
        {"isync", SWITCH(InputSync)},
        {"muxdelay", SINGLE(MuxMaxDelay)},
        {"muxpreload", SINGLE(MuxPreload)},
        {"absf", refused},
        {"vbsf", refused},
        {"sbsf", refused},
        {"apre", doNothing},
        {"vpre", doNothing},
        {"spre", doNothing},
    };
#undef SWITCH
#undef INTEGER
#undef SINGLE
    return table;
}

// True for each keyword in the table, including those that do nothing or are refused, so a true
// result does not mean that ApplyOption will change a setting.
bool IsEngineKeyword(std::string_view AKeyword) { return OptionTable::Get().contains(AKeyword); }

// Applies one keyword with its value. A keyword outside the table goes to SetGenericOption, and a
// failure there is logged and kept in IgnoredOptionReason without an exception. A keyword in the
// table is refused, logged as having no effect, or run through its handler, whose exceptions pass
// on to the caller.
void TCustomFFmpeg::ApplyOption(const std::string& Keyword, const std::string& Value) {
    const auto& table = OptionTable::Get();
    const auto it = table.find(Keyword);
    // Cleared before anything can return or throw, so a reason found after the call belongs to
    // this option and not to an earlier one.
    IgnoredOptionReason.clear();
    if (it == table.end()) {
        if (!SetGenericOption(Keyword, Value)) {
            IgnoredOptionReason = "no such option, or a value it does not take";
            Log(0, "Option " + Keyword + "=" + Value + " ignored: " + IgnoredOptionReason);
        }
        return;
    }
    if (Keyword == "threads" || Keyword == "absf" || Keyword == "vbsf" || Keyword == "sbsf")
        throw FFMpegException("TODO: option - " + Keyword);
    // This list must match the doNothing entries of the table. A keyword that has the empty
    // handler but is absent here would be accepted without a log line. One that is here but absent
    // from the table would never get this far, because the lookup above has already sent it to the
    // generic path.
    static const std::string_view doNothing[] = {"L", "h", "version", "formats", "i",
                                                 "y", "benchmark", "apre", "vpre", "spre"};
    for (std::string_view k : doNothing) {
        if (Keyword == k) {
            Log(1, "Do nothing: option - " + Keyword);
            return;
        }
    }
    it->second(*this, Value);
}

// ---- numbers with guards ------------------------------------------------------

void TCustomFFmpeg::SetAudioSampleRate(int Value) {
    // Zero and negative numbers are ignored without an exception, and the former rate stays.
    // SetAudioChannels treats the channel count in the same way.
    if (Value > 0) AudioSampleRate = Value;
}

void TCustomFFmpeg::SetAudioChannels(int Value) {
    if (Value > 0) AudioChannels = Value;
}

void TCustomFFmpeg::SetVerbosity(int Value) {
    // The number is kept in the object and also handed to SetProcessLogLevel, so change verbosity
    // through this setter: writing the field alone would leave the two apart.
    Verbosity = Value;
    SetProcessLogLevel(Value);
}

void TCustomFFmpeg::SetQScale(double Value) {
    // The test is written as "not inside the range" so that NaN is refused too, since every
    // comparison with NaN is false. 0.0 is refused and 255.0 is accepted.
    if (!(Value > 0.0 && Value <= 255.0)) throw FFMpegException("qscale must be > 0.0 and <= 255");
    VideoQScale = static_cast<float>(Value);
}

void TCustomFFmpeg::SetPassNumber(int Value) {
    if (Value != 1 && Value != 2) throw FFMpegException("pass number can be only 1 or 2");
    PassNumber = Value;
}

void TCustomFFmpeg::SetRecordingTimeMs(int64_t Milliseconds) {
    // Zero or less means no limit was given: both RecordingTime and TotalDuration stay as they
    // are.
    if (Milliseconds <= 0) return;
    // RecordingTime is in microseconds while TotalDuration is an int in milliseconds, so 5000 is
    // stored as 5000000 here and as 5000 there. The limit below is capped at INT_MAX, because a
    // longer time would not fit the int.
    RecordingTime = Milliseconds * 1000;
    // The output lasts the recording time or what the inputs hold, whichever is shorter.
    const int limit = Milliseconds > INT_MAX ? INT_MAX : static_cast<int>(Milliseconds);
    // A TotalDuration of zero or less counts as not known and takes the limit; a positive one can
    // only be lowered here. With a limit of 5000, a total of 60000 becomes 5000 and a total of
    // 3000 stays 3000.
    if (TotalDuration <= 0 || TotalDuration > limit) TotalDuration = limit;
}

// ---- texts ---------------------------------------------------------------------

void TCustomFFmpeg::SetTitle(const std::string& Value) {
    // An empty text leaves the former title in place, so this setter cannot be used to clear it.
    // The five text setters below keep the same rule.
    if (!Value.empty()) Title = Value;
}
void TCustomFFmpeg::SetAuthor(const std::string& Value) {
    if (!Value.empty()) Author = Value;
}
void TCustomFFmpeg::SetCopyright(const std::string& Value) {
    if (!Value.empty()) Copyright = Value;
}
void TCustomFFmpeg::SetComment(const std::string& Value) {
    if (!Value.empty()) Comment = Value;
}
void TCustomFFmpeg::SetGenre(const std::string& Value) {
    if (!Value.empty()) Genre = Value;
}
void TCustomFFmpeg::SetAlbum(const std::string& Value) {
    if (!Value.empty()) Album = Value;
}

// ---- codecs and tags -----------------------------------------------------------

namespace {

// "copy" marks stream copy and leaves the name empty; a later name does not
// clear the copy mark (stream creation clears both).
void SetCodecName(const std::string& value, TLibText& name, int& streamCopy) {
    if (value.empty()) return;
    // The old name goes before the branch, so "copy" given after a codec name leaves no name
    // behind. An empty value has already returned and changes neither the name nor the copy mark.
    name.Release();
    if (value == "copy")
        streamCopy = 1;
    else
        name.Assign(value);
}

// Packs four characters with the first in the lowest byte, the order FFmpeg uses for codec tags.
// "avc1" is 0x61, 0x76, 0x63, 0x31 and gives 0x31637661. The length is counted in bytes, so a
// UTF-8 character outside ASCII takes up more than one of the four.
int FourCC(const std::string& value, const char* kind) {
    if (value.size() != 4) throw EAssertionFailed(std::string(kind) + " tag parameter must be 4 chars");
    // The step through unsigned char matters for bytes above 0x7F: where char is signed they would
    // be sign-extended and overwrite the higher bytes of the tag. Unsigned arithmetic also lets
    // the fourth byte reach the top bit without signed overflow.
    const auto b = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(value[i])); };
    return static_cast<int>(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
}

}  // namespace

void TCustomFFmpeg::SetVideoCodec(const std::string& Value) { SetCodecName(Value, VideoCodecName, VideoStreamCopy); }
void TCustomFFmpeg::SetAudioCodec(const std::string& Value) { SetCodecName(Value, AudioCodecName, AudioStreamCopy); }
void TCustomFFmpeg::SetSubtitleCodec(const std::string& Value) {
    SetCodecName(Value, SubtitleCodecName, SubtitleStreamCopy);
}

void TCustomFFmpeg::SetVideoTag(const std::string& Value) {
    // An empty value means no tag is wanted and must be caught here, because FourCC throws for any
    // length other than four. SetAudioTag does the same.
    if (!Value.empty()) VideoCodecTag = FourCC(Value, "video");
}
void TCustomFFmpeg::SetAudioTag(const std::string& Value) {
    if (!Value.empty()) AudioCodecTag = FourCC(Value, "audio");
}

// ---- picture geometry ----------------------------------------------------------

void TCustomFFmpeg::SetFrameRate(const std::string& Value) {
    if (Value.empty()) return;
    // The parser takes a number, a fraction such as "30000/1001" or a name such as "ntsc", and
    // refuses a rate that is zero or negative.
    if (av_parse_video_rate(&FrameRate, Value.c_str()) < 0) throw FFMpegException("Incorrect frame rate");
    // Set only after a successful parse, so that a rate asked for by the user can be told from a
    // value FrameRate held already. SetMaxFrameRate uses the same parser but leaves this mark
    // alone.
    FrameRateGiven = true;
}

void TCustomFFmpeg::SetMaxFrameRate(const std::string& Value) {
    if (Value.empty()) return;
    if (av_parse_video_rate(&MaxFrameRate, Value.c_str()) < 0) throw FFMpegException("Incorrect frame rate");
}

void TCustomFFmpeg::SetFrameSize(const std::string& Value) {
    if (Value.empty()) return;
    // The text is either a pair such as "640x480" or a name such as "hd720". The result replaces
    // both sides, including whatever earlier crops had subtracted from them, so the order of size
    // and crop options matters.
    if (av_parse_video_size(&FrameWidth, &FrameHeight, Value.c_str()) < 0)
        throw FFMpegException("Incorrect frame size");
    if ((FrameWidth % 2) != 0 || (FrameHeight % 2) != 0) throw FFMpegException("Frame size must be a multiple of 2");
}

void TCustomFFmpeg::SetFrameAspectRatio(const std::string& Value) {
    if (Value.empty()) return;
    double ratio = 0.0;
    if (const auto colon = Value.find(':'); colon != std::string::npos) {
        // A part that is not an integer counts as 0, and a divisor of zero or less makes the whole
        // ratio 0, so no division by zero can happen. The cast keeps the fraction: "16:9" gives
        // about 1.778, where integer division would give 1.
        const int a = TryStrToInt(Value.substr(0, colon)).value_or(0);
        const int b = TryStrToInt(Value.substr(colon + 1)).value_or(0);
        ratio = b > 0 ? static_cast<double>(a) / b : 0.0;
    } else {
        ratio = TryStrToFloat(Value).value_or(0.0);
    }
    // 0.0 stands for every failure above, whether unreadable text, a bad divisor or a plain zero,
    // so one check covers both ways of writing the ratio.
    if (ratio == 0.0) throw FFMpegException("Incorrect aspect ratio specification.");
    FrameAspectRatio = static_cast<float>(ratio);
}

void TCustomFFmpeg::ApplyCrop(int Value, int& Crop, int& FrameSide, const char* side, const char* direction) {
    // A negative crop is ignored, while an odd one throws. Both tests come before any change, so a
    // refused crop leaves Crop and FrameSide untouched.
    if (Value < 0) return;
    if (Value % 2 != 0) throw FFMpegException(std::string(side) + " crop size must be a multiple of 2");
    // FrameSide is what earlier crops have left, so opposite edges are checked together. With a
    // height of 480, a top crop of 100 leaves 380; a bottom crop of 380 is then refused and 378
    // leaves 2. Even a crop of 0 needs a side above zero, so the frame size has to be set first.
    if (Value >= FrameSide)
        throw FFMpegException(std::string(direction) +
                              " crop dimensions are outside the range of the original image.\n"
                              "Remember to crop first and scale second.");
    Crop = Value;
    FrameSide -= Value;
}

void TCustomFFmpeg::SetCropTop(int Value) { ApplyCrop(Value, CropTop, FrameHeight, "Top", "Vertical"); }
void TCustomFFmpeg::SetCropBottom(int Value) { ApplyCrop(Value, CropBottom, FrameHeight, "Bottom", "Vertical"); }
void TCustomFFmpeg::SetCropLeft(int Value) { ApplyCrop(Value, CropLeft, FrameWidth, "Left", "Horizontal"); }
void TCustomFFmpeg::SetCropRight(int Value) { ApplyCrop(Value, CropRight, FrameWidth, "Right", "Horizontal"); }

// Follows ApplyCrop in ignoring negative values and refusing odd ones, but has no upper bound and
// does not change the frame size: the pad is only recorded.
void TCustomFFmpeg::ApplyPad(int Value, int& Pad, const char* side) {
    if (Value < 0) return;
    if (Value % 2 != 0) throw FFMpegException(std::string(side) + " pad size must be a multiple of 2");
    Pad = Value;
}

void TCustomFFmpeg::SetPadTop(int Value) { ApplyPad(Value, PadTop, "Top"); }
void TCustomFFmpeg::SetPadBottom(int Value) { ApplyPad(Value, PadBottom, "Bottom"); }
void TCustomFFmpeg::SetPadLeft(int Value) { ApplyPad(Value, PadLeft, "Left"); }
void TCustomFFmpeg::SetPadRight(int Value) { ApplyPad(Value, PadRight, "Right"); }

void TCustomFFmpeg::ApplyPixelFormat(const std::string& Value) {
    if (Value != "list") {
        // av_get_pix_fmt returns AV_PIX_FMT_NONE for a name it does not know, and FramePixelFormat
        // then holds that value; no exception is raised here.
        FramePixelFormat = av_get_pix_fmt(Value.c_str());
        return;
    }
    // The value "list" only prints the formats and leaves FramePixelFormat alone. Without a log
    // handler nobody would receive the lines, so the loop is skipped.
    if (!LogHandler) return;
    // The loop starts at -1 because av_get_pix_fmt_string writes the column headings for a
    // negative format. The values 0 to 39 then give one line each.
    for (int i = -1; i < 40; ++i) {
        char line[128] = {};
        av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(i));
        Log(1, Trim(line));
    }
}

// ---- times -----------------------------------------------------------------------

void TCustomFFmpeg::ParseDurationOrDate(const std::string& Keyword, const std::string& Value, bool IsDuration,
                                        int64_t& Out) {
    // Reads a duration such as "90" or "00:01:30", both giving 90000000 microseconds, or a date. A
    // negative duration is valid here and left to the caller: ss refuses it, t ignores it and
    // itsoffset stores it.
    int64_t us = 0;
    if (av_parse_time(&us, Value.c_str(), IsDuration ? 1 : 0) < 0) {
        throw FFMpegException("Invalid " + std::string(IsDuration ? "duration" : "date") + " specification for " +
                              Keyword + ": " + Value);
    }
    // Out is written only on success. The itsoffset handler relies on this, as it passes the
    // engine's own field and would otherwise lose the former offset on a bad text.
    Out = us;
}

// ---- formats -----------------------------------------------------------------------

namespace {

// "pgmyuv" is read and written by the image2 format now.
std::string ResolvePgmyuv(TCustomFFmpeg& e, const std::string& name, const std::function<void()>& warn) {
    // Any other name comes back unchanged and without a warning. PgmyuvCompatibility is only ever
    // set here, so it stays 1 when another format is chosen afterwards.
    if (name != "pgmyuv") return name;
    e.PgmyuvCompatibility = 1;
    warn();
    return "image2";
}

}  // namespace

void TCustomFFmpeg::SetInputFormat(const std::string& Name) {
    if (Name.empty()) return;
    const std::string name = ResolvePgmyuv(*this, Name, [&] { Log(1, "pgmyuv format is deprecated, use image2"); });
    // The lookup uses the resolved name, so "pgmyuv" finds the image2 demuxer. An unknown name
    // gives null, which is turned into an exception; an empty name has returned earlier and keeps
    // the former choice.
    ForcedInputFormat = av_find_input_format(name.c_str());
    if (!ForcedInputFormat) throw FFMpegException(Printf("Unknown input format: %s", name.c_str()));
}

void TCustomFFmpeg::SetOutputFormat(const std::string& Name) {
    if (Name.empty()) return;
    const std::string name = ResolvePgmyuv(*this, Name, [&] { Log(1, "pgmyuv format is deprecated, use image2"); });
    // With no file name and no MIME type to go by, av_guess_format can match on the format name
    // alone.
    ForcedOutputFormat = av_guess_format(name.c_str(), nullptr, nullptr);
    if (!ForcedOutputFormat) throw FFMpegException(Printf("Unknown output format: %s", name.c_str()));
}

// The f keyword does not say whether it describes an input or an output, so the name is looked up
// as both and one match is enough. "md5" is only a muxer: ForcedInputFormat becomes null,
// ForcedOutputFormat is set and no exception follows.
void TCustomFFmpeg::SetFormat(const std::string& Name) {
    const std::string name = ResolvePgmyuv(*this, Name, [&] { Log(1, "pgmyuv format is deprecated, use image2"); });
    ForcedInputFormat = av_find_input_format(name.c_str());
    ForcedOutputFormat = av_guess_format(name.c_str(), nullptr, nullptr);
    if (!ForcedInputFormat && !ForcedOutputFormat)
        throw FFMpegException(Printf("Unknown input or output format: %s", name.c_str()));
}

// ---- mappings --------------------------------------------------------------------------

namespace {

// Skips the one separator character after a number, if any.
void SkipSeparator(const std::string& text, std::size_t& pos) {
    // Any character is accepted as the separator, so "0:1" and "0.1" read alike. At the end of the
    // text pos stays put and never passes the size.
    if (pos < text.size()) ++pos;
}

}  // namespace

void TCustomFFmpeg::ApplyMap(const std::string& Value) {
    // Checked before parsing, so the store at the end always has a free slot in StreamMaps.
    if (StreamMapCount >= MAX_STREAM_MAPS)
        throw FFMpegException("Too many stream maps (at most " + std::to_string(MAX_STREAM_MAPS) + ")");
    TStreamMap m;
    std::size_t pos = 0;
    m.FileIndex = static_cast<int>(CStrToL(Value, pos));
    SkipSeparator(Value, pos);
    m.StreamIndex = static_cast<int>(CStrToL(Value, pos));
    // Text left after the second number names the stream to synchronise with. "0:1:0:2" maps
    // stream 1 of file 0 and synchronises it with stream 2 of file 0, while plain "0:1" is
    // synchronised with itself.
    if (pos < Value.size()) {
        SkipSeparator(Value, pos);
        m.SyncFileIndex = static_cast<int>(CStrToL(Value, pos));
        SkipSeparator(Value, pos);
        m.SyncStreamIndex = static_cast<int>(CStrToL(Value, pos));
    } else {
        m.SyncFileIndex = m.FileIndex;
        m.SyncStreamIndex = m.StreamIndex;
    }
    StreamMaps[StreamMapCount++] = m;
}

void TCustomFFmpeg::ApplyMetadataMap(const std::string& Value) {
    if (MetadataMapCount >= MAX_META_DATA_MAPS)
        throw FFMpegException("Too many metadata maps (at most " + std::to_string(MAX_META_DATA_MAPS) + ")");
    TMetadataMap m;
    std::size_t pos = 0;
    // The output file comes first: "1:0" gives output file 1 and input file 0.
    m.OutputFileIndex = static_cast<int>(CStrToL(Value, pos));
    SkipSeparator(Value, pos);
    m.InputFileIndex = static_cast<int>(CStrToL(Value, pos));
    MetadataMaps[MetadataMapCount++] = m;
}

void TCustomFFmpeg::ApplyTsScale(const std::string& Value) {
    std::size_t pos = 0;
    const long stream = CStrToL(Value, pos);
    SkipSeparator(Value, pos);
    const double scale = CStrToD(Value, pos);
    // As an unsigned number a negative index becomes huge, so this single comparison refuses both
    // -1 and anything from MAX_STREAMS up.
    if (static_cast<unsigned long>(stream) >= static_cast<unsigned long>(MAX_STREAMS))
        throw FFMpegException("stream index over MAX_STREAMS(" + std::to_string(MAX_STREAMS) + ")");
    if (InputFileCount >= MAX_FILES)
        throw FFMpegException("Too many input files (at most " + std::to_string(MAX_FILES) + ")");
    // The row is InputFileCount, one past the inputs counted so far, so the scale belongs to the
    // next input and has to be given before it. "1:0.5" stores 0.5 for stream 1 of that input.
    InputFileTsScales[InputFileCount][stream] = scale;
}

// ---- statistics file -------------------------------------------------------------------

void TCustomFFmpeg::ApplyVstats() {
    std::error_code ec;
    // The log goes next to the running program, found through the Linux link /proc/self/exe. With
    // the error code overload a failed read throws nothing and gives an empty path; the folder is
    // then empty and the file name is relative to the current directory.
    std::string folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Six digits and the final zero fit easily. At 14:05:09 local time the file is called
    // vstats_140509.log.
    char hhnnss[16];
    std::strftime(hhnnss, sizeof hhnnss, "%H%M%S", &local);
    VstatsFileName.Release();
    VstatsFileName.Assign(folder + "vstats_" + hhnnss + ".log");
}

std::vector<int> TCustomFFmpeg::StreamNumbers(const std::string& Keyword, const std::string& Value) {
    std::vector<int> streams;
    // The loop runs while start <= size, so the piece after a last comma, or an empty value, is
    // still checked as a number. For "0,2" the pieces start at 0 and 2; with no further comma,
    // npos is cut to the size 3, start becomes 4 and the loop ends.
    for (std::size_t start = 0; start <= Value.size();) {
        const std::size_t comma = std::min(Value.find(',', start), Value.size());
        const std::optional<int32_t> index = TryStrToInt(Trim(Value.substr(start, comma - start)));
        // Spaces around a number are trimmed first, and 0 to 9999 is accepted. One bad piece
        // rejects the whole list, so the calling handler's assignment does not happen and the
        // engine keeps its former list.
        if (!index || *index < 0 || *index >= 10000)
            throw FFMpegException(Keyword + " takes stream numbers of the first input, comma separated: \"" + Value +
                                  "\"");
        // Order and repeats are kept as written: "2,0,2" gives three entries.
        streams.push_back(*index);
        start = comma + 1;
    }
    return streams;
}

}  // namespace vidmorph
