/*
 * A program on the installed library and the example host
 * (scene_host.c, scene_host.h): builds a scene, encodes it twice into one
 * stream of frames (scene_encode, the stream grown by the exact size that a
 * call with too little room reports), reads the stream back the way a
 * network reader would (the length prefix first, then the bounded decoder
 * with a cap and a report), and checks that the scenes come back in message
 * order with their arrays.
 * Exits non-zero on the first mismatch.
 *
 *   cc -std=c11 scene_host.c host_round_trip.c \
 *      $(pkg-config --cflags --libs scene_proto) -o host_round_trip
 */
#include "scene_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void check(int ok, const char *what, int line)
{
    if (!ok) {
        fprintf(stderr, "host_round_trip.c:%d: %s\n", line, what);
        ++failures;
    }
}

#define CHECK(cond) check((cond) != 0, #cond, __LINE__)

enum { kFracBits = 8, kObjects = 3, kMaxFrame = 1 << 16 };

/* Three objects with ids 1, 2, 3 in list order, each with a box, a
 * two-vertex polygon and a covariance; one split event with two ids. */
static scene_t *make_scene(void)
{
    scene_t *scene = scene_create(kFracBits);
    scene_event_t *event;
    uint32_t id;
    if (scene == NULL) {
        return NULL;
    }
    scene->time = 1234;
    for (id = kObjects; id >= 1; --id) { /* head insertion: add the last first */
        scene_object_t *o = scene_add_object(scene, id);
        if (o == NULL) {
            scene_destroy(scene);
            return NULL;
        }
        o->flags = SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_COVARIANCE |
                   SCENE_OBJECT_HAS_CONFIDENCE;
        o->confidence = 256; /* 1.0 */
        o->box_x = (int16_t)(100 * id);
        o->box_width = 64;
        o->box_height = 32;
        o->polygon = malloc(2 * sizeof *o->polygon);
        o->covariance = malloc(1 * sizeof *o->covariance);
        if (o->polygon == NULL || o->covariance == NULL) {
            scene_destroy(scene);
            return NULL;
        }
        o->polygon[0].x = (int16_t)id;
        o->polygon[0].y = 2;
        o->polygon[1].x = 3;
        o->polygon[1].y = (int16_t)(4 * id);
        o->polygon_length = 2;
        o->covariance[0] = (int32_t)(-512 * (int32_t)id);
        o->covariance_length = 1;
    }
    event = scene_add_event(scene, SCENE__EVENT_ACTION__EVENT_SPLIT);
    if (event == NULL || (event->object_ids = malloc(2 * sizeof *event->object_ids)) == NULL) {
        scene_destroy(scene);
        return NULL;
    }
    event->flags = SCENE_EVENT_HAS_OBJECT_ID;
    event->object_id = 1;
    event->object_ids[0] = 2;
    event->object_ids[1] = 3;
    event->num_object_ids = 2;
    return scene;
}

