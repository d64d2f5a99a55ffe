/*
 * Holds what the harnesses share: the abort behind FUZZ_CHECK, the table that maps a name to a
 * harness, and the shape check for decoded scenes. A harness passes a decoded scene and the
 * frac_bits it asked for to check_decoded_scene, which walks both linked lists. A broken rule goes
 * through fail and ends the process, so callers get no result to test.
 */
#include "harness.hpp"

#include <cstdio>

namespace scene_fuzz {
namespace {

// The check below rejects bits outside this mask, so a flag newly set by the decoder has to be
// added here.
constexpr uint64_t kObjectFlags =
    SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
    SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_VELOCITY3D | SCENE_OBJECT_HAS_POSITION |
    SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
constexpr uint64_t kEventFlags = SCENE_EVENT_HAS_OBJECT_ID | SCENE_EVENT_HAS_OBJECT_IDS;

constexpr Target kTargets[] = {
    {"decode", decode_one},
    {"round_trip", round_trip_one},
    {"options", options_one},
    {"bounded", bounded_one},
    {"frame_length", frame_length_one},
    {"encode_diff", encode_diff_one},
    {"bounded_diff", bounded_diff_one},
};

// Keeps the reads of the arrays below from being optimised away.
volatile int64_t g_sink;

} // namespace

void fail(const char *what, const char *file, int line)
{
    // Flushed before abort, which need not write out buffered streams.
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

const Target *find_target(const char *name)
{
    for (const Target &t : kTargets) {
        if (std::strcmp(t.name, name) == 0) {
            return &t;
        }
    }
    return nullptr;
}

void check_decoded_scene(const scene_t &scene, uint32_t frac_bits)
{
    FUZZ_CHECK((scene.flags & SCENE_HAS_TIME) != 0);
    FUZZ_CHECK(scene.frac_bits == frac_bits);
    FUZZ_CHECK(scene.host_reserved64 == 0 && scene.host_reserved32 == 0);

    // Summing forces a read of each array element, so a length beyond its allocation can show up
    // under AddressSanitizer; the total is not compared with anything.
    int64_t sum = 0;
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        FUZZ_CHECK((o->flags & ~kObjectFlags) == 0);
        if ((o->flags & SCENE_OBJECT_HAS_POLYGON) != 0) {
            FUZZ_CHECK(o->polygon != nullptr);
        }
        // Tests the pointer and not the flag, so an array present without its flag is read too.
        if (o->polygon != nullptr) {
            for (uint32_t i = 0; i < o->polygon_length; ++i) {
                sum += o->polygon[i].x + o->polygon[i].y;
            }
        }
        if ((o->flags & SCENE_OBJECT_HAS_COVARIANCE) != 0) {
            FUZZ_CHECK(o->covariance != nullptr);
        }
        if (o->covariance != nullptr) {
            for (uint32_t j = 0; j < o->covariance_length; ++j) {
                sum += o->covariance[j];
            }
        }
    }

    uint32_t events = 0;
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        ++events;
        FUZZ_CHECK((e->flags & ~kEventFlags) == 0);
        FUZZ_CHECK((e->flags & SCENE_EVENT_HAS_OBJECT_ID) != 0);
        FUZZ_CHECK(e->num_object_ids >= 0);
        // Nothing fails to allocate here, so the ids are there exactly when counted.
        FUZZ_CHECK(((e->flags & SCENE_EVENT_HAS_OBJECT_IDS) != 0) == (e->num_object_ids > 0));
        if (e->num_object_ids > 0) {
            FUZZ_CHECK(e->object_ids != nullptr);
            for (int32_t j = 0; j < e->num_object_ids; ++j) {
                sum += e->object_ids[j];
            }
        }
    }
    // num_events is stored apart from the list, so an event linked but not counted, or the
    // reverse, stops here.
    FUZZ_CHECK(events == scene.num_events);
    g_sink = sum;
}

} // namespace scene_fuzz
