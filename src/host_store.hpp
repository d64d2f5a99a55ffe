// Decoded values into host records: the rules both decoders store by, once.
// scene_deserialize_protobuf reads its values from protobuf-c's unpacked
// message, the bounded decoder from its own checked reading of the wire;
// what lands in the host's scene, object and event records, with which
// flags, and what is counted when the host or an allocation refuses, is
// written here. Internal: not exported.
#ifndef SCENE_PROTO_HOST_STORE_HPP
#define SCENE_PROTO_HOST_STORE_HPP

#include "fixed_point.hpp"
#include "memory.hpp"
#include "tally.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdint>

namespace scene_proto {

// A point or a velocity as read: x, y and z, whose presence counts.
struct WireVec3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    bool has_z = false;
};

// A bounding box's edges as read.
struct WireBox {
    float left = 0.0F;
    float top = 0.0F;
    float right = 0.0F;
    float bottom = 0.0F;
};

// The first entry of an object's labels, as far as the decoders read it.
struct WireLabel {
    bool present = false;
    bool has_id = false;
    uint32_t id = 0;
    bool has_confidence = false;
    float confidence = 0.0F;
};

// A new host scene for a decoded frame of this time; null when the host's
// scene_create refuses.
inline scene_t *new_host_scene(uint32_t frac_bits, uint64_t time)
{
    scene_t *scene = scene_create(frac_bits);
    if (scene != nullptr) {
        scene->flags |= SCENE_HAS_TIME;
        scene->time = time;
        scene->host_reserved64 = 0;
        scene->host_reserved32 = 0;
    }
    return scene;
}

// The host records of one decode: its scale and its tally.
class HostStore {
  public:
    HostStore(uint32_t frac_bits, Tally &tally) : scale_(frac_bits), tally_(tally) {}

    // A wire float as a host value, s32 or (the low 16 bits) s16.
    int32_t from_wire_s32(float x) const { return scale_.to_fixed(x); }
    int16_t from_wire_s16(float x) const { return narrow_s16(scale_.to_fixed(x)); }

    // The host's new object with its id and confidence (stored also when
    // absent: 0 then), or null when the host refuses it.
    scene_object_t *object(scene_t *scene, uint32_t id, float confidence, bool has_confidence) const
    {
        scene_object_t *o = scene_add_object(scene, id);
        if (!tally_.stored(o, tally_.objects_stored)) {
            return nullptr;
        }
        o->id = id;
        o->confidence = from_wire_s16(confidence);
        if (has_confidence) {
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
        return o;
    }

    // x and y at the left and bottom edges; width and height as the edges'
    // single-precision differences.
    void box(scene_object_t *o, const WireBox &b) const
    {
        o->flags |= SCENE_OBJECT_HAS_BOX;
        o->box_x = from_wire_s16(b.left);
        o->box_y = from_wire_s16(b.bottom);
        const float width = b.right - b.left;
        const float height = b.top - b.bottom;
        o->box_width = from_wire_s16(width);
        o->box_height = from_wire_s16(height);
    }

    scene_vertex_t vertex(const WireVec3 &p) const
    {
        return scene_vertex_t{from_wire_s16(p.x), from_wire_s16(p.y)};
    }

    // A velocity with a velocity3d beside it: both; alone with a z: only the
    // 3-D one, from it; alone without: only the 2-D one. (A velocity3d
    // without a velocity is never read.)
    void velocity(scene_object_t *o, const WireVec3 &v, const WireVec3 *v3) const
    {
        if (v3 != nullptr) {
            o->velocity_x = from_wire_s32(v.x);
            o->velocity_y = from_wire_s32(v.y);
            o->velocity3d_x = from_wire_s32(v3->x);
            o->velocity3d_y = from_wire_s32(v3->y);
            o->velocity3d_z = from_wire_s32(v3->z);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;
        } else if (v.has_z) {
            o->velocity3d_x = from_wire_s32(v.x);
            o->velocity3d_y = from_wire_s32(v.y);
            o->velocity3d_z = from_wire_s32(v.z);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY3D;
        } else {
            o->velocity_x = from_wire_s32(v.x);
            o->velocity_y = from_wire_s32(v.y);
            o->flags |= SCENE_OBJECT_HAS_VELOCITY;
        }
    }

    void position(scene_object_t *o, const WireVec3 &p) const
    {
        o->flags |= SCENE_OBJECT_HAS_POSITION;
        o->position_x = from_wire_s32(p.x);
        o->position_y = from_wire_s32(p.y);
        o->position_z = from_wire_s32(p.z);
    }

    // Only the first label counts, and only when it carries an id; its
    // confidence stands in for an object that has none.
    void label(scene_object_t *o, const WireLabel &first) const
    {
        if (!first.present || !first.has_id) {
            return;
        }
        const uint64_t noted = o->flags;
        o->flags |= SCENE_OBJECT_HAS_LABEL;
        o->label_id = first.id;
        if ((noted & SCENE_OBJECT_HAS_CONFIDENCE) == 0 && first.has_confidence) {
            o->confidence = from_wire_s16(first.confidence);
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        }
    }

    // Stored also when absent (0 then).
    void area(scene_object_t *o, float area, bool has_area) const
    {
        o->area = from_wire_s32(area);
        if (has_area) {
            o->flags |= SCENE_OBJECT_HAS_AREA;
        }
    }

    // The host's new event with its action and object id, or null when the
    // host refuses it.
    scene_event_t *event(scene_t *scene, int32_t action, int32_t object_id) const
    {
        scene_event_t *e = scene_add_event(scene, action);
        if (!tally_.stored(e, tally_.events_stored)) {
            return nullptr;
        }
        e->action = action;
        e->object_id = object_id;
        e->flags |= SCENE_EVENT_HAS_OBJECT_ID;
        return e;
    }

    // A host array of `n` values (malloc; a block also for none) put in
    // `slot`; null, and counted as dropped, when it cannot be allocated.
    template <typename T> T *array(T *&slot, size_t n) const
    {
        T *values = malloc_array<T>(n);
        slot = values;
        if (values == nullptr) {
            tally_.array_dropped();
        }
        return values;
    }

  private:
    FixedScale scale_;
    Tally &tally_;
};

} // namespace scene_proto

#endif // SCENE_PROTO_HOST_STORE_HPP
