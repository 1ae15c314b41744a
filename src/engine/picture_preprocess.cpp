// PreprocessPicture: what happens to a decoded picture before it goes to the
// outputs: deinterlacing, the hook libraries, the custom hook's bitmap.
#include <algorithm>
#include <cstring>
#include <exception>

#include "deinterlace.h"
#include "engine.h"

namespace vidmorph {

namespace {

// Rethrowing is how the type behind an exception_ptr is reached, which lets a catch-all handler
// still log the message of a standard exception.
std::string MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A picture of `format` and `size` with buffers nobody else holds, in
// `holder`; false when it cannot be had.
bool OwnPicture(FramePtr& holder, int format, int width, int height) {
    if (!holder) holder.reset(av_frame_alloc());
    AVFrame* frame = holder.get();
    if (!frame) return false;
    // A frame that fits is reused only while nobody else refers to its buffers. Otherwise this
    // reference is dropped, the other holder keeps its pixels, and new buffers are allocated
    // below.
    if (frame->buf[0] && (frame->format != format || frame->width != width || frame->height != height ||
                          !av_frame_is_writable(frame)))
        av_frame_unref(frame);  // an encoder or a kept last picture may still hold the old one
    if (frame->buf[0]) return true;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) >= 0) return true;
    av_frame_unref(frame);
    return false;
}

// Only pointers and line sizes are copied, so whatever a hook writes through the result lands in
// the frame itself. The frame must outlive it.
VidmorphHookPicture HookPictureOf(AVFrame& frame) {
    VidmorphHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = frame.data[i];
        picture.linesize[i] = frame.linesize[i];
    }
    return picture;
}

}  // namespace

// The handler takes precedence over the ranges. With neither of them set, HookState stays as it
// was.
void TCustomFFmpeg::DecideHookState(int64_t Pts) {
    if (BeforeHookHandler) {
        try {
            BeforeHookHandler(*this, Pts, HookState);
        } catch (...) {
            // A handler that throws counts as asking to stop. Clearing UsingVhook below then keeps
            // PreprocessPicture from asking again.
            if (LogHandler) Log(0, "Error occurs OnBeforeHook: " + MessageOf(std::current_exception()));
            HookState = haStop;
        }
        if (HookState == haStop) UsingVhook = false;
    } else if (!HookRanges.empty()) {
        HookState = haIgnore;
        const int last = static_cast<int>(HookRanges.size()) - 1;
        // The search resumes at the range that matched last, so earlier ranges are not looked at
        // again and the ranges need to be in ascending order. With 0..100 and 200..300, a Pts of
        // 150 is ignored, 250 matches the second range, and 301 lies past the last end and turns
        // the hooks off.
        for (int i = std::max(CurrentHookRange, 0); i <= last; ++i) {
            if (HookRanges[i].Start <= Pts && Pts <= HookRanges[i].End) {
                CurrentHookRange = i;
                HookState = haContinue;
                break;
            }
            if (i == last && HookRanges[i].End < Pts) {
                HookState = haStop;
                UsingVhook = false;
            }
        }
    }
}

void TCustomFFmpeg::PreprocessPicture(InputStreamState& ist, AVFrame& picture) {
    // Pictures that leave early below are counted too, so the number a custom hook receives is the
    // position among all the pictures that came through here.
    ++HookFrameCount;
    const int64_t pts = ist.Pts;
    // A custom hook replaces the hook libraries, so neither the before-hook handler nor the ranges
    // are consulted while one is set.
    if (!CustomHookHandler && UsingVhook) DecideHookState(pts);
    const bool hooksRun = UsingVhook && HookState == haContinue;
    const bool deinterlace = Deinterlace || (DeinterlaceAuto && picture.interlaced_frame);
    if (!deinterlace && !CustomHookHandler && !hooksRun) return;  // the picture as decoded

    // The work picture: a copy (or the deinterlaced picture) the hooks may change.
    if (!OwnPicture(HookPicture, picture.format, picture.width, picture.height)) {
        Log(0, "hook buf malloc error.");
        return;
    }
    AVFrame& work = *HookPicture;
    // Timestamps, colour and the interlaced flag come across here; the pixels follow from the
    // deinterlacer or from the plain copy.
    av_frame_copy_props(&work, &picture);
    bool deinterlaced = false;
    if (deinterlace) {
        deinterlaced = DeinterlacePicture(work, picture) >= 0;
        if (!deinterlaced) Log(0, "deinterlace error.");
    }
    // When deinterlacing fails, the decoded pixels are copied instead, so the hooks still get a
    // complete picture.
    if (!deinterlaced && av_frame_copy(&work, &picture) < 0) {
        Log(0, "hook buf malloc error.");
        return;
    }
    // The flag was copied from the source and no longer describes the pixels. After a failed
    // deinterlace it stays, because the fields are still there.
    if (deinterlaced) work.interlaced_frame = 0;

    if (CustomHookHandler)
        RunCustomHook(work, pts);
    else if (UsingVhook && HookState == haContinue) {
        VidmorphHookPicture hookPicture = HookPictureOf(work);
        ProcessFrameHooks(hookPicture, work.format, work.width, work.height, pts);
    }

    // The outputs get the work picture.
    av_frame_unref(&picture);
    // The picture now shares its buffers with HookPicture. If it is still held at the next call,
    // OwnPicture sees that they are not writable and allocates others.
    if (av_frame_ref(&picture, &work) < 0) throw std::bad_alloc();
}

