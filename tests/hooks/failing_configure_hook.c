/* A hook library whose Configure refuses everything. */
#include <stdint.h>

/* Gives back 1 whatever the arguments are and leaves the context pointer unset, while Process
   ignores everything it is handed. */
int Configure(void **context, int argc, char *argv[]) {
    (void)context;
    (void)argc;
    (void)argv;
    return 1;
}

void Process(void *context, void *pict, int pixelFormat, int width, int height, int64_t pts) {
    (void)context;
    (void)pict;
    (void)pixelFormat;
    (void)width;
    (void)height;
    (void)pts;
}
