/*
 * libscene_proto: host scene <-> length-prefixed Scene.Scene frame.
 *
 *   #include <scene_proto/scene_proto.h>
 *   cc app.c $(pkg-config --cflags --libs scene_proto)
 *   or, in CMake: find_package(scene_proto) and scene_proto::scene_proto
 *
 * This header, and protoc-c's scene.pb-c.h which it includes, compile as
 * ISO C11 or later, as GNU C (gnu99 and later) and as C++. Strict ISO C99
 * is not supported: the generated header declares unnamed unions.
 *
 * Frame: a 4-byte big-endian unsigned total length that counts its own four
 * bytes, then exactly total - 4 bytes holding one packed Scene.Scene message
 * (share/scene_proto/scene.proto). Accepted totals are SCENE_FRAME_PREFIX_SIZE
 * .. SCENE_FRAME_MAX_TOTAL (2^31 + 3); there
 * is no magic number, version or checksum, and frames in a stream follow
 * each other directly.
 *
 * Usage:
 *   scene_encode_options_t opt = {.with_boxes = true, .with_velocity = true,
 *                                 .all_objects = true};
 *   uint32_t len;
 *   if (scene_frame_size(scene, &opt, &len) == SCENE_STATUS_OK) {
 *       uint8_t *buf = malloc(len);
 *       if (buf != NULL && scene_encode(scene, &opt, buf, len, &len) == SCENE_STATUS_OK)
 *           send(buf, len);
 *   }
 *   ...
 *   scene_decode_report_t report;
 *   scene_t *copy = scene_deserialize_protobuf_bounded(bytes, n_received, 1 << 20,
 *                                                      frac_bits, &report);
 *
 * The declarations below are grouped by topic: version and reasons, the
 * host's records and functions, encoding, decoding, the message wrappers.
 * Each one is tagged with the release that added it: [1.0] at version node
 * SCENE_PROTO_1, [1.1] at SCENE_PROTO_1.1, [1.2] at SCENE_PROTO_1.2.
 *
 * Every function runs on the caller's thread, keeps no state between calls
 * and logs nothing. Memory comes from malloc/calloc and goes back via free.
 * The codec builds for little-endian targets only (x86_64, aarch64): it
 * copies floats to and from the wire in the host's byte order, and a
 * big-endian build stops with an error.
 */
#ifndef SCENE_PROTO_H
#define SCENE_PROTO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "scene.pb-c.h"

#define SCENE_PROTO_VERSION_MAJOR 1
#define SCENE_PROTO_VERSION_MINOR 2
#define SCENE_PROTO_VERSION_PATCH 0
/* major * 10000 + minor * 100 + patch; compare with scene_version_number(). */
#define SCENE_PROTO_VERSION_NUMBER                                                                 \
    (SCENE_PROTO_VERSION_MAJOR * 10000 + SCENE_PROTO_VERSION_MINOR * 100 +                         \
     SCENE_PROTO_VERSION_PATCH)

/* [1.2] The frame's own facts: a 4-byte big-endian total that counts
 * itself, then the body; accepted totals are SCENE_FRAME_PREFIX_SIZE ..
 * SCENE_FRAME_MAX_TOTAL (2^31 + 3: a body shorter than 2^31 bytes). */
#define SCENE_FRAME_PREFIX_SIZE UINT32_C(4)
#define SCENE_FRAME_MAX_TOTAL UINT32_C(0x80000003)

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Version and reasons. None of these keeps global or thread-local state.   */
/* ------------------------------------------------------------------------ */

/* [1.1] SCENE_PROTO_VERSION_NUMBER of the library actually linked. */
uint32_t scene_version_number(void);

/* [1.1] Why a call failed. The values are fixed: new reasons are only added
 * (14 and 15 in 1.2). */
