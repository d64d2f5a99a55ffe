// Scene encoder: host scene -> 4-byte big-endian length + packed Scene.Scene.
#include "fixed_point.hpp"
#include "options.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdlib>
#include <cstring>

namespace scene_proto {
namespace {

constexpr uint32_t kFrameLimit = UINT32_C(1) << 31;
// Event ids in 0 .. 2^28 - 1 take at most 4 bytes, which the size bound allows for.
constexpr uint32_t kCheapIdLimit = UINT32_C(1) << 28;

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// The message of one call and the wrappers its arrays point into. The arrays
// double as the list of created wrappers: each wrapper's first member is the
// record, so the record's address is the wrapper's.
class SceneMessage {
  public:
    SceneMessage() = default;
    SceneMessage(const SceneMessage &) = delete;
    SceneMessage &operator=(const SceneMessage &) = delete;
    ~SceneMessage()
    {
        for (size_t i = 0; i < msg_.n_objects; ++i) {
            scene_object_pb_delete(reinterpret_cast<scene_object_pb_t *>(msg_.objects[i]));
        }
        std::free(msg_.objects);
        for (size_t i = 0; i < msg_.n_events; ++i) {
            // n_events counts only the slots add_event has stored; the analyzer
            // loses that link across the wrapper calls.
            // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
            scene_event_pb_delete(reinterpret_cast<scene_event_pb_t *>(msg_.events[i]));
        }
        std::free(msg_.events);
    }

    Scene__Scene *get() { return &msg_; }

    bool reserve_objects(size_t count)
    {
        msg_.objects = static_cast<Scene__Object **>(std::malloc(count * sizeof(Scene__Object *)));
        return msg_.objects != nullptr;
    }
    void add_object(scene_object_pb_t *w) { msg_.objects[msg_.n_objects++] = &w->object; }

    bool reserve_events(size_t count)
    {
        msg_.events = static_cast<Scene__Event **>(std::malloc(count * sizeof(Scene__Event *)));
        return msg_.events != nullptr;
    }
    void add_event(scene_event_pb_t *w) { msg_.events[msg_.n_events++] = &w->event; }

  private:
    Scene__Scene msg_ = SCENE__SCENE__INIT;
};

struct Switches {
    bool with_boxes;
    bool with_polygons;
    bool with_velocity;
    bool all_objects;
};

// The validating walk: every object needs a box / polygon under those
// switches, also objects the confidence filter drops. Returns the number of
// objects to send, or -1.
long count_objects(scene_t *scene, const Switches &sw, int32_t one)
{
    long count = 0;
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
         o = scene_next_object(scene, o)) {
        if (sw.with_boxes && !has(o->flags, SCENE_OBJECT_HAS_BOX)) {
            return -1;
        }
        if (sw.with_polygons && !has(o->flags, SCENE_OBJECT_HAS_POLYGON)) {
            return -1;
        }
        if (sw.all_objects || o->confidence >= one) {
            ++count;
        }
    }
    return count;
}

// vx, vy and vz (with its case) from the object's 3-D velocity.
void fill_velocity3d(Scene__Velocity *v, const scene_object_t &o, float k)
{
    v->vx = fixed_to_float_k(o.velocity3d_x, k);
    v->vy = fixed_to_float_k(o.velocity3d_y, k);
    v->optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
    v->vz = fixed_to_float_k(o.velocity3d_z, k);
}

// Writes through the wrapper's own members rather than its exported getters:
// the wrapper was created just above for exactly these parts, and the getters'
// checks and calls through the symbol table cost more than the writes.
void fill_object(scene_object_pb_t *w, const scene_object_t &o, const Switches &sw, float k)
{
    Scene__Object &m = w->object;
    m.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
    m.id = o.id;

    const bool with_confidence = has(o.flags, SCENE_OBJECT_HAS_CONFIDENCE);
    if (with_confidence) {
        m.optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
        m.confidence = fixed_to_float_k(o.confidence, k);
    }

    if (has(o.flags, SCENE_OBJECT_HAS_LABEL) && m.labels != nullptr && m.labels->n_labels > 0) {
        Scene__Label *label = w->labels.labels[0];
        label->optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
        label->id = o.label_id;
        if (with_confidence) {
            label->optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
            label->confidence = m.confidence;
        }
    }

    if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
        m.optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
        m.area = fixed_to_float_k(o.area, k);
    }

    if (sw.with_boxes) {
        Scene__BoundingBox *box = &w->box;
        box->left = fixed_to_float_k(o.box_x, k);
        box->bottom = fixed_to_float_k(o.box_y, k);
        box->top = box->bottom + fixed_to_float_k(o.box_height, k);
        box->right = box->left + fixed_to_float_k(o.box_width, k);
        m.optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;
    }

    if (sw.with_polygons && o.polygon_length > 0) {
        // The records behind polygon.points, in the same order.
        Scene__Point *points = w->point_records;
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            points[i].x = fixed_to_float_k(o.polygon[i].x, k);
            points[i].y = fixed_to_float_k(o.polygon[i].y, k);
        }
    }

    const bool v2 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY);
    const bool v3 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D);
    if (sw.with_velocity && (v2 || v3)) {
        if (v2) {
            w->velocity.vx = fixed_to_float_k(o.velocity_x, k);
            w->velocity.vy = fixed_to_float_k(o.velocity_y, k);
        } else {
            fill_velocity3d(&w->velocity, o, k); // a 3-D velocity alone travels in `velocity`
        }
        m.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
        if (v2 && v3) {
            fill_velocity3d(&w->velocity3d, o, k);
            m.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
        }
    }

    if (has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
        Scene__Point *p = &w->position;
        p->x = fixed_to_float_k(o.position_x, k);
        p->y = fixed_to_float_k(o.position_y, k);
        p->optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
        p->z = fixed_to_float_k(o.position_z, k);
        m.optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;
    }

    if (has(o.flags, SCENE_OBJECT_HAS_COVARIANCE) && o.covariance_length > 0) {
        float *elements = w->covariance.elements;
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            elements[j] = fixed_to_float_k(o.covariance[j], k);
        }
    }
}

