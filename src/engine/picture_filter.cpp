/*
 * Wraps a textual libavfilter chain in a graph, with a buffer source in front and a buffer sink
 * behind, and passes single pictures through it. Make builds and configures the graph once and
 * records the size, format and colour it was built for. Takes compares a picture with that record,
 * and Run doesn't check this itself, so a caller asks Takes first and makes a new filter when the
 * answer is no. Run's result stays in a frame the filter owns.
 */
#include "picture_filter.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace vidmorph {

namespace {

struct InOutDeleter {
    void operator()(AVFilterInOut* p) const noexcept { avfilter_inout_free(&p); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;

std::string ErrorText(int AError) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(AError, text, sizeof text);
    return text;
}

}  // namespace

void TPictureFilter::GraphDeleter::operator()(AVFilterGraph* g) const noexcept { avfilter_graph_free(&g); }

std::unique_ptr<TPictureFilter> TPictureFilter::Make(const AVFrame& ASample, const TPictureColour& AColour,
                                                     const std::string& AChain, std::string& AError) {
    std::unique_ptr<TPictureFilter> f(new TPictureFilter);
    f->graph_.reset(avfilter_graph_alloc());
    f->in_.reset(av_frame_alloc());
    f->out_.reset(av_frame_alloc());
    if (!f->graph_ || !f->in_ || !f->out_) throw std::bad_alloc();
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(ASample.format));
    if (!format) {
        AError = "pictures of an unknown pixel format";
        return nullptr;
    }
    // A zero numerator means the aspect is unknown, and square pixels stand in for it: 0/1 becomes
    // 1/1, while 16/15 is passed on as it is.
    const AVRational aspect = ASample.sample_aspect_ratio.num > 0 ? ASample.sample_aspect_ratio : AVRational{1, 1};
    const std::string args = "video_size=" + std::to_string(ASample.width) + "x" + std::to_string(ASample.height) +
                             ":pix_fmt=" + format + ":time_base=1/1000000:pixel_aspect=" + std::to_string(aspect.num) +
                             "/" + std::to_string(aspect.den);
    int ret = avfilter_graph_create_filter(&f->source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                           f->graph_.get());
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&f->sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           f->graph_.get());
    if (ret >= 0) {
        InOutPtr outputs(avfilter_inout_alloc()), inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) throw std::bad_alloc();
        // The labels are seen from outside the chain: the source's output feeds the chain's open
        // input, and the chain's open output feeds the sink.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = f->source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = f->sink_;
        // The parser takes over both lists and leaves whatever it did not link in the same
        // pointers. The holders therefore let go first, and the rest is freed below whether
        // parsing succeeded or not.
        AVFilterInOut* out = outputs.release();
        AVFilterInOut* in = inputs.release();
        ret = avfilter_graph_parse_ptr(f->graph_.get(), AChain.c_str(), &in, &out, nullptr);
        avfilter_inout_free(&in);
        avfilter_inout_free(&out);
    }
    if (ret >= 0) ret = avfilter_graph_config(f->graph_.get(), nullptr);
    if (ret < 0) {
        AError = "\"" + AChain + "\": " + ErrorText(ret);
        return nullptr;
    }
    f->width_ = ASample.width;
    f->height_ = ASample.height;
    f->format_ = ASample.format;
    f->colour_ = AColour;
    return f;
}

TPictureFilter::~TPictureFilter() = default;

bool TPictureFilter::Takes(const AVFrame& APicture, const TPictureColour& AColour) const {
    return APicture.width == width_ && APicture.height == height_ && APicture.format == format_ && AColour == colour_;
}

const AVFrame* TPictureFilter::Run(const AVFrame& APicture, const TPictureColour& AColour) {
    av_frame_unref(in_.get());
    av_frame_unref(out_.get());
    // This shares the pixels but not the properties, so the colour and time set below leave the
    // caller's picture as it was.
    if (av_frame_ref(in_.get(), &APicture) < 0) throw std::bad_alloc();
    // The chain reads the colour from the picture: what it holds, filled in.
    in_->color_primaries = AColour.Primaries;
    in_->color_trc = AColour.Transfer;
    in_->colorspace = AColour.Matrix;
    in_->color_range = AColour.Range;
    in_->chroma_location = AColour.Siting;
    in_->pts = 0;
    // Without the keep-reference flag the source takes over the reference in in_ and leaves that
    // frame blank for the next call.
    if (av_buffersrc_add_frame_flags(source_, in_.get(), 0) < 0) return nullptr;
    // One picture in, one out: none of the chain's filters holds pictures back.
    if (av_buffersink_get_frame(sink_, out_.get()) < 0) return nullptr;
    return out_.get();
}

}  // namespace vidmorph