typedef enum scene_status {
    SCENE_STATUS_OK = 0,
    SCENE_STATUS_NULL_ARGUMENT = 1,    /* a required pointer is null */
    SCENE_STATUS_BAD_OPTIONS = 2,      /* an option token is invalid */
    SCENE_STATUS_MISSING_BOX = 3,      /* an object lacks a box under with_boxes */
    SCENE_STATUS_MISSING_POLYGON = 4,  /* an object lacks a polygon under with_polygons */
    SCENE_STATUS_SHORT_EVENT_LIST = 5, /* fewer events in the list than num_events */
    SCENE_STATUS_BEYOND_BOUND = 6,     /* frame larger than scene_get_protobuf_size() */
    SCENE_STATUS_BEYOND_LIMIT = 7,     /* frame larger than SCENE_FRAME_MAX_TOTAL */
    SCENE_STATUS_OUT_OF_MEMORY = 8,    /* an allocation failed */
    SCENE_STATUS_HOST_REFUSED = 9,     /* the host returned null for the scene or a record */
    SCENE_STATUS_INVALID_PREFIX = 10,  /* prefix outside 4 .. SCENE_FRAME_MAX_TOTAL */
    SCENE_STATUS_TRUNCATED = 11,       /* the frame (or its prefix) runs past the bytes available */
    SCENE_STATUS_BEYOND_CAP = 12,      /* the prefix announces more than the caller's cap */
    SCENE_STATUS_INVALID_BODY = 13,    /* the body is not a valid Scene.Scene */
    SCENE_STATUS_MISSING_OBJECT_IDS = 14, /* an event announces ids (num_object_ids > 0) but its
                                             object_ids is null, as a decoder leaves it when
                                             that array's allocation failed */
    SCENE_STATUS_BUFFER_TOO_SMALL = 15    /* scene_encode: the frame is larger than the capacity;
                                           *out_size holds the size it needs */
} scene_status_t;

/* [1.1] A short English text for `status`, never null; "unknown status" for a
 * value outside the enumeration. The text is a constant: do not free it. */
const char *scene_status_describe(scene_status_t status);

/* ------------------------------------------------------------------------ */
/* Host scene records [1.0].                                                 */
/*                                                                           */
/* The records belong to the host scene library loaded beside this one.      */
/* Every measurement is a signed fixed-point integer with scene->frac_bits    */
/* fractional bits: an integer v stands for v / 2^frac_bits.                 */
/* ------------------------------------------------------------------------ */

#define SCENE_HAS_TIME UINT64_C(0x1)

#define SCENE_OBJECT_HAS_BOX UINT64_C(0x20)
#define SCENE_OBJECT_HAS_POLYGON UINT64_C(0x40)
#define SCENE_OBJECT_HAS_VELOCITY UINT64_C(0x80) /* 2-D velocity */
#define SCENE_OBJECT_HAS_CONFIDENCE UINT64_C(0x8000)
#define SCENE_OBJECT_HAS_VELOCITY3D UINT64_C(0x10000)
#define SCENE_OBJECT_HAS_POSITION UINT64_C(0x20000)
#define SCENE_OBJECT_HAS_LABEL UINT64_C(0x40000)
#define SCENE_OBJECT_HAS_AREA UINT64_C(0x80000)
#define SCENE_OBJECT_HAS_COVARIANCE UINT64_C(0x100000)

#define SCENE_EVENT_HAS_OBJECT_ID UINT64_C(0x200)
#define SCENE_EVENT_HAS_OBJECT_IDS UINT64_C(0x400) /* ids allocated by the decoder */

/* One polygon vertex: x, then y. */
typedef struct scene_vertex {
    int16_t x;
    int16_t y;
} scene_vertex_t;

typedef struct scene_object scene_object_t;
typedef struct scene_event scene_event_t;

typedef struct scene {
    scene_object_t *first_object; /* null when empty */
    scene_event_t *first_event;   /* null when none */
    uint32_t num_events;          /* length of the event list */
    uint32_t frac_bits;
    uint64_t flags; /* SCENE_HAS_TIME */
    uint64_t time;
    uint64_t host_reserved64; /* host's own; cleared by the decoder */
    uint32_t host_reserved32; /* host's own; cleared by the decoder */
} scene_t;

struct scene_object {
    scene_object_t *next; /* null ends the list */
    uint64_t flags;       /* SCENE_OBJECT_HAS_* */
    uint32_t id;
    int16_t confidence;
    int16_t box_x; /* left edge */
    int16_t box_y; /* bottom edge */
    int16_t box_width;
    int16_t box_height;
    scene_vertex_t *polygon; /* polygon_length vertices */
    uint32_t polygon_length;
    int32_t velocity_x;
    int32_t velocity_y;
    int32_t velocity3d_x;
    int32_t velocity3d_y;
    int32_t velocity3d_z;
    int32_t position_x;
    int32_t position_y;
    int32_t position_z;
    uint32_t label_id;
    int32_t area;
    int32_t *covariance; /* covariance_length elements */
    uint32_t covariance_length;
};