void TCustomFFmpeg::RunCustomHook(AVFrame& work, int64_t pts) {
    // Later pictures may differ in size from this bitmap, which is why the row and byte counts
    // below take the smaller of the two.
    if (!HookBitmap) HookBitmap = std::make_unique<TBitmap>(work.width, work.height);  // keeps this size for the run
    TBitmap& bitmap = *HookBitmap;
    bool stop = false;
    const bool converted = work.format != HookPixelFormat;
    AVFrame* rgb = &work;
    if (converted) {
        if (!OwnPicture(RgbPicture, HookPixelFormat, work.width, work.height)) {
            Log(0, "hook buf malloc error.");
            return;
        }
        rgb = RgbPicture.get();
        // sws_getCachedContext either returns the old context or frees it and makes another. The
        // holder has to release it first, or it would be freed twice.
        ToRgbContext.reset(sws_getCachedContext(ToRgbContext.release(), work.width, work.height,
                                                static_cast<AVPixelFormat>(work.format), work.width, work.height,
                                                static_cast<AVPixelFormat>(HookPixelFormat), SWS_BICUBIC, nullptr,
                                                nullptr, nullptr));
        if (!ToRgbContext) {
            Log(0, "Cannot initialize the toRGB conversion context");
            stop = true;
        } else {
            sws_scale(ToRgbContext.get(), work.data, work.linesize, 0, work.height, rgb->data, rgb->linesize);
        }
    }
    if (!stop) {
        // Raw rows, top first: the bitmap sees blue, green, red bytes.
        const int rows = std::min(bitmap.Height(), rgb->height);
        // Three bytes per pixel, without the padding either side may add: a picture 640 wide
        // copies at most 1920 bytes per row. Both line sizes can differ, so the copy goes row by
        // row.
        const auto bytes = static_cast<std::size_t>(std::min(bitmap.BytesPerLine(), rgb->width * 3));
        for (int y = 0; y < rows; ++y) std::memcpy(bitmap.ScanLine(y), rgb->data[0] + y * rgb->linesize[0], bytes);
        bool update = true;
        {
            // The canvas stays locked for as long as the handler runs, and is released before the
            // rows are copied back.
            const std::lock_guard canvas(bitmap.Canvas());
            try {
                CustomHookHandler(*this, bitmap, HookFrameCount, pts, update, stop);
            } catch (...) {
                // The picture then goes on without the hook's changes. An exception alone doesn't
                // stop later calls; that depends on stop.
                Log(0, "Error occurs OnCustomHook: " + MessageOf(std::current_exception()));
                update = false;
            }
        }
        // Without an update, work is left untouched, which also spares a converted picture the
        // loss of a round trip through RGB. When no conversion was needed, rgb is work itself and
        // copying the rows back is enough.
        if (update) {
            for (int y = 0; y < rows; ++y) std::memcpy(rgb->data[0] + y * rgb->linesize[0], bitmap.ScanLine(y), bytes);
            if (converted) {
                FromRgbContext.reset(sws_getCachedContext(FromRgbContext.release(), work.width, work.height,
                                                          static_cast<AVPixelFormat>(HookPixelFormat), work.width,
                                                          work.height, static_cast<AVPixelFormat>(work.format),
                                                          SWS_BICUBIC, nullptr, nullptr, nullptr));
                if (!FromRgbContext) {
                    Log(0, "Cannot initialize the fromRGB conversion context");
                    stop = true;
                } else {
                    sws_scale(FromRgbContext.get(), rgb->data, rgb->linesize, 0, work.height, work.data, work.linesize);
                }
            }
        }
    }
    if (stop) {
        // Not called again in this run.
        CustomHookHandler = nullptr;
        // With the custom hook gone, PreprocessPicture would turn to the hook libraries for the
        // next picture; clearing UsingVhook prevents that.
        HookState = haStop;
        UsingVhook = false;
    }
}

}  // namespace vidmorph
