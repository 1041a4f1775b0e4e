/* vlm-observer: watches the screen from outside the programs, as a user would,
 * and reports when a window first shows anything and when a colour first
 * appears (the store's header: the workspace is painted).
 *
 *   vlm-observer --colour RRGGBB [--region X,Y,W,H] [--every MS] [--timeout MS]
 *                [--min PIXELS]
 *
 * It grabs the region of the root window through MIT-SHM every few ms. The
 * baseline is the first screen that holds still for 50 ms without the colour;
 * "ready" on stdout says it was taken, so the caller may start the program. It
 * ends when the colour has been seen in at least --min pixels (default 256),
 * at the timeout, or on SIGTERM, and prints
 * one line of JSON: the CLOCK_MONOTONIC µs of the baseline, of the first grab
 * that differed from it and of the first grab with the colour (each the moment
 * that grab returned), and what watching cost (grabs, their mean and longest
 * time, and this process's CPU time). A grab copies the region inside the X
 * server, so a narrow region (the default, a 16-pixel column through the middle
 * of the screen, crosses any window placed over the centre) keeps the server
 * free for the programs it watches. */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_term(int sig) {
    (void)sig;
    stop_requested = 1;
}

static int64_t now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void fail(const char* what) {
    fprintf(stderr, "vlm-observer: %s\n", what);
    exit(2);
}

static long number(const char* text, const char* what) {
    char* end = NULL;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end) fail(what);
    return v;
}

/* Pixels of the colour, with a little room for a renderer's rounding. */
static long count_colour(const uint32_t* px, size_t n, unsigned r0, unsigned g0, unsigned b0) {
    long seen = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned r = (px[i] >> 16) & 0xff, g = (px[i] >> 8) & 0xff, b = px[i] & 0xff;
        if (r - r0 + 2u <= 4u && g - g0 + 2u <= 4u && b - b0 + 2u <= 4u) seen++;
    }
    return seen;
}

static int64_t cpu_us(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (int64_t)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
}

int main(int argc, char** argv) {
    long colour = -1, every_ms = 3, timeout_ms = 30000, min_pixels = 256;
    int rx = -1, ry = 0, rw = 16, rh = -1;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) fail("every option takes a value");
        const char* a = argv[i];
        const char* v = argv[++i];
        if (strcmp(a, "--colour") == 0) {
            char* end = NULL;
            colour = strtol(v, &end, 16);
            if (strlen(v) != 6 || *end) fail("--colour is RRGGBB");
        } else if (strcmp(a, "--region") == 0) {
            if (sscanf(v, "%d,%d,%d,%d", &rx, &ry, &rw, &rh) != 4 || rw <= 0 || rh <= 0)
                fail("--region is X,Y,W,H");
        } else if (strcmp(a, "--every") == 0) {
            every_ms = number(v, "--every is whole ms");
        } else if (strcmp(a, "--timeout") == 0) {
            timeout_ms = number(v, "--timeout is whole ms");
        } else if (strcmp(a, "--min") == 0) {
            min_pixels = number(v, "--min is a pixel count");
        } else {
            fail("unknown option");
        }
    }
    if (colour < 0) fail("--colour is required");

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) fail("cannot open the display");
    if (!XShmQueryExtension(dpy)) fail("the X server has no MIT-SHM");
    int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    int sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
    if (rx < 0) { /* the default column through the middle of the screen */
        rx = sw / 2 - rw / 2;
        ry = 0;
        rh = sh;
    }
    if (rx + rw > sw || ry + rh > sh || ry < 0) fail("the region is off the screen");

    XShmSegmentInfo shm = {0};
    XImage* image =
        XShmCreateImage(dpy, DefaultVisual(dpy, screen), (unsigned)DefaultDepth(dpy, screen),
                        ZPixmap, NULL, &shm, (unsigned)rw, (unsigned)rh);
    if (!image || image->bits_per_pixel != 32) fail("needs a 24/32-bit screen");
    size_t bytes = (size_t)image->bytes_per_line * (size_t)rh;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) fail("shmget failed");
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    if (!XShmAttach(dpy, &shm)) fail("XShmAttach failed");
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, NULL); /* freed with the last detach, however we end */

    uint32_t* baseline = malloc(bytes);
    if (!baseline) fail("out of memory");

    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);

    const unsigned r0 = (unsigned)((colour >> 16) & 0xff), g0 = (unsigned)((colour >> 8) & 0xff),
                   b0 = (unsigned)(colour & 0xff);
    int64_t base_us = 0, changed_us = -1, colour_us = -1, grab_total = 0, grab_max = 0;
    long grabs = 0;
    const int64_t start = now_us();
    memset(baseline, 0xff, bytes);
    /* The baseline is a screen that holds still and shows no colour: what the
     * last program left (its window, the frame the window manager drew round
     * it) must be gone first. */
    for (;;) {
        if (!XShmGetImage(dpy, root, image, rx, ry, AllPlanes)) fail("XShmGetImage failed");
        if (count_colour((const uint32_t*)image->data, bytes / 4, r0, g0, b0) < min_pixels &&
            memcmp(baseline, image->data, bytes) == 0)
            break;
        memcpy(baseline, image->data, bytes);
        if (now_us() > start + 5000000) fail("the screen did not settle for a baseline");
        struct timespec settle = {0, 50 * 1000000L};
        nanosleep(&settle, NULL);
    }
    base_us = now_us();
    printf("ready\n");
    fflush(stdout);
    const int64_t cpu0 = cpu_us();
    for (;;) {
        int64_t before = now_us();
        if (!XShmGetImage(dpy, root, image, rx, ry, AllPlanes)) fail("XShmGetImage failed");
        int64_t after = now_us();
        grabs++;
        grab_total += after - before;
        if (after - before > grab_max) grab_max = after - before;
        const uint32_t* px = (const uint32_t*)image->data;
        if (changed_us < 0 && memcmp(baseline, px, bytes) != 0) changed_us = after;
        if (count_colour(px, bytes / 4, r0, g0, b0) >= min_pixels) {
            colour_us = after;
            break;
        }
        if (stop_requested || after >= base_us + timeout_ms * 1000) break;
        struct timespec pause = {0, every_ms * 1000000L};
        nanosleep(&pause, NULL);
    }
    const int64_t cpu = cpu_us() - cpu0, wall = now_us() - start;
    printf("{\"baseline_us\":%lld,\"changed_us\":%lld,\"colour_us\":%lld,\"grabs\":%ld,"
           "\"grab_mean_us\":%.1f,\"grab_max_us\":%lld,\"cpu_us\":%lld,\"wall_us\":%lld,"
           "\"region\":[%d,%d,%d,%d],\"every_ms\":%ld}\n",
           (long long)base_us, (long long)changed_us, (long long)colour_us, grabs,
           grabs ? (double)grab_total / (double)grabs : 0.0, (long long)grab_max, (long long)cpu,
           (long long)wall, rx, ry, rw, rh, every_ms);
    fflush(stdout);
    XShmDetach(dpy, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(dpy);
    return colour_us >= 0 ? 0 : 1;
}
