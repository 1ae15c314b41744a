#include "device_settings.h"

#include <cstdio>

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "conversions.h"
#include "job_options.h"
#include "profile_values.h"

namespace vidmorph {

const TDeviceFamily* FamilyOf(const TheAVCodec& ARow) { return ARow.Family.get(); }

const TVideoLimits* VideoLimitsOf(const TDeviceFamily& AFamily, std::string_view ACodec) {
    for (const TVideoLimits& v : AFamily.Video)
        if (v.Codec == ACodec) return &v;
    return nullptr;
}

std::string CodecOfEncoder(std::string_view AEncoder) {
    const std::string e = LowerCase(AEncoder);
    if (e == "libx264" || e == "h264") return "h264";
    if (e == "libxvid" || e == "xvid") return "mpeg4";
    if (e == "libx265") return "hevc";
    if (e == "libvpx-vp9") return "vp9";
    if (e == "libsvtav1" || e == "libaom-av1" || e == "librav1e") return "av1";
    if (e == "libopus") return "opus";
    if (e == "libvorbis") return "vorbis";
    return e;
}

namespace {

struct TLevel {
    int Idc;
    int MaxMbPerSecond, MaxFrameMbs, MaxKbps;
};
// H.264 levels (without 1b), Baseline/Main bit rates; High allows 1.25 times.
constexpr std::array<TLevel, 16> kH264Levels = {{{10, 1485, 99, 64},
                                                 {11, 3000, 396, 192},
                                                 {12, 6000, 396, 384},
                                                 {13, 11880, 396, 768},
                                                 {20, 11880, 396, 2000},
                                                 {21, 19800, 792, 4000},
                                                 {22, 20250, 1620, 4000},
                                                 {30, 40500, 1620, 10000},
                                                 {31, 108000, 3600, 14000},
                                                 {32, 216000, 5120, 20000},
                                                 {40, 245760, 8192, 20000},
                                                 {41, 245760, 8192, 50000},
                                                 {42, 522240, 8704, 50000},
                                                 {50, 589824, 22080, 135000},
                                                 {51, 983040, 36864, 240000},
                                                 {52, 2073600, 36864, 240000}}};
// MPEG-4 Simple Profile levels, lowest first, by profile-and-level byte.
constexpr std::array<TLevel, 7> kMpeg4SimpleLevels = {{{8, 1485, 99, 64},
                                                       {1, 1485, 99, 64},
                                                       {2, 5940, 396, 128},
                                                       {3, 11880, 396, 384},
                                                       {4, 36000, 1200, 4000},
                                                       {5, 40500, 1620, 8000},
                                                       {6, 108000, 3600, 12000}}};

template <std::size_t N>
int LowestLevel(const std::array<TLevel, N>& ALevels, int AWidth, int AHeight, double AFps, double AKbps) {
    const int mbs = ((AWidth + 15) / 16) * ((AHeight + 15) / 16);
    for (const TLevel& l : ALevels)
        if (mbs <= l.MaxFrameMbs && mbs * AFps <= l.MaxMbPerSecond * 1.0001 && AKbps <= l.MaxKbps) return l.Idc;
    return 0;
}

double FpsOf(const std::string& ARate, TRate AMost) {
    const std::size_t slash = ARate.find('/');
    if (slash != std::string::npos) {
        const auto num = TryStrToInt(ARate.substr(0, slash)), den = TryStrToInt(ARate.substr(slash + 1));
        if (num && den && *den > 0) return double(*num) / *den;
    }
    return AMost.Num > 0 ? double(AMost.Num) / AMost.Den : 30.0;
}

}  // namespace

int H264LevelFor(int AWidth, int AHeight, double AFps, int AKbps, bool AHighProfile) {
    return LowestLevel(kH264Levels, AWidth, AHeight, AFps, AHighProfile ? AKbps / 1.25 : AKbps);
}

int H264LevelKbps(int ALevelIdc, bool AHighProfile) {
    for (const TLevel& l : kH264Levels)
        if (l.Idc == ALevelIdc) return AHighProfile ? l.MaxKbps * 5 / 4 : l.MaxKbps;
    return 0;
}

int Mpeg4SimpleLevelFor(int AWidth, int AHeight, double AFps, int AKbps) {
    return LowestLevel(kMpeg4SimpleLevels, AWidth, AHeight, AFps, AKbps);
}

namespace {

std::string CodecLabel(std::string_view ACodec) {
    if (ACodec == "h264") return "H.264";
    if (ACodec == "mpeg4") return "MPEG-4 SP";
    if (ACodec == "h263") return "H.263";
    if (ACodec == "wmv2") return "WMV8";
    if (ACodec == "aac") return "AAC-LC";
    if (ACodec == "amr_nb") return "AMR-NB";
    if (ACodec == "mp3") return "MP3";
    if (ACodec == "mp2") return "MP2";
    if (ACodec == "wmav2") return "WMA2";
    if (ACodec == "pcm_s16le") return "PCM 16-bit";
    if (ACodec == "hevc") return "HEVC";
    if (ACodec == "vp9") return "VP9";
    if (ACodec == "av1") return "AV1";
    if (ACodec == "opus") return "Opus";
    if (ACodec == "flac") return "FLAC";
    if (ACodec == "vorbis") return "Vorbis";
    return std::string(ACodec);
}

std::string LevelText(int ALevelIdc) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", ALevelIdc / 10.0);
    return text;
}

// A picture area as a size where it is a 4:3 one ("320x240"), else in pixels.
std::string AreaText(int APixels) {
    const int width = static_cast<int>(std::lround(std::sqrt(APixels * 4.0 / 3.0)));
    if (width % 4 == 0 && width * (width / 4 * 3) == APixels)
        return std::to_string(width) + "x" + std::to_string(width / 4 * 3);
    return std::to_string(APixels) + " pixels";
}

std::string RateText(TRate ARate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(ARate.Num) / ARate.Den);
    return text;
}

