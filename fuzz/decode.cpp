// Decoder on arbitrary bytes.
#include "harness.hpp"

#include <initializer_list>

namespace scene_fuzz {
namespace {

// The event's action as the integer on the wire: any number may arrive, and
// an out-of-range value must not be read through the enumeration type.
int32_t action_of(const Scene__Event &m)
{
    int32_t action = 0;
    static_assert(sizeof(m.action) == sizeof(action), "enumeration is int-sized");
    std::memcpy(&action, &m.action, sizeof(action));
    return action;
}

// The flags an object record gets from its message: which parts were present.
uint64_t expected_flags(const Scene__Object &m)
{
    uint64_t flags = 0;
    if (m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
        flags |= SCENE_OBJECT_HAS_CONFIDENCE;
    }
    if (m.bounding_box != nullptr) {
        flags |= SCENE_OBJECT_HAS_BOX;
    }
    if (m.polygon != nullptr) {
        flags |= SCENE_OBJECT_HAS_POLYGON;
    }
    if (m.velocity != nullptr) {
        if (m.velocity3d != nullptr) {
            flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;
        } else if (m.velocity->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ) {
            flags |= SCENE_OBJECT_HAS_VELOCITY3D;
        } else {
            flags |= SCENE_OBJECT_HAS_VELOCITY;
        }
    }
    if (m.optional_position_case == SCENE__OBJECT__OPTIONAL_POSITION_POSITION) {
        flags |= SCENE_OBJECT_HAS_POSITION;
    }
    const Scene__Label *first =
        m.labels != nullptr && m.labels->n_labels > 0 ? m.labels->labels[0] : nullptr;
    if (first != nullptr && first->optional_id_case == SCENE__LABEL__OPTIONAL_ID_ID) {
        flags |= SCENE_OBJECT_HAS_LABEL;
        if (first->optional_confidence_case == SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
    }
    if (m.optional_area_case == SCENE__OBJECT__OPTIONAL_AREA_AREA) {
        flags |= SCENE_OBJECT_HAS_AREA;
    }
    if (m.covariance != nullptr) {
        flags |= SCENE_OBJECT_HAS_COVARIANCE;
    }
    return flags;
}

// The scene holds one record per message entry, in message order, with the
// flags and counts its entry calls for.
void check_matches_message(const scene_t &scene, const Scene__Scene &msg)
{
    FUZZ_CHECK(scene.time == msg.time);
    size_t i = 0;
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next, ++i) {
        FUZZ_CHECK(i < msg.n_objects);
        const Scene__Object &m = *msg.objects[i];
        FUZZ_CHECK(o->id == m.id);
        FUZZ_CHECK(o->flags == expected_flags(m));
        if (m.polygon != nullptr) {
            FUZZ_CHECK(o->polygon_length == m.polygon->n_points);
        }
        if (m.covariance != nullptr) {
            FUZZ_CHECK(o->covariance_length == m.covariance->n_elements);
        }
        if ((o->flags & SCENE_OBJECT_HAS_LABEL) != 0) {
            FUZZ_CHECK(o->label_id == m.labels->labels[0]->id);
        }
    }
    FUZZ_CHECK(i == msg.n_objects);
    i = 0;
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next, ++i) {
        FUZZ_CHECK(i < msg.n_events);
        const Scene__Event &m = *msg.events[i];
        FUZZ_CHECK(e->action == action_of(m));
        FUZZ_CHECK(e->object_id == m.object_id);
        FUZZ_CHECK(static_cast<size_t>(e->num_object_ids) == m.n_object_ids);
        if (m.n_object_ids > 0) {
            FUZZ_CHECK(std::memcmp(e->object_ids, m.object_ids, m.n_object_ids * sizeof(int32_t)) ==
                       0);
        }
    }
    FUZZ_CHECK(i == msg.n_events);
}

// Prefixes the decoder must refuse without reading past them.
void check_refused_prefixes()
{
    static const uint32_t kRefused[] = {0, 1, 2, 3, 0x80000004U, 0xfffffffcU, 0xffffffffU};
    for (uint32_t total : kRefused) {
        Bytes frame(4);
        write_prefix(frame.data(), total);
        FUZZ_CHECK(scene_deserialize_protobuf(frame.data(), 8) == nullptr);
    }
}

void decode_body(const uint8_t *data, size_t size)
{
    if (size > kMaxBody) {
        return;
    }
    Bytes frame(size + 4);
    frame_body(frame, data, size);
    const MessagePtr msg = unpack_message(frame.data() + 4, size);
    // frac_bits of 32 and more are accepted too: the conversions then take
    // their shift counts modulo 32 and 64, which must stay defined.
    for (uint32_t frac_bits : {8U, 0U, 31U, 40U}) {
        const ScenePtr scene(scene_deserialize_protobuf(frame.data(), frac_bits));
        // Only an unparsable body is refused while the host has memory.
        FUZZ_CHECK((scene != nullptr) == (msg != nullptr));
        if (scene != nullptr) {
            check_decoded_scene(*scene, frac_bits);
            check_matches_message(*scene, *msg);
        }
    }
}

// The input's first four bytes taken as the frame's own prefix.
void decode_raw(const uint8_t *data, size_t size)
{
    uint32_t total = 0;
    const scene_status_t prefix = scene_frame_read_length(data, size, &total);
    if (prefix == SCENE_STATUS_INVALID_PREFIX) {
        Bytes frame(4);
        std::memcpy(frame.data(), data, 4);
        FUZZ_CHECK(scene_deserialize_protobuf(frame.data(), 8) == nullptr);
        return;
    }
    // Fewer than 4 bytes, or fewer than announced: a caller must hand over
    // the whole announced frame.
    if (prefix != SCENE_STATUS_OK || total > size) {
        return;
    }
    // Exactly the announced bytes: the rest of the input lies beyond the frame.
    Bytes frame(total);
    std::memcpy(frame.data(), data, total);
    const ScenePtr scene(scene_deserialize_protobuf(frame.data(), 8));
    if (scene != nullptr) {
        check_decoded_scene(*scene, 8);
    }
}

} // namespace

void decode_one(const uint8_t *data, size_t size)
{
    static const bool refused_checked = (check_refused_prefixes(), true);
    static_cast<void>(refused_checked);
    decode_body(data, size);
    decode_raw(data, size);
}

} // namespace scene_fuzz
