// The records the encoder packs are the ones the wrappers would hold: each
// object record is in the state scene_object_pb_create leaves for the
// object's counts and the call's switches (links, provisioned parts, record
// headers, what the exported accessors answer), each event record in the
// state scene_event_pb_create leaves, however the encoder lays them out.
#include "encode_switches.hpp"
#include "encoder_scene.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace {

// Runs inside the encoder's call, just before its message is packed: the
// records live only until the call returns.
std::function<void(const Scene__Scene &)> g_inspect;
bool g_checked = false;

void expect_header_like(const ProtobufCMessage &got, const ProtobufCMessage &want)
{
    EXPECT_EQ(got.descriptor, want.descriptor);
    EXPECT_EQ(got.n_unknown_fields, want.n_unknown_fields);
    EXPECT_EQ(got.unknown_fields, want.unknown_fields);
}

// What an accessor's result is, relative to its own wrapper: null, or the
// byte offset of the member it points at.
template <typename T> long where(const scene_object_pb_t *w, const T *p)
{
    return p == nullptr ? -1
                        : static_cast<long>(reinterpret_cast<const char *>(p) -
                                            reinterpret_cast<const char *>(w));
}

void expect_like_created(scene_object_pb_t *w)
{
    scene_object_pb_t *ref = scene_object_pb_create(
        static_cast<uint32_t>(w->polygon.n_points), static_cast<uint32_t>(w->covariance.n_elements),
        static_cast<uint32_t>(w->labels.n_labels), w->with_box, w->with_polygon, w->with_velocity);
    ASSERT_NE(ref, nullptr);
    expect_header_like(w->object.base, ref->object.base);
    expect_header_like(w->box.base, ref->box.base);
    expect_header_like(w->velocity.base, ref->velocity.base);
    expect_header_like(w->position.base, ref->position.base);
    expect_header_like(w->polygon.base, ref->polygon.base);
    expect_header_like(w->covariance.base, ref->covariance.base);
    expect_header_like(w->velocity3d.base, ref->velocity3d.base);
    expect_header_like(w->labels.base, ref->labels.base);

    // Links into the wrapper's own records, and the provisioned parts.
    EXPECT_EQ(where(w, w->object.bounding_box), where(ref, ref->object.bounding_box));
    EXPECT_EQ(where(w, w->object.velocity), where(ref, ref->object.velocity));
    EXPECT_EQ(where(w, w->object.position), where(ref, ref->object.position));
    EXPECT_EQ(where(w, w->object.velocity3d), where(ref, ref->object.velocity3d));
    EXPECT_EQ(where(w, w->object.polygon), where(ref, ref->object.polygon));
    EXPECT_EQ(where(w, w->object.covariance), where(ref, ref->object.covariance));
    EXPECT_EQ(where(w, w->object.labels), where(ref, ref->object.labels));
    EXPECT_EQ(w->object.optional_polygon_case, ref->object.optional_polygon_case);
    EXPECT_EQ(w->object.optional_covariance_case, ref->object.optional_covariance_case);
    EXPECT_EQ(w->object.optional_labels_case, ref->object.optional_labels_case);
    EXPECT_EQ(w->point_records != nullptr, ref->point_records != nullptr);
    EXPECT_EQ(w->label_records != nullptr, ref->label_records != nullptr);
    EXPECT_EQ(w->covariance.elements != nullptr, ref->covariance.elements != nullptr);
    for (size_t i = 0; i < w->polygon.n_points; ++i) {
        EXPECT_EQ(w->polygon.points[i], &w->point_records[i]);
        expect_header_like(w->point_records[i].base, ref->point_records[i].base);
        EXPECT_EQ(w->point_records[i].optional_z_case, ref->point_records[i].optional_z_case);
    }
    for (size_t i = 0; i < w->labels.n_labels; ++i) {
        EXPECT_EQ(w->labels.labels[i], &w->label_records[i]);
        expect_header_like(w->label_records[i].base, ref->label_records[i].base);
        EXPECT_EQ(w->label_records[i].optional_name_case, ref->label_records[i].optional_name_case);
    }

    // The exported accessors answer alike.
    EXPECT_EQ(where(w, scene_object_pb_get_object(w)), where(ref, scene_object_pb_get_object(ref)));
    EXPECT_EQ(where(w, scene_object_pb_get_box(w)), where(ref, scene_object_pb_get_box(ref)));
    EXPECT_EQ(where(w, scene_object_pb_get_velocity(w)),
              where(ref, scene_object_pb_get_velocity(ref)));
    EXPECT_EQ(where(w, scene_object_pb_get_velocity3d(w)),
              where(ref, scene_object_pb_get_velocity3d(ref)));
    EXPECT_EQ(where(w, scene_object_pb_get_position(w)),
              where(ref, scene_object_pb_get_position(ref)));
    EXPECT_EQ(scene_object_pb_get_polygon(w) != nullptr,
              scene_object_pb_get_polygon(ref) != nullptr);
    EXPECT_EQ(scene_object_pb_get_polygon_length(w), scene_object_pb_get_polygon_length(ref));
    EXPECT_EQ(scene_object_pb_get_covariance(w) != nullptr,
              scene_object_pb_get_covariance(ref) != nullptr);
    EXPECT_EQ(scene_object_pb_get_covariance_length(w), scene_object_pb_get_covariance_length(ref));
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(scene_object_pb_get_label(w, i) != nullptr,
                  scene_object_pb_get_label(ref, i) != nullptr);
    }
    scene_object_pb_delete(ref);
}

} // namespace