struct scene_event {
    scene_event_t *next; /* null ends the list */
    uint64_t flags;      /* SCENE_EVENT_HAS_* */
    int32_t action;      /* a Scene__EventAction value; not range-checked */
    int32_t object_id;
    int32_t *object_ids;
    int32_t num_object_ids; /* negative means none */
};

/* ------------------------------------------------------------------------ */
/* Host scene library [1.0]: imported, not defined by libscene_proto.        */
/* ------------------------------------------------------------------------ */

/*
 * The program, or a host library linked into it, defines these five
 * functions; libscene_proto calls them and reads and writes the records
 * above directly. What a host must do:
 *
 * - Order. The decoder adds the records of a frame from the last entry of
 *   the message to the first: every object (last first), then every event
 *   (last first). A host whose scene_add_object / scene_add_event put the
 *   new record at the head of its list (new->next = old head) ends with the
 *   lists in message order, and a scene read back from a frame encodes to
 *   the same order again. A host that appends at the tail gets every
 *   decoded list reversed, without any error.
 * - New records. A record returned by scene_add_object or scene_add_event
 *   is linked into the scene already (an event also counted in num_events)
 *   and must have cleared: flags (the decoder only ORs bits in) and the
 *   array pointers polygon, covariance and object_ids (the decoder writes
 *   them only when the frame has that array, and the host frees them). The
 *   decoder writes the fields its frame gives; every other field keeps what
 *   the host gave it, so clearing the whole record (calloc) is simplest.
 *   scene_create must return an empty scene (first_object and first_event
 *   null, num_events 0) with frac_bits set; the decoder sets
 *   SCENE_HAS_TIME and time and clears host_reserved64 / host_reserved32.
 * - Arrays. The decoder allocates an object's polygon and covariance and an
 *   event's object_ids with malloc (count x 4 bytes each) and hands them to
 *   the scene: the host releases them with free() when it destroys the
 *   scene, also when their flag is clear (a zero-length polygon is still a
 *   malloc'ed block). The encoder only reads arrays.
 * - Refusal. Any of the three may return null (out of memory, a limit of
 *   the host's own): scene_create's null makes the decoder return null,
 *   and a refused record is left out while the rest is decoded.
 * - Concurrency. The codec keeps no state: calls on different scenes and
 *   frames may run at the same time as far as the host allows its
 *   functions to run at once on different scenes. A scene must not change
 *   while the encoder or the size bound reads it, nor a frame while it is
 *   decoded. The codec never calls these functions on a scene it was not
 *   given or is not creating.
 * - Walking. scene_next_object / scene_next_event give the list in the host
 *   order and end with null; scene_get_protobuf_size walks the same lists
 *   through first_object / first_event and next without calling the host,
 *   so both must describe the same list.
 * - Beyond the five. A host usually also provides the function that
 *   destroys a scene with its records and arrays (the stand-in host's
 *   scene_destroy, declared in its own scene_host.h), and whatever builds
 *   its scenes. The codec never calls any of them: a decoded scene belongs to
 *   the caller, who releases it through the host.
 */

/* [1.0] A new empty scene with that frac_bits, or null. */
scene_t *scene_create(uint32_t frac_bits);
/* A new object linked into the scene with flags 0, or null. */
scene_object_t *scene_add_object(scene_t *scene, uint32_t id);
/* A new event linked into the scene and counted in num_events, flags 0, or null. */
scene_event_t *scene_add_event(scene_t *scene, int32_t action);
/* The record after prev (the first when prev is null), null after the last. */
scene_object_t *scene_next_object(scene_t *scene, scene_object_t *prev);
scene_event_t *scene_next_event(scene_t *scene, scene_event_t *prev);

/* ------------------------------------------------------------------------ */
/* Encoding: the size of a frame, and the frame itself.                     */
/* ------------------------------------------------------------------------ */

/* [1.2] What scene_encode and scene_frame_size send, by name: the four switches of
 * scene_serialize_protobuf and, in place of its option string, real_time. */
typedef struct scene_encode_options {
    bool with_boxes;    /* send every object's box; an object without one fails */
    bool with_polygons; /* send every object's polygon; an object without one fails */
    bool with_velocity; /* send velocities where the object has them */
    bool all_objects;   /* send every object, else only confidence >= 1.0 */
    bool has_real_time; /* when true, real_time is sent */
    uint64_t real_time;
} scene_encode_options_t;

/* [1.2] The exact total (prefix included) that scene_encode would write for these
 * options, in *size; or the refusal scene_encode would give, with *size 0.
 * SCENE_STATUS_NULL_ARGUMENT for a null scene, options or size. Allocates
 * nothing and writes no buffer; it costs a fraction of an encode. */
