// The video output path, top to bottom: frame-rate sync (drop or duplicate),
// crop, scale, pad, encode. Pre-processing (deinterlacing, frame hooks) runs
// before it, once per decoded picture (frame_hooks.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine.h"

namespace vidmorph {

namespace {

// Plane pointers of `frame` moved `top` rows down and `left` columns right
// (8-bit planar formats; chroma planes by their subsampling).
bool OffsetPlanes(const AVFrame& frame, int top, int left, uint8_t* data[4], int linesize[4]) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    for (int i = 0; i < 4; ++i) {
        data[i] = frame.data[i];
        linesize[i] = frame.linesize[i];
        if (!data[i]) continue;
        const bool chroma = (i == 1 || i == 2) && (desc->flags & AV_PIX_FMT_FLAG_PLANAR);
        const int shiftW = chroma ? desc->log2_chroma_w : 0, shiftH = chroma ? desc->log2_chroma_h : 0;
        const int step = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ? (desc->comp[0].depth + 7) / 8 : desc->comp[0].step;
        data[i] += (top >> shiftH) * linesize[i] + (left >> shiftW) * step;
    }
    return true;
}

// Paints the pad bands of `dst` (8-bit planar YUV) in `color` and, given a
// source, copies it into the inner area. False for formats it cannot paint.
bool PadPicture(AVFrame& dst, const AVFrame* src, int top, int bottom, int left, int right, const int color[3]) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(dst.format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) ||
        desc->comp[0].depth != 8)
        return false;
    for (int plane = 0; plane < 4 && dst.data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int sw = chroma ? desc->log2_chroma_w : 0, sh = chroma ? desc->log2_chroma_h : 0;
        const int width = AV_CEIL_RSHIFT(dst.width, sw), height = AV_CEIL_RSHIFT(dst.height, sh);
        const int t = top >> sh, b = bottom >> sh, l = left >> sw, r = right >> sw;
        const uint8_t value = static_cast<uint8_t>(plane < 3 ? color[plane] : 255);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = dst.data[plane] + y * dst.linesize[plane];
            if (y < t || y >= height - b) {
                std::memset(row, value, static_cast<std::size_t>(width));
                continue;
            }
            std::memset(row, value, static_cast<std::size_t>(l));
            std::memset(row + width - r, value, static_cast<std::size_t>(r));
            if (src && src->data[plane])
                std::memcpy(row + l, src->data[plane] + (y - t) * src->linesize[plane],
                            static_cast<std::size_t>(width - l - r));
        }
    }
    return true;
}

}  // namespace

double TCustomFFmpeg::SoundConverted(int AFileIndex) const {
    double seconds = -1;
    for (const auto& ost : OutputStreamTable)
        if (ost->EncodingNeeded && ost->Source && ost->Source->FileIndex == AFileIndex)
            seconds = std::max(seconds, SoundSeconds(*ost));
    return seconds;
}

double TCustomFFmpeg::SoundSeconds(const OutputStreamState& ost) {
    const AVCodecContext& enc = *ost.Codec;
    if (enc.codec_type != AVMEDIA_TYPE_AUDIO || enc.sample_rate <= 0 || enc.ch_layout.nb_channels <= 0) return -1;
    const int64_t queued =
        static_cast<int64_t>(av_fifo_can_read(ost.SampleFifo.get())) / (ost.SampleBytes() * enc.ch_layout.nb_channels);
    return double(ost.SyncOpts + queued) / enc.sample_rate;
}

double TCustomFFmpeg::LongestPictureGap(const InputStreamState& ist) const {
    // The jump the packet loop takes for a discontinuity of the input's
    // timestamps (DtsDeltaThreshold, 10 s by default): a gap between pictures
    // beyond it is the same fault, in timestamps the decoder passed on. Nor can
    // a pause be longer than the whole source.
    double longest = DtsDeltaThreshold;
    const int64_t duration = InputFiles[ist.FileIndex]->duration;
    if (duration > 0) longest = std::min(longest, duration / double(AV_TIME_BASE));
    return longest;
}

