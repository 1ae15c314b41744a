/*
 * Compares a converted video with its source picture by picture and returns the mean SSIM and
 * PSNR. Two readers demux and decode their files, and each pair of pictures goes into one
 * libavfilter graph that brings both to the same size and format and scores them twice. The scores
 * come back as metadata on the frames leaving two sinks, where they are summed. The readers must
 * be open before the graph is built, because the graph's sources are described from the decoders'
 * size and pixel format.
 */
#include "picture_quality.h"

#include <cmath>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "av_holders.h"

namespace vidmorph::bench {

namespace {

// Freeing the graph also frees every filter in it, so the raw AVFilterContext pointers used below
// are borrowed and never released on their own.
struct GraphDeleter {
    void operator()(AVFilterGraph* g) const noexcept { avfilter_graph_free(&g); }
};
// Frees the whole linked list, not just its head, and accepts an empty one.
struct InOutDeleter {
    void operator()(AVFilterInOut* p) const noexcept { avfilter_inout_free(&p); }
};

// The decoded pictures of a file's first video stream, in order.
class TPictureReader {
public:
    bool Open(const std::string& APath, std::string& AError) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, APath.c_str(), nullptr, nullptr) < 0) {
            AError = APath + ": cannot be opened";
            return false;
        }
        // Ownership is taken only after success, since avformat_open_input frees the context
        // itself when it fails.
        file_.reset(raw);
        if (avformat_find_stream_info(file_.get(), nullptr) < 0) {
            AError = APath + ": no stream information";
            return false;
        }
        const AVCodec* codec = nullptr;
        // Picks the video stream FFmpeg rates best and, in the same call, a decoder for it.
        stream_ = av_find_best_stream(file_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) {
            AError = APath + ": no video to decode";
            return false;
        }
        decoder_.reset(avcodec_alloc_context3(codec));
        packet_.reset(av_packet_alloc());
        if (!decoder_ || !packet_ ||
            avcodec_parameters_to_context(decoder_.get(), file_->streams[stream_]->codecpar) < 0 ||
            avcodec_open2(decoder_.get(), codec, nullptr) < 0) {
            AError = APath + ": its decoder cannot be opened";
            return false;
        }
        return true;
    }
    // Width, Height and Format read the decoder context, so they need a successful Open first.
    int Width() const { return decoder_->width; }
    int Height() const { return decoder_->height; }
    int Format() const { return decoder_->pix_fmt; }
    // The next picture into AFrame; false at the end.
    bool Next(AVFrame& AFrame) {
        for (;;) {
            // Decoders may need several packets before a picture comes out, so output is tried
            // first and a packet is read only on EAGAIN.
            const int got = avcodec_receive_frame(decoder_.get(), &AFrame);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN)) return false;
            if (av_read_frame(file_.get(), packet_.get()) < 0) {
                // A null packet switches the decoder to draining: the next calls return the
                // pictures it held back for reordering, then end of file, which ends the loop.
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            // Packets of other streams, such as audio, are dropped, but still have to be
            // unreferenced before the next read.
            if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }

private:
    InputFormatPtr file_;
    CodecContextPtr decoder_;
    PacketPtr packet_;
    int stream_ = -1;
};

// Returns null when the filter cannot be created; the caller checks for that. The time base is
// only a counting unit here: pictures are stamped with their index, so one tick is one picture
// whatever the real frame rate.
AVFilterContext* MakeSource(AVFilterGraph& AGraph, const char* AName, const TPictureReader& AReader) {
    const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(AReader.Format()));
    const std::string args = "video_size=" + std::to_string(AReader.Width()) + "x" + std::to_string(AReader.Height()) +
                             ":pix_fmt=" + (format ? format : "yuv420p") + ":time_base=1/30:pixel_aspect=1/1";
    AVFilterContext* source = nullptr;
    avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), AName, args.c_str(), nullptr, &AGraph);
    return source;
}

// NAN stands for a missing key, so callers can tell "no score" from a score of 0. strtod also
// parses "inf".
double Metadata(const AVFrame& AFrame, const char* AKey) {
    const AVDictionaryEntry* e = av_dict_get(AFrame.metadata, AKey, nullptr, 0);
    return e ? std::strtod(e->value, nullptr) : NAN;
}

}  // namespace