scene_status_t scene_frame_size(scene_t *scene, const scene_encode_options_t *options,
                                uint32_t *size);

/* [1.2] Writes the frame of `scene` into `buffer`, which holds `capacity` bytes,
 * and never writes past them, at any scene size. The bytes are exactly those
 * scene_serialize_protobuf writes with the same switches and, when
 * has_real_time, the option string "real_time=<real_time>" (otherwise none);
 * the scene refusals are the same, with the same statuses, and come before
 * the capacity check: a scene the encoder refuses gives that refusal at
 * every capacity.
 *
 * SCENE_STATUS_OK: the frame is in buffer[0 .. *out_size).
 * SCENE_STATUS_BUFFER_TOO_SMALL: the frame would not fit; the buffer is
 *   untouched and *out_size holds the exact total it needs, so one failed
 *   call tells the caller what to allocate. A null buffer with capacity 0 is
 *   such a size query.
 * SCENE_STATUS_NULL_ARGUMENT: a null scene or options, or a null buffer with
 *   capacity > 0.
 * Any failure other than BUFFER_TOO_SMALL leaves the buffer untouched and
 * *out_size 0. out_size may be null. Allocates nothing. */
scene_status_t scene_encode(scene_t *scene, const scene_encode_options_t *options, uint8_t *buffer,
                            size_t capacity, uint32_t *out_size);

/* [1.0] Bytes to reserve for the frame of `scene`, from its counts and flags alone:
 * 92 + per object 240 + 48 * polygon_length + 12 * covariance_length
 * (+40 box, +40 velocity, +40 velocity3d, +40 position, +152 label)
 * + per event 48 + 4 * num_object_ids (negative counts as 0).
 * 0 for a null scene; saturates at UINT32_MAX. Allocates nothing.
 *
 * The promise: scene_serialize_protobuf never writes more than this many
 * bytes, for any scene of any size. Below the saturation point the bound
 * holds by construction for every scene whose event ids lie in
 * 0 .. 2^28 - 1. Ids outside that range take five or ten bytes, and a
 * saturated bound is smaller than the sum it stands for: a frame that would
 * not fit this bound (or SCENE_FRAME_MAX_TOTAL) is refused
 * whole, before any byte is written. */
uint32_t scene_get_protobuf_size(const scene_t *scene);

/* [1.0] Writes the frame of `scene` into `buffer`, which must hold
 * scene_get_protobuf_size(scene) bytes. Returns 0 and stores the frame's
 * total length in *out_size (when given), or -1.
 *
 * with_boxes / with_polygons: send every object's box / polygon; an object
 * without one fails the call. with_velocity: send velocities. all_objects:
 * send every object, else only those whose confidence reaches 1.0.
 * options: null, or ';'-separated tokens "real_time=<u64>".
 *
 * Never writes past scene_get_protobuf_size(scene) bytes and never returns a
 * frame that differs from the scene. A scene whose ids all lie in
 * 0 .. 2^28 - 1 and whose counts keep the frame well below 2^31 bytes is
 * packed straight away; any other is measured exactly first, and a frame
 * larger than the bound or than SCENE_FRAME_MAX_TOTAL fails the call (-1,
 * *out_size 0) with the buffer untouched; scene_serialize_protobuf_status
 * says which (SCENE_STATUS_BEYOND_BOUND, SCENE_STATUS_BEYOND_LIMIT).
 *
 * Allocates nothing: the frame is written straight from the host records.
 * An event whose object_ids is null while num_object_ids > 0 fails the call
 * (SCENE_STATUS_MISSING_OBJECT_IDS) before anything is written.
 *
 * On failure the buffer is left untouched; *out_size is left alone for
 * argument, option and switch errors and set to 0 otherwise. */
int scene_serialize_protobuf(scene_t *scene, uint8_t *buffer, bool with_boxes, bool with_polygons,
                             bool with_velocity, bool all_objects, uint32_t *out_size,
                             const char *options);

/* [1.1] Exactly scene_serialize_protobuf, but returning why it failed:
 * SCENE_STATUS_OK where that returns 0, a reason where it returns -1, with
 * the same effect on `buffer` and *out_size. scene_serialize_protobuf is
 * this function with the reason folded to -1. */
scene_status_t scene_serialize_protobuf_status(scene_t *scene, uint8_t *buffer, bool with_boxes,
                                               bool with_polygons, bool with_velocity,
                                               bool all_objects, uint32_t *out_size,
                                               const char *options);

