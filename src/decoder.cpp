// Scene decoder: length-prefixed Scene.Scene frame -> new host scene.
//
// scene_deserialize_protobuf unpacks the body with protobuf-c's default
// allocator, trusts the buffer to hold the frame and walks the unpacked
// message into host records. It is the reference the bounded decoder
// (parser.cpp, which parses the wire itself) is held to.
#include "frame.hpp"
#include "host_store.hpp"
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

WireVec3 read(const Scene__Point &p)
{
    return {p.x, p.y, p.z, p.optional_z_case == SCENE__POINT__OPTIONAL_Z_Z};
}

WireVec3 read(const Scene__Velocity &v)
{
    return {v.vx, v.vy, v.vz, v.optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ};
}

WireLabel first_label(const Scene__Labels *labels)
{
    WireLabel l;
    if (labels == nullptr || labels->n_labels == 0 || labels->labels[0] == nullptr) {
        return l;
    }
    const Scene__Label &first = *labels->labels[0];
    l.present = true;
    l.has_id = first.optional_id_case == SCENE__LABEL__OPTIONAL_ID_ID;
    l.id = first.id;
    l.has_confidence =
        first.optional_confidence_case == SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
    l.confidence = first.confidence;
    return l;
}

void decode_object(scene_t *scene, const Scene__Object &m, const HostStore &store)
{
    // The id is 0 when absent: unpack starts from init.
    scene_object_t *o =
        store.object(scene, m.id, m.confidence,
                     m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE);
    if (o == nullptr) {
        return;
    }
    if (const Scene__BoundingBox *b = m.bounding_box) {
        store.box(o, WireBox{b->left, b->top, b->right, b->bottom});
    }
    if (const Scene__Polygon *p = m.polygon) {
        // Also for no points: an empty polygon is still a polygon.
        o->polygon_length = static_cast<uint32_t>(p->n_points);
        if (scene_vertex_t *vertices = store.array(o->polygon, p->n_points)) {
            for (size_t i = 0; i < p->n_points; ++i) {
                vertices[i] = store.vertex(read(*p->points[i]));
            }
            o->flags |= SCENE_OBJECT_HAS_POLYGON;
        }
    }
    if (m.velocity != nullptr) {
        const WireVec3 v3 = m.velocity3d != nullptr ? read(*m.velocity3d) : WireVec3{};
        store.velocity(o, read(*m.velocity), m.velocity3d != nullptr ? &v3 : nullptr);
    }
    if (m.optional_position_case == SCENE__OBJECT__OPTIONAL_POSITION_POSITION &&
        m.position != nullptr) {
        store.position(o, read(*m.position));
    }
    store.label(o, first_label(m.labels));
    store.area(o, m.area, m.optional_area_case == SCENE__OBJECT__OPTIONAL_AREA_AREA);
    if (const Scene__Covariance *c = m.covariance) {
        o->covariance_length = static_cast<uint32_t>(c->n_elements);
        if (int32_t *values = store.array(o->covariance, c->n_elements)) {
            for (size_t j = 0; j < c->n_elements; ++j) {
                values[j] = store.from_wire_s32(c->elements[j]);
            }
            o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
        }
    }
}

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

void decode_event(scene_t *scene, const Scene__Event &m, const HostStore &store)
{
    scene_event_t *e = store.event(scene, wire_action(m), m.object_id);
    if (e == nullptr) {
        return;
    }
    const size_t n = m.n_object_ids;
    e->num_object_ids = static_cast<int32_t>(n);
    if (n == 0) {
        return;
    }
    if (int32_t *ids = store.array(e->object_ids, n)) {
        std::memcpy(ids, m.object_ids, n * sizeof(int32_t));
        e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
    }
}

// A new host scene from the unpacked message, or null when scene_create
// refuses. Objects and then events are added from the last entry to the
// first.
scene_t *build_scene(const Scene__Scene &m, uint32_t frac_bits, Tally &tally)
{
    scene_t *scene = new_host_scene(frac_bits, m.time);
    if (scene == nullptr) {
        return nullptr;
    }
    const HostStore store(frac_bits, tally);
    for (size_t i = m.n_objects; i-- > 0;) {
        decode_object(scene, *m.objects[i], store);
    }
    for (size_t i = m.n_events; i-- > 0;) {
        decode_event(scene, *m.events[i], store);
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