bool TCustomFFmpeg::AdaptVideoPath(OutputStreamState& ost, const AVFrame& picture) {
    if (picture.width == ost.SourceWidth && picture.height == ost.SourceHeight && picture.format == ost.SourceFormat &&
        ost.PathColour == ost.ScalerColour)
        return true;
    // The first picture, or the stream changed size or pixel format: the
    // scaler takes what now arrives into the encoder's picture (the crop and
    // pad bands stay as they were). The only place a scaler is made.
    const AVCodecContext& enc = *ost.Codec;
    const int width = picture.width - CropLeft - CropRight, height = picture.height - CropTop - CropBottom;
    if (width <= 0 || height <= 0) {
        Log(0, "error cropping picture");
        return false;
    }
    const int scaledWidth = enc.width - PadLeft - PadRight, scaledHeight = enc.height - PadTop - PadBottom;
    // A matrix or range the output holds otherwise is the scaler's work too
    // (BT.709 into an SD output's BT.601, full range into limited).
    const bool recolour = MatrixOrRangeDiffer(ost.PathColour, ost.OutputColour);
    ost.VideoResample = width != scaledWidth || height != scaledHeight || picture.format != enc.pix_fmt || recolour;
    if (ost.VideoResample) {
        if (!ost.TempPicture) {
            ost.TempPicture.reset(av_frame_alloc());
            if (!ost.TempPicture) throw std::bad_alloc();
            ost.TempPicture->format = enc.pix_fmt;
            ost.TempPicture->width = enc.width;
            ost.TempPicture->height = enc.height;
            if (av_frame_get_buffer(ost.TempPicture.get(), 0) < 0)
                throw FFMpegException("Cannot allocate temp picture, check pix fmt");
        }
        // A scaler made with other colour details is not taken again.
        if (recolour || ost.ScalerRecoloured) ost.Scaler.reset();
        ost.ScalerRecoloured = recolour;
        SwsContext* scaler =
            sws_getCachedContext(ost.Scaler.release(), width, height, static_cast<AVPixelFormat>(picture.format),
                                 scaledWidth, scaledHeight, enc.pix_fmt, SwsFlags, nullptr, nullptr, nullptr);
        ost.Scaler.reset(scaler);
        if (!scaler) throw FFMpegException("Cannot get resampling context");
        if (recolour)
            sws_setColorspaceDetails(scaler, sws_getCoefficients(ScalerMatrixOf(ost.PathColour.Matrix)),
                                     ost.PathColour.Range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(ScalerMatrixOf(ost.OutputColour.Matrix)),
                                     ost.OutputColour.Range == AVCOL_RANGE_JPEG, 0, 1 << 16, 1 << 16);
        ost.ScaleHeight = height;
    }
    ost.SourceWidth = picture.width;
    ost.SourceHeight = picture.height;
    ost.SourceFormat = picture.format;
    ost.ScalerColour = ost.PathColour;
    return true;
}

void TCustomFFmpeg::VideoOut(OutputStreamState& ost, InputStreamState& ist, AVFrame& picture) {
    // (Sync first: it may move SyncOpts, which the length limit counts from.)
    const int wanted = SyncPicture(ost, ist);
    const int count = static_cast<int>(WithinLength(ost, ost.SyncOpts, wanted, 1 / av_q2d(ost.Codec->time_base)));
    if (count <= 0) return;
    const AVFrame* final = FormatPicture(ost, picture);
    if (!final) return;
    EncodePicture(ost, ist, *final, picture, count);
}

double TCustomFFmpeg::MendPictureClock(OutputStreamState& ost, const InputStreamState& ist, double delta,
                                       double expected, double frame) {
    const double timeBase = av_q2d(ost.Codec->time_base);
    if (std::fabs(delta) * timeBase > LongestPictureGap(*ost.SyncInput)) {
        // No pause is that long (a damaged or restarted timestamp): the
        // picture follows the last one, and later ones keep the new distance.
        const int64_t jump = std::llrint(delta);
        ost.SyncShift += jump;
        delta -= static_cast<double>(jump);
        if (Verbosity > 2) Log(1, "picture timestamp discontinuity of " + std::to_string(jump) + " ticks");
    } else if (const double sound = delta > 1.1 * frame ? SoundConverted(ist.FileIndex) : -1; sound >= 0) {
        // A pause in the pictures is one in the sound's time too: the file
        // holds its sound. Pictures stamped further ahead than the sound
        // converted so far (a damaged clock) are not waited for with copies
        // of the last one: they follow it, and later ones keep the distance.
        const double allowed = std::max(frame, (sound + kPicturesAheadOfSound) / timeBase - expected);
        if (delta > allowed) {
            const int64_t jump = std::llrint(delta - allowed);
            ost.SyncShift += jump;
            delta -= static_cast<double>(jump);
            if (Verbosity > 2) Log(1, "pictures stamped ahead of the sound by " + std::to_string(jump) + " ticks");
        }
    }
    return delta;
}

