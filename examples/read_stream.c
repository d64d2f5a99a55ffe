/*
 * Reads a stream of frames from a file descriptor as the bytes arrive, in
 * pieces of any size, under a cap on the frame size. The length prefix is
 * checked as soon as its four bytes are in: a frame above the cap (or an
 * invalid prefix) is refused before any more of it is waited for, and the
 * buffer grows only with the bytes actually received. Each read asks for no
 * more than the current frame still lacks, so a frame always starts at the
 * start of the buffer. Each whole frame is decoded with the bounded decoder,
 * and a scene with parts left out is told from a complete one.
 *
 *   read_stream [--cap BYTES] [--chunk BYTES] [--frac-bits N] < stream
 *
 * Prints one line per frame on standard output. --chunk is the most one
 * read() asks for (default 65536). Exits 0 at a clean end of the stream, 1 at
 * the first frame refused (after the lines of the frames before it), 2 for a
 * bad argument.
 *
 *   cc -std=c11 scene_host.c read_stream.c \
 *      $(pkg-config --cflags --libs scene_proto) -o read_stream
 */
#define _POSIX_C_SOURCE 200809L
#include "scene_host.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kPrefixSize = 4 };

struct reader {
    int fd;
    uint32_t cap; /* the largest frame accepted, prefix included */
    size_t chunk; /* the most one read() asks for */
    uint32_t frac_bits;
    uint8_t *buffer;           /* the bytes received of the current frame */
    size_t size;               /* allocated */
    size_t have;               /* received */
    unsigned long long offset; /* of the current frame in the stream */
    unsigned index;            /* of the current frame */
};

/* Reports why the current frame is refused; returns 1, the exit status. */
static int refuse(const struct reader *r, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "read_stream: frame %u at byte offset %llu: ", r->index, r->offset);
    /* The analyzer loses va_start when it has seen another file first. */
    /* NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized) */
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    return 1;
}

/* One read() of at most `want` more bytes of the current frame (and at most
 * one chunk), the buffer grown first when they do not fit: it never holds
 * more than the frame. Returns the bytes read, 0 at the end of the stream,
 * -1 on an error. */
static long receive(struct reader *r, size_t want)
{
    ssize_t n;
    if (want > r->chunk) {
        want = r->chunk;
    }
    if (r->size - r->have < want) {
        size_t size = r->size * 2 > r->have + want ? r->size * 2 : r->have + want;
        uint8_t *grown = realloc(r->buffer, size);
        if (grown == NULL) {
            return -1;
        }
        r->buffer = grown;
        r->size = size;
    }
    do {
        n = read(r->fd, r->buffer + r->have, want);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        r->have += (size_t)n;
    }
    return (long)n;
}

/* Decodes the whole frame of `total` bytes in the buffer and prints it. 0,
 * or 1 when the decoder refuses it or leaves parts out. */
static int decode(const struct reader *r, uint32_t total)
{
    scene_decode_report_t report;
    unsigned objects = 0;
    const scene_object_t *o;
    scene_t *scene =
        scene_deserialize_protobuf_bounded(r->buffer, total, r->cap, r->frac_bits, &report);
    if (scene == NULL) {
        return refuse(r, "refused: %s", scene_status_describe(report.status));
    }
    if (report.status != SCENE_STATUS_OK || report.objects_stored != report.objects_in_message ||
        report.events_stored != report.events_in_message || report.arrays_dropped != 0) {
        scene_destroy(scene);
        return refuse(r, "partial scene: %u of %u objects, %u of %u events, %u arrays dropped: %s",
                      report.objects_stored, report.objects_in_message, report.events_stored,
                      report.events_in_message, report.arrays_dropped,
                      scene_status_describe(report.status));
    }
    for (o = scene->first_object; o != NULL; o = o->next) {
        ++objects;
    }
    printf("frame %u at byte offset %llu: %u bytes, time %llu, %u objects, %u events\n", r->index,
           r->offset, total, (unsigned long long)scene->time, objects, scene->num_events);
    scene_destroy(scene);
    return 0;
}

static int read_frames(struct reader *r)
{
    for (;;) {
        uint32_t total = kPrefixSize; /* what the current frame needs: its prefix, at first */
        long n;
        if (r->have >= kPrefixSize) {
            /* The prefix alone decides whether the frame is worth waiting for. */
            const scene_status_t status = scene_frame_read_length(r->buffer, r->have, &total);
            if (status != SCENE_STATUS_OK) {
                return refuse(r, "%s", scene_status_describe(status));
            }
            if (total > r->cap) {
                return refuse(r, "%u bytes, above the cap of %u", total, r->cap);
            }
            if (r->have == total) {
                if (decode(r, total) != 0) {
                    return 1;
                }
                r->have = 0;
                r->offset += total;
                ++r->index;
                continue;
            }
        }
        n = receive(r, total - r->have);
        if (n < 0) {
            return refuse(r, "%s", strerror(errno));
        }
        if (n == 0) {
            if (r->have == 0) {
                return 0; /* a clean end: between two frames */
            }
            if (r->have < kPrefixSize) {
                return refuse(r, "the stream ends inside the length prefix (%zu of 4 bytes)",
                              r->have);
            }
            return refuse(r, "the stream ends inside the frame (%zu of %u bytes)", r->have, total);
        }
    }
}

/* A decimal argument in [lo, hi], or -1. */
static long long number(const char *text, long long lo, long long hi)
{
    char *end;
    long long v;
    errno = 0;
    v = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && v >= lo && v <= hi ? v : -1;
}

int main(int argc, char **argv)
{
    struct reader r = {0, 1u << 20, 65536, 8, NULL, 0, 0, 0, 0};
    int i;
    int status;
    for (i = 1; i + 1 < argc; i += 2) {
        long long v = -1;
        if (strcmp(argv[i], "--cap") == 0) {
            v = number(argv[i + 1], kPrefixSize, 2147483651LL);
            r.cap = (uint32_t)v;
        } else if (strcmp(argv[i], "--chunk") == 0) {
            v = number(argv[i + 1], 1, 1 << 24);
            r.chunk = (size_t)v;
        } else if (strcmp(argv[i], "--frac-bits") == 0) {
            v = number(argv[i + 1], 0, 31);
            r.frac_bits = (uint32_t)v;
        }
        if (v < 0) {
            break;
        }
    }
    if (i != argc) {
        fprintf(stderr,
                "usage: read_stream [--cap BYTES] [--chunk BYTES] [--frac-bits N] < stream\n");
        return 2;
    }
    status = read_frames(&r);
    free(r.buffer);
    if (fflush(stdout) != 0) {
        return 1;
    }
    return status;
}
