/*
 * Works out the figures shown for a job or batch from plain numbers and filled option records,
 * keeping no state between calls. The size estimate adds up bit rates over the duration, while
 * constant quality, which has no set bit rate, goes from a row's bits per pixel to a likely and a
 * highest rate. Time left and memory need are simple proportions. Where a figure can't be worked
 * out, the optional results are empty.
 */
#include "job_estimates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "device_settings.h"
#include "job_options.h"
#include "profile_values.h"

namespace vidmorph {

namespace {

// What containers add to the streams (headers, index, interleaving).
constexpr double kContainerShare = 0.02;

}  // namespace

std::optional<double> DurationSeconds(std::string_view AText) {
    int hours = 0, minutes = 0, seconds = 0;
    char tail = 0;
    const std::string text(AText);
    // The trailing %c catches leftovers: "01:02:05" reads three fields and gives 3725 seconds,
    // "01:02:05x" reads four and "01:02" two, so both are refused. sscanf needs a terminated
    // string, hence the copy.
    if (std::sscanf(text.c_str(), "%d:%d:%d%c", &hours, &minutes, &seconds, &tail) != 3) return std::nullopt;
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

int64_t EstimateOutputBytes(const TOutputOptions& AOptions, double ASeconds, bool ASourceHasVideo) {
    // Written as a negation so that a NaN duration gives 0 too.
    if (!(ASeconds > 0)) return 0;
    double bitsPerSecond = 0;
    if (ASourceHasVideo && !AOptions.DisableVideo && !AOptions.VideoCodec.empty() && AOptions.VideoBitrate > 0)
        bitsPerSecond += AOptions.VideoBitrate;
    if (!AOptions.DisableAudio) {
        if (AOptions.AudioCodec.rfind("pcm_s16", 0) == 0) {
            // An unset rate or channel count is taken as 44100 Hz stereo, which makes 16 × 44100 ×
            // 2 = 1411200 bits a second.
            const int rate = AOptions.AudioSampleRate > 0 ? AOptions.AudioSampleRate : 44100;
            const int channels = AOptions.AudioChannels > 0 ? AOptions.AudioChannels : 2;
            bitsPerSecond += 16.0 * rate * channels;
        } else if (AOptions.AudioBitrate > 0) {
            bitsPerSecond += AOptions.AudioBitrate;
        }
    }
    // For example, 1200000 + 128000 bits a second over 60 seconds is 9960000 bytes, and 10159200
    // with the container's 2%.
    return static_cast<int64_t>(bitsPerSecond / 8 * ASeconds * (1 + kContainerShare));
}

std::optional<TQualityRate> ConstantQualityRate(const TheAVCodec& ARow, std::string_view AQuality,
                                                const TOutputOptions& AOptions, int ASourceWidth, int ASourceHeight,
                                                double ASourceFps) {
    const auto figure = std::find_if(ARow.QualityBits.begin(), ARow.QualityBits.end(),
                                     [AQuality](const auto& q) { return q.first == AQuality; });
    if (figure == ARow.QualityBits.end()) return std::nullopt;
    const auto size = ReadVideoSize(AOptions.FrameSize);
    // Width and height come from the same place, both from the options or both from the source, so
    // the shape is never mixed.
    const int width = size ? size->first : ASourceWidth, height = size ? size->second : ASourceHeight;
    if (width <= 0 || height <= 0) return std::nullopt;
    // The output's rate: the one chosen, else the source's within the device's.
    const TDeviceFamily* family = FamilyOf(ARow);
    // An unknown source rate counts as 30, and the device's highest rate then caps it.
    double fps = ASourceFps > 0 ? ASourceFps : 30.0;
    if (family && family->MaxFrameRate.Num > 0)
        fps = std::min(fps, double(family->MaxFrameRate.Num) / family->MaxFrameRate.Den);
    if (const std::size_t slash = AOptions.FrameRate.find('/'); slash != std::string::npos) {
        // The first atof stops at the slash, so "30000/1001" is read as 30000 and 1001, about
        // 29.97.
        const double num = std::atof(AOptions.FrameRate.c_str()), den = std::atof(AOptions.FrameRate.c_str() + slash + 1);
        if (num > 0 && den > 0) fps = num / den;
    }
    TQualityRate rate;
    // With a figure of 0.1, 1280 × 720 at 30 a second gives 2764800 bits a second, and three times
    // that as the most.
    rate.Likely = static_cast<int64_t>(figure->second * width * height * fps);
    rate.Most = rate.Likely * 3;
    const TVideoLimits* limits = family ? VideoLimitsOf(*family, CodecOfEncoder(AOptions.VideoCodec)) : nullptr;
    // A limit is found only through a family, so family is not null once limits is set.
    if (limits && limits->MaxKbps > 0 && family->FitWithin) {
        rate.Most = int64_t{limits->MaxKbps} * 1000;  // the encoder's buffer keeps to it
        rate.Likely = std::min(rate.Likely, rate.Most);
    }
    return rate;
}

std::optional<int64_t> BatchTimeLeftMs(int64_t ATotalMediaMs, int64_t ADoneMediaMs, int64_t AElapsedMs) {
    if (ADoneMediaMs <= 0 || AElapsedMs <= 0) return std::nullopt;
    // Media counted beyond the total leaves 0, not a negative time.
    const int64_t left = std::max<int64_t>(0, ATotalMediaMs - ADoneMediaMs);
    // With 600000 ms in all, 200000 done and 50000 elapsed, 400000 × 50000 / 200000 leaves 100000
    // ms. The product is taken in double because it could overflow 64 bits.
    return static_cast<int64_t>(static_cast<double>(left) * AElapsedMs / ADoneMediaMs);
}

std::string SizeText(int64_t ABytes) {
    char text[32];
    // Units are steps of 1024, and anything under 1 KB, even 0 bytes, shows as "1 KB".
    const double kb = ABytes / 1024.0, mb = kb / 1024.0, gb = mb / 1024.0;
    if (gb >= 1)
        std::snprintf(text, sizeof text, "%.1f GB", gb);
    else if (mb >= 1)
        std::snprintf(text, sizeof text, "%.0f MB", mb);
    else
        std::snprintf(text, sizeof text, "%.0f KB", std::max(kb, 1.0));
    return text;
}

int64_t ExpectedMemoryBytes(const TOutputOptions& AOptions, int ASourceWidth, int ASourceHeight) {
    constexpr int64_t kProcess = int64_t{96} << 20;
    // Bytes per picture element: a decoder keeps its references and
    // threads' pictures; an encoder many more (x265 and SVT-AV1 the most:
    // about 1.4 GB for 3840x2160 on 2 cores, more with more frame threads).
    constexpr int64_t kDecoder = 24;
    // Widened before multiplying, as the product of two ints could overflow; negative sizes count
    // as 0.
    const int64_t sourcePixels = int64_t{std::max(ASourceWidth, 0)} * std::max(ASourceHeight, 0);
    int64_t need = kProcess + kDecoder * sourcePixels;
    if (AOptions.DisableVideo || sourcePixels == 0) return need;
    int64_t outputPixels = sourcePixels;
    if (const auto size = ReadVideoSize(AOptions.FrameSize)) outputPixels = int64_t{size->first} * size->second;
    const std::string codec = LowerCase(AOptions.VideoCodec);
    const auto is = [&codec](std::string_view part) { return codec.find(part) != std::string::npos; };
    // The first match wins, so the order matters: "libvpx-vp9" holds both "vp9" and "vpx" and must
    // meet the larger figure first.
    const int64_t perPixel = is("265") || is("hevc")  ? 250
                             : is("av1")              ? 200
                             : is("264")              ? 150
                             : is("vp9")              ? 140
                             : is("vpx") || is("vp8") ? 80
                                                      : 30;
    // For 1920 × 1080 in and out with libx264, 96 MiB + 24 × 2073600 + 150 × 2073600 comes to
    // about 440 MiB.
    return need + perPixel * outputPixels;
}

}  // namespace vidmorph
