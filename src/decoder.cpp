// Scene decoder: length-prefixed Scene.Scene frame -> new host scene.
//
// scene_deserialize_protobuf unpacks the body with protobuf-c's default
// allocator, trusts the buffer to hold the frame and walks the unpacked
// message into host records. It is the reference the bounded decoder
// (parser.cpp, which parses the wire itself) is held to.
#include "fixed_point.hpp"
#include "frame.hpp"
#include "memory.hpp"
#include "tally.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace scene_proto {
namespace {

// Owns a message unpacked with the default allocator for one call.
class Unpacked {
  public:
    Unpacked(size_t length, const uint8_t *data) : msg_(scene__scene__unpack(nullptr, length, data))
    {
    }
    Unpacked(const Unpacked &) = delete;
    Unpacked &operator=(const Unpacked &) = delete;
    ~Unpacked() { scene__scene__free_unpacked(msg_, nullptr); }
    const Scene__Scene *get() const { return msg_; }

  private:
    Scene__Scene *msg_;
};

class ObjectDecoder {
  public:
    ObjectDecoder(FixedScale scale, Tally &tally) : scale_(scale), tally_(tally) {}

    void decode(scene_t *scene, const Scene__Object &m) const
    {
        const uint32_t id = m.id; // 0 when absent: unpack starts from init
        scene_object_t *o = scene_add_object(scene, id);
        if (!tally_.stored(o, tally_.objects_stored)) {
            return;
        }
        o->id = id;
        o->confidence = from_wire_s16(m.confidence);
        if (m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
        box(o, m.bounding_box);
        polygon(o, m.polygon);
        velocity(o, m.velocity, m.velocity3d);
        if (m.optional_position_case == SCENE__OBJECT__OPTIONAL_POSITION_POSITION &&
            m.position != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_POSITION;
            o->position_x = from_wire_s32(m.position->x);
            o->position_y = from_wire_s32(m.position->y);
            o->position_z = from_wire_s32(m.position->z);
        }
        label(o, m.labels);
        o->area = from_wire_s32(m.area);
        if (m.optional_area_case == SCENE__OBJECT__OPTIONAL_AREA_AREA) {
            o->flags |= SCENE_OBJECT_HAS_AREA;
        }
        covariance(o, m.covariance);
    }

  private:
    // A wire float as a host value, s32 or (the low 16 bits) s16.
    int32_t from_wire_s32(float x) const { return scale_.to_fixed(x); }
    int16_t from_wire_s16(float x) const { return narrow_s16(scale_.to_fixed(x)); }

    // A new host array (malloc) of `n` values, value i from convert(i); null,
    // and counted as dropped, when the allocation fails.
    template <typename T, typename Convert> T *host_array(size_t n, Convert convert) const
    {
        auto *values = malloc_array<T>(n);
        if (values == nullptr) {
            tally_.array_dropped();
            return nullptr;
        }
        for (size_t i = 0; i < n; ++i) {
            values[i] = convert(i);
        }
        return values;
    }

    void box(scene_object_t *o, const Scene__BoundingBox *b) const
    {
        if (b == nullptr) {
            return;
        }
        o->flags |= SCENE_OBJECT_HAS_BOX;
        o->box_x = from_wire_s16(b->left);
        o->box_y = from_wire_s16(b->bottom);
        const float width = b->right - b->left;
        const float height = b->top - b->bottom;
        o->box_width = from_wire_s16(width);
        o->box_height = from_wire_s16(height);
    }

    void polygon(scene_object_t *o, const Scene__Polygon *p) const
    {
        if (p == nullptr) {
            return;
        }
        o->polygon_length = static_cast<uint32_t>(p->n_points);
        // Also for no points: an empty polygon is still a polygon.
        o->polygon = host_array<scene_vertex_t>(p->n_points, [&](size_t i) {
            return scene_vertex_t{from_wire_s16(p->points[i]->x), from_wire_s16(p->points[i]->y)};
        });
        if (o->polygon != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_POLYGON;
        }
    }

    void velocity(scene_object_t *o, const Scene__Velocity *v, const Scene__Velocity *v3) const
    {
        if (v == nullptr) {
            return; // a velocity3d alone is ignored
        }
        if (v3 != nullptr) {
            o->velocity_x = from_wire_s32(v->vx);
            o->velocity_y = from_wire_s32(v->vy);
            o->velocity3d_x = from_wire_s32(v3->vx);
            o->velocity3d_y = from_wire_s32(v3->vy);
            o->velocity3d_z = from_wire_s32(v3->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;
        } else if (v->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ) {
            o->velocity3d_x = from_wire_s32(v->vx);
            o->velocity3d_y = from_wire_s32(v->vy);
            o->velocity3d_z = from_wire_s32(v->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY3D;
        } else {
            o->velocity_x = from_wire_s32(v->vx);
            o->velocity_y = from_wire_s32(v->vy);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY;
        }
    }

    // Only the first label counts, and only when it carries an id.
    void label(scene_object_t *o, const Scene__Labels *labels) const
    {
        if (labels == nullptr || labels->n_labels == 0 || labels->labels[0] == nullptr) {
            return;
        }
        const Scene__Label &first = *labels->labels[0];
        if (first.optional_id_case != SCENE__LABEL__OPTIONAL_ID_ID) {
            return;
        }
        const uint64_t noted = o->flags;
        o->flags |= SCENE_OBJECT_HAS_LABEL;
        o->label_id = first.id;
        if ((noted & SCENE_OBJECT_HAS_CONFIDENCE) == 0 &&
            first.optional_confidence_case == SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            o->confidence = from_wire_s16(first.confidence);
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
    }

    void covariance(scene_object_t *o, const Scene__Covariance *c) const
    {
        if (c == nullptr) {
            return;
        }
        o->covariance_length = static_cast<uint32_t>(c->n_elements);
        o->covariance = host_array<int32_t>(
            c->n_elements, [&](size_t j) { return from_wire_s32(c->elements[j]); });
        if (o->covariance != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
        }
    }

    FixedScale scale_;
    Tally &tally_;
};

// The action as the integer on the wire. Any number may arrive, and reading
// one outside the enumeration's values through the enumeration type is
// undefined in C++: copy the int-sized representation instead.
int32_t wire_action(const Scene__Event &m)
{
    static_assert(sizeof(m.action) == sizeof(int32_t), "enumeration is int-sized");
    int32_t action = 0;
    std::memcpy(&action, &m.action, sizeof(action));
    return action;
}

void decode_event(scene_t *scene, const Scene__Event &m, Tally &tally)
{
    const int32_t action = wire_action(m);
    scene_event_t *e = scene_add_event(scene, action);
    if (!tally.stored(e, tally.events_stored)) {
        return;
    }
    e->action = action;
    e->object_id = m.object_id;
    e->flags |= SCENE_EVENT_HAS_OBJECT_ID;
    const size_t n = m.n_object_ids;
    e->num_object_ids = static_cast<int32_t>(n);
    if (n == 0) {
        return;
    }
    e->object_ids = malloc_array<int32_t>(n);
    if (e->object_ids == nullptr) {
        tally.array_dropped();
        return;
    }
    std::memcpy(e->object_ids, m.object_ids, n * sizeof(int32_t));
    e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
}

// The walk both decoders share: a new host scene from the unpacked message,
// or null when scene_create refuses. Objects and then events are added from
// the last entry to the first.
scene_t *build_scene(const Scene__Scene &m, uint32_t frac_bits, Tally &tally)
{
    scene_t *scene = scene_create(frac_bits);
    if (scene == nullptr) {
        return nullptr;
    }
    scene->flags |= SCENE_HAS_TIME;
    scene->time = m.time;
    scene->host_reserved64 = 0;
    scene->host_reserved32 = 0;

    const ObjectDecoder objects(FixedScale(frac_bits), tally);
    for (size_t i = m.n_objects; i-- > 0;) {
        objects.decode(scene, *m.objects[i]);
    }
    for (size_t i = m.n_events; i-- > 0;) {
        decode_event(scene, *m.events[i], tally);
    }
    return scene;
}

} // namespace
} // namespace scene_proto

extern "C" scene_t *scene_deserialize_protobuf(const uint8_t *buffer, uint32_t frac_bits)
{
    using namespace scene_proto;
    if (buffer == nullptr) {
        return nullptr;
    }
    const uint32_t total = read_prefix(buffer);
    if (!valid_total(total)) {
        return nullptr;
    }
    const Unpacked unpacked(total - kPrefixSize, buffer + kPrefixSize);
    if (unpacked.get() == nullptr) {
        return nullptr;
    }
    Tally tally;
    return build_scene(*unpacked.get(), frac_bits, tally);
}