int TCustomFFmpeg::SyncKeptTime(OutputStreamState& ost, const InputStreamState& ist, double syncTime) {
    const double timeBase = av_q2d(ost.Codec->time_base);
    const double frame = ost.PictureTicks;
    const bool first = ost.LastPts == INT64_MIN;
    const double expected = first ? 0 : static_cast<double>(ost.LastPts) + frame;
    const double delta = MendPictureClock(ost, ist, syncTime / timeBase - ost.SyncShift - expected, expected, frame);
    int64_t at = std::llrint(expected + delta);
    if (first) {
        // The first picture shows from the start (as a constant rate repeats
        // it there); one wholly before it goes.
        if (at < -std::llrint(frame / 2)) return 0;
        at = 0;
    } else if (at - ost.LastPts < ost.LeastStep) {
        ++DropCount;
        if (Verbosity > 2) Log(1, "*** drop!");
        return 0;
    }
    ost.SyncOpts = at;
    return 1;
}

int TCustomFFmpeg::SyncPicture(OutputStreamState& ost, const InputStreamState& ist) {
    const AVCodecContext& enc = *ost.Codec;
    int count = 1;
    // Keep the output frame count with the input timestamps.
    const double syncTime = (ost.SyncInput->Pts - StartTime) / 1000000.0;
    const double timeBase = av_q2d(enc.time_base);
    if (ost.KeepsTiming) {
        count = SyncKeptTime(ost, ist, syncTime);
    } else if (VideoSyncActive(enc)) {
        const double expected = static_cast<double>(ost.SyncOpts);
        const double delta = MendPictureClock(ost, ist, syncTime / timeBase - ost.SyncShift - expected, expected, 1);
        if (delta < -1.1)
            count = 0;
        else if (VideoSyncMethod == 2)
            ost.SyncOpts = std::llrint(syncTime / timeBase) - ost.SyncShift;
        else if (delta > 1.1)
            count = static_cast<int>(std::min<double>(std::nearbyint(delta), INT_MAX));
        if (count == 0) {
            ++DropCount;
            if (Verbosity > 2) Log(1, "*** drop!");
        } else if (count > 1) {
            DupCount += count;
            if (Verbosity > 2) Log(1, "*** " + std::to_string(count - 1) + " dup!");
        }
    } else {
        ost.SyncOpts = std::llrint(syncTime / timeBase);
    }
    // Where this picture ends on the output's clock: the end of the run
    // repeats the last picture up to the longest stream's end.
    ost.SourceEnd = (syncTime + ist.PictureDuration / 1000000.0) - ost.SyncShift * timeBase;
    return std::min(count, MaxFrames[fkVideo] - ost.FrameNumber);
}