static void check_decoded(const scene_t *got)
{
    const scene_object_t *o = got->first_object;
    uint32_t id;
    CHECK(got->time == 1234 && (got->flags & SCENE_HAS_TIME) != 0);
    for (id = 1; id <= kObjects; ++id, o = o->next) { /* message order */
        CHECK(o != NULL);
        if (o == NULL) {
            return;
        }
        CHECK(o->id == id);
        CHECK(o->box_x == (int16_t)(100 * id) && o->box_width == 64 && o->box_height == 32);
        CHECK((o->flags & SCENE_OBJECT_HAS_POLYGON) != 0 && o->polygon_length == 2);
        CHECK(o->polygon[0].x == (int16_t)id && o->polygon[1].y == (int16_t)(4 * id));
        CHECK((o->flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 && o->covariance_length == 1);
        CHECK(o->covariance[0] == -512 * (int32_t)id);
    }
    CHECK(o == NULL);
    CHECK(got->num_events == 1 && got->first_event != NULL);
    if (got->first_event != NULL) {
        const scene_event_t *e = got->first_event;
        CHECK(e->action == SCENE__EVENT_ACTION__EVENT_SPLIT && e->object_id == 1);
        CHECK(e->num_object_ids == 2 && e->object_ids[0] == 2 && e->object_ids[1] == 3);
        CHECK((e->flags & SCENE_EVENT_HAS_OBJECT_IDS) != 0);
    }
}

/* Reads frames from `stream` as if they arrived `chunk` bytes at a time. */
static int read_stream(const uint8_t *stream, size_t size, size_t chunk)
{
    size_t start = 0;
    size_t received = 0;
    int frames = 0;
    while (start < size) {
        uint32_t total = 0;
        scene_status_t status;
        received = received + chunk < size ? received + chunk : size;
        status = scene_frame_read_length(stream + start, received - start, &total);
        if (status == SCENE_STATUS_TRUNCATED ||
            (status == SCENE_STATUS_OK && total > received - start)) {
            if (received == size) {
                fprintf(stderr, "stream: the last frame is cut short\n");
                return -1;
            }
            continue; /* wait for more bytes */
        }
        CHECK(status == SCENE_STATUS_OK);
        if (status != SCENE_STATUS_OK) {
            fprintf(stderr, "stream: %s\n", scene_status_describe(status));
            return -1;
        }
        {
            scene_decode_report_t report;
            scene_t *got = scene_deserialize_protobuf_bounded(stream + start, received - start,
                                                              kMaxFrame, kFracBits, &report);
            CHECK(got != NULL);
            CHECK(report.status == SCENE_STATUS_OK && report.frame_length == total);
            CHECK(report.objects_in_message == kObjects && report.objects_stored == kObjects);
            CHECK(report.events_in_message == 1 && report.events_stored == 1);
            CHECK(report.arrays_dropped == 0);
            if (got != NULL) {
                check_decoded(got);
            }
            scene_destroy(got);
        }
        start += total;
        ++frames;
    }
    return frames;
}

/* Appends the frame of `scene` to the stream at *stream (*used bytes of
 * *room): scene_encode into the room left, and when it answers
 * SCENE_STATUS_BUFFER_TOO_SMALL, the exact size it gives is what the stream
 * grows by before the one call that then succeeds. The frame's size, or 0. */
static uint32_t append_frame(uint8_t **stream, size_t *used, size_t *room, scene_t *scene,
                             const scene_encode_options_t *options)
{
    uint32_t size = 0;
    /* With no stream yet, a null buffer and capacity 0: a size query. */
    scene_status_t status = scene_encode(scene, options, *stream != NULL ? *stream + *used : NULL,
                                         *room - *used, &size);
    if (status == SCENE_STATUS_BUFFER_TOO_SMALL) {
        uint8_t *grown = realloc(*stream, *used + size);
        if (grown == NULL) {
            return 0;
        }
        *stream = grown;
        *room = *used + size;
        status = scene_encode(scene, options, *stream + *used, size, &size);
    }
    if (status != SCENE_STATUS_OK) {
        fprintf(stderr, "scene_encode: %s\n", scene_status_describe(status));
        return 0;
    }
    *used += size;
    return size;
}

int main(void)
{
    scene_t *scene = make_scene();
    uint8_t *stream = NULL;
    size_t used = 0;
    size_t room = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t exact = 0;
    scene_decode_report_t report;
    scene_encode_options_t options = {true, true, true, true, false, 0};

    printf("libscene_proto %u (header %d)\n", (unsigned)scene_version_number(),
           SCENE_PROTO_VERSION_NUMBER);
    CHECK(scene_version_number() == SCENE_PROTO_VERSION_NUMBER);
    CHECK(scene != NULL);
    if (scene == NULL) {
        return 1;
    }
    /* Every part, every object; then the same scene with real_time 99. */
    first = append_frame(&stream, &used, &room, scene, &options);
    options.has_real_time = true;
    options.real_time = 99;
    second = append_frame(&stream, &used, &room, scene, &options);
    CHECK(first > 4 && second > first && used == (size_t)first + second);
    if (stream == NULL || used != (size_t)first + second) {
        free(stream);
        scene_destroy(scene);
        return 1;
    }
    /* scene_frame_size tells the same size without writing anything. */
    CHECK(scene_frame_size(scene, &options, &exact) == SCENE_STATUS_OK && exact == second);

    /* The whole stream at once, then a byte at a time, then 5 at a time. */
    CHECK(read_stream(stream, first + second, first + second) == 2);
    CHECK(read_stream(stream, first + second, 1) == 2);
    CHECK(read_stream(stream, first + second, 5) == 2);

    /* A cap below the frame refuses it from the prefix alone. */
    CHECK(scene_deserialize_protobuf_bounded(stream, 4, first - 1, kFracBits, &report) == NULL);
    CHECK(report.status == SCENE_STATUS_BEYOND_CAP && report.frame_length == first);
    printf("cap %u: %s\n", (unsigned)(first - 1), scene_status_describe(report.status));
    CHECK(strcmp(scene_status_describe(SCENE_STATUS_BEYOND_CAP),
                 scene_status_describe(SCENE_STATUS_TRUNCATED)) != 0);

    /* The unbounded decoder gives the same scene. */
    {
        scene_t *got = scene_deserialize_protobuf(stream, kFracBits);
        CHECK(got != NULL);
        if (got != NULL) {
            check_decoded(got);
        }
        scene_destroy(got);
    }
    free(stream);
    scene_destroy(scene);
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("frames %u and %u bytes read back in message order\n", (unsigned)first,
           (unsigned)second);
    return 0;
}
