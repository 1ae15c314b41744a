/*
 * Turns the raw numbers of an opened probe into the sizes, counts and short texts shown for a
 * file. MediaInfoTexts gathers them: picture size, dynamic range and rate first, then channels,
 * bit depth, tracks and length, with the small formatters doing the wording. Stream indexes are
 * checked against the format context before use, so a file without video or audio leaves the
 * matching numbers at 0. Nothing is kept between calls.
 */
#include "media_info_text.h"

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
}

#include <utility>

#include "job_options.h"
#include "media_probe.h"
#include "picture_colour.h"

namespace vidmorph {

std::string FrameRateText(int ANum, int ADen) {
    if (ANum <= 0 || ADen <= 0) return " ";
    // Hundredths, rounded halves to even, in integers (exact for every fraction).
    int64_t hundredths = int64_t{ANum} * 100 / ADen;
    // Twice the remainder against the divisor decides the rounding without floating point:
    // 24000/1001 gives 2397 rest 603, and 1206 > 1001 makes it 2398. On an exact half only an odd
    // value goes up: 1/8 (12.5) stays 12, 3/8 (37.5) becomes 38.
    const int64_t twiceRest = 2 * (int64_t{ANum} * 100 % ADen);
    if (twiceRest > ADen || (twiceRest == ADen && hundredths % 2 != 0)) ++hundredths;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%02d", static_cast<int>(hundredths % 100));
    std::string text = std::to_string(hundredths / 100), digits = fraction;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Trailing zeros are gone by now: "50" became "5", "05" stays, and "00" became empty, which
    // drops the point as well.
    return digits.empty() ? text : text + "." + digits;
}

std::string FormatDuration(int64_t ASeconds, const std::string& ASeparator) {
    const int64_t minutes = ASeconds / 60;
    const auto two = [](int64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
        return std::string(text);
    };
    // Hours are not wrapped into days. A negative input puts a minus sign into the parts, which
    // DurationText looks for.
    return two(minutes / 60) + ASeparator + two(minutes % 60) + ASeparator + two(ASeconds - 60 * minutes);
}

std::string DurationText(int64_t ADurationUs) {
    if (ADurationUs == AV_NOPTS_VALUE) return "Unknown";
    const std::string text = FormatDuration(ADurationUs / 1000000, ":");
    // -5000000 comes back as "00:00:-5", so a minus sign anywhere marks a negative length.
    return text.find('-') == std::string::npos ? text : "Unknown";
}

std::string DynamicRangeText(const AVStream& AStream) {
    // Asked before the transfer, because a Dolby Vision stream can also carry a PQ or HLG transfer
    // and would then be named after its base layer. Profile 5 with compatibility 0 reads "Dolby
    // Vision 5", without a suffix.
    if (const auto* dovi = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(
            av_stream_get_side_data(&AStream, AV_PKT_DATA_DOVI_CONF, nullptr)))
        return "Dolby Vision " + std::to_string(dovi->dv_profile) +
               (dovi->dv_bl_signal_compatibility_id > 0 ? "." + std::to_string(dovi->dv_bl_signal_compatibility_id) : "");
    const AVColorTransferCharacteristic transfer = AStream.codecpar->color_trc;
    if (transfer == AVCOL_TRC_SMPTE2084) return "HDR10";
    if (transfer == AVCOL_TRC_ARIB_STD_B67) return "HLG";
    return {};
}

TMediaInfoTexts MediaInfoTexts(const TAVProbe& AProbe) {
    TMediaInfoTexts t;
    TProbeVideoInfo video;
    if (AProbe.VideoStreamCount > 0) {
        AProbe.ReadDefaultVideoInfo(video);
        t.Width = video.Width;
        t.Height = video.Height;
        if (const AVFormatContext* f = AProbe.FormatContext(); f && AProbe.FirstVideoStream >= 0 &&
                                                              AProbe.FirstVideoStream < static_cast<int>(f->nb_streams)) {
            const AVStream& st = *f->streams[AProbe.FirstVideoStream];
            // A quarter turn swaps the sides, so this has to come before VideoSizeText builds its
            // text from them.
            if (TurnOfStream(st).SwapsSides()) std::swap(t.Width, t.Height);
            t.DynamicRange = DynamicRangeText(st);
        }
        t.VideoSize = VideoSizeText(t.Width, t.Height);
        t.FrameRate = FrameRateText(video.FrameRateNum, video.FrameRateDen);
    } else {
        t.VideoSize = t.FrameRate = " ";
    }
    if (const AVFormatContext* f = AProbe.FormatContext(); f && AProbe.FirstAudioStream >= 0 &&
                                                          AProbe.FirstAudioStream < static_cast<int>(f->nb_streams))
        t.Channels = f->streams[AProbe.FirstAudioStream]->codecpar->ch_layout.nb_channels;
    if (const AVFormatContext* f = AProbe.FormatContext(); f && AProbe.FirstVideoStream >= 0 &&
                                                          AProbe.FirstVideoStream < static_cast<int>(f->nb_streams)) {
        const AVCodecParameters& p = *f->streams[AProbe.FirstVideoStream]->codecpar;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
        // Without a known pixel format there is no descriptor, and the depth the stream itself
        // states is used.
        t.BitDepth = d ? d->comp[0].depth : p.bits_per_raw_sample;
    }
    if (const AVFormatContext* f = AProbe.FormatContext()) t.Tracks = TracksOf(*f);
    TProbeFileInfo info;
    AProbe.ReadFileInfo(info);
    t.Duration = DurationText(info.Duration);
    if (info.Duration != AV_NOPTS_VALUE && info.Duration > 0) t.DurationMs = info.Duration / 1000;
    return t;
}

}  // namespace vidmorph