const AVFrame* TCustomFFmpeg::FormatPicture(OutputStreamState& ost, const AVFrame& decoded) {
    const AVFrame& picture = *TurnAndToneMap(ost, decoded);
    if (!AdaptVideoPath(ost, picture)) return nullptr;

    // Crop: a view into the decoded picture.
    const AVFrame* formatted = &picture;
    if (ost.VideoCrop) {
        if (!ost.CropView) ost.CropView.reset(av_frame_alloc());
        AVFrame* cropView = ost.CropView.get();
        if (!cropView) throw std::bad_alloc();
        av_frame_unref(cropView);
        if (av_frame_ref(cropView, &picture) < 0) throw std::bad_alloc();
        cropView->crop_top = static_cast<size_t>(ost.CropTopRows);
        cropView->crop_left = static_cast<size_t>(ost.CropLeftColumns);
        cropView->crop_bottom = static_cast<size_t>(std::max(0, CropBottom));
        cropView->crop_right = static_cast<size_t>(std::max(0, CropRight));
        if (av_frame_apply_cropping(cropView, AV_FRAME_CROP_UNALIGNED) < 0) {
            Log(0, "error cropping picture");
            return nullptr;
        }
        formatted = cropView;
    }
    if (!ost.VideoResample && !ost.VideoPad) return formatted;

    // Scale and pad into the run's picture.
    AVFrame& temp = *ost.TempPicture;
    if (!av_frame_is_writable(&temp)) {
        // The encoder still holds the last picture: take a fresh buffer
        // (everything in it is painted anew below, so nothing is copied).
        const int format = temp.format, width = temp.width, height = temp.height;
        av_frame_unref(&temp);
        temp.format = format;
        temp.width = width;
        temp.height = height;
        if (av_frame_get_buffer(&temp, 0) < 0) throw std::bad_alloc();
    }
    if (ost.VideoResample) {
        uint8_t* target[4];
        int targetLines[4];
        if (!OffsetPlanes(temp, ost.VideoPad ? ost.PadTopRows : 0, ost.VideoPad ? ost.PadLeftColumns : 0, target,
                          targetLines)) {
            Log(0, "error padding picture");
            return nullptr;
        }
        sws_scale(ost.Scaler.get(), formatted->data, formatted->linesize, 0, ost.ScaleHeight, target, targetLines);
    }
    if (ost.VideoPad)
        PadPicture(temp, ost.VideoResample ? nullptr : formatted, ost.PadTopRows, ost.PadBottomRows,
                   ost.PadLeftColumns, ost.PadRightColumns, PadColor.data());
    return &temp;
}

bool TCustomFFmpeg::VideoSyncActive(const AVCodecContext& enc) const {
    // The default (-1) syncs every output whose frame period exceeds a millisecond.
    return VideoSyncMethod > 0 || (VideoSyncMethod != 0 && av_q2d(enc.time_base) > 0.001);
}

void TCustomFFmpeg::EncodePicture(OutputStreamState& ost, const InputStreamState& ist, const AVFrame& final,
                                  const AVFrame& picture, int count) {
    AVCodecContext& enc = *ost.Codec;
    if (!ost.EncodeFrame) ost.EncodeFrame.reset(av_frame_alloc());
    if (!ost.LastPicture) ost.LastPicture.reset(av_frame_alloc());
    if (!ost.EncodeFrame || !ost.LastPicture) throw std::bad_alloc();
    const AVCodecContext& defaults = *CodecDefaults[AVMEDIA_TYPE_VIDEO];
    for (int i = 0; i < count && !StopRequested; ++i) {
        if (ost.SyncOpts <= ost.LastPts) {
            // Timestamps taken from the input (sync methods 0 and 2) may repeat:
            // an encoder takes only increasing ones, so the picture goes.
            ++DropCount;
            break;
        }
        AVFrame& frame = *ost.EncodeFrame;
        if (av_frame_ref(&frame, &final) < 0) throw std::bad_alloc();
        frame.interlaced_frame = picture.interlaced_frame;
        if ((defaults.flags | enc.flags) & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
            frame.top_field_first = TopFieldFirst != -1 ? TopFieldFirst : picture.top_field_first;
        frame.quality = static_cast<int>(std::lrint(SameQuality ? ist.Quality : ost.Setup->Quality));
        if (MeThreshold == 0) frame.pict_type = AV_PICTURE_TYPE_NONE;
        frame.pts = ost.SyncOpts;
        frame.sample_aspect_ratio = enc.sample_aspect_ratio;
        try {
            EncodeAndWrite(ost, &frame, VideoBytes);
        } catch (...) {
            av_frame_unref(&frame);
            throw;
        }
        av_frame_unref(&frame);
        ost.LastPts = ost.SyncOpts;
        ++ost.SyncOpts;
        ++ost.FrameNumber;
    }
    // The picture is kept for the end of the run: a decoded picture by a
    // reference; the run's own picture (scaled or padded) holds it anyway
    // until the next one is painted into it.
    if (&final == ost.LastPicture.get()) return;
    av_frame_unref(ost.LastPicture.get());
    if (&final == ost.TempPicture.get()) return;
    if (av_frame_ref(ost.LastPicture.get(), &final) < 0) throw std::bad_alloc();
    ost.LastPicture->interlaced_frame = picture.interlaced_frame;
    ost.LastPicture->top_field_first = picture.top_field_first;
}

}  // namespace vidmorph