bool add_objects(SceneMessage &msg, scene_t *scene, size_t count, const Switches &sw, int32_t one,
                 float k)
{
    if (!msg.reserve_objects(count)) {
        return false;
    }
    size_t filled = 0;
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr && filled < count;
         o = scene_next_object(scene, o)) {
        if (!sw.all_objects && o->confidence < one) {
            continue;
        }
        const uint64_t flags = o->flags;
        scene_object_pb_t *w = scene_object_pb_create(
            sw.with_polygons ? o->polygon_length : 0,
            has(flags, SCENE_OBJECT_HAS_COVARIANCE) ? o->covariance_length : 0,
            has(flags, SCENE_OBJECT_HAS_LABEL) ? 1 : 0, sw.with_boxes, sw.with_polygons,
            sw.with_velocity);
        if (w == nullptr) {
            return false;
        }
        msg.add_object(w);
        fill_object(w, *o, sw, k);
        ++filled;
    }
    return true;
}

enum class EventsResult { ok, ok_wide_ids, failed };

// Copies every event; reports whether any id lies outside 0 .. 2^28 - 1,
// the only thing that can make a frame outgrow the size bound.
EventsResult add_events(SceneMessage &msg, scene_t *scene)
{
    const uint32_t count = scene->num_events;
    if (count == 0) {
        return EventsResult::ok;
    }
    if (!msg.reserve_events(count)) {
        return EventsResult::failed;
    }
    uint32_t wide = 0;
    scene_event_t *e = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        e = scene_next_event(scene, e);
        if (e == nullptr) {
            return EventsResult::failed; // shorter list than num_events
        }
        const uint32_t n_ids = e->num_object_ids > 0 ? static_cast<uint32_t>(e->num_object_ids) : 0;
        scene_event_pb_t *w = scene_event_pb_create(n_ids);
        if (w == nullptr) {
            return EventsResult::failed;
        }
        msg.add_event(w);
        Scene__Event &m = w->event;
        if (has(e->flags, SCENE_EVENT_HAS_OBJECT_ID)) {
            m.object_id = e->object_id;
        }
        // Any host number passes; a cast to the enumeration type would be
        // undefined for values outside its range, so copy the representation.
        static_assert(sizeof(m.action) == sizeof(e->action), "enumeration is int-sized");
        std::memcpy(&m.action, &e->action, sizeof(m.action));
        for (uint32_t j = 0; j < n_ids; ++j) {
            const int32_t id = e->object_ids[j];
            m.object_ids[j] = id;
            wide |= static_cast<uint32_t>(id) >= kCheapIdLimit ? 1U : 0U;
        }
    }
    return wide != 0 ? EventsResult::ok_wide_ids : EventsResult::ok;
}

void write_prefix(uint8_t *buffer, uint32_t total)
{
    buffer[0] = static_cast<uint8_t>(total >> 24);
    buffer[1] = static_cast<uint8_t>(total >> 16);
    buffer[2] = static_cast<uint8_t>(total >> 8);
    buffer[3] = static_cast<uint8_t>(total);
}

int fail(uint32_t *out_size)
{
    if (out_size != nullptr) {
        *out_size = 0;
    }
    return -1;
}

} // namespace
} // namespace scene_proto

extern "C" int scene_serialize_protobuf(scene_t *scene, uint8_t *buffer, bool with_boxes,
                                        bool with_polygons, bool with_velocity, bool all_objects,
                                        uint32_t *out_size, const char *options)
{
    using namespace scene_proto;
    if (scene == nullptr || buffer == nullptr) {
        return -1;
    }
    const RealTimeOption real_time = parse_options(options);
    if (!real_time.valid) {
        return -1;
    }
    const Switches sw{with_boxes, with_polygons, with_velocity, all_objects};
    const int32_t one = fixed_one(scene->frac_bits);
    const long n_objects = count_objects(scene, sw, one);
    if (n_objects < 0) {
        return -1;
    }

    SceneMessage msg;
    Scene__Scene *m = msg.get();
    if (real_time.present) {
        m->optional_real_time_case = SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME;
        m->real_time = real_time.value;
    }
    m->optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
    m->time = scene->time;

    const float k = fixed_factor(scene->frac_bits);
    if (n_objects > 0 && !add_objects(msg, scene, static_cast<size_t>(n_objects), sw, one, k)) {
        return fail(out_size);
    }
    const EventsResult events = add_events(msg, scene);
    if (events == EventsResult::failed) {
        return fail(out_size);
    }
    if (events == EventsResult::ok_wide_ids) {
        // Rare: ids of five or ten bytes may outgrow the bound the caller
        // sized the buffer by. Refuse rather than write past it.
        const size_t packed = scene__scene__get_packed_size(m);
        if (packed + 4 > scene_get_protobuf_size(scene)) {
            return fail(out_size);
        }
    }

    const size_t packed = scene__scene__pack(m, buffer + 4);
    if (packed == 0 || packed >= kFrameLimit) {
        return fail(out_size);
    }
    const auto total = static_cast<uint32_t>(packed + 4);
    if (out_size != nullptr) {
        *out_size = total;
    }
    write_prefix(buffer, total);
    return 0;
}
