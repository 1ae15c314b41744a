/* A hook library that fails its process on the third picture as its first
 * argument says: "segv" (a segmentation fault), "abort", "hang" (sleeps for
 * an hour), "exit" (exits with status 3) or "memory" (takes 64 MB more with
 * every picture from then on, up to 4 GB, and never gives it back). Before
 * that it lets the pictures through. A second argument, a width, limits the
 * fault to pictures of that width (one file of a batch). "stuck" is another
 * kind: at the first picture it creates the file its second argument names
 * and then never returns, whatever signals come (a library call that
 * blocks). */
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct FaultContext {
    char mode[16];
    char mark[4096]; /* stuck: the file made once stuck */
    int width;
    int pictures;
    size_t taken;
    void *blocks; /* the memory taken, chained through each block's first bytes */
} FaultContext;

int Configure(void **context, int argc, char *argv[]) {
    FaultContext *c = calloc(1, sizeof *c);
    if (!c || argc < 2 || argc > 3) {
        free(c);
        return -1;
    }
    strncpy(c->mode, argv[1], sizeof c->mode - 1);
    if (!strcmp(c->mode, "stuck") && argc == 3)
        strncpy(c->mark, argv[2], sizeof c->mark - 1);
    else
        c->width = argc == 3 ? atoi(argv[2]) : 0;
    *context = c;
    return 0;
}

void Process(void *context, void *pict, int pixelFormat, int width, int height, int64_t pts) {
    FaultContext *c = context;
    (void)pict;
    (void)pixelFormat;
    (void)height;
    (void)pts;
    if (c->width && width != c->width) return;
    ++c->pictures;
    if (!strcmp(c->mode, "stuck")) {
        const int mark = open(c->mark, O_WRONLY | O_CREAT, 0644);
        if (mark >= 0) close(mark);
        for (;;) sleep(3600);
    }
    if (!strcmp(c->mode, "memory") && c->pictures >= 3 && c->taken < ((size_t)4 << 30)) {
        const size_t step = (size_t)64 << 20;
        char *block = malloc(step);
        if (block) {
            memset(block, 1, step);
            *(void **)block = c->blocks; /* kept: the runaway */
            c->blocks = block;
        }
        c->taken += step;
        return;
    }
    if (c->pictures != 3) return;
    if (!strcmp(c->mode, "segv")) raise(SIGSEGV);
    if (!strcmp(c->mode, "abort")) abort();
    if (!strcmp(c->mode, "hang")) sleep(3600);
    if (!strcmp(c->mode, "exit")) _exit(3);
}

void Release(void *context) {
    FaultContext *c = context;
    while (c->blocks) {
        void *next = *(void **)c->blocks;
        free(c->blocks);
        c->blocks = next;
    }
    free(c);
}
