// Host scenes generated from a seed, for tests that need many different
// scenes with every part (threads, memory pressure). Built with the host
// stand-in's own calls: release with scene_destroy (ScenePtr).
#ifndef SCENE_TEST_GENERATED_SCENE_HPP
#define SCENE_TEST_GENERATED_SCENE_HPP

#include "host_scene.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"

#include <cstdint>

namespace scene_test {

constexpr uint32_t kGeneratedFracBits = 8;

// A host scene that depends on its arguments alone: `objects` objects with
// every part but confidence, which every third lacks (such objects are sent
// only with all_objects), each with a polygon of 1 to 4 vertices and a
// covariance of 4; and `events` events with 1, 2, 3, 4, 5, 1, ... ids, a wide id
// (-1) among the third and later ones.
inline scene_support::ScenePtr generated_scene(uint64_t seed, uint32_t objects, uint32_t events)
{
    using namespace scene_support;
    ScenePtr scene = new_host_scene(kGeneratedFracBits, seed * 1000003U);
    for (uint32_t i = 0; i < objects; ++i) {
        scene_object_t *o = add_host_object(scene.get(), static_cast<uint32_t>(seed * 31 + i));
        const auto k = static_cast<int16_t>(seed % 97 + i);
        o->flags = SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
                   SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA |
                   SCENE_OBJECT_HAS_COVARIANCE;
        if (i % 3 != 2) {
            o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
            o->confidence = static_cast<int16_t>(200 + 40 * (i % 3));
        }
        o->box_x = k;
        o->box_y = static_cast<int16_t>(-k);
        o->box_width = static_cast<int16_t>(2 * k + 1);
        o->box_height = static_cast<int16_t>(3 * k + 1);
        give_polygon(o, 1 + i % 4, [seed](uint32_t j) {
            return scene_vertex_t{static_cast<int16_t>(seed % 500 + j),
                                  static_cast<int16_t>(-static_cast<int>(j) * 7)};
        });
        o->velocity_x = static_cast<int32_t>(seed % 1000) - 500;
        o->velocity_y = static_cast<int32_t>(i) * 9;
        o->position_x = k * 100;
        o->position_y = -k * 50;
        o->position_z = static_cast<int32_t>(i);
        o->label_id = i + 1;
        o->area = k * k;
        give_covariance(o, 4,
                        [seed](uint32_t j) { return static_cast<int32_t>(seed % 300 * j) - 256; });
    }
    for (uint32_t i = 0; i < events; ++i) {
        scene_event_t *e = add_host_event(scene.get(), static_cast<int32_t>(i % 3),
                                          static_cast<int32_t>(seed * 31 + i));
        give_ids(e, 1 + i % 5,
                 [seed](uint32_t j) { return j == 2 ? -1 : static_cast<int32_t>(seed + j); });
    }
    return scene;
}

} // namespace scene_test

#endif // SCENE_TEST_GENERATED_SCENE_HPP