std::optional<TPictureQuality> MeasurePictureQuality(const std::string& ASource, const std::string& AConverted,
                                                     std::string& AError) {
    TPictureReader reference, converted;
    if (!reference.Open(ASource, AError) || !converted.Open(AConverted, AError)) return std::nullopt;
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph(avfilter_graph_alloc());
    if (!graph) throw std::bad_alloc();
    AVFilterContext* dist = MakeSource(*graph, "dist", converted);
    AVFilterContext* ref = MakeSource(*graph, "ref", reference);
    AVFilterContext *ssimSink = nullptr, *psnrSink = nullptr;
    avfilter_graph_create_filter(&ssimSink, avfilter_get_by_name("buffersink"), "s", nullptr, nullptr, graph.get());
    avfilter_graph_create_filter(&psnrSink, avfilter_get_by_name("buffersink"), "p", nullptr, nullptr, graph.get());
    if (!dist || !ref || !ssimSink || !psnrSink) {
        AError = "the measuring filters cannot be made";
        return std::nullopt;
    }
    // Both as 8-bit 4:2:0 at the converted size, each compared twice.
    const std::string size = std::to_string(converted.Width()) + ":" + std::to_string(converted.Height());
    // ssim and psnr need inputs of equal size and format, so the source is scaled to the converted
    // size, not the reverse. An output can feed only one filter, hence the two splits.
    const std::string chain = "[dist]format=yuv420p,split[d1][d2];[ref]scale=" + size +
                              ":flags=bicubic,format=yuv420p,split[r1][r2];[d1][r1]ssim[s];[d2][r2]psnr[p]";
    // Open ends of the chain: what our sources feed and our sinks take.
    const auto end = [](const char* name, AVFilterContext* filter, AVFilterInOut* next) {
        AVFilterInOut* e = avfilter_inout_alloc();
        if (!e) throw std::bad_alloc();
        e->name = av_strdup(name);
        e->filter_ctx = filter;
        e->next = next;
        return e;
    };
    // The names are seen from outside the chain: "outputs" are our sources, whose output feeds
    // [dist] and [ref], and "inputs" are our sinks, fed by [s] and [p].
    AVFilterInOut* outputs = end("dist", dist, end("ref", ref, nullptr));
    AVFilterInOut* inputs = end("s", ssimSink, end("p", psnrSink, nullptr));
    const int parsed = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
    // Parsing rewrites both pointers to whatever stayed unlinked, so they are taken into ownership
    // only afterwards.
    std::unique_ptr<AVFilterInOut, InOutDeleter> leftIn(inputs), leftOut(outputs);
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0) {
        AError = "the measuring filters cannot be configured";
        return std::nullopt;
    }

    TPictureQuality q;
    double ssim = 0, psnr = 0;
    int psnrCount = 0;
    const FramePtr a(av_frame_alloc()), b(av_frame_alloc()), out(av_frame_alloc());
    if (!a || !b || !out) throw std::bad_alloc();
    // Empties both sinks until neither has a frame ready. SSIM and PSNR keep separate counts, so
    // each mean is divided by its own number of scores.
    const auto drain = [&] {
        while (av_buffersink_get_frame(ssimSink, out.get()) >= 0) {
            if (const double v = Metadata(*out, "lavfi.ssim.All"); !std::isnan(v)) {
                ssim += v;
                ++q.Pictures;
            }
            av_frame_unref(out.get());
        }
        while (av_buffersink_get_frame(psnrSink, out.get()) >= 0) {
            // Equal pictures say "inf": counted as 100 dB.
            if (const double v = Metadata(*out, "lavfi.psnr.psnr_avg"); !std::isnan(v)) {
                // The mean is taken over decibels per picture: one identical pair and one at 40 dB
                // give (100 + 40) / 2 = 70.
                psnr += std::isinf(v) ? 100.0 : v;
                ++psnrCount;
            }
            av_frame_unref(out.get());
        }
    };
    // Stops at the shorter file: with 100 converted and 98 source pictures, 98 pairs are fed.
    for (int64_t index = 0; converted.Next(*a) && reference.Next(*b); ++index) {
        // The filters match their two inputs by timestamp, so a shared index pairs the pictures by
        // position and ignores the files' own timing.
        a->pts = b->pts = index;
        // The source takes over the frame's references and resets it, leaving a and b ready for
        // the next decode.
        if (av_buffersrc_add_frame(dist, a.get()) < 0 || av_buffersrc_add_frame(ref, b.get()) < 0) {
            AError = "the measuring filters refused a picture";
            return std::nullopt;
        }
        drain();
    }
    // The end of both: the filters give what they still hold.
    if (av_buffersrc_add_frame(dist, nullptr) >= 0 && av_buffersrc_add_frame(ref, nullptr) >= 0) drain();
    if (q.Pictures == 0) {
        AError = "no picture pairs measured";
        return std::nullopt;
    }
    q.Ssim = ssim / q.Pictures;
    q.Psnr = psnrCount ? psnr / psnrCount : 0;
    return q;
}

}  // namespace vidmorph::bench
