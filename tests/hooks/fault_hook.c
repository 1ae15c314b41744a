/* A hook library that fails its process on the third picture as its one
 * argument says: "segv" (a segmentation fault), "abort", "hang" (sleeps for
 * an hour) or "exit" (exits with status 3). Before that it lets the
 * pictures through. */
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct FaultContext {
    char mode[16];
    int pictures;
} FaultContext;

int Configure(void **context, int argc, char *argv[]) {
    FaultContext *c = calloc(1, sizeof *c);
    if (!c || argc != 2) {
        free(c);
        return -1;
    }
    strncpy(c->mode, argv[1], sizeof c->mode - 1);
    *context = c;
    return 0;
}

void Process(void *context, void *pict, int pixelFormat, int width, int height, int64_t pts) {
    FaultContext *c = context;
    (void)pict;
    (void)pixelFormat;
    (void)width;
    (void)height;
    (void)pts;
    if (++c->pictures != 3) return;
    if (!strcmp(c->mode, "segv")) raise(SIGSEGV);
    if (!strcmp(c->mode, "abort")) abort();
    if (!strcmp(c->mode, "hang")) sleep(3600);
    if (!strcmp(c->mode, "exit")) _exit(3);
}

void Release(void *context) { free(context); }