/* ------------------------------------------------------------------------ */
/* Decoding: the prefix, and the frame into a new host scene.               */
/* ------------------------------------------------------------------------ */

/* [1.1] Reads a frame's length prefix from the first `available` bytes at `bytes`.
 * SCENE_STATUS_OK and the total (prefix included) in *total when given;
 * SCENE_STATUS_TRUNCATED when fewer than 4 bytes are available (read more);
 * SCENE_STATUS_INVALID_PREFIX when the total is outside 4 .. SCENE_FRAME_MAX_TOTAL
 * (the stream cannot be resynchronised); SCENE_STATUS_NULL_ARGUMENT for a
 * null `bytes`. *total is written only on success. Reads at most 4 bytes and
 * allocates nothing. */
scene_status_t scene_frame_read_length(const uint8_t *bytes, size_t available, uint32_t *total);

/* [1.1] What one bounded decode did. A scene is complete when status is
 * SCENE_STATUS_OK, objects_stored == objects_in_message, events_stored ==
 * events_in_message and arrays_dropped == 0. */
typedef struct scene_decode_report {
    scene_status_t status; /* OK, or why null was returned, or the first
                              reason a piece was left out of a returned
                              scene: HOST_REFUSED (scene_add_object or
                              scene_add_event returned null), OUT_OF_MEMORY
                              (an array's malloc failed) */
    uint32_t frame_length; /* the prefix's total, when it was read; else 0 */
    /* Entries of the message once it has been parsed (also when the
     * decoder's working memory or scene_create then failed); 0 when it was
     * not parsed. */
    uint32_t objects_in_message;
    uint32_t objects_stored; /* scene_add_object calls that returned a record */
    uint32_t events_in_message;
    uint32_t events_stored;  /* scene_add_event calls that returned a record */
    uint32_t arrays_dropped; /* polygon, covariance and id arrays left out */
} scene_decode_report_t;

/* [1.1] scene_deserialize_protobuf for a buffer of known length: the decoder to
 * use on untrusted input. Reads only the first `available` bytes (bytes
 * after the frame are not read). Refuses, with null and the reason in the
 * report, in this order: a null buffer (NULL_ARGUMENT), fewer than 4 bytes
 * (TRUNCATED), an invalid prefix (INVALID_PREFIX), a total above
 * `max_frame` (BEYOND_CAP; 0 means SCENE_FRAME_MAX_TOTAL), a
 * total above `available` (TRUNCATED), and a body that is not a Scene.Scene
 * (INVALID_BODY). The cap is checked before the bytes available, so a
 * stream reader learns from the prefix alone that a frame is too large.
 * Otherwise returns the same scene, field for field, as
 * scene_deserialize_protobuf(buffer, frac_bits), and the report tells a
 * partial scene from a complete one.
 *
 * The body is parsed straight into host records, without a message in
 * between, and checked in full before scene_create is called. The
 * decoder's own memory is 4 bytes per object and event entry of the body:
 * on the stack up to 1024 entries, beyond that one malloc released before
 * the call returns; when it fails the call gives null with
 * SCENE_STATUS_OUT_OF_MEMORY.
 * A null from scene_create gives null with SCENE_STATUS_HOST_REFUSED. What
 * one frame may cost grows with its length (see docs/security.md):
 * `max_frame` is the caller's bound on it. `report` may be null. */
scene_t *scene_deserialize_protobuf_bounded(const uint8_t *buffer, size_t available,
                                            uint32_t max_frame, uint32_t frac_bits,
                                            scene_decode_report_t *report);

/* [1.0] Builds a new host scene from the frame at `buffer`, which must hold the
 * whole frame its prefix announces. Null when the buffer is null, the
 * prefix is outside SCENE_FRAME_PREFIX_SIZE .. SCENE_FRAME_MAX_TOTAL, the body does not parse, or
 * scene_create fails. Once the scene exists it is returned; a part that
 * cannot be stored is left out with its flag clear. */
scene_t *scene_deserialize_protobuf(const uint8_t *buffer, uint32_t frac_bits);

