#include "apply_rules.h"

#include <algorithm>
#include <array>

#include "conversions.h"
#include "profile_values.h"

namespace vidmorph {

namespace {

constexpr std::array<std::string_view, 11> kAudioOnlyExtensions = {"aac", "ac3", "au",  "mp2", "mp3", "wav",
                                                                   "wma", "ra",  "m4a", "asf", "amr"};

// The frame-rate choice reaches every rule: "Auto" leaves the rate unset.
void SetFrameRate(const TProfileLists& L, TOutputOptions& o) {
    o.FrameRate = FrameRateOf(L.ComboVideoFramerate.Text());
}

// The channel list's choice: "Stereo" writes two channels, "Mono" one,
// whatever the source has (a 5.1 source is mixed down).
void SetChannels(const TProfileLists& L, TOutputOptions& o) {
    o.AudioChannels = L.ComboAudioChannels.Text() == "Stereo" ? 2 : 1;
}

// The encoders of today's codec labels.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTodayEncoders = {{
    {"H.264", "libx264"},
    {"HEVC", "libx265"},
    {"VP9", "libvpx-vp9"},
    {"AV1", "libsvtav1"},
    {"AAC", "aac"},
    {"Opus", "libopus"},
    {"FLAC", "flac"},
    {"Vorbis", "libvorbis"},
}};

std::string TodayEncoder(std::string_view ALabel) {
    for (const auto& [label, encoder] : kTodayEncoders)
        if (label == ALabel) return std::string(encoder);
    return LowerCase(ALabel);
}

}  // namespace

int TargetMegabytesOf(std::string_view AQuality) {
    constexpr std::string_view kFront = "fits in ", kBack = " MB";
    if (AQuality.size() <= kFront.size() + kBack.size() || AQuality.substr(0, kFront.size()) != kFront ||
        AQuality.substr(AQuality.size() - kBack.size()) != kBack)
        return 0;
    const std::string_view number = AQuality.substr(kFront.size(), AQuality.size() - kFront.size() - kBack.size());
    return std::max(0, TryStrToInt(std::string(number)).value_or(0));
}

void SetCodecToday(const TheAVCodec& ARow, const TProfileLists& L, TOutputOptions& o) {
    std::string lines;
    if (L.ComboVideoCodec.Count() == 0) {
        o.DisableVideo = true;
    } else {
        o.VideoCodec = TodayEncoder(L.ComboVideoCodec.Text());
        const std::string size = L.ComboVideoSize.Text();
        if (size != "Original Video Size") o.FrameSize = GetFrameSize(size);
        const std::string quality = L.ComboVideoBitrate.Text();
        const auto crf = std::find_if(ARow.QualityCrf.begin(), ARow.QualityCrf.end(),
                                      [&](const auto& entry) { return entry.first == quality; });
        if (crf != ARow.QualityCrf.end())
            lines += "b=0\ncrf=" + std::to_string(crf->second) + "\n";
        else if (quality.find("Kbps") != std::string::npos)
            o.VideoBitrate = ThousandsOf(quality);
        SetFrameRate(L, o);
        // Interlaced sources (camcorders, TV) come out progressive, as today's screens show them.
        lines += "deinterlace_auto=1\nfield_order=1\n";
        // With the rate "Auto", a phone's variable rate keeps each picture's time.
        lines += "keep_timing=1\n";
    }
    o.AudioCodec = TodayEncoder(L.ComboAudioCodec.Text());
    SetChannels(L, o);
    // "Original": the source's channels, up to what the device holds.
    if (L.ComboAudioChannels.Text() == "Original") o.AudioChannels = 0;
    if (const std::string quality = L.ComboAudioBitrate.Text(); quality.find("Kbps") != std::string::npos)
        o.AudioBitrate = ThousandsOf(quality);
    if (const std::string rate = L.ComboSamplingRate.Text(); rate.find("Hz") != std::string::npos)
        o.AudioSampleRate = NumberOf(rate);
    for (const std::string& line : ARow.EncoderOptions) lines += line + "\n";
    o.ExtraOptions = lines + o.ExtraOptions;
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
    if (L.OutputExtension == "3GP" || L.OutputExtension == "3G2") o.AudioChannels = 1;
    if (IsAudioOnlyExtension(L.OutputExtension)) o.DisableVideo = true;
    o.VideoBitrate = ThousandsOf(L.ComboVideoBitrate.Text());
    const std::string audioQuality = L.ComboAudioBitrate.Text();
    const bool kbps = audioQuality.find("Kbps") != std::string::npos;
    o.AudioBitrate = kbps ? ThousandsOf(audioQuality) : NumberOf(audioQuality);
    o.AudioSampleRate = NumberOf(L.ComboSamplingRate.Text());
    SetFrameRate(L, o);
}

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
    o.AudioBitrate = NumberOf(L.ComboAudioBitrate.Text());
    o.AudioSampleRate = NumberOf(L.ComboSamplingRate.Text());
    o.AudioChannels = 1;
    SetFrameRate(L, o);
}

}  // namespace vidmorph
