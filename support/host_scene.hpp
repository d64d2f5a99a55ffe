// Host scenes built through the host's own functions, for the repository's
// code that makes them (the corpus generator, the generated test scenes, the
// benchmarks): records from scene_add_object / scene_add_event, which link
// each new one at the head of its list, and arrays malloc'd as the host
// frees them. Every function throws std::bad_alloc when the host or malloc
// refuses.
#ifndef SCENE_SUPPORT_HOST_SCENE_HPP
#define SCENE_SUPPORT_HOST_SCENE_HPP

#include "host_arrays.hpp"
#include "scene_owners.hpp"

#include <cstdint>
#include <initializer_list>
#include <new>

namespace scene_support {

// A new scene with SCENE_HAS_TIME and `time`.
inline ScenePtr new_host_scene(uint32_t frac_bits, uint64_t time)
{
    ScenePtr scene(scene_create(frac_bits));
    if (!scene) {
        throw std::bad_alloc();
    }
    scene->flags |= SCENE_HAS_TIME;
    scene->time = time;
    return scene;
}

inline scene_object_t *add_host_object(scene_t *scene, uint32_t id)
{
    scene_object_t *o = scene_add_object(scene, id);
    if (o == nullptr) {
        throw std::bad_alloc();
    }
    return o;
}

// An event with SCENE_EVENT_HAS_OBJECT_ID and `object_id`.
inline scene_event_t *add_host_event(scene_t *scene, int32_t action, int32_t object_id)
{
    scene_event_t *e = scene_add_event(scene, action);
    if (e == nullptr) {
        throw std::bad_alloc();
    }
    e->flags |= SCENE_EVENT_HAS_OBJECT_ID;
    e->object_id = object_id;
    return e;
}

inline void give_box(scene_object_t *o, int16_t x, int16_t y, int16_t width, int16_t height)
{
    o->flags |= SCENE_OBJECT_HAS_BOX;
    o->box_x = x;
    o->box_y = y;
    o->box_width = width;
    o->box_height = height;
}

// `n` values malloc'd into `array`, value i from value(i), with its count.
template <typename T, typename Count, typename Value>
void give_array(T *&array, Count &count, uint32_t n, Value value)
{
    array = malloc_array<T>(n);
    count = static_cast<Count>(n);
    for (uint32_t i = 0; i < n; ++i) {
        array[i] = value(i);
    }
}

// `n` vertices, vertex i from vertex(i).
template <typename Vertex> void give_polygon(scene_object_t *o, uint32_t n, Vertex vertex)
{
    o->flags |= SCENE_OBJECT_HAS_POLYGON;
    give_array(o->polygon, o->polygon_length, n, vertex);
}

// `n` elements, element j from element(j).
template <typename Element> void give_covariance(scene_object_t *o, uint32_t n, Element element)
{
    o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
    give_array(o->covariance, o->covariance_length, n, element);
}

// `n` ids, id j from id(j); SCENE_EVENT_HAS_OBJECT_IDS when there are any.
template <typename Id> void give_ids(scene_event_t *e, uint32_t n, Id id)
{
    e->num_object_ids = static_cast<int32_t>(n);
    if (n > 0) {
        e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
        give_array(e->object_ids, e->num_object_ids, n, id);
    }
}

// The same from lists of values.
template <typename T> auto from(std::initializer_list<T> values)
{
    return [values](uint32_t i) { return values.begin()[i]; };
}

inline void give_polygon(scene_object_t *o, std::initializer_list<scene_vertex_t> vertices)
{
    give_polygon(o, static_cast<uint32_t>(vertices.size()), from(vertices));
}

inline void give_covariance(scene_object_t *o, std::initializer_list<int32_t> elements)
{
    give_covariance(o, static_cast<uint32_t>(elements.size()), from(elements));
}

inline void give_ids(scene_event_t *e, std::initializer_list<int32_t> ids)
{
    give_ids(e, static_cast<uint32_t>(ids.size()), from(ids));
}

} // namespace scene_support

#endif // SCENE_SUPPORT_HOST_SCENE_HPP
