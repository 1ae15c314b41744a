/*
 * Checks the pixel format and the sizes, then works through the planes one at a time. Even rows
 * are copied, and odd rows are rebuilt from the two even rows around them. Those neighbours are
 * read from the source, so the order of the rows does not matter. Every refusal comes before the
 * first write, and no state is kept between calls.
 */
#include "deinterlace.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace vidmorph {

namespace {

// Rebuilds row `out` from the rows `above` and `below`.
void InterpolateRow(uint8_t* out, const uint8_t* above, const uint8_t* below, int width) {
    for (int x = 0; x < width; ++x) {
        int best = std::abs(above[x] - below[x]);
        // Adding 1 rounds halves up: 10 and 13 give 12.
        int value = (above[x] + below[x] + 1) >> 1;
        // The first and last columns lack a neighbour on one side and keep the vertical average.
        if (x > 0 && x + 1 < width) {
            for (const int d : {-1, 1}) {
                const int diff = std::abs(above[x - d] - below[x + d]);
                // On a tie the vertical pair wins. With 10 10 200 above and 200 200 200 below, the
                // middle pixel becomes 200 (d = -1), not 105.
                if (diff < best) {
                    best = diff;
                    value = (above[x - d] + below[x + d] + 1) >> 1;
                }
            }
        }
        out[x] = static_cast<uint8_t>(value);
    }
}

bool Supported(const AVPixFmtDescriptor* desc) {
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                 AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE)))
        return false;
    if (desc->nb_components > 1 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    // A step of 1 rules out interleaved chroma, whose neighbouring bytes belong to different
    // components.
    for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].depth != 8 || desc->comp[c].step != 1) return false;
    return true;
}

}  // namespace

int DeinterlacePicture(AVFrame& dst, const AVFrame& src) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src.format));
    if (!Supported(desc) || src.width <= 0 || src.height <= 0 || dst.format != src.format ||
        dst.width != src.width || dst.height != src.height)
        return -1;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(src.format));
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        // Rounded up: with chroma halved, a width of 5 has 3 chroma samples.
        const int width = chroma ? AV_CEIL_RSHIFT(src.width, desc->log2_chroma_w) : src.width;
        const int height = chroma ? AV_CEIL_RSHIFT(src.height, desc->log2_chroma_h) : src.height;
        const auto row = [](const AVFrame& f, int plane, int y) { return f.data[plane] + y * f.linesize[plane]; };
        for (int y = 0; y < height; ++y) {
            uint8_t* out = dst.data[p] + y * dst.linesize[p];
            // With an even height the last row has nothing below it, so it repeats the row above:
            // of 4 rows, row 3 copies row 2.
            if (y % 2 == 0 || y + 1 >= height)
                std::memcpy(out, row(src, p, y % 2 == 0 ? y : y - 1), static_cast<std::size_t>(width));
            else
                InterpolateRow(out, row(src, p, y - 1), row(src, p, y + 1), width);
        }
    }
    return 0;
}

}  // namespace vidmorph
