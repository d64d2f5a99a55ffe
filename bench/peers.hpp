// The peers: Google's C++ protobuf message built from a host scene.
// Part of bench_codec (bench_codec.cpp is its one translation unit).
#ifndef SCENE_BENCH_PEERS_HPP
#define SCENE_BENCH_PEERS_HPP

#include "scenes.hpp"

namespace scene_bench {

// ---------------------------------------------------------------------------
// Google's C++ protobuf: the message a user would build from the host scene
// with the generated classes, field for field what the codec sends.

inline void cpp_add_object(::Scene::Object *m, const scene_object_t &o, const Switches &sw,
                           const scene_proto::FixedScale &scale)
{
    m->set_id(o.id);
    const bool with_confidence = (o.flags & SCENE_OBJECT_HAS_CONFIDENCE) != 0;
    if (with_confidence) {
        m->set_confidence(scale.to_float(o.confidence));
    }
    if ((o.flags & SCENE_OBJECT_HAS_LABEL) != 0) {
        ::Scene::Label *label = m->mutable_labels()->add_labels();
        label->set_id(o.label_id);
        // Reads back the value set on the object above, so the object's confidence has to be set
        // first; label and object then carry the same float.
        if (with_confidence) {
            label->set_confidence(m->confidence());
        }
    }
    // The switch alone decides here; no flag of the object is tested.
    if (sw.with_boxes) {
        ::Scene::BoundingBox *box = m->mutable_bounding_box();
        const float left = scale.to_float(o.box_x);
        const float bottom = scale.to_float(o.box_y);
        box->set_left(left);
        box->set_bottom(bottom);
        // The message holds edges while the host holds an origin and extents, so both are
        // converted to float and then added: with 8 fractional bits, box_y 1024 and box_height 576
        // give 4.0 + 2.25 = 6.25.
        box->set_top(bottom + scale.to_float(o.box_height));
        box->set_right(left + scale.to_float(o.box_width));
    }
    // Calling mutable_polygon() already marks the field as present, so the length is tested first
    // and an empty polygon leaves no sub-message behind.
    if (sw.with_polygons && o.polygon_length > 0) {
        ::Scene::Polygon *polygon = m->mutable_polygon();
        polygon->mutable_points()->Reserve(static_cast<int>(o.polygon_length));
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            ::Scene::Point *p = polygon->add_points();
            p->set_x(scale.to_float(o.polygon[i].x));
            p->set_y(scale.to_float(o.polygon[i].y));
        }
    }
    const bool v2 = (o.flags & SCENE_OBJECT_HAS_VELOCITY) != 0;
    const bool v3 = (o.flags & SCENE_OBJECT_HAS_VELOCITY3D) != 0;
    if (sw.with_velocity && (v2 || v3)) {
        ::Scene::Velocity *v = m->mutable_velocity();
        // The 2D velocity wins the velocity field. An object with only a 3D velocity sends it
        // there, vz included; with both, the 3D one goes into velocity3d below.
        if (v2) {
            v->set_vx(scale.to_float(o.velocity_x));
            v->set_vy(scale.to_float(o.velocity_y));
        } else {
            v->set_vx(scale.to_float(o.velocity3d_x));
            v->set_vy(scale.to_float(o.velocity3d_y));
            v->set_vz(scale.to_float(o.velocity3d_z));
        }
        if (v2 && v3) {
            ::Scene::Velocity *v3d = m->mutable_velocity3d();
            v3d->set_vx(scale.to_float(o.velocity3d_x));
            v3d->set_vy(scale.to_float(o.velocity3d_y));
            v3d->set_vz(scale.to_float(o.velocity3d_z));
        }
    }
    if ((o.flags & SCENE_OBJECT_HAS_POSITION) != 0) {
        ::Scene::Point *p = m->mutable_position();
        p->set_x(scale.to_float(o.position_x));
        p->set_y(scale.to_float(o.position_y));
        p->set_z(scale.to_float(o.position_z));
    }
    if ((o.flags & SCENE_OBJECT_HAS_AREA) != 0) {
        m->set_area(scale.to_float(o.area));
    }
    if ((o.flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 && o.covariance_length > 0) {
        auto *elements = m->mutable_covariance()->mutable_elements();
        // AddAlreadyReserved does not grow the array, so this Reserve must cover every element the
        // loop adds.
        elements->Reserve(static_cast<int>(o.covariance_length));
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            elements->AddAlreadyReserved(scale.to_float(o.covariance[j]));
        }
    }
}

::Scene::Scene *cpp_build(google::protobuf::Arena *arena, scene_t *scene, const Switches &sw)
{
    // The arena owns the message and everything added under it: the returned pointer is valid only
    // as long as the arena, and must not be deleted.
    auto *m = google::protobuf::Arena::CreateMessage<::Scene::Scene>(arena);
    m->set_time(scene->time);
    const scene_proto::FixedScale scale(scene->frac_bits);
    const int32_t one = scale.one();
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
         o = scene_next_object(scene, o)) {
        // Compares raw fixed-point values: with 8 fractional bits 1.0 is 256, so an object at 255
        // is left out unless all_objects is set.
        if (sw.all_objects || o->confidence >= one) {
            cpp_add_object(m->add_objects(), *o, sw, scale);
        }
    }
    // Events are not filtered, so one may name an object that was left out above.
    for (scene_event_t *e = scene_next_event(scene, nullptr); e != nullptr;
         e = scene_next_event(scene, e)) {
        ::Scene::Event *ev = m->add_events();
        ev->set_action(static_cast<::Scene::EventAction>(e->action));
        if ((e->flags & SCENE_EVENT_HAS_OBJECT_ID) != 0) {
            ev->set_object_id(e->object_id);
        }
        auto *ids = ev->mutable_object_ids();
        // A negative count is reserved as zero, and the loop below then adds nothing.
        ids->Reserve(e->num_object_ids > 0 ? e->num_object_ids : 0);
        for (int32_t j = 0; j < e->num_object_ids; ++j) {
            ids->AddAlreadyReserved(e->object_ids[j]);
        }
    }
    return m;
}

// Builds, sizes and serialises into `buffer` (prefix included); returns the
// frame length.
inline size_t cpp_encode(scene_t *scene, const Switches &sw, uint8_t *buffer)
{
    google::protobuf::Arena arena;
    ::Scene::Scene *m = cpp_build(&arena, scene, sw);
    // This call also caches the sizes of the nested messages, which the serialiser below relies
    // on; the message must not change between the two.
    const size_t size = m->ByteSizeLong();
    // No capacity is passed, so the caller's buffer must have room for the prefix and the whole
    // body.
    m->SerializeWithCachedSizesToArray(buffer + scene_proto::kPrefixSize);
    // The length written counts the prefix itself: a 100-byte body is announced as 100 +
    // kPrefixSize.
    scene_proto::write_prefix(buffer, static_cast<uint32_t>(size + scene_proto::kPrefixSize));
    return size + scene_proto::kPrefixSize;
}

} // namespace scene_bench

#endif // SCENE_BENCH_PEERS_HPP
