/*
 * The public header in one translation unit, built as ISO C11
 * (-pedantic-errors), as GNU C99 and, through header_cxx.cpp, as C++: it
 * compiles warning-free, the host records have their members in the
 * documented order with the documented types, the stand-in host builds a
 * scene the codec can read, and the 1.1 functions are callable. Exits
 * non-zero on the first mismatch.
 */
#include "scene_host.h"
#include <scene_proto/scene_proto.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Every check in the program adds to this one counter, and main turns any value above zero into
   exit status 1. */
static int failures;

/* A failure is printed and counted, and then the run goes on, so one run lists every mismatch. For
   that reason code that would dereference a pointer tests it again after its CHECK. */
static void check(int ok, const char *what, int line)
{
    if (!ok) {
        fprintf(stderr, "header_c99.c:%d: %s\n", line, what);
        ++failures;
    }
}

/* The comparison with 0 happens before the call, so a pointer or 64-bit condition arrives as 0 or
   1 and is not cut down to an int. Inside IN_ORDER and INT_MEMBER, __LINE__ is still the line
   where the outer macro is used. */
#define CHECK(cond) check((cond) != 0, #cond, __LINE__)

/* Members in declaration order: each offset beyond the previous member's end. */
#define IN_ORDER(type, a, b) CHECK(offsetof(type, b) >= offsetof(type, a) + sizeof(((type *)0)->a))

/* An integer member's width and signedness. */
#define INT_MEMBER(rec, member, bytes, is_signed)                                                  \
    do {                                                                                           \
        CHECK(sizeof((rec).member) == (bytes));                                                    \
        (rec).member = 0;                                                                          \
        (rec).member = (rec).member - 1;                                                           \
        CHECK(((rec).member > 0) == !(is_signed));                                                 \
        (rec).member = 0;                                                                          \
    } while (0)

static void check_scene_record(void)
{
    /* No initial value is needed: offsetof and sizeof do not read the record, and INT_MEMBER
       stores to a member before it reads it. */
    scene_t s;
    /* Pointer members: a mismatching type is a constraint violation here. */
    scene_object_t **first_object = &s.first_object;
    scene_event_t **first_event = &s.first_event;
    (void)first_object;
    (void)first_event;

    /* IN_ORDER relates only neighbours and accepts padding between them, so the chain needs this
       fixed start. With 8-byte pointers the members then fall at 0, 8, 16, 20, 24, 32, 40 and 48.
       A member added or moved needs its own link here. */
    CHECK(offsetof(scene_t, first_object) == 0);
    IN_ORDER(scene_t, first_object, first_event);
    IN_ORDER(scene_t, first_event, num_events);
    IN_ORDER(scene_t, num_events, frac_bits);
    IN_ORDER(scene_t, frac_bits, flags);
    IN_ORDER(scene_t, flags, time);
    IN_ORDER(scene_t, time, host_reserved64);
    IN_ORDER(scene_t, host_reserved64, host_reserved32);

    /* INT_MEMBER stores 0 - 1 and looks at the sign of what comes back. An unsigned 4-byte member
       holds 0xFFFFFFFF, so "> 0" gives 1 and matches !(0); a signed one holds -1 and gives 0. */
    INT_MEMBER(s, num_events, 4, 0);
    INT_MEMBER(s, frac_bits, 4, 0);
    INT_MEMBER(s, flags, 8, 0);
    INT_MEMBER(s, time, 8, 0);
    INT_MEMBER(s, host_reserved64, 8, 0);
    INT_MEMBER(s, host_reserved32, 4, 0);
}

