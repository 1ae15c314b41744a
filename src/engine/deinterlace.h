// Our intra-frame deinterlacer: one picture in, one picture out, no delay.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace vidmorph {

// Keeps the top field (even rows) of `src` and rebuilds every odd row by
// edge-directed line interpolation from the rows above and below: of the
// vertical and the two diagonal directions, the pair of pixels that differ
// least is averaged, so slanted edges stay sharp. `dst` has the size and
// format of `src` and its own buffers. 8-bit planar YUV and grey pictures
// only; negative for any other format (nothing written).
int DeinterlacePicture(AVFrame& dst, const AVFrame& src);

}  // namespace vidmorph