// A deep source on a codec that keeps 10 bits, with an encoder that takes
// 4:2:0 10-bit pictures (x265 as built for the distribution may not).
bool TenBitPictures(const TVideoLimits* AVideo, const TSourceShape& ASource, const std::string& AEncoder) {
    if (!AVideo || !AVideo->TenBit || ASource.BitDepth <= 8) return false;
    const AVCodec* encoder = avcodec_find_encoder_by_name(AEncoder.c_str());
    if (!encoder || !encoder->pix_fmts) return false;
    for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_YUV420P10LE) return true;
    return false;
}

// The frame size within the chosen size (or the device's largest, for the
// source's size) as a box, keeping the picture's shape, either way up. A box
// is a most: a source within it keeps its own size, never enlarged. Sizes are
// even, as 4:2:0 needs.
void FitWithinBox(const TVideoLimits* AVideo, const TSourceShape& ASource, TOutputOptions& o) {
    const auto chosen = ReadVideoSize(o.FrameSize);
    int boxW = chosen ? chosen->first : AVideo ? AVideo->MaxWidth : 0;
    int boxH = chosen ? chosen->second : AVideo ? AVideo->MaxHeight : 0;
    const int w = ASource.Width, h = ASource.Height;
    if (w <= 0 || h <= 0) return;  // nothing to keep the shape of: the chosen size stands
    if ((w < h) != (boxW < boxH)) std::swap(boxW, boxH);
    const double scale = boxW > 0 && boxH > 0 ? std::min({double(boxW) / w, double(boxH) / h, 1.0}) : 1.0;
    const auto even = [scale](int side) { return std::max(2, static_cast<int>(std::floor(side * scale / 2 + 1e-6)) * 2); };
    int outW = even(w), outH = even(h);
    // A source that fits once its odd column or row is dropped loses only that.
    if ((w & ~1) <= boxW && (h & ~1) <= boxH) outW = std::max(2, w & ~1), outH = std::max(2, h & ~1);
    o.FrameSize = outW == w && outH == h ? std::string() : std::to_string(outW) + "x" + std::to_string(outH);
}

}  // namespace

std::string DeviceLimitsText(const TheAVCodec& ARow) {
    const TDeviceFamily* f = FamilyOf(ARow);
    if (!f) return {};
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (!f->Brands.empty()) add("brand " + std::string(f->Brands.front()) + (f->FastStart ? ", index first" : ""));
    if (!f->VideoTag.empty()) add("fourcc " + std::string(f->VideoTag));
    if (!f->Video.empty()) {
        std::string pictures = f->Yuv420 ? "4:2:0" : "";
        if (f->MaxFrameRate.Num > 0)
            pictures += std::string(pictures.empty() ? "" : ", ") + "up to " + RateText(f->MaxFrameRate) + " fps";
        if (!pictures.empty()) add(pictures);
    }
    for (const TVideoLimits& v : f->Video) {
        std::string video = CodecLabel(v.Codec);
        if (!v.Profile.empty()) video += " " + std::string(v.Profile) + (v.TenBit ? " (main10 from 10-bit sources)" : "");
        if (v.MaxLevel > 0) video += " level " + LevelText(v.MaxLevel);
        if (v.MaxWidth > 0) video += " " + std::to_string(v.MaxWidth) + "x" + std::to_string(v.MaxHeight);
        if (v.MaxKbps > 0) video += " " + std::to_string(v.MaxKbps) + " kbit/s";
        if (v.SmallPixels > 0)
            video += " (" + std::to_string(v.SmallKbps) + " kbit/s, level " + LevelText(v.SmallLevel) + " up to " +
                     AreaText(v.SmallPixels) + ")";
        if (v.BFrames == 0) video += ", no B-frames";
        if (v.Cavlc) video += ", CAVLC";
        add(video);
    }
    std::string audio;
    for (const std::string_view codec : f->Audio.Codecs) audio += (audio.empty() ? "" : "/") + CodecLabel(codec);
    if (f->Audio.MaxSampleRate > 0) audio += " up to " + std::to_string(f->Audio.MaxSampleRate) + " Hz";
    if (f->Audio.MaxChannels > 0) audio += ", " + std::to_string(f->Audio.MaxChannels) + " ch";
    if (f->Audio.MaxKbps > 0) audio += ", " + std::to_string(f->Audio.MaxKbps) + " kbit/s";
    add(audio);
    return text;
}