static void check_object_record(void)
{
    scene_object_t o;
    /* These assignments do their checking at compile time; the (void) casts below only keep unused
       variables from raising warnings. */
    scene_object_t **next = &o.next;
    scene_vertex_t **polygon = &o.polygon;
    int32_t **covariance = &o.covariance;
    (void)next;
    (void)polygon;
    (void)covariance;

    CHECK(offsetof(scene_object_t, next) == 0);
    IN_ORDER(scene_object_t, next, flags);
    IN_ORDER(scene_object_t, flags, id);
    IN_ORDER(scene_object_t, id, confidence);
    IN_ORDER(scene_object_t, confidence, box_x);
    IN_ORDER(scene_object_t, box_x, box_y);
    IN_ORDER(scene_object_t, box_y, box_width);
    IN_ORDER(scene_object_t, box_width, box_height);
    IN_ORDER(scene_object_t, box_height, polygon);
    IN_ORDER(scene_object_t, polygon, polygon_length);
    IN_ORDER(scene_object_t, polygon_length, velocity_x);
    IN_ORDER(scene_object_t, velocity_x, velocity_y);
    IN_ORDER(scene_object_t, velocity_y, velocity3d_x);
    IN_ORDER(scene_object_t, velocity3d_x, velocity3d_y);
    IN_ORDER(scene_object_t, velocity3d_y, velocity3d_z);
    IN_ORDER(scene_object_t, velocity3d_z, position_x);
    IN_ORDER(scene_object_t, position_x, position_y);
    IN_ORDER(scene_object_t, position_y, position_z);
    IN_ORDER(scene_object_t, position_z, label_id);
    IN_ORDER(scene_object_t, label_id, area);
    IN_ORDER(scene_object_t, area, covariance);
    IN_ORDER(scene_object_t, covariance, covariance_length);

    INT_MEMBER(o, flags, 8, 0);
    INT_MEMBER(o, id, 4, 0);
    /* The 2-byte members are computed as int and converted back on the store: a signed one keeps
       -1, while an unsigned one would hold 65535 and fail the check. */
    INT_MEMBER(o, confidence, 2, 1);
    INT_MEMBER(o, box_x, 2, 1);
    INT_MEMBER(o, box_y, 2, 1);
    INT_MEMBER(o, box_width, 2, 1);
    INT_MEMBER(o, box_height, 2, 1);
    INT_MEMBER(o, polygon_length, 4, 0);
    INT_MEMBER(o, velocity_x, 4, 1);
    INT_MEMBER(o, velocity_y, 4, 1);
    INT_MEMBER(o, velocity3d_x, 4, 1);
    INT_MEMBER(o, velocity3d_y, 4, 1);
    INT_MEMBER(o, velocity3d_z, 4, 1);
    INT_MEMBER(o, position_x, 4, 1);
    INT_MEMBER(o, position_y, 4, 1);
    INT_MEMBER(o, position_z, 4, 1);
    INT_MEMBER(o, label_id, 4, 0);
    INT_MEMBER(o, area, 4, 1);
    INT_MEMBER(o, covariance_length, 4, 0);

    /* A vertex is an x then a y, both s16, packed as pairs. */
    {
        scene_vertex_t v;
        CHECK(offsetof(scene_vertex_t, x) == 0);
        IN_ORDER(scene_vertex_t, x, y);
        /* IN_ORDER alone would allow a gap. With x at 0 and two members of 2 bytes, a size of 4
           puts y at exactly 2 and leaves no tail padding, so an array of vertices is a plain run
           of x, y pairs. */
        CHECK(sizeof(scene_vertex_t) == 4);
        INT_MEMBER(v, x, 2, 1);
        INT_MEMBER(v, y, 2, 1);
    }
}

static void check_event_record(void)
{
    scene_event_t e;
    scene_event_t **next = &e.next;
    int32_t **object_ids = &e.object_ids;
    (void)next;
    (void)object_ids;

    CHECK(offsetof(scene_event_t, next) == 0);
    IN_ORDER(scene_event_t, next, flags);
    IN_ORDER(scene_event_t, flags, action);
    IN_ORDER(scene_event_t, action, object_id);
    IN_ORDER(scene_event_t, object_id, object_ids);
    IN_ORDER(scene_event_t, object_ids, num_object_ids);

    INT_MEMBER(e, flags, 8, 0);
    INT_MEMBER(e, action, 4, 1);
    INT_MEMBER(e, object_id, 4, 1);
    /* This count is signed, unlike polygon_length and covariance_length, so code that reads it has
       to cope with negative values. */
    INT_MEMBER(e, num_object_ids, 4, 1);
}

static void check_flags(void)
{
    /* Host and codec exchange these bits through the flags members, so a changed value would still
       compile but make one side misread the other's records. The scene, object and event bits
       belong to separate flags members. */
    CHECK(SCENE_HAS_TIME == 0x1);
    CHECK(SCENE_OBJECT_HAS_BOX == 0x20);
    CHECK(SCENE_OBJECT_HAS_POLYGON == 0x40);
    CHECK(SCENE_OBJECT_HAS_VELOCITY == 0x80);
    CHECK(SCENE_OBJECT_HAS_CONFIDENCE == 0x8000);
    CHECK(SCENE_OBJECT_HAS_VELOCITY3D == 0x10000);
    CHECK(SCENE_OBJECT_HAS_POSITION == 0x20000);
    CHECK(SCENE_OBJECT_HAS_LABEL == 0x40000);
    CHECK(SCENE_OBJECT_HAS_AREA == 0x80000);
    CHECK(SCENE_OBJECT_HAS_COVARIANCE == 0x100000);
    CHECK(SCENE_EVENT_HAS_OBJECT_ID == 0x200);
    CHECK(SCENE_EVENT_HAS_OBJECT_IDS == 0x400);
    /* The action is stored in a plain int32_t member, so the enumerators' numbers are part of the
       interface too. */
    CHECK(SCENE__EVENT_ACTION__EVENT_DELETE == 0);
    CHECK(SCENE__EVENT_ACTION__EVENT_SPLIT == 1);
    CHECK(SCENE__EVENT_ACTION__EVENT_MERGE == 2);
}

