/*
 * Turns the choices held in a profile's lists into the fields of TOutputOptions. SetCodecToday
 * takes its values from the row's own entries, while SetCodec, SetCodecApple and SetCodec3GP parse
 * the text the lists show, so rewording a label can change what they produce. None of them resets
 * the options first: a field they skip keeps what the caller put there, and Options is appended
 * to.
 */
#include "apply_rules.h"

#include <algorithm>
#include <array>

#include "conversions.h"
#include "profile_values.h"

namespace vidmorph {

namespace {

// Entries must be lower case and without a dot, since the lookup lowers only its argument: "MP3"
// finds "mp3".
constexpr std::array<std::string_view, 11> kAudioOnlyExtensions = {"aac", "ac3", "au",  "mp2", "mp3", "wav",
                                                                   "wma", "ra",  "m4a", "asf", "amr"};

// The frame-rate choice reaches every rule: "Auto" leaves the rate unset.
void SetFrameRate(const TProfileLists& L, TOutputOptions& o) {
    o.FrameRate = FrameRateOf(L.ComboVideoFramerate.Text());
}

// The channel list's choice: "Stereo" writes two channels, "Mono" one,
// whatever the source has (a 5.1 source is mixed down).
void SetChannels(const TProfileLists& L, TOutputOptions& o) {
    // Every text other than "Stereo" gives one channel, including an empty one and "Original".
    o.AudioChannels = L.ComboAudioChannels.Text() == "Stereo" ? 2 : 1;
}

}  // namespace

void SetCodecToday(const TheAVCodec& ARow, const TProfileLists& L, TOutputOptions& o) {
    // Today's entries say what they stand for beside their labels.
    static const TChoiceValue kNone{};
    // A choice without a value falls back to kNone, which is static so that the returned reference
    // stays valid after the lambda ends.
    const auto chosen = [&L](const std::optional<TListFill>& AFill, const TSettingList& AList) -> const TChoiceValue& {
        const TChoiceValue* value = ChosenValue(AFill, AList);
        return value ? *value : kNone;
    };
    const auto option = [&o](std::string AKey, std::string AValue) {
        o.Options.push_back({std::move(AKey), std::move(AValue), TOptionOrigin::Row});
    };
    // An empty video list marks a sound-only profile: the video fields and options are skipped,
    // and the audio part below still runs.
    if (L.ComboVideoCodec.Count() == 0) {
        o.DisableVideo = true;
    } else {
        o.VideoCodec = chosen(ARow.Fill.VideoCodec, L.ComboVideoCodec).Encoder;
        // An explicit size wins over AutoSize, so 1280 and 720 give "1280x720"; with neither,
        // FrameSize stays untouched.
        if (const TChoiceValue& size = chosen(ARow.Fill.VideoSize, L.ComboVideoSize); size.Width > 0)
            o.FrameSize = std::to_string(size.Width) + "x" + std::to_string(size.Height);
        else if (size.AutoSize)
            o.FrameSize = "Auto";
        const TChoiceValue& quality = chosen(ARow.Fill.VideoBitrate, L.ComboVideoBitrate);
        // Zero is a valid Crf, hence the test against 0 and not above it. A Crf of 23 adds b=0 and
        // crf=23 and leaves VideoBitrate alone.
        if (quality.Crf >= 0)
            option("b", "0"), option("crf", std::to_string(quality.Crf));
        else if (quality.BitRate > 0)
            o.VideoBitrate = quality.BitRate;
        // Kept as a fraction so that rates such as 30000/1001 lose nothing to rounding.
        if (const TChoiceValue& rate = chosen(ARow.Fill.VideoFramerate, L.ComboVideoFramerate); rate.RateNum > 0)
            o.FrameRate = std::to_string(rate.RateNum) + "/" + std::to_string(rate.RateDen);
        // Interlaced sources (camcorders, TV) come out progressive, as today's screens show them.
        option("deinterlace_auto", "1"), option("field_order", "1");
        // With the rate "Auto", a phone's variable rate keeps each picture's time.
        option("keep_timing", "1");
    }
    o.AudioCodec = chosen(ARow.Fill.AudioCodec, L.ComboAudioCodec).Encoder;
    // Must run before the "Original" test, because it would set that choice to 1.
    SetChannels(L, o);
    // "Original": the source's channels, up to what the device holds.
    if (L.ComboAudioChannels.Text() == "Original") o.AudioChannels = 0;
    if (const int rate = chosen(ARow.Fill.AudioBitrate, L.ComboAudioBitrate).BitRate; rate > 0) o.AudioBitrate = rate;
    if (const int hz = chosen(ARow.Fill.SamplingRate, L.ComboSamplingRate).Hz; hz > 0) o.AudioSampleRate = hz;
    for (const std::string& line : ARow.EncoderOptions) o.Options.push_back(OptionOfLine(line, TOptionOrigin::Row));
}

bool IsAudioOnlyExtension(std::string_view AExtension) {
    const std::string ext = LowerCase(AExtension);
    for (std::string_view e : kAudioOnlyExtensions)
        if (e == ext) return true;
    return false;
}

void SetCodec(const TProfileLists& L, TOutputOptions& o) {
    o.VideoCodec = VideoEncoderName(L.ComboVideoCodec.Text(), true);
    o.AudioCodec = AudioEncoderName(L.ComboAudioCodec.Text());
    const std::string size = L.ComboVideoSize.Text();
    if (size != "Original Video Size") o.FrameSize = GetFrameSize(size);
    SetChannels(L, o);
    // Overrides the channel list, so it has to follow SetChannels: "Stereo" still ends as one
    // channel here.
    if (L.OutputExtension == "3GP" || L.OutputExtension == "3G2") o.AudioChannels = 1;
    if (IsAudioOnlyExtension(L.OutputExtension)) o.DisableVideo = true;
    o.VideoBitrate = ThousandsOf(L.ComboVideoBitrate.Text());
    const std::string audioQuality = L.ComboAudioBitrate.Text();
    // The list may mix both notations: a text with "Kbps" is read in thousands, another as the
    // plain number.
    const bool kbps = audioQuality.find("Kbps") != std::string::npos;
    o.AudioBitrate = kbps ? ThousandsOf(audioQuality) : NumberOf(audioQuality);
    o.AudioSampleRate = NumberOf(L.ComboSamplingRate.Text());
    SetFrameRate(L, o);
}

// Leaves AudioChannels as the caller set it, and the sound encoder is fixed whatever the audio
// codec list says.
void SetCodecApple(const TProfileLists& L, TOutputOptions& o) {
    o.VideoCodec = VideoEncoderName(L.ComboVideoCodec.Text(), false);
    o.AudioCodec = "libfaac";
    o.FrameSize = GetFrameSize(L.ComboVideoSize.Text());
    o.VideoBitrate = ThousandsOf(L.ComboVideoBitrate.Text());
    o.AudioBitrate = ThousandsOf(L.ComboAudioBitrate.Text());
    o.AudioSampleRate = NumberOf(L.ComboSamplingRate.Text());
    SetFrameRate(L, o);
}

void SetCodec3GP(const TProfileLists& L, TOutputOptions& o) {
    o.VideoCodec = VideoEncoderName(L.ComboVideoCodec.Text(), false);
    o.AudioCodec = "libamr_nb";
    o.FrameSize = GetFrameSize(L.ComboVideoSize.Text());
    o.VideoBitrate = ThousandsOf(L.ComboVideoBitrate.Text());
    // Read as a plain number, unlike the video bit rate above, which is in thousands.
    o.AudioBitrate = NumberOf(L.ComboAudioBitrate.Text());
    o.AudioSampleRate = NumberOf(L.ComboSamplingRate.Text());
    o.AudioChannels = 1;
    SetFrameRate(L, o);
}

}  // namespace vidmorph