// Sees the message the encoder packs: the library reaches the message
// layer's pack through its PLT, so this definition takes its place.
extern "C" size_t scene__scene__pack(const Scene__Scene *message, uint8_t *out)
{
    using Fn = size_t (*)(const Scene__Scene *, uint8_t *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "scene__scene__pack"));
    if (g_inspect) {
        g_inspect(*message);
        g_checked = true;
    }
    return real(message, out);
}

namespace {

using scene_support::Switches;
using scene_test::TestScene;

TEST(EncoderRecords, AreWhatTheWrapperFunctionsCreate)
{
    const uint64_t full =
        SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
        SCENE_OBJECT_HAS_VELOCITY3D | SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_POSITION |
        SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
    for (const Switches sw : {Switches{true, true, true, true}, Switches{false, false, false, true},
                              Switches{true, true, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << sw.with_boxes << sw.with_polygons << sw.with_velocity << sw.all_objects);
        TestScene scene;
        scene_object_t &a = scene.add_object(1, full);
        a.confidence = 300;
        scene.set_polygon(a, {{1, 2}, {0, 0}, {-3, 4}});
        scene.set_covariance(a, {1, 0, -7});
        scene_object_t &b = scene.add_object(2, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON);
        b.confidence = 10; // dropped unless all objects go out
        scene_object_t &c = scene.add_object(3, full & ~SCENE_OBJECT_HAS_LABEL);
        c.confidence = 256;
        scene.set_polygon(c, {{5, 5}});
        scene.set_ids(scene.add_event(1, SCENE_EVENT_HAS_OBJECT_ID), {7, 8, 9});
        scene.add_event(2).num_object_ids = -2;
        scene.add_event(0);

        // Counts the wrapper is created with: vertices under the polygon
        // switch, elements under the covariance flag, one label under its flag.
        const std::vector<const scene_object_t *> sent =
            sw.all_objects ? std::vector<const scene_object_t *>{&a, &b, &c}
                           : std::vector<const scene_object_t *>{&a, &c};
        g_inspect = [&](const Scene__Scene &m) {
            ASSERT_EQ(m.n_objects, sent.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                SCOPED_TRACE(i);
                // The record is the first member of its wrapper.
                auto *w = reinterpret_cast<scene_object_pb_t *>(m.objects[i]);
                const scene_object_t &o = *sent[i];
                EXPECT_EQ(w->polygon.n_points, sw.with_polygons ? o.polygon_length : 0U);
                EXPECT_EQ(w->covariance.n_elements,
                          (o.flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 ? o.covariance_length : 0U);
                EXPECT_EQ(w->labels.n_labels, (o.flags & SCENE_OBJECT_HAS_LABEL) != 0 ? 1U : 0U);
                EXPECT_EQ(w->with_box, sw.with_boxes);
                EXPECT_EQ(w->with_polygon, sw.with_polygons);
                EXPECT_EQ(w->with_velocity, sw.with_velocity);
                expect_like_created(w);
            }
            ASSERT_EQ(m.n_events, 3U);
            const uint32_t ids[] = {3, 0, 0};
            for (size_t i = 0; i < m.n_events; ++i) {
                scene_event_pb_t *ref = scene_event_pb_create(ids[i]);
                ASSERT_NE(ref, nullptr);
                expect_header_like(m.events[i]->base, ref->event.base);
                EXPECT_EQ(m.events[i]->n_object_ids, ref->event.n_object_ids);
                EXPECT_NE(m.events[i]->object_ids, nullptr); // also for no ids
                scene_event_pb_delete(ref);
            }
        };
        std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()));
        g_checked = false;
        const int rc = scene_support::serialize(scene.get(), buffer.data(), sw, nullptr, nullptr);
        g_inspect = nullptr;
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(g_checked);
    }
}

} // namespace
