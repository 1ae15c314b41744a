/* vidmorph example hook: draws a filled box on every picture.
 *
 *   vidmorph-cli --hook "libvidmorph_box_hook.so|X|Y|WIDTH|HEIGHT[|LUMA]" ...
 *
 * The box's corner, size and brightness (0-255, default 235) are in pixels of
 * the decoded picture. It draws on 8-bit planar YUV and grey pictures: the
 * luma plane gets the brightness, the chroma planes neutral grey (128), so
 * the box is white, grey or black. Other formats are left alone.
 *
 * A template for your own hook: keep the three functions and their
 * signatures (frame_hook_api.h), put your settings in the context Configure
 * makes, and change Process. */
#include <stdlib.h>
#include <string.h>

#include <libavutil/pixdesc.h>

#include "frame_hook_api.h"

typedef struct BoxContext {
    int x, y, width, height, luma;
} BoxContext;

static int ReadNumber(const char *text, int low, int high, int *out) {
    char *end = NULL;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return -1;
    *out = (int)value;
    return 0;
}

int Configure(void **context, int argc, char *argv[]) {
    BoxContext *box = calloc(1, sizeof *box);
    if (!box) return -1;
    box->luma = 235;
    if (argc < 5 || argc > 6 || ReadNumber(argv[1], 0, 1 << 16, &box->x) || ReadNumber(argv[2], 0, 1 << 16, &box->y) ||
        ReadNumber(argv[3], 1, 1 << 16, &box->width) || ReadNumber(argv[4], 1, 1 << 16, &box->height) ||
        (argc == 6 && ReadNumber(argv[5], 0, 255, &box->luma))) {
        free(box);
        return -1;
    }
    *context = box;
    return 0;
}

/* Fills rows [top, bottom) and columns [left, right) of one plane. */
static void Fill(uint8_t *plane, int linesize, int left, int top, int right, int bottom, uint8_t value) {
    for (int row = top; row < bottom; ++row) memset(plane + (size_t)row * linesize + left, value, (size_t)(right - left));
}

void Process(void *context, VidmorphHookPicture *pict, int pixelFormat, int width, int height, int64_t pts) {
    const BoxContext *box = context;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((enum AVPixelFormat)pixelFormat);
    (void)pts;
    if (!box || !desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || desc->comp[0].depth != 8 ||
        (desc->nb_components > 1 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)))
        return;
    const int right = box->x + box->width < width ? box->x + box->width : width;
    const int bottom = box->y + box->height < height ? box->y + box->height : height;
    if (box->x >= right || box->y >= bottom) return;
    Fill(pict->data[0], pict->linesize[0], box->x, box->y, right, bottom, (uint8_t)box->luma);
    for (int plane = 1; plane <= 2 && desc->nb_components >= 3; ++plane) {
        const int sw = desc->log2_chroma_w, sh = desc->log2_chroma_h;
        /* Only chroma samples wholly inside the box, so nothing outside it changes. */
        const int left = (box->x + (1 << sw) - 1) >> sw, top = (box->y + (1 << sh) - 1) >> sh;
        const int cr = right >> sw, cb = bottom >> sh;
        if (left < cr && top < cb) Fill(pict->data[plane], pict->linesize[plane], left, top, cr, cb, 128);
    }
}

void Release(void *context) { free(context); }