void ApplyDeviceSettings(const TheAVCodec& ARow, const TSourceShape& ASource, TOutputOptions& o) {
    const TDeviceFamily* f = FamilyOf(ARow);
    if (!f) return;
    const auto line = [&o](std::string_view name, const std::string& value) {
        o.Options.push_back({std::string(name), value, TOptionOrigin::Device});
    };
    if (o.ForceFormat.empty()) o.ForceFormat = f->Muxer;
    // +faststart: the index before the media data, so a player starts at once.
    if (f->FastStart) line("movflags", "+faststart");
    if (!o.DisableVideo && !f->Video.empty()) {
        if (o.VideoTag.empty()) o.VideoTag = f->VideoTag;
        const TVideoLimits* v = VideoLimitsOf(*f, CodecOfEncoder(o.VideoCodec));
        if (f->Yuv420) line("pix_fmt", TenBitPictures(v, ASource, o.VideoCodec) ? "yuv420p10le" : "yuv420p");
        // Only for "Auto": a rate the user chose stays, and the check reports it.
        if (o.FrameRate.empty() && f->MaxFrameRate.Num > 0)
            line("fpsmax", std::to_string(f->MaxFrameRate.Num) + "/" + std::to_string(f->MaxFrameRate.Den));
        if (f->FitWithin) FitWithinBox(v, ASource, o);
        if (v) {
            const auto size = ReadVideoSize(o.FrameSize);
            const int width = size ? size->first : ASource.Width, height = size ? size->second : ASource.Height;
            const double fps = FpsOf(o.FrameRate, f->MaxFrameRate);
            const bool small = v->SmallPixels > 0 && width * height <= v->SmallPixels;
            const int limitKbps = small ? v->SmallKbps : v->MaxKbps;
            // Today's devices: a rate above what the device takes (a size
            // target on a short file) is the device's rate.
            if (f->FitWithin && limitKbps > 0 && o.VideoBitrate > limitKbps * 1000) o.VideoBitrate = limitKbps * 1000;
            const int kbps = std::max(0, o.VideoBitrate / 1000);
            // The device's rate as the decoder buffer's limit (below): for a
            // rate asked for within it, and as a constant quality's ceiling.
            const bool rateBuffer = (v->Codec == "h264" || v->Codec == "mpeg4") && limitKbps > 0 && kbps > 0 &&
                                    kbps <= limitKbps;
            const bool qualityCeiling =
                (v->Codec == "h264" || v->Codec == "hevc") && limitKbps > 0 && kbps == 0 && f->FitWithin;
            if (v->Codec == "h264") {
                if (!v->Profile.empty()) line("profile", std::string(v->Profile));
                const int most = small ? v->SmallLevel : v->MaxLevel;
                // The level allows the buffer's rate too, not only the size
                // and the rate asked for (a decoder sizes its buffer by the
                // level). Beyond the device's highest level the stream says
                // the level it needs: the check reports the size or rate that forced it.
                const int bufferKbps = rateBuffer || qualityCeiling ? limitKbps : 0;
                const int needed = H264LevelFor(width, height, fps, std::max(kbps, bufferKbps), v->Profile == "high");
                if (const int level = needed > 0 ? needed : most; level > 0) line("level", std::to_string(level));
                if (v->Refs >= 0) line("refs", std::to_string(v->Refs));
                if (v->BFrames >= 0) line("bf", std::to_string(v->BFrames));
                if (v->Cavlc) line("coder", "cavlc");
            } else if (v->Codec == "mpeg4") {
                // Simple Profile: no B-frames (quarter-pel and GMC stay off by default).
                line("bf", "0");
                if (const int level = Mpeg4SimpleLevelFor(width, height, fps, kbps)) line("level", std::to_string(level));
            }
            // The device's rate as the decoder buffer's limit, unless the
            // user's own rate is above it: without it, busy pictures and
            // short files come out well above the rate asked for.
            if (rateBuffer) {
                line("maxrate", std::to_string(limitKbps * 1000));
                line("bufsize", std::to_string(limitKbps * 1000));
            }
            // A constant quality (no rate asked for) keeps the device's rate
            // as its ceiling, with two seconds of it as the buffer.
            if (qualityCeiling) {
                line("maxrate", std::to_string(limitKbps * 1000));
                line("bufsize", std::to_string(limitKbps * 2000));
            }
        }
    }
    if (o.AudioChannels <= 0 && f->Audio.MaxChannels > 0 &&
        (ASource.Channels <= 0 || ASource.Channels > f->Audio.MaxChannels))
        o.AudioChannels = f->Audio.MaxChannels;
}

}  // namespace vidmorph