/* The host functions from C: adds go to the head, events are counted, and
 * the codec's entry points are callable with the records. */
static void check_host_and_codec(void)
{
    scene_t *scene = scene_create(8);
    scene_object_t *a;
    scene_object_t *b;
    scene_event_t *e;
    uint8_t frame[1024];
    uint32_t size = 0;
    scene_t *copy;

    CHECK(scene != NULL);
    /* CHECK does not leave the function, and the lines below dereference the scene. */
    if (scene == NULL) {
        return;
    }
    CHECK(scene->frac_bits == 8 && scene->first_object == NULL && scene->num_events == 0);
    a = scene_add_object(scene, 1);
    b = scene_add_object(scene, 2);
    e = scene_add_event(scene, SCENE__EVENT_ACTION__EVENT_SPLIT);
    CHECK(a != NULL && b != NULL && e != NULL);
    if (a == NULL || b == NULL || e == NULL) {
        scene_destroy(scene);
        return;
    }
    CHECK(a->flags == 0 && e->flags == 0);
    /* Passing NULL asks for the first record. Object 2 was added last and so sits at the head: the
       walk gives b, then a, then NULL. */
    CHECK(scene_next_object(scene, NULL) == b);
    CHECK(scene_next_object(scene, b) == a);
    CHECK(scene_next_object(scene, a) == NULL);
    CHECK(scene_next_event(scene, NULL) == e && scene_next_event(scene, e) == NULL);
    CHECK(scene->num_events == 1 && e->action == SCENE__EVENT_ACTION__EVENT_SPLIT);

    /* The serializer is not told the capacity of frame, so the whole bound has to fit. Two plain
       objects and one event give 92 + 240 + 240 + 48 = 620, below 1024. */
    CHECK(scene_get_protobuf_size(scene) <= sizeof frame);
    CHECK(scene_serialize_protobuf(scene, frame, false, false, false, true, &size, NULL) == 0);
    /* The length prefix alone takes four bytes. */
    CHECK(size >= 4);
    copy = scene_deserialize_protobuf(frame, 8);
    CHECK(copy != NULL);
    if (copy != NULL) {
        /* Object 2 was at the head before encoding and must be there again, so the round trip
           keeps list order. */
        CHECK(copy->first_object != NULL && copy->first_object->id == 2);
        CHECK(copy->num_events == 1);
        scene_destroy(copy);
    }
    scene_destroy(scene);
}

/* The 1.1 functions from this dialect: version, reasons, frame length, the
 * bounded decoder with its report. */
static void check_since_1_1(void)
{
    /* The prefix counts itself: 4 + 2 = 6. In the body 0x08 is the tag of field 1 as a varint, and
       0x2a is its value 42. */
    static const uint8_t frame[] = {0x00, 0x00, 0x00, 0x06, 0x08, 0x2a};
    scene_decode_report_t report;
    uint32_t total = 0;
    scene_t *scene;

    CHECK(scene_version_number() == SCENE_PROTO_VERSION_NUMBER);
    CHECK(scene_frame_read_length(frame, sizeof frame, &total) == SCENE_STATUS_OK && total == 6);
    CHECK(scene_status_describe(SCENE_STATUS_TRUNCATED)[0] != '\0');
    /* A max_frame of 0 sets no cap; the 8 is the number of fraction bits. */
    scene = scene_deserialize_protobuf_bounded(frame, sizeof frame, 0, 8, &report);
    CHECK(scene != NULL && scene->time == 42);
    CHECK(report.status == SCENE_STATUS_OK && report.frame_length == 6);
    scene_destroy(scene);
}

int main(void)
{
    check_scene_record();
    check_object_record();
    check_event_record();
    check_flags();
    check_host_and_codec();
    check_since_1_1();
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
