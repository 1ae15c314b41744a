/* The interface of a Vidmorph video hook library ("vhook"). A hook library is
 * a shared object exporting, with C linkage:
 *
 *   int  Configure(void **context, int argc, char *argv[]);
 *        required when the hook is given arguments; argv[0] is the library's
 *        file name as given, argv[1..] its arguments. 0 means success.
 *   void Process(void *context, VidmorphHookPicture *pict, int pixelFormat,
 *                int width, int height, int64_t pts);
 *        required; changes the picture in place. pixelFormat is the decoder's
 *        (an AVPixelFormat of libavutil), pts in microseconds.
 *   void Release(void *context);
 *        optional; frees what Configure made.
 *
 * Plain C, so a hook can be written in C without this project's code. */
#ifndef VIDMORPH_FRAME_HOOK_API_H
#define VIDMORPH_FRAME_HOOK_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four plane pointers followed by four line sizes (bytes per row). */
typedef struct VidmorphHookPicture {
    uint8_t *data[4];
    int linesize[4];
} VidmorphHookPicture;

typedef int (*VidmorphHookConfigure)(void **context, int argc, char *argv[]);
typedef void (*VidmorphHookProcess)(void *context, VidmorphHookPicture *pict, int pixelFormat, int width, int height,
                                    int64_t pts);
typedef void (*VidmorphHookRelease)(void *context);

#ifdef __cplusplus
}
#endif

#endif