/* What the format fixes, and may surprise (every encoder and decoder here):
 *
 * - The option string: ';'-separated tokens, empty ones skipped, the last
 *   one winning. In each token the key "real_time" is found anywhere
 *   ("xreal_time=5" gives 5), the one character after it is skipped
 *   whatever it is ("real_time:5" gives 5), and the rest is read as strtoull
 *   reads base 10, to the end of the token: leading white space and a sign
 *   are accepted, an empty number gives 0 ("real_time="), '-' negates modulo
 *   2^64 ("real_time=-1" gives UINT64_MAX) and a number too large gives
 *   UINT64_MAX. A bare "real_time" is valid only as the last token, followed
 *   by exactly one ';' (value 0). Anything else is SCENE_STATUS_BAD_OPTIONS.
 * - An object whose polygon has no vertex, or whose covariance has no
 *   element, sends none, also under with_polygons; it decodes without that
 *   part and with its flag clear.
 * - Every decoded event has SCENE_EVENT_HAS_OBJECT_ID set (object_id has no
 *   presence on the wire: 0 when the writer had none), and every decoded
 *   scene has SCENE_HAS_TIME set (time is always written, whatever the
 *   scene's flag says).
 * - An event's negative num_object_ids sends no ids and comes back as 0. */

/* ------------------------------------------------------------------------ */
/* Object message wrapper [1.0]: one Scene__Object with its sub-messages.    */
/*                                                                           */
/* The box, velocity, 3-D velocity and position are always linked into       */
/* `object` with their cases 0; setting a case sends them. The polygon,      */
/* covariance and labels are provisioned at creation (case already set).     */
/* At most six allocations whatever the counts. Never pass a wrapper to      */
/* scene__object__free_unpacked; release it with scene_object_pb_delete.     */
/* ------------------------------------------------------------------------ */

typedef struct scene_object_pb {
    Scene__Object object; /* first member: the wrapper's address is the record's */
    Scene__BoundingBox box;
    Scene__Velocity velocity;
    Scene__Point position;
    Scene__Polygon polygon;
    Scene__Covariance covariance;
    Scene__Velocity velocity3d;
    Scene__Labels labels;
    bool with_box;
    bool with_polygon;
    bool with_velocity;
    Scene__Point *point_records; /* polygon.n_points records, or null */
    Scene__Label *label_records; /* labels.n_labels records, or null */
} scene_object_pb_t;

/* A new wrapper, or null when an allocation fails (nothing stays allocated).
 * The polygon is provisioned when with_polygon and n_points > 0, the
 * covariance when n_covariance > 0 (elements left uninitialised: write them
 * all), the labels when n_labels > 0. */
scene_object_pb_t *scene_object_pb_create(uint32_t n_points, uint32_t n_covariance,
                                          uint32_t n_labels, bool with_box, bool with_polygon,
                                          bool with_velocity);
/* Frees the wrapper and its arrays. Null is ignored. */
void scene_object_pb_delete(scene_object_pb_t *wrapper);

/* Accessors: null (or 0 for lengths) for a null wrapper or an absent part. */
Scene__Object *scene_object_pb_get_object(scene_object_pb_t *wrapper);
Scene__BoundingBox *scene_object_pb_get_box(scene_object_pb_t *wrapper);
Scene__Velocity *scene_object_pb_get_velocity(scene_object_pb_t *wrapper);
Scene__Velocity *scene_object_pb_get_velocity3d(scene_object_pb_t *wrapper);
Scene__Point *scene_object_pb_get_position(scene_object_pb_t *wrapper);
Scene__Point **scene_object_pb_get_polygon(scene_object_pb_t *wrapper);
uint32_t scene_object_pb_get_polygon_length(scene_object_pb_t *wrapper);
float *scene_object_pb_get_covariance(scene_object_pb_t *wrapper);
uint32_t scene_object_pb_get_covariance_length(scene_object_pb_t *wrapper);
Scene__Label *scene_object_pb_get_label(scene_object_pb_t *wrapper, uint32_t index);

/* ------------------------------------------------------------------------ */
/* Event message wrapper [1.0]: one Scene__Event and its ids, one block.    */
/* ------------------------------------------------------------------------ */

typedef struct scene_event_pb {
    Scene__Event event; /* first member; the n_ids ids follow directly behind */
} scene_event_pb_t;

/* A new wrapper with room for n_ids ids (all 0), or null. event.object_ids
 * points at the id storage, also when n_ids is 0. */
scene_event_pb_t *scene_event_pb_create(uint32_t n_ids);
Scene__Event *scene_event_pb_get_event(scene_event_pb_t *wrapper);
void scene_event_pb_delete(scene_event_pb_t *wrapper);

#ifdef __cplusplus
}
#endif

#endif /* SCENE_PROTO_H */
