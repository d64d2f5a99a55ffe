// Scene decoder: length-prefixed Scene.Scene frame -> new host scene.
#include "fixed_point.hpp"
#include "scene_proto.h"

#include <cstdlib>
#include <cstring>

namespace scene_proto {
namespace {

// Owns the unpacked message for the duration of one call.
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

uint32_t read_be32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

class ObjectDecoder {
  public:
    explicit ObjectDecoder(float scale) : s_(scale) {}

    void decode(scene_t *scene, const Scene__Object &m) const
    {
        const uint32_t id = m.id; // 0 when absent: unpack starts from init
        scene_object_t *o = scene_add_object(scene, id);
        if (o == nullptr) {
            return;
        }
        o->id = id;
        o->confidence = s16(m.confidence);
        if (m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
        box(o, m.bounding_box);
        polygon(o, m.polygon);
        velocity(o, m.velocity, m.velocity3d);
        if (m.optional_position_case == SCENE__OBJECT__OPTIONAL_POSITION_POSITION &&
            m.position != nullptr) {
            o->flags |= SCENE_OBJECT_HAS_POSITION;
            o->position_x = s32(m.position->x);
            o->position_y = s32(m.position->y);
            o->position_z = s32(m.position->z);
        }
        label(o, m.labels);
        o->area = s32(m.area);
        if (m.optional_area_case == SCENE__OBJECT__OPTIONAL_AREA_AREA) {
            o->flags |= SCENE_OBJECT_HAS_AREA;
        }
        covariance(o, m.covariance);
    }

  private:
    int32_t s32(float x) const { return float_to_fixed_s(x, s_); }
    int16_t s16(float x) const { return narrow_s16(float_to_fixed_s(x, s_)); }

    void box(scene_object_t *o, const Scene__BoundingBox *b) const
    {
        if (b == nullptr) {
            return;
        }
        o->flags |= SCENE_OBJECT_HAS_BOX;
        o->box_x = s16(b->left);
        o->box_y = s16(b->bottom);
        const float width = b->right - b->left;
        const float height = b->top - b->bottom;
        o->box_width = s16(width);
        o->box_height = s16(height);
    }

    void polygon(scene_object_t *o, const Scene__Polygon *p) const
    {
        if (p == nullptr) {
            return;
        }
        const size_t n = p->n_points;
        o->polygon_length = static_cast<uint32_t>(n);
        // Also for n == 0: an empty polygon is still a polygon.
        o->polygon = static_cast<scene_vertex_t *>(std::malloc(n * sizeof(scene_vertex_t)));
        if (o->polygon == nullptr) {
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            o->polygon[i].x = s16(p->points[i]->x);
            o->polygon[i].y = s16(p->points[i]->y);
        }
        o->flags |= SCENE_OBJECT_HAS_POLYGON;
    }

    void velocity(scene_object_t *o, const Scene__Velocity *v, const Scene__Velocity *v3) const
    {
        if (v == nullptr) {
            return; // a velocity3d alone is ignored
        }
        if (v3 != nullptr) {
            o->velocity_x = s32(v->vx);
            o->velocity_y = s32(v->vy);
            o->velocity3d_x = s32(v3->vx);
            o->velocity3d_y = s32(v3->vy);
            o->velocity3d_z = s32(v3->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;
        } else if (v->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ) {
            o->velocity3d_x = s32(v->vx);
            o->velocity3d_y = s32(v->vy);
            o->velocity3d_z = s32(v->vz);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY3D;
        } else {
            o->velocity_x = s32(v->vx);
            o->velocity_y = s32(v->vy);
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
            o->confidence = s16(first.confidence);
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
    }

    void covariance(scene_object_t *o, const Scene__Covariance *c) const
    {
        if (c == nullptr) {
            return;
        }
        const size_t n = c->n_elements;
        o->covariance_length = static_cast<uint32_t>(n);
        o->covariance = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
        if (o->covariance == nullptr) {
            return;
        }
        for (size_t j = 0; j < n; ++j) {
            o->covariance[j] = s32(c->elements[j]);
        }
        o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
    }

    float s_;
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

void decode_event(scene_t *scene, const Scene__Event &m)
{
    const int32_t action = wire_action(m);
    scene_event_t *e = scene_add_event(scene, action);
    if (e == nullptr) {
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
    e->object_ids = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
    if (e->object_ids == nullptr) {
        return;
    }
    std::memcpy(e->object_ids, m.object_ids, n * sizeof(int32_t));
    e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
}

} // namespace
} // namespace scene_proto

extern "C" scene_t *scene_deserialize_protobuf(const uint8_t *buffer, uint32_t frac_bits)
{
    using namespace scene_proto;
    if (buffer == nullptr) {
        return nullptr;
    }
    // Totals 4 .. 2^31 + 3: the message length must read as a non-negative s32.
    const uint32_t length = read_be32(buffer) - 4U;
    if (length > static_cast<uint32_t>(INT32_MAX)) {
        return nullptr;
    }
    const Unpacked unpacked(length, buffer + 4);
    const Scene__Scene *m = unpacked.get();
    if (m == nullptr) {
        return nullptr;
    }
    scene_t *scene = scene_create(frac_bits);
    if (scene == nullptr) {
        return nullptr;
    }
    scene->flags |= SCENE_HAS_TIME;
    scene->time = m->time;
    scene->host_reserved64 = 0;
    scene->host_reserved32 = 0;

    const ObjectDecoder objects(fixed_scale(frac_bits));
    for (size_t i = m->n_objects; i-- > 0;) {
        objects.decode(scene, *m->objects[i]);
    }
    for (size_t i = m->n_events; i-- > 0;) {
        decode_event(scene, *m->events[i]);
    }
    return scene;
}
